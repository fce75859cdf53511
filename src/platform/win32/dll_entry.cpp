// Entry point of each driver DLL.
#include <windows.h>

#include "../library_events.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  switch (reason) {
    case DLL_PROCESS_ATTACH:
      OnLibraryLoad();
      break;
    case DLL_PROCESS_DETACH:
      // A non-null reserved argument means the process is exiting: other
      // threads are gone and other libraries may be too, so nothing is torn down.
      if (reserved == nullptr) {
        SetLibraryUnloading(true);
        OnLibraryUnload();
      }
      break;
    default:
      break;
  }
  return TRUE;
}
