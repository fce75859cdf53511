// Feeds arbitrary text to the readers of dbghost's production-line files:
// the [serial] ini section, the numbers of a list, and the CSV rows of the
// log. An accepted ini section keeps its promises (1-16 bytes, a step of at
// least 1, a non-empty sequence, state and log two files, exactly one of
// sequence and list); a number reads back from its decimal text as itself;
// a row of fields written as CSV reads back as those fields.
#include <cstdint>
#include <string>
#include <vector>

#include "dbghost/serial_number.h"
#include "dbghost/serial_store.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  dbghost::TSerialConfig c;
  const dbghost::TSerialConfigRead r = dbghost::ParseSerialConfig("/l/line.ini", text, c);
  if (r.ok) {
    Check(r.error.empty());
    Check(c.bytes >= 1 && c.bytes <= 16);
    Check(c.step >= 1);
    Check(!c.sequence || (c.last >= c.first && c.Count() >= 1));
    Check(c.state != c.log && !c.state.empty() && !c.log.empty());
    Check(c.sequence == c.listFile.empty());
  } else {
    Check(r.error.rfind("/l/line.ini: ", 0) == 0);
  }
  // Each line as a number of a list.
  std::vector<std::string> fields;
  size_t at = 0;
  while (at <= text.size()) {
    const size_t end = text.find('\n', at);
    const std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at = end == std::string::npos ? text.size() + 1 : end + 1;
    dbghost::TSerialValue v;
    if (dbghost::TSerialValue::Parse(line, v)) {
      dbghost::TSerialValue again;
      Check(dbghost::TSerialValue::Parse(v.Decimal(), again) && again == v);
      std::vector<uint8_t> bytes;
      std::string error;
      for (int count : {1, 4, 16})
        if (dbghost::EncodeSerial(v, dbghost::TSerialEncoding::Bcd, count, 3, bytes, error))
          Check(bytes.size() == static_cast<size_t>(count));
    }
    std::string field;
    for (char ch : line)
      if (ch != '\r') field += ch;
    fields.push_back(field);
  }
  Check(dbghost::TSerialStore::CsvFields(dbghost::TSerialStore::CsvLine(fields)) == fields);
  return 0;
}
