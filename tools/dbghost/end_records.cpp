// The records of the ways a run ends outside a session.
#include "end_records.h"

namespace dbghost {

const char* EndReasonName(TEndReason reason) {
  switch (reason) {
    case TEndReason::Usage: return "usage";
    case TEndReason::Driver: return "driver";
    case TEndReason::Hex: return "hex";
    case TEndReason::Stopped: return "stopped";
    case TEndReason::Internal: return "internal";
    case TEndReason::Serial: return "serial";
  }
  // A value outside the six listed ones, such as a cast integer, falls through the switch and is
  // named "internal".
  return "internal";
}

std::string RecordText(const std::string& text) {
  std::string s = text;
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

TJsonRecord ErrorRecord(TEndReason reason, int exitCode, const std::string& text) {
  std::string t = RecordText(text);
  const std::string prefix = "dbghost: ";
  // Only a leading prefix is removed: "dbghost: cannot read a.hex\n" becomes "cannot read a.hex",
  // while a "dbghost: " later in the text stays.
  if (t.compare(0, prefix.size(), prefix) == 0) t.erase(0, prefix.size());
  // The pointer to --help is for people.
  const size_t help = t.find("\nRun with --help");
  // Cuts from the newline before the hint to the end of the text, so nothing after the hint
  // survives.
  if (help != std::string::npos) t.erase(help);
  TJsonRecord r("error");
  r.Text("reason", EndReasonName(reason)).Number("exitCode", exitCode).Text("text", t);
  return r;
}

TJsonRecord DoctorRecord(const std::vector<TFinding>& findings, int exitCode) {
  std::string list = "[";
  // The array is built by hand, with a comma before each item once the list holds more than "[":
  // two findings give [{...},{...}], none give [].
  for (const TFinding& f : findings)
    list += (list.size() > 1 ? "," : "") + std::string("{\"state\":") + TJsonRecord::Quoted(FindingStateName(f)) +
            ",\"text\":" + TJsonRecord::Quoted(f.text) + "}";
  TJsonRecord r("doctor");
  r.Raw("findings", list + "]").Number("exitCode", exitCode);
  return r;
}

}  // namespace dbghost
