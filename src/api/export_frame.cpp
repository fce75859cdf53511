/*
 * Keeps one process-wide command guard (a busy byte plus the holder's name) and reports errors
 * that escape exports. A claim records its name only when the byte was clear, so a refused claim's
 * report names the holder. ReleaseGuard clears only the byte; ResetGuard clears both.
 */
#include "api/export_frame.h"

#include "device/tool_interface.h"
#include "platform/platform.h"

namespace {
uint8_t g_busy = 0;
std::string g_commandName;
}  // namespace

bool ClaimGuard(std::string_view name) {
  bool ok = g_busy == 0;
  if (ok) g_commandName = std::string(name);
  g_busy = 1;
  return ok;
}

bool ClaimGuardOrReport(std::string_view name, void* errorBuffer, uint32_t maxLength) {
  if (ClaimGuard(name)) return true;
  ReportText(std::string(kGuardRefused) + g_commandName, errorBuffer, maxLength);
  return false;
}

void ReleaseGuard() { g_busy = 0; }
bool GuardBusy() { return g_busy != 0; }
const std::string& CurrentCommandName() { return g_commandName; }

void ResetGuard() {
  g_busy = 0;
  g_commandName.clear();
}

void ReportEscapedError(const std::exception* error, void* errorBuffer, uint32_t maxLength) {
  std::string text = error ? error->what() : "Unknown error";
  Platform().DebugOutput(text);
  ReportText(text, errorBuffer, maxLength);
}

bool CommunicationUp() { return GetToolInterface().IsCommunicationEstablished(); }
