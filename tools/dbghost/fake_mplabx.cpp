// A fake MPLAB X installation for runs against the simulators.
#include "fake_mplabx.h"

#include "javabridge/discovery.h"
#include "platform/inifile.h"
#include "platform/platform.h"
#include "platform/text.h"

namespace dbghost {
namespace {

// Creates the folder chain first, then writes and closes the file. Returns false when any step
// fails; an empty text leaves an empty file.
bool WriteText(const std::string& path, const std::string& text) {
  IPlatform& p = Platform();
  if (!p.CreateDirs(ExtractFilePath(path))) return false;
  std::unique_ptr<IOutFile> f = p.CreateOutFile(path);
  return f && f->Write(text.data(), text.size()) && f->Close();
}

}  // namespace

bool LayOutFakeMplabx(const std::string& root, const std::string& jvmPath, TFakeMplabx& tree) {
  // Paths are joined by plain concatenation, so `root` must already end in a backslash.
  tree.hostMplabxDir = root + "host\\DLL\\MPLABX";
  tree.libFolder = root + "MPLABX\\v6.00\\mplab_platform";
  tree.settingsFile = root + "settings\\dbghost.ini";
  const std::string lib = tree.libFolder + "\\lib\\";
  // The properties file uses backslash line continuations and CR LF line ends, and names by
  // ${base} the three jars written just below.
  bool ok = WriteText(tree.hostMplabxDir + "\\MDBCore.jar", "") &&
            WriteText(lib + "nblibraries.properties",
                      "libs.nb-platform.classpath=\\\r\n"
                      "    ${base}/platform/boot.jar;\\\r\n"
                      "    ${base}/platform/util.jar\r\n"
                      "libs.mdbcore.classpath=${base}/mdbcore/mdbcore-api.jar\r\n");
  for (const char* jar : {"platform\\boot.jar", "platform\\util.jar", "mdbcore\\mdbcore-api.jar"})
    ok = ok && WriteText(lib + jar, "");
  // The settings file itself is never written, but its folder must exist to hold mplabx.ini.
  if (!ok || !Platform().CreateDirs(ExtractFilePath(tree.settingsFile))) return false;
  TIniFile ini(ExtractFilePath(tree.settingsFile) + "mplabx.ini");
  // JARDIR points the discovery at the fake library folder and JVMDIR at the given runtime.
  ini.WriteString(javabridge::DirectoriesSection(), "JARDIR", tree.libFolder);
  ini.WriteString(javabridge::DirectoriesSection(), "JVMDIR", jvmPath);
  return true;
}

}  // namespace dbghost
