// What every export shares: the command guard, the error boundary, the
// not-supported message and the session check.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

#include "platform/shortstring.h"

inline constexpr std::string_view kNotSupported = "Current ICD type does not support this operation";
inline constexpr std::string_view kGuardRefused = "Cannot perform command, the ICD is still executing the last command: ";

// --- command guard ---------------------------------------------------------
// A plain flag on the host's thread: a claim that finds it set fails at once.
bool ClaimGuard(std::string_view name);
bool ClaimGuardOrReport(std::string_view name, void* errorBuffer, uint32_t maxLength);
void ReleaseGuard();
bool GuardBusy();
const std::string& CurrentCommandName();
void ResetGuard();  // library start (and tests)

// Claims the guard for one export and releases it on every way out, also when
// an error passes through. A refused claim releases nothing.
class TGuardClaim {
 public:
  TGuardClaim(std::string_view name, void* errorBuffer, uint32_t maxLength)
      : claimed_(ClaimGuardOrReport(name, errorBuffer, maxLength)) {}
  ~TGuardClaim() {
    if (claimed_) ReleaseGuard();
  }
  TGuardClaim(const TGuardClaim&) = delete;
  TGuardClaim& operator=(const TGuardClaim&) = delete;
  explicit operator bool() const { return claimed_; }
  // Releases early (before work that must run outside the guard).
  void Release() {
    if (claimed_) ReleaseGuard();
    claimed_ = false;
  }

 private:
  bool claimed_;
};

// Whether a session with the tool exists (the tool interface's communication
// flag); never touches an error buffer.
bool CommunicationUp();

// --- error boundary ----------------------------------------------------------
// No C++ exception may reach the host: an error that leaves an export body is
// written into the export's error buffer (when it has one) and the export
// answers false / 0. Claimed guards are released by TGuardClaim on the way.
void ReportEscapedError(const std::exception* error, void* errorBuffer, uint32_t maxLength);

template <typename R, typename F>
R RunExport(void* errorBuffer, uint32_t maxLength, F&& body) noexcept {
  try {
    return body();
  } catch (const std::exception& e) {
    ReportEscapedError(&e, errorBuffer, maxLength);
  } catch (...) {
    ReportEscapedError(nullptr, errorBuffer, maxLength);
  }
  return R{};
}

template <typename F>
void RunExportVoid(void* errorBuffer, uint32_t maxLength, F&& body) noexcept {
  try {
    body();
  } catch (const std::exception& e) {
    ReportEscapedError(&e, errorBuffer, maxLength);
  } catch (...) {
    ReportEscapedError(nullptr, errorBuffer, maxLength);
  }
}

