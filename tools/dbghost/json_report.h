// dbghost --json: one JSON object a line on stdout. Every record carries the
// schema version and its kind; the README describes each kind, and
// dbghost.schema.json states it for validators.
#pragma once

#include <cstdint>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

namespace dbghost {

constexpr int kJsonSchemaVersion = 1;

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
