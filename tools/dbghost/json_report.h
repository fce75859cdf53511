// dbghost --json: one JSON object a line on stdout. Every record carries the
// schema version and its kind; the README describes each kind, and
// dbghost.schema.json states it for validators.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

namespace dbghost {

constexpr int kJsonSchemaVersion = 2;

// How the 8-bit texts in the records (the command line's paths, the DLL's
// texts) become characters: the program sets the system's ANSI code page,
// in which both reach it. Without one each byte is taken as Latin-1. Set
// before the first record.
using TTextDecoder = std::function<std::u16string(const std::string&)>;
void SetJsonTextDecoder(TTextDecoder decoder);

// One record: {"schema":1,"record":"<kind>", ...} in the order fields are added.
class TJsonRecord {
 public:
  explicit TJsonRecord(const char* kind);
  TJsonRecord& Text(const char* key, const std::string& value);
  TJsonRecord& Number(const char* key, int64_t value);
  TJsonRecord& Flag(const char* key, bool value);
  TJsonRecord& Null(const char* key);
  // A value already written as JSON (an array or object).
  TJsonRecord& Raw(const char* key, const std::string& json);
  std::string Line() const { return body_ + "}"; }

  // The text as a JSON string: ASCII, with every other character written as
  // \u escapes of its UTF-16 code units (so the line is UTF-8 whatever reads it).
  static std::string Quoted(const std::string& text);

 private:
  TJsonRecord& Key(const char* key);
  std::string body_;
};

// Writes whole lines; records may come from the DLL's progress thread.
class TJsonReport {
 public:
  explicit TJsonReport(std::ostream& out) : out_(out) {}
  void Emit(const TJsonRecord& record);

 private:
  std::ostream& out_;
  std::mutex lock_;
};

}  // namespace dbghost
