// Linked into every Windows test program. Under wine all test programs of a
// run share one prefix, and so the user's folders: the application-data
// folder (whose "microchip" folder holds the drivers' device settings; without
// it they fall back to the registry's common folder or the root of the current
// drive), the shared application-data folder the drivers' settings folder and
// logs go to, and the temporary folder. Each program gets folders of its own
// before anything else runs, below "pd-test-<process id>" in the temporary
// folder, removed when the program ends; the programs it starts inherit them.
#include <windows.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace {

class TOwnFolders {
 public:
  TOwnFolders() {
    char temp[MAX_PATH] = {};
    const DWORD n = GetTempPathA(MAX_PATH, temp);
    if (n == 0 || n >= MAX_PATH) return;
    root_ = std::filesystem::path(temp) / ("pd-test-" + std::to_string(GetCurrentProcessId()));
    std::error_code e;
    std::filesystem::remove_all(root_, e);  // a killed program's, whose id came round again
    for (const char* sub : {"appdata\\microchip", "programdata", "temp"})
      std::filesystem::create_directories(root_ / sub, e);
    SetEnvironmentVariableA("APPDATA", (root_ / "appdata").string().c_str());
    SetEnvironmentVariableA("PROGRAMDATA", (root_ / "programdata").string().c_str());
    SetEnvironmentVariableA("TMP", (root_ / "temp").string().c_str());
    SetEnvironmentVariableA("TEMP", (root_ / "temp").string().c_str());
  }
  ~TOwnFolders() {
    std::error_code e;
    if (!root_.empty()) std::filesystem::remove_all(root_, e);
  }

 private:
  std::filesystem::path root_;
};

// Before the other static objects of the program, which may take a
// temporary folder's name.
__attribute__((init_priority(101))) TOwnFolders g_ownFolders;

}  // namespace
