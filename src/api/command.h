// The one shape of a guarded command, described as data: each export gives a
// row (designated initializers) and the operation itself. RunCommand then
// logs the entry line, claims the guard, checks the session, runs the
// operation with the export's error buffer (or answers that the tool
// cannot do it), releases the guard and logs the exit line. What the
// tool has to say about a failure it writes into that buffer itself.
#pragma once

#include <cstdint>
#include <optional>

#include "api/debug_log.h"
#include "api/export_frame.h"
#include "api/export_support.h"
#include "device/tool_family.h"
#include "platform/error_buffer.h"

// Which revisions a row's rule applies to.
enum class TRevisions : uint8_t { None, JavaBridge, Native, Both };

// Whether the session is checked before the operation: Check answers without
// running it when there is none; Probe asks and ignores the answer.
enum class TSessionCheck : uint8_t { None, Check, Probe };

// When the exit line is written (never when an error leaves the command).
enum class TExitLine : uint8_t {
  Always,           // also after a refused claim
  UnlessRefused,    // not after a refused claim
  OnlyWithSession,  // not after a refused claim nor without a session
};

struct TCommandRow {
  const char* entry = nullptr;       // entry log line; null: none
  const char* guard = nullptr;       // guard name; null: the command takes no guard
  const char* exit = nullptr;        // exit log line; null: none
  const char* nativeExit = nullptr;  // the native revision's exit line when it differs
  TExitLine exitLine = TExitLine::Always;
  TSessionCheck session = TSessionCheck::Check;
  TRevisions trueWithoutSession = TRevisions::None;  // the answer without a session
  bool TToolCapabilities::*needs = nullptr;          // unless the tool can: report kNotSupported, answer false
  bool refused = false;                              // no tool can: report kNotSupported, answer false
  bool reportWithoutSession = false;                 // without a session the tool interface's report (ReportLastError)
  bool catchErrors = false;                          // an error becomes its message and a false answer
};

inline bool AppliesTo(TRevisions revisions) {
  switch (revisions) {
    case TRevisions::None: return false;
    case TRevisions::JavaBridge: return IsJavaBridgeRevision();
    case TRevisions::Native: return IsNativeRevision();
    case TRevisions::Both: return true;
  }
  return false;
}

// `operation` (TErrorBufferRef e) -> bool: the export's error buffer, handed
// down to the tool interface.
template <typename F>
bool RunCommand(const TCommandRow& row, void* e, uint32_t m, F operation) {
  if (row.entry) TDebugLog::LogLine(row.entry);
  bool answer = false;
  bool exitLine = true;
  {
    std::optional<TGuardClaim> claim;
    if (row.guard) claim.emplace(row.guard, e, m);
    if (claim && !*claim) {
      exitLine = row.exitLine == TExitLine::Always;
    } else if (row.session == TSessionCheck::Check && !CommunicationUp()) {
      answer = AppliesTo(row.trueWithoutSession);
      if (row.reportWithoutSession) GetToolInterface().ReportLastError({e, m});
      exitLine = row.exitLine != TExitLine::OnlyWithSession;
    } else {
      if (row.session == TSessionCheck::Probe) (void)CommunicationUp();
      if (row.refused || (row.needs && !(FamilyCapabilities().*row.needs))) {
        ReportText(kNotSupported, e, m);
      } else if (row.catchErrors) {
        answer = RunExport<bool>(e, m, [&] { return operation(TErrorBufferRef(e, m)); });
      } else {
        answer = operation(TErrorBufferRef(e, m));
      }
    }
  }
  const char* exit = row.nativeExit && IsNativeRevision() ? row.nativeExit : row.exit;
  if (exitLine && exit) TDebugLog::LogLine(exit);
  return answer;
}

// An operation that has nothing to do: the command answers true.
inline bool Accept(TErrorBufferRef) { return true; }
