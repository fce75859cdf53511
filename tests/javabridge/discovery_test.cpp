// MPLAB X and Java runtime discovery over real folder trees, with the
// registry, the environment, the host executable's place and the user's
// dialog answers scripted.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "javabridge/discovery.h"
#include "platform/host_fake.h"
#include "platform/inifile.h"
#include "test_files.h"

using namespace javabridge;
using jbtest::Subst;
using jbtest::TTempDir;

namespace {

// The host reports a scripted executable path, environment and WOW64 answer. Registry values,
// dialog answers and the record of shown dialogs come from THostFake, where the test fills and
// reads them.
class TDiscoveryHost : public THostFake {
 public:
  TDiscoveryHost() : THostFake(NativePlatform()) {}
  std::string hostExe;
  std::map<std::string, std::string> env;
  bool wow64 = false;
  std::string HostExePath() override { return hostExe; }
  // Only names put into env are found. Any other name answers false, as an unset variable would.
  bool GetEnv(const std::string& name, std::string& value) override {
    auto it = env.find(name);
    if (it == env.end()) return false;
    value = it->second;
    return true;
  }
  // The WOW64 answer is always marked as known and equals wow64, so each case decides 32-bit or
  // 64-bit Windows outright.
  bool IsWow64(bool& known) override {
    known = true;
    return wow64;
  }
};

// Expected form of one shown dialog, compared field by field with the host's TShownUi record. For
// a folder dialog, text is the tree root and preset the preselected folder. For a message, text is
// the message and preset stays empty.
struct TShownExpect {
  std::string kind, caption, text, preset;
  TMsgButtons buttons;
  bool newFolderButton;
};

// The MPLAB X dialog has no make-new-folder button; the JRE dialog has one.
TShownExpect Folder(const std::string& caption, const std::string& root, const std::string& preset) {
  return {"folder", caption, root, preset, TMsgButtons::OkCancel, false};
}
// Messages are expected with caption "Error" and OK/Cancel buttons. Their icon is checked
// separately in the loop.
TShownExpect Message(const std::string& text) { return {"message", "Error", text, "", TMsgButtons::OkCancel, false}; }

const char* const kTitle = "Select Directory where MPLAB-X is Installed";
// The older build's title, chosen when a case sets olderBuild.
const char* const kTitleOlder = "Select Directory where MPLABX is Installed";
const char* const kJreTitle =
    "Unable to locate a 32-bit version of jvm.dll. Select the directory where JRE 32-bit (Java Runtime "
    "Environment) is installed.";
TShownExpect JreFolder(const std::string& root, const std::string& preset) {
  return {"folder", kJreTitle, root, preset, TMsgButtons::OkCancel, true};
}
const char* const kNoLib = "Could not find \\mplab_platform\\lib\\ or \\mplab_ide\\lib\\ folder.  Retry?";
// The text of the missing path follows this prefix, wrapped by WrapText, so the test compares it
// with the breaks removed.
const char* const kLibMissing = "Could not find MPLABX library files.  Retry?\r\n\r\nMissing: \r\n";
const char* const kNoMplabx = "Unable to locate compatible MPLABX installation. Please reinstall MPLABX.";
const char* const kNoJava = "Unable to locate Java installation. Please install 32-bit JRE.";

// {R}: the tree's root; {D}: its drive ("" when the path has none).
struct TDiscoveryCase {
  // Fields in the order of the case rows. Each completeLibs folder is made complete by
  // MakeCompleteLib, files are written with their contents, and dirs are made empty. An ini of
  // nullopt leaves mplabx.ini absent.
  const char* name;
  std::vector<std::string> completeLibs;
  std::vector<std::pair<std::string, std::string>> files;
  std::vector<std::string> dirs;
  std::optional<std::string> ini;
  std::map<std::string, std::string> env;
  bool wow64;
  std::optional<std::string> registryProgramFiles;
  // Folder answers are used in order, and a nullopt answer is how the cases dismiss the dialog.
  // The cases pair mrOk with a retry and mrCancel with giving up.
  std::vector<std::optional<std::string>> folderAnswers;
  std::vector<int> messageAnswers;
  bool olderBuild;
  std::string hostExe;  // default {R}\host\bench.exe
  bool ok;
  // error is the expected text in the length-prefixed buffer; an empty string means no error was
  // written.
  std::string error;
  std::string jarDir;   // expected values after the step
  std::string jvmPath;
  std::vector<TShownExpect> shown;
  bool iniUntouched;    // mplabx.ini keeps its exact bytes (or stays absent)
  std::string iniJar;   // otherwise the remembered values afterwards
  std::string iniJvm;
};

// The MPLAB X folder that discovery reaches from ProgramFiles set to {R}\pf.
const std::string kPf = "{R}\\pf\\Microchip\\MPLABX";
// Names a jar that no case creates, so a library folder holding only this properties file counts
// as lacking a jar.
const std::string kStaleProps = "libs.mdbcore.classpath=${base}/mdbcore/deleted.jar\n";
// Points at {R}\jre\bin\client\jvm.dll, which every case using it also writes, so the remembered
// JVM is valid.
const std::string kGoodJvmIni = "JVMDIR={R}\\jre\\bin\\client\\jvm.dll\r\n";

// Built afresh for each run because the rows hold strings, vectors and maps made from the
// constants above.
std::vector<TDiscoveryCase> Cases() {
  return {
      {"ini absent: both found by the search and remembered",
       {"pf/Microchip/MPLABX/v6.00/mplab_platform"},
       {{"host/DLL/MPLABX/jre/bin/server/jvm.dll", "x"}}, {}, std::nullopt,
       {{"ProgramFiles", "{R}\\pf"}}, false, std::nullopt, {}, {}, false, "",
       true, "", kPf + "\\v6.00\\mplab_platform", "{R}\\host\\DLL\\MPLABX\\jre\\bin\\server\\jvm.dll", {},
       false, kPf + "\\v6.00\\mplab_platform", "{R}\\host\\DLL\\MPLABX\\jre\\bin\\server\\jvm.dll"},
      {"both remembered values valid: no search, no dialog, nothing written",
       {"mx/mplab_ide", "host/DLL/MPLABX/mplab_ide"}, {{"jre/bin/client/jvm.dll", "x"}}, {},
       "[directories]\r\nJARDIR = {R}\\mx\\mplab_ide\r\n" + kGoodJvmIni,
       {{"ProgramFiles", "{R}\\pf"}}, false, std::nullopt, {}, {}, false, "",
       true, "", "{R}\\mx\\mplab_ide", "{R}\\jre\\bin\\client\\jvm.dll", {}, true, "", ""},
      {"remembered folder lost a jar: dialog at once, no search",
       {"pf/Microchip/MPLABX/v6.00/mplab_ide"},
       {{"stale/mplab_ide/lib/nblibraries.properties", kStaleProps}, {"jre/bin/client/jvm.dll", "x"}}, {},
       "[Directories]\r\nJARDIR={R}\\stale\\mplab_ide\r\n" + kGoodJvmIni,
       {{"ProgramFiles", "{R}\\pf"}}, false, std::nullopt, {std::nullopt}, {}, false, "",
       false, kNoMplabx, "", "{R}\\jre\\bin\\client\\jvm.dll", {Folder(kTitle, "", "")},
       true, "", ""},
      {"remembered folder lost a jar: the dialog's choice is remembered",
       {"pf/Microchip/MPLABX/v6.00/mplab_ide"},
       {{"stale/mplab_ide/lib/nblibraries.properties", kStaleProps}, {"jre/bin/client/jvm.dll", "x"}}, {},
       "[Directories]\r\nJARDIR={R}\\stale\\mplab_ide\r\n" + kGoodJvmIni,
       {{"ProgramFiles", "{R}\\pf"}}, false, std::nullopt, {kPf + "\\v6.00"}, {}, false, "",
       true, "", kPf + "\\v6.00\\mplab_ide", "{R}\\jre\\bin\\client\\jvm.dll", {Folder(kTitle, "", "")},
       false, kPf + "\\v6.00\\mplab_ide", "{R}\\jre\\bin\\client\\jvm.dll"},
      {"library folder under the host folder wins over Program Files",
       {"host/DLL/MPLABX/mplab_platform", "pf/Microchip/MPLABX/mplab_ide"},
       {{"host/DLL/MPLABX/jre/bin/client/jvm.dll", "x"}}, {}, std::nullopt,
       {{"ProgramFiles", "{R}\\pf"}}, false, std::nullopt, {}, {}, false, "",
       true, "", "{R}\\host\\DLL\\MPLABX\\mplab_platform", "{R}\\host\\DLL\\MPLABX\\jre\\bin\\client\\jvm.dll", {},
       false, "{R}\\host\\DLL\\MPLABX\\mplab_platform", "{R}\\host\\DLL\\MPLABX\\jre\\bin\\client\\jvm.dll"},
      {"v5.50 before v6.00",
       {"pf/Microchip/MPLABX/v6.00/mplab_ide", "pf/Microchip/MPLABX/v5.50/mplab_ide"},
       {{"host/DLL/MPLABX/jvm.dll", "x"}}, {}, std::nullopt,
       {{"ProgramFiles", "{R}\\pf"}}, false, std::nullopt, {}, {}, false, "",
       true, "", kPf + "\\v5.50\\mplab_ide", "{R}\\host\\DLL\\MPLABX\\jvm.dll", {},
       false, kPf + "\\v5.50\\mplab_ide", "{R}\\host\\DLL\\MPLABX\\jvm.dll"},
      {"subfolders in ordinal order: upper case first",
       {"pf/Microchip/MPLABX/v5.50/mplab_ide", "pf/Microchip/MPLABX/V9/mplab_platform"},
       {{"host/DLL/MPLABX/jvm.dll", "x"}}, {}, std::nullopt,
       {{"ProgramFiles", "{R}\\pf"}}, false, std::nullopt, {}, {}, false, "",
       true, "", kPf + "\\V9\\mplab_platform", "{R}\\host\\DLL\\MPLABX\\jvm.dll", {},
       false, kPf + "\\V9\\mplab_platform", "{R}\\host\\DLL\\MPLABX\\jvm.dll"},
      {"64-bit Windows: 64-bit root without mplab_ide below it is not searched",
       {"pf64/Microchip/MPLABX/v6.00/mplab_ide"}, {{"host/DLL/MPLABX/jvm.dll", "x"}},
       {"pf86/Microchip/MPLABX/unusable"}, std::nullopt,
       {{"ProgramFiles(x86)", "{R}\\pf86"}, {"ProgramW6432", "{R}\\pf64"}, {"ProgramFiles", "{R}\\pf64"}}, true,
       std::nullopt, {std::nullopt}, {}, false, "",
       false, kNoMplabx, "", "", {Folder(kTitle, "", "")}, true, "", ""},
      {"64-bit Windows: 64-bit root with mplab_ide below it is searched",
       {"pf64/Microchip/MPLABX/v6.00/mplab_ide"}, {{"host/DLL/MPLABX/jvm.dll", "x"}},
       {"pf86/Microchip/MPLABX/unusable", "pf64/Microchip/MPLABX/mplab_ide"}, std::nullopt,
       {{"ProgramFiles(x86)", "{R}\\pf86"}, {"ProgramW6432", "{R}\\pf64"}}, true, std::nullopt, {}, {}, false, "",
       true, "", "{R}\\pf64\\Microchip\\MPLABX\\v6.00\\mplab_ide", "{R}\\host\\DLL\\MPLABX\\jvm.dll", {},
       false, "{R}\\pf64\\Microchip\\MPLABX\\v6.00\\mplab_ide", "{R}\\host\\DLL\\MPLABX\\jvm.dll"},
      {"64-bit Windows without a 32-bit root: the 64-bit root is searched",
       {"pf64/Microchip/MPLABX/v6.00/mplab_ide"}, {{"host/DLL/MPLABX/jvm.dll", "x"}}, {}, std::nullopt,
       {{"ProgramFiles(x86)", "{R}\\pf86"}, {"ProgramW6432", "{R}\\pf64"}}, true, std::nullopt, {}, {}, false, "",
       true, "", "{R}\\pf64\\Microchip\\MPLABX\\v6.00\\mplab_ide", "{R}\\host\\DLL\\MPLABX\\jvm.dll", {},
       false, "{R}\\pf64\\Microchip\\MPLABX\\v6.00\\mplab_ide", "{R}\\host\\DLL\\MPLABX\\jvm.dll"},
      {"32-bit Windows: the 64-bit variable is not read",
       {"pf64/Microchip/MPLABX/mplab_ide"}, {{"host/DLL/MPLABX/jvm.dll", "x"}}, {}, std::nullopt,
       {{"ProgramFiles", "{R}\\pf86"}, {"ProgramW6432", "{R}\\pf64"}}, false, std::nullopt, {std::nullopt}, {},
       false, "", false, kNoMplabx, "", "", {Folder(kTitle, "", "")}, true, "", ""},
      {"dialog: retry after a folder without lib, cancel after an incomplete one",
       {}, {{"host/DLL/MPLABX/jvm.dll", "x"}}, {"nolib", "partial/mplab_platform/lib"}, std::nullopt, {}, false,
       std::nullopt, {"{R}\\nolib", "{R}\\partial"}, {mrOk, mrCancel}, false, "",
       false, kNoMplabx, "", "",
       {Folder(kTitle, "", ""), Message(kNoLib), Folder(kTitle, "", ""),
        Message(std::string(kLibMissing) + "{R}\\partial\\mplab_platform\\lib\\nblibraries.properties")},
       true, "", ""},
      {"dialog: mplab_platform before mplab_ide",
       {"both/mplab_ide", "both/mplab_platform"}, {{"host/DLL/MPLABX/jvm.dll", "x"}}, {}, std::nullopt, {}, false,
       std::nullopt, {"{R}\\both"}, {}, false, "",
       true, "", "{R}\\both\\mplab_platform", "{R}\\host\\DLL\\MPLABX\\jvm.dll", {Folder(kTitle, "", "")},
       false, "{R}\\both\\mplab_platform", "{R}\\host\\DLL\\MPLABX\\jvm.dll"},
      {"older build: its own title, rooted at the drive of the Program Files root",
       {}, {{"stale/mplab_ide/lib/nblibraries.properties", kStaleProps}, {"jre/bin/client/jvm.dll", "x"}},
       {"nolib"}, "[Directories]\r\nJARDIR={R}\\stale\\mplab_ide\r\n" + kGoodJvmIni,
       {{"ProgramFiles", "C:\\Program Files"}}, false, std::nullopt, {"{R}\\nolib", std::nullopt}, {mrOk}, true, "",
       false, kNoMplabx, "", "",
       {Folder(kTitleOlder, "C:", "C:\\Program Files\\Microchip\\MPLABX"), Message(kNoLib),
        Folder(kTitleOlder, "{D}", "{R}\\nolib")},
       true, "", ""},
      {"Java found below the registry's Program Files folder",
       {"mx/mplab_ide"}, {{"pf/Java/jre1.8.0/bin/client/jvm.dll", "x"}}, {},
       "[Directories]\r\nJARDIR={R}\\mx\\mplab_ide\r\n", {}, false, "{R}\\pf", {}, {}, false, "",
       true, "", "{R}\\mx\\mplab_ide", "{R}\\pf\\Java\\jre1.8.0\\bin\\client\\jvm.dll", {},
       false, "{R}\\mx\\mplab_ide", "{R}\\pf\\Java\\jre1.8.0\\bin\\client\\jvm.dll"},
      {"JRE dialog accepts only bin\\client\\jvm.dll",
       {"mx/mplab_ide"}, {{"jre64/bin/server/jvm.dll", "x"}, {"jre32/bin/client/jvm.dll", "x"}}, {"pf"},
       "[Directories]\r\nJARDIR={R}\\mx\\mplab_ide\r\n", {}, false, "{R}\\pf", {"{R}\\jre64", "{R}\\jre32"},
       {mrOk}, false, "",
       true, "", "{R}\\mx\\mplab_ide", "{R}\\jre32\\bin\\client\\jvm.dll",
       {JreFolder("{D}", "{R}\\pf"), Message("\"{R}\\jre64\\bin\\client\\jvm.dll\" Does not exist. Retry?"),
        JreFolder("{D}", "{R}\\pf")},
       false, "{R}\\mx\\mplab_ide", "{R}\\jre32\\bin\\client\\jvm.dll"},
      {"JRE dialog: cancel after a folder without the client VM",
       {"mx/mplab_ide"}, {{"jre64/bin/server/jvm.dll", "x"}}, {"pf"},
       "[Directories]\r\nJARDIR={R}\\mx\\mplab_ide\r\n", {}, false, "{R}\\pf", {"{R}\\jre64"}, {mrCancel}, false,
       "", false, kNoJava, "{R}\\mx\\mplab_ide", "",
       {JreFolder("{D}", "{R}\\pf"), Message("\"{R}\\jre64\\bin\\client\\jvm.dll\" Does not exist. Retry?")},
       true, "", ""},
      {"remembered jvm.dll gone: dialog at once, registry not read",
       {"mx/mplab_ide"}, {{"host/DLL/MPLABX/jre/bin/client/jvm.dll", "x"}}, {"pf"},
       "[Directories]\r\nJARDIR={R}\\mx\\mplab_ide\r\nJVMDIR={R}\\gone\\jvm.dll\r\n", {}, false, "{R}\\pf",
       {std::nullopt}, {}, false, "", false, kNoJava, "{R}\\mx\\mplab_ide", "", {JreFolder("", "")}, true,
       "", ""},
      {"host folder missing",
       {"pf/Microchip/MPLABX/mplab_ide"}, {}, {}, std::nullopt, {{"ProgramFiles", "{R}\\pf"}}, false, std::nullopt,
       {}, {}, false, "{R}\\nohost\\bench.exe",
       false, "Unable to locate \"{R}\\nohost\\DLL\\MPLABX\". Please reinstall VEX Benchkit", "", "", {}, true, "",
       ""},
  };
}

}  // namespace

TEST(Discovery, EdgeCases) {
  for (const TDiscoveryCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    // A fresh tree per case keeps folders, ini files and jvm.dll copies of one case out of the
    // next.
    TTempDir tree("disc");
    const std::string r = tree.Win();
    // For a root such as "C:\t\disc" the drive is "C:". A root without a drive letter gives "",
    // which {D} then becomes.
    const std::string drive = r.size() > 1 && r[1] == ':' ? r.substr(0, 2) : "";
    // Replaces {R} before {D} in expected and scripted strings alike.
    auto x = [&](const std::string& s) { return Subst(Subst(s, "{R}", r), "{D}", drive); };

    // With the default host path {R}\host\bench.exe, the folder host\DLL\MPLABX holding
    // MDBCore.jar exists in every case. Only the case whose executable is in {R}\nohost sees that
    // folder missing.
    tree.Write("host/DLL/MPLABX/MDBCore.jar");
    // mplabx.ini is read and written in settings, beside the bench.ini path handed to Discover.
    tree.MakeDir("settings");
    for (const auto& lib : c.completeLibs) jbtest::MakeCompleteLib(tree, lib);
    for (const auto& [path, content] : c.files) tree.Write(path, content);
    for (const auto& dir : c.dirs) tree.MakeDir(dir);
    if (c.ini) tree.Write("settings/mplabx.ini", x(*c.ini));
    // Snapshot of the ini bytes before discovery, used for the iniUntouched comparison.
    const std::string iniBefore = jbtest::ReadText(tree.Dir() / "settings" / "mplabx.ini");

    TDiscoveryHost host;
    host.hostExe = x(c.hostExe.empty() ? "{R}\\host\\bench.exe" : c.hostExe);
    for (const auto& [k, v] : c.env) host.env[k] = x(v);
    host.wow64 = c.wow64;
    if (c.registryProgramFiles)
      host.SetRegistryValue("SOFTWARE\\Microsoft\\Windows\\CurrentVersion", "ProgramFilesDir",
                            x(*c.registryProgramFiles));
    // Scripted folder answers get their placeholders replaced. A nullopt answer is kept as a
    // dismissal.
    for (const auto& a : c.folderAnswers) host.folderAnswers.push_back(a ? std::optional(x(*a)) : std::nullopt);
    for (int a : c.messageAnswers) host.messageAnswers.push_back(a);
    // The fake host is installed for Discover alone and the earlier platform is put back before
    // any check runs.
    IPlatform* previous = SetPlatform(&host);

    // The error comes back as a length-prefixed string: byte 0 is the length and the text follows.
    // The zeroed buffer reads as "" when nothing is written.
    unsigned char buffer[256] = {0};
    // The found paths are shared state, reset here so that values from an earlier case cannot pass
    // this case's checks.
    MplabxPaths() = {};
    bool ok = TMplabxDiscovery(c.olderBuild).Discover(r + "\\settings\\bench.ini", {buffer, 255});
    SetPlatform(previous);

    EXPECT_EQ(ok, c.ok);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer + 1), buffer[0]), x(c.error));
    // A failing case is checked only for the path it names. An empty expected jarDir or jvmPath on
    // failure means that value is not compared.
    if (c.ok || !c.jarDir.empty()) {
      EXPECT_EQ(MplabxPaths().jarDir, x(c.jarDir));
    }
    if (c.ok || !c.jvmPath.empty()) {
      EXPECT_EQ(MplabxPaths().jvmPath, x(c.jvmPath));
    }
    // Checking the counts first keeps the index loop inside both vectors; a mismatch ends the
    // test.
    ASSERT_EQ(host.shown.size(), c.shown.size());
    for (size_t i = 0; i < c.shown.size(); ++i) {
      SCOPED_TRACE("shown #" + std::to_string(i));
      const TShownUi& s = host.shown[i];
      const TShownExpect& e = c.shown[i];
      EXPECT_EQ(s.kind, e.kind);
      EXPECT_EQ(s.caption, x(e.caption));
      EXPECT_EQ(s.buttons, e.buttons);
      if (e.kind == "message") {
        EXPECT_EQ(s.icon, TMsgIcon::Error);
        // The missing path is word-wrapped; the wrapping itself is tested on
        // its own, here the text must be the path once the breaks are gone.
        const std::string text = e.text.rfind(kLibMissing, 0) == 0
                                     ? std::string(kLibMissing) + Subst(s.text.substr(std::string(kLibMissing).size()), "\r\n", "")
                                     : s.text;
        EXPECT_EQ(text, x(e.text));
      } else {
        EXPECT_EQ(s.text, x(e.text));     // root
        EXPECT_EQ(s.preset, x(e.preset));  // preselected folder
        EXPECT_EQ(s.newFolderButton, e.newFolderButton);
      }
    }
    const std::string iniAfter = jbtest::ReadText(tree.Dir() / "settings" / "mplabx.ini");
    // Untouched means byte for byte, so even rewriting the same values in another layout fails the
    // case.
    if (c.iniUntouched) {
      EXPECT_EQ(iniAfter, iniBefore);
    } else {
      // A new file gets the section name upper-cased, as written here.
      if (!c.ini) {
        // "[DIRECTORIES]" is 13 characters, and with "\r\n" the first 15 bytes hold the header
        // line of a new file.
        EXPECT_EQ(iniAfter.substr(0, 15), "[DIRECTORIES]\r\n");
      }
      // Otherwise the remembered values are read back and compared with the expected JARDIR and
      // JVMDIR.
      TIniFile ini(r + "\\settings\\mplabx.ini");
      EXPECT_EQ(ini.ReadString("DIRECTORIES", "JARDIR", ""), x(c.iniJar));
      EXPECT_EQ(ini.ReadString("DIRECTORIES", "JVMDIR", ""), x(c.iniJvm));
    }
  }
}

// jvm.dll.txt must not match, so the first search finds a\b\c\jvm.dll. Once a jvm.dll sits in the
// root it is found first, even with a trailing separator on the start folder, and the result has a
// single "\". A name found nowhere gives "".
TEST(Discovery, FindFileRecursiveIsDepthFirstAndStopsAtTheFirstHit) {
  TTempDir tree("ffr");
  tree.Write("a/b/c/jvm.dll");
  tree.Write("a/jvm.dll.txt");
  EXPECT_EQ(FindFileRecursive(tree.Win(), "jvm.dll"), tree.Win() + "\\a\\b\\c\\jvm.dll");
  tree.Write("jvm.dll");
  EXPECT_EQ(FindFileRecursive(tree.Win() + "\\", "jvm.dll"), tree.Win() + "\\jvm.dll");
  EXPECT_EQ(FindFileRecursive(tree.Win() + "\\a", "client.dll"), "");
}

// deep holds kMaxSearchDepth folder levels. A file exactly that far down is found, and one level
// more is not, unless the third argument raises the bound by one.
TEST(Discovery, FindFileRecursiveStopsBelowTheDepthBound) {
  std::string deep;
  for (int i = 0; i < kMaxSearchDepth; ++i) deep += "d/";
  TTempDir atBound("ffrbound"), beyond("ffrbeyond");
  atBound.Write(deep + "jvm.dll");  // kMaxSearchDepth folders down: still searched
  beyond.Write(deep + "d/jvm.dll");  // one deeper: not
  EXPECT_NE(FindFileRecursive(atBound.Win(), "jvm.dll"), "");
  EXPECT_EQ(FindFileRecursive(beyond.Win(), "jvm.dll"), "");
  EXPECT_NE(FindFileRecursive(beyond.Win(), "jvm.dll", kMaxSearchDepth + 1), "");
}

// A link back up the tree (or anywhere) is not followed: no endless walk, and
// nothing is found through one.
TEST(Discovery, FindFileRecursiveFollowsNoLinks) {
  // root\sub\loop points back at root and root\sub\away at elsewhere, which holds jvm.dll. The
  // test is skipped when the system refuses to make folder links.
  TTempDir tree("ffrlink");
  tree.MakeDir("root/sub");
  tree.Write("elsewhere/jvm.dll");
  std::error_code ec;
  std::filesystem::create_directory_symlink(tree.Dir() / "root", tree.Dir() / "root" / "sub" / "loop", ec);
  if (!ec)
    std::filesystem::create_directory_symlink(tree.Dir() / "elsewhere", tree.Dir() / "root" / "sub" / "away", ec);
  if (ec) GTEST_SKIP() << "folder links cannot be made here: " << ec.message();
  // IsLink must tell the link from the real folder beside it, or the search could not skip links.
  EXPECT_TRUE(Platform().IsLink(tree.Win() + "\\root\\sub\\loop"));
  EXPECT_FALSE(Platform().IsLink(tree.Win() + "\\root\\sub"));
  // An empty result means neither link was followed: the loop did not recurse and the jvm.dll
  // reachable through away was not found.
  EXPECT_EQ(FindFileRecursive(tree.Win() + "\\root", "jvm.dll"), "");
}

// With width 45, the line breaks after the last blank, tab or hyphen that fits, and the break
// character stays at the end of the line. "one two\tthree four five six seven eight nine " is
// exactly 45 characters, as is "aaaa-" repeated up to "iiii-". A 49-character run with no break
// point is left whole. In the path case only "C:\Program " can end a line, and the rest stays one
// long line.
TEST(Discovery, WrapTextBreaksAfterBlanksTabsAndHyphens) {
  struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"short text", "short text"},
      {"C:\\Program Files\\Microchip\\MPLABX\\v6.00\\mplab_platform\\lib\\nblibraries.properties",
       "C:\\Program \r\nFiles\\Microchip\\MPLABX\\v6.00\\mplab_platform\\lib\\nblibraries.properties"},
      {"aaaa-bbbb-cccc-dddd-eeee-ffff-gggg-hhhh-iiii-jjjj-kkkk",
       "aaaa-bbbb-cccc-dddd-eeee-ffff-gggg-hhhh-iiii-\r\njjjj-kkkk"},
      {"one two\tthree four five six seven eight nine ten eleven twelve",
       "one two\tthree four five six seven eight nine \r\nten eleven twelve"},
      {"0123456789012345678901234567890123456789012345678", "0123456789012345678901234567890123456789012345678"},
  };
  for (const auto& c : cases) EXPECT_EQ(WrapText(c.in, 45), c.out) << c.in;
}
