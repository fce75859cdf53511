// A host that has none of the registry, window, shell and COM libraries
// loaded (as a command-line host or a test harness): loads each driver DLL
// named on the command line and asks its DBG_NAME; prints each of advapi32,
// user32, shell32 and ole32 that the process has loaded then, with the driver
// still loaded, and after it is freed. Exit code 0 when none ever is, 1 when
// one is, 2 when a library was loaded before the first driver or a driver
// could not be loaded or called.
//   bare_load_probe <dll>...
#include <windows.h>

#include <cstdio>
#include <string>

#include "platform/hostcall.h"

namespace {

using TName = void(HOSTCALL*)(void*);
const char* const kBoundAtFirstUse[] = {"advapi32.dll", "user32.dll", "shell32.dll", "ole32.dll"};

int LoadedCount(const std::string& when) {
  int loaded = 0;
  for (const char* lib : kBoundAtFirstUse)
    if (GetModuleHandleA(lib)) {
      std::printf("%s is loaded %s\n", lib, when.c_str());
      ++loaded;
    }
  return loaded;
}

}  // namespace

int main(int argc, char** argv) {
  if (LoadedCount("before the first driver") != 0) return 2;
  int loaded = 0;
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
    loaded += LoadedCount(std::string("with ") + argv[i]);
    FreeLibrary(m);
    loaded += LoadedCount(std::string("after freeing ") + argv[i]);
  }
  return loaded == 0 ? 0 : 1;
}
