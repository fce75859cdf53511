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
  // The loader lock is held (LibraryUnloading is set): no thread can start or
  // end. The tool interface frees its device, which then only clears a
  // native tool's halt callback -- no MDB command, no JNI call, no wait, no
  // library freed; the tool DLL and the JVM stay until the process ends. No
  // window message is dispatched, and no export can make a new tool
  // interface.
  CloseToolInterface();
  FreeApplicationInfo();
}
