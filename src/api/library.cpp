// Library start and unload.
#include "platform/application_info.h"
#include "api/export_frame.h"
#include "platform/library_events.h"

void OnLibraryLoad() {
  // Nothing here waits, loads or frees a library: the loader lock is held.
  ResetGuard();
  CreateApplicationInfo();
}

void OnLibraryUnload() { FreeApplicationInfo(); }
