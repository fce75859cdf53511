// dbghost --json records.
#include "json_report.h"

#include <cstdio>
#include <utility>

namespace dbghost {

TJsonRecord::TJsonRecord(const char* kind) {
  // Every record opens with schema and kind. Later fields each add a leading comma, and Line adds
  // the closing brace.
  body_ = "{\"schema\":" + std::to_string(kJsonSchemaVersion) + ",\"record\":" + Quoted(kind);
}

namespace {

TTextDecoder& Decoder() {
  // A function-local static, created on first use; SetJsonTextDecoder replaces its contents.
  static TTextDecoder decoder;
  return decoder;
}

}  // namespace

void SetJsonTextDecoder(TTextDecoder decoder) { Decoder() = std::move(decoder); }

std::string TJsonRecord::Quoted(const std::string& text) {
  std::u16string units;
  // An empty decoder maps each byte to the code unit of the same value, as Latin-1 does.
  if (Decoder())
    units = Decoder()(text);
  else
    for (unsigned char c : text) units += static_cast<char16_t>(c);
  std::string s = "\"";
  for (char16_t c : units) {
    switch (c) {
      case u'"': s += "\\\""; break;
      case u'\\': s += "\\\\"; break;
      case u'\n': s += "\\n"; break;
      case u'\r': s += "\\r"; break;
      case u'\t': s += "\\t"; break;
      default:
        if (c < 0x20 || c >= 0x7F) {
          char u[8];
          std::snprintf(u, sizeof u, "\\u%04x", static_cast<unsigned>(c));
          s += u;
        } else {
          s += static_cast<char>(c);
        }
    }
  }
  return s + "\"";
}

TJsonRecord& TJsonRecord::Key(const char* key) {
  // The key is quoted with the same escaping as values.
  body_ += "," + Quoted(key) + ":";
  return *this;
}

TJsonRecord& TJsonRecord::Text(const char* key, const std::string& value) {
  Key(key).body_ += Quoted(value);
  return *this;
}

TJsonRecord& TJsonRecord::Number(const char* key, int64_t value) {
  Key(key).body_ += std::to_string(value);
  return *this;
}

TJsonRecord& TJsonRecord::Flag(const char* key, bool value) {
  Key(key).body_ += value ? "true" : "false";
  return *this;
}

TJsonRecord& TJsonRecord::Null(const char* key) {
  Key(key).body_ += "null";
  return *this;
}

TJsonRecord& TJsonRecord::Raw(const char* key, const std::string& json) {
  Key(key).body_ += json;
  return *this;
}

void TJsonReport::Emit(const TJsonRecord& record) {
  // The lock keeps lines from the progress thread and the main thread whole. The flush lets a
  // reader see each record as soon as it is emitted.
  std::lock_guard<std::mutex> l(lock_);
  out_ << record.Line() << "\n" << std::flush;
}

}  // namespace dbghost
