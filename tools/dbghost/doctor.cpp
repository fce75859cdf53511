// dbghost doctor.
#include "doctor.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <set>
#include <sstream>

#include "common/tool_functions.h"
#include "files/install_dirs.h"
#include "listings.h"
#include "files/serial_port.h"
#include "javabridge/discovery.h"
#include "platform/inifile.h"
#include "platform/platform.h"
#include "platform/text.h"

namespace dbghost {
namespace {

using namespace javabridge;

// Each entry of the tool-function list expands to its name as a string literal followed by a
// comma, giving the names to bind one by one below.
#define PD_TOOL_FUNCTION_NAME(name, parameters, arguments) #name,
const char* const kToolFunctions[] = {PD_TOOL_FUNCTIONS(PD_TOOL_FUNCTION_NAME)};
#undef PD_TOOL_FUNCTION_NAME

// The platform as the driver sees it, except that every dialog is answered
// "cancel": the doctor only looks.
class TNoDialogs : public TPlatformForwarder {
 public:
  using TPlatformForwarder::TPlatformForwarder;
  // Set by any dialog request, so a caller can see afterwards whether the driver wanted to ask the
  // user.
  bool asked = false;
  bool InputQuery(const std::string&, const std::string&, std::string&) override { return Asked(); }
  bool SelectFolder(const std::string&, const std::string&, bool, std::string&) override { return Asked(); }
  int ShowMessageBox(const std::string&, const std::string&, TMsgButtons, TMsgIcon) override {
    asked = true;
    return mrCancel;
  }

 private:
  bool Asked() {
    asked = true;
    return false;
  }
};

std::string Env(const std::string& name) {
  std::string v;
  return Platform().GetEnv(name, v) ? v : std::string();
}

// Little-endian, `size` bytes from `at`. The caller must make sure those bytes lie within `data`.
uint32_t Le(const std::string& data, size_t at, size_t size) {
  uint32_t v = 0;
  for (size_t i = 0; i < size; ++i) v |= static_cast<uint32_t>(static_cast<uint8_t>(data[at + i])) << (8 * i);
  return v;
}

// One jvm.dll candidate: taken when it is a 32-bit module.
TFinding JvmFinding(const std::string& how, const std::string& path) {
  bool is32 = false;
  std::string machine = ModuleMachine(path, is32);
  // A 32-bit runtime is the one finding here that is not a problem; any other machine type, or a
  // file that cannot be read, is reported as one.
  if (is32) return {false, how + " " + path + ": a 32-bit jvm.dll, taken"};
  return {true, how + " " + path + ": " + machine + "; the drivers need a 32-bit Java runtime (jvm.dll)"};
}

void JavaBridgeFindings(const TDoctorInput& in, std::vector<TFinding>& f) {
  IPlatform& p = Platform();
  TMplabxPaths& paths = MplabxPaths();
  // Stored in the shared paths record; the later search for jvm.dll in this function starts from
  // this folder.
  paths.hostMplabxDir = ExtractFilePath(p.HostExePath()) + "DLL\\MPLABX";
  if (p.DirExists(paths.hostMplabxDir))
    f.push_back({false, "host's MPLAB X folder " + paths.hostMplabxDir + " is there"});
  else
    f.push_back({true, "host's MPLAB X folder " + paths.hostMplabxDir +
                           " is missing: establishing communication fails (it holds MDBCore.jar)"});

  const std::string iniPath = ExtractFilePath(in.settingsFile) + "mplabx.ini";
  const std::string section = DirectoriesSection();
  std::string jarDir, jvmPath;
  if (p.FileExists(iniPath)) {
    TIniFile ini(iniPath);
    jarDir = ini.ReadString(section, "JARDIR", "");
    jvmPath = ini.ReadString(section, "JVMDIR", "");
    f.push_back({false, iniPath + " says JARDIR=" + jarDir + " JVMDIR=" + jvmPath});
  } else {
    f.push_back(Missing(iniPath + " does not exist yet: the driver searches and remembers what it finds there"));
  }

  // MPLAB X library folder.
  TMplabxDiscovery discovery(false);
  if (!jarDir.empty()) {
    std::string missing = ValidateLibFolder(jarDir);
    if (missing.empty())
      f.push_back({false, "MPLAB X library folder " + jarDir + " (from mplabx.ini) is complete, taken"});
    else
      f.push_back({true, "MPLAB X library folder " + jarDir + " (from mplabx.ini) refused, missing: " + missing});
  } else {
    // In a 32-bit process on 64-bit Windows both Program Files folders are candidates; otherwise
    // only the one the ProgramFiles variable names.
    const bool wow = IsWow64();
    std::vector<std::string> roots = {paths.hostMplabxDir};
    for (const char* var : wow ? std::vector<const char*>{"ProgramFiles(x86)", "ProgramW6432"}
                               : std::vector<const char*>{"ProgramFiles"})
      if (!Env(var).empty()) roots.push_back(Env(var) + "\\Microchip\\MPLABX");
    for (const std::string& root : roots) {
      if (!p.DirExists(root)) {
        f.push_back(Missing("MPLAB X candidate " + root + ": not there"));
        continue;
      }
      std::string hit = SearchMplabxRoot(IncludeTrailingBackslash(root));
      if (hit.empty())
        f.push_back(Missing("MPLAB X candidate " + root + ": no complete mplab_ide or mplab_platform folder"));
      else
        f.push_back({false, "MPLAB X candidate " + root + ": complete " + hit});
    }
    TNoDialogs quiet(p);
    // The driver's own search runs with every dialog cancelled. The previous platform must be
    // restored before `quiet`, a local, goes out of scope.
    IPlatform* before = SetPlatform(&quiet);
    std::string taken = discovery.FindMplabxLibFolder(true);
    SetPlatform(before);
    if (!taken.empty())
      f.push_back({false, "the driver takes MPLAB X library folder " + taken});
    else
      f.push_back({true, "no MPLAB X installation found: the driver asks with a folder dialog"});
  }

  // Java runtime.
  if (!jvmPath.empty()) {
    if (p.FileExists(jvmPath))
      f.push_back(JvmFinding("jvm.dll from mplabx.ini", jvmPath));
    else
      f.push_back({true, "jvm.dll from mplabx.ini " + jvmPath + " does not exist: the driver asks with a folder dialog"});
    // A JVMDIR from mplabx.ini settles the question: nothing is searched.
    return;
  }
  std::string hit = FindFileRecursive(paths.hostMplabxDir, "jvm.dll");
  if (!hit.empty()) f.push_back(JvmFinding("jvm.dll under the host's MPLAB X folder:", hit));
  std::string pf;
  if (p.RegReadString("SOFTWARE\\Microsoft\\Windows\\CurrentVersion", "ProgramFilesDir", pf)) {
    std::string java = FindFileRecursive(pf + "\\Java\\", "jvm.dll");
    if (!java.empty())
      f.push_back(JvmFinding("jvm.dll under " + pf + "\\Java:", java));
    else
      f.push_back(Missing("jvm.dll candidate " + pf + "\\Java: none found"));
  }
  // After the folders are listed, the driver's own search decides which jvm.dll it would take,
  // again with dialogs cancelled.
  TNoDialogs quiet(p);
  IPlatform* before = SetPlatform(&quiet);
  std::string taken = discovery.FindJvmDll(true);
  SetPlatform(before);
  if (taken.empty()) f.push_back({true, "no jvm.dll found: the driver asks with a folder dialog"});
}

// Whether every function of `missing` ("A, B") is one the build's tool DLL
// may lack (`mayLack`, "A B"): the driver stands in for those (the ICD 2's
// erase and blank check).
bool OnlyMayLack(std::string missing, const std::string& mayLack) {
  // Commas become spaces so both lists split on whitespace: "A, B" against "A B C" is true, "A, D"
  // false.
  std::replace(missing.begin(), missing.end(), ',', ' ');
  std::istringstream allowedWords(mayLack), missingWords(missing);
  const std::set<std::string> allowed{std::istream_iterator<std::string>(allowedWords),
                                      std::istream_iterator<std::string>()};
  for (std::string name; missingWords >> name;)
    if (!allowed.count(name)) return false;
  return true;
}

void NativeFindings(const TDoctorInput& in, std::vector<TFinding>& f) {
  IPlatform& p = Platform();
  const std::string name = in.build->toolDll;
  std::string where = "by the system's search order";
  // The tool DLL is first looked up by the system's search order; the driver's folder is tried
  // only when that fails.
  void* module = p.LoadModule(name);
  if (!module) {
    const std::string beside = ExtractFilePath(in.driverPath) + name;
    module = p.LoadModule(beside);
    where = "from the driver's folder (" + beside + ")";
  }
  if (!module) {
    f.push_back({true, name + " could not be found, neither by the system's search order nor in " +
                           ExtractFilePath(in.driverPath)});
    return;
  }
  f.push_back({false, name + " loads " + where});
  std::string missing;
  // Every tool function is tried and each one that fails to bind is added to a comma-separated
  // list, before the module is released.
  for (const char* fn : kToolFunctions)
    if (!p.BindSymbol(module, fn)) missing += std::string(missing.empty() ? "" : ", ") + fn;
  p.ReleaseModule(module);
  if (missing.empty())
    f.push_back({false, name + " binds all 19 functions"});
  else if (OnlyMayLack(missing, in.build->mayLack))
    f.push_back({false, name + " lacks " + missing + ": erase and blank check run on the " + ToolName(*in.build) +
                            " emulations"});
  else
    f.push_back({true, name + " lacks " + missing + ": the driver cannot use it"});
}

}  // namespace

const TBuildIdentity* BuildByName(const std::string& name) {
  for (const TBuildIdentity* b : AllBuilds())
    if (name == b->displayName) return b;
  return nullptr;
}

std::string ModuleMachine(const std::string& path, bool& is32bit) {
  is32bit = false;
  std::string data;
  if (!Platform().ReadWholeFile(path, data)) return "cannot be read";
  // 0x40 bytes are needed to read the header offset stored at 0x3C.
  if (data.size() < 0x40 || data.compare(0, 2, "MZ") != 0) return "not a Windows module";
  // The header's offset is whatever the file says: its end is computed in 64
  // bits, so an offset near 4 GiB cannot wrap round to the file's start.
  const uint64_t pe = Le(data, 0x3C, 4);
  // The 64-bit end test also ensures that the two machine bytes at pe + 4 lie inside the file.
  if (pe + 6 > data.size() || data.compare(pe, 4, std::string("PE\0\0", 4)) != 0) return "not a Windows module";
  switch (Le(data, pe + 4, 2)) {
    // The machine field of the PE header: 0x14C is x86, 0x8664 is x64.
    case 0x14C:
      is32bit = true;
      return "32-bit";
    case 0x8664:
      return "a 64-bit module";
    default:
      return "a module for another processor";
  }
}

std::vector<TFinding> Doctor(const TDoctorInput& in) {
  std::vector<TFinding> f;
  IPlatform& p = Platform();
  f.push_back({false, std::string("driver ") + in.driverPath + ": " + in.build->displayName + " (" + in.build->id +
                          ", " + (in.build->IsJavaBridge() ? "MPLAB X through Java" : "MPLAB 8 tool API") + ")"});
  if (in.build->IsJavaBridge())
    JavaBridgeFindings(in, f);
  else
    NativeFindings(in, f);

  f.push_back({false, "settings folder " + SettingsDir()});
  f.push_back({false, "diagnostic log " + IncludeTrailingBackslash(ExtractFilePath(ErrorLogPath())) + "mplabTools.log"});
  const std::string microchip = IncludeTrailingBackslash(p.AppDataFolder()) + "microchip";
  if (p.DirExists(microchip))
    f.push_back({false, "device settings folder " + microchip + " is there"});
  else
    f.push_back(Missing("device settings folder " + microchip + " is not there (the registry's CommonDir is used)"));
  std::string ports;
  // COM1 to COM16 are probed one by one; the free ones are listed as "COM1, COM3".
  for (int port = 1; port <= 16; ++port)
    if (IsPortAvailable(port)) ports += (ports.empty() ? "COM" : ", COM") + std::to_string(port);
  if (ports.empty())
    f.push_back(Missing("free COM ports (1-16): none"));
  else
    f.push_back({false, "free COM ports (1-16): " + ports});
  return f;
}

std::string FormatFindings(const std::vector<TFinding>& findings) {
  std::string s;
  for (const TFinding& f : findings)
    s += std::string(f.problem ? "PROBLEM  " : f.missing ? "missing  " : "ok       ") + f.text + "\n";
  return s;
}

const char* FindingStateName(const TFinding& f) { return f.problem ? "problem" : f.missing ? "missing" : "ok"; }

// Only problems count: a finding that is only missing does not make this true.
bool AnyProblem(const std::vector<TFinding>& findings) {
  for (const TFinding& f : findings)
    if (f.problem) return true;
  return false;
}

}  // namespace dbghost
