// A host that has none of the window, shell and COM libraries loaded (as a
// command-line host or a test harness): loads each driver DLL named on the
// command line, asks its DBG_NAME and frees it, then prints each of user32,
// shell32 and ole32 that the process has loaded. Exit code 0 when none is,
// 1 when one is, 2 when a library was loaded before the first driver or a
// driver could not be loaded or called.
//   bare_load_probe <dll>...
#include <windows.h>

#include <cstdio>

#include "platform/hostcall.h"

namespace {

using TName = void(HOSTCALL*)(void*);
const char* const kBoundAtFirstUse[] = {"user32.dll", "shell32.dll", "ole32.dll"};

int LoadedCount(const char* when) {
  int loaded = 0;
  for (const char* lib : kBoundAtFirstUse)
    if (GetModuleHandleA(lib)) {
      std::printf("%s: %s loaded\n", when, lib);
      ++loaded;
    }
  return loaded;
}

}  // namespace

int main(int argc, char** argv) {
  if (LoadedCount("before") != 0) return 2;
  for (int i = 1; i < argc; ++i) {
    HMODULE m = LoadLibraryA(argv[i]);
    auto name = m ? reinterpret_cast<TName>(reinterpret_cast<void*>(GetProcAddress(m, "DBG_NAME"))) : nullptr;
    if (!name) {
      std::printf("%s: not loaded or no DBG_NAME (error %lu)\n", argv[i], GetLastError());
      return 2;
    }
    unsigned char text[256] = {};
    name(text);
    std::printf("%s: %.*s\n", argv[i], text[0], reinterpret_cast<const char*>(text + 1));
    if (text[0] == 0) return 2;
    FreeLibrary(m);
  }
  return LoadedCount("after") == 0 ? 0 : 1;
}
