// Library start and unload.
#include "api/export_frame.h"
#include "device/tool_interface.h"
#include "platform/application_info.h"
#include "platform/library_events.h"

void OnLibraryLoad() {
  // Nothing here waits, loads or frees a library: the loader lock is held.
  ResetGuard();
  CreateApplicationInfo();
}

void OnLibraryUnload() {
  // The loader lock is held. The tool interface frees its device, which
  // talks to the tool only when the host left it connected; no window
  // message is dispatched, and no export can make a new tool interface.
  CloseToolInterface();
  FreeApplicationInfo();
}
