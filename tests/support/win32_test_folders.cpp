// Linked into every Windows test program. Under wine all test programs of a
// run share one prefix, and so the user's folders: the application-data
// folder (whose "microchip" folder holds the drivers' device settings; without
// it they fall back to the registry's common folder or the root of the current
// drive), the local application-data folder (dbghost --simulate keeps its
// simulated chips there unless told otherwise), the shared application-data
// folder the drivers' settings folder and logs go to, and the temporary folder. Each program gets folders of its own
// before anything else runs, below "pd-test-<process id>" in the temporary
// folder, removed when the program ends; the programs it starts inherit them.
#include <windows.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace {

bool Running(DWORD id) {
  HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, id);
  if (!h) return GetLastError() != ERROR_INVALID_PARAMETER;  // no access: it runs
  const bool running = WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
  CloseHandle(h);
  return running;
}

// The folders of programs that ended without removing them (killed by the
// watchdog or by ctest's timeout).
void RemoveLeftovers(const std::filesystem::path& temp) {
  std::error_code e;
  for (const auto& entry : std::filesystem::directory_iterator(temp, e)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("pd-test-", 0) != 0 || name.size() == 8 ||
        name.find_first_not_of("0123456789", 8) != std::string::npos || name.size() > 16)
      continue;
    const DWORD id = static_cast<DWORD>(std::stoul(name.substr(8)));
    if (id != GetCurrentProcessId() && !Running(id)) std::filesystem::remove_all(entry.path(), e);
  }
}

class TOwnFolders {
 public:
  TOwnFolders() {
    char temp[MAX_PATH] = {};
    const DWORD n = GetTempPathA(MAX_PATH, temp);
    if (n == 0 || n >= MAX_PATH) return;
    root_ = std::filesystem::path(temp) / ("pd-test-" + std::to_string(GetCurrentProcessId()));
    RemoveLeftovers(temp);
    std::error_code e;
    std::filesystem::remove_all(root_, e);  // a killed program's, whose id came round again
    for (const char* sub : {"appdata\\microchip", "localappdata", "programdata", "temp"})
      std::filesystem::create_directories(root_ / sub, e);
    SetEnvironmentVariableA("APPDATA", (root_ / "appdata").string().c_str());
    SetEnvironmentVariableA("LOCALAPPDATA", (root_ / "localappdata").string().c_str());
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
