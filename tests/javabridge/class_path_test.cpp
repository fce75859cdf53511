// The class-path reader over real properties files.
#include <gtest/gtest.h>

#include <optional>

#include "javabridge/class_path.h"
#include "platform/platform.h"
#include "test_files.h"

using namespace javabridge;
using jbtest::Subst;
using jbtest::TTempDir;

namespace {

// Reading fails for every file, as for one the user may not open.
class TUnreadablePlatform : public TPlatformForwarder {
 public:
  // Every platform call goes to NativePlatform() through the forwarder base except ReadWholeFile,
  // which reports failure, so the properties file is written and present but its contents can
  // never be read.
  TUnreadablePlatform() : TPlatformForwarder(NativePlatform()) {}
  bool ReadWholeFile(const std::string&, std::string&) override { return false; }
};

// One row per case: the properties text to write, whether reading is made to fail, and the
// expected ok flag and result text.
struct TClassPathCase {
  const char* name;
  std::optional<std::string> properties;  // nullopt: no properties file
  bool unreadable;
  bool ok;
  const char* expected;  // {F}: the library folder, {P}: the properties file
};

// Each expected text holds the placeholders that the test swaps for real paths. For example, in
// "blank line ends a continuation" the empty line closes the a.jar entry, and "b.jar" is not
// added. In "two equals signs fail" ok is false and the text names the file.
const TClassPathCase kCases[] = {
    {"continuation lines are one entry each",
     "libs.mdbcore.classpath=\\\n    ${base}/mdbcore/a.jar;\\\n    ${base}/mdbcore/b.jar\n", false, true,
     "||VEX_DIR_MASK||/MDBCore.jar;{F}/lib/mdbcore/a.jar;{F}/lib/mdbcore/b.jar;"},
    {"value on the key line and a continuation", "libs.mdbcore.classpath=a.jar;\\\n    b.jar\n", false, true,
     "||VEX_DIR_MASK||/MDBCore.jar;a.jar;b.jar;"},
    {"other property with continuations contributes nothing",
     "libs.other.classpath=\\\n    x.jar;\\\n    y.jar\nlibs.mplablibs.classpath=z.jar\n", false, true,
     "||VEX_DIR_MASK||/MDBCore.jar;z.jar;"},
    {"blank line ends a continuation", "libs.mdbcore.classpath=a.jar;\\\n\nb.jar\n", false, true,
     "||VEX_DIR_MASK||/MDBCore.jar;a.jar;"},
    {"comment-only line ends a continuation", "libs.mdbcore.classpath=a.jar;\\\n   # note\nb.jar\n", false, true,
     "||VEX_DIR_MASK||/MDBCore.jar;a.jar;"},
    {"comment after a value is removed", "libs.mdbcore.classpath=a.jar#old\n", false, true,
     "||VEX_DIR_MASK||/MDBCore.jar;a.jar;"},
    {"two equals signs fail", "libs.mplablibs.classpath=a=b\n", false, false, "Problem parsing {P}"},
    {"quoted equals sign does not split", "libs.mdbcore.classpath='a=b.jar'\n", false, true,
     "||VEX_DIR_MASK||/MDBCore.jar;'a=b.jar';"},
    {"key with trailing blanks is skipped", "libs.mdbcore.classpath  =a.jar\n", false, true,
     "||VEX_DIR_MASK||/MDBCore.jar;"},
    {"keys match case-sensitively", "LIBS.MDBCORE.CLASSPATH=a.jar\n", false, true, "||VEX_DIR_MASK||/MDBCore.jar;"},
    {"the four keys in file order",
     "libs.mplablibs_ext.classpath=d.jar\nlibs.mdbcore.classpath=c.jar\nlibs.nb-platform.classpath=a.jar\n"
     "libs.mplablibs.classpath=b.jar\n",
     false, true, "||VEX_DIR_MASK||/MDBCore.jar;d.jar;c.jar;a.jar;b.jar;"},
    {"CR LF line ends and surrounding blanks", "  libs.mdbcore.classpath=\\\r\n\t${base}/x.jar  \r\n", false, true,
     "||VEX_DIR_MASK||/MDBCore.jar;{F}/lib/x.jar;"},
    {"key without a value", "libs.mdbcore.classpath=\nlibs.mplablibs.classpath\n", false, true,
     "||VEX_DIR_MASK||/MDBCore.jar;"},
    {"missing properties file", std::nullopt, false, false, "{P}"},
    {"properties file that cannot be read", "libs.mdbcore.classpath=a.jar\n", true, false, "Could not open {P}"},
};

}  // namespace

// Each case gets its own temporary folder, so a properties file from one case is never seen by the
// next.
TEST(BuildClassPath, EdgeCases) {
  for (const TClassPathCase& c : kCases) {
    SCOPED_TRACE(c.name);
    TTempDir dir("cp");
    if (c.properties) dir.Write("lib/nblibraries.properties", *c.properties);
    TUnreadablePlatform unreadable;
    // SetPlatform returns the platform it replaces. The failing platform is installed only for the
    // unreadable case and is put back straight after BuildClassPath, so the checks and the next
    // case run on the previous platform.
    IPlatform* previous = c.unreadable ? SetPlatform(&unreadable) : nullptr;
    TClassPathResult r = BuildClassPath(dir.Win());
    if (previous) SetPlatform(previous);
    const std::string f = dir.Win();
    EXPECT_EQ(r.ok, c.ok);
    // {P} is replaced before {F}. With f as the folder, "Could not open {P}" becomes "Could not
    // open " + f + "\lib\nblibraries.properties", and {F}/lib/x.jar becomes f + "/lib/x.jar".
    EXPECT_EQ(r.text, Subst(Subst(c.expected, "{P}", f + "\\lib\\nblibraries.properties"), "{F}", f));
  }
}

// Empty pieces between or after separators are dropped. "a;b;;c;" gives three entries, and an
// empty string gives none.
TEST(BuildClassPath, SplitLeavesOutEmptyEntries) {
  EXPECT_EQ(SplitClassPath("a;b;;c;"), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(SplitClassPath(""), std::vector<std::string>{});
}
