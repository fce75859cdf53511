// What the shell's folder dialog receives: its style flags (with or without the
// make-new-folder button), the root of its tree resolved by wine's real shell,
// and the preselected folder handed to the open-time callback.
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/win32/folder_browse.h"

namespace {

std::string PathOf(LPCITEMIDLIST item) {
  char path[MAX_PATH] = {0};
  if (!item || !SHGetPathFromIDListA(item, path)) return "<none>";
  return path;
}

TEST(FolderDialogTest, FlagsRootAndPreselectionReachTheShell) {
  CoInitialize(nullptr);
  const UINT kBase = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
  struct Case {
    const char* root;
    bool newFolderButton;
    const char* preselect;
    UINT flags;
    const char* rootPath;  // "<none>": the whole shell namespace
  } cases[] = {
      {"", false, "", kBase | BIF_NONEWFOLDERBUTTON, "<none>"},
      {"", true, "", kBase, "<none>"},
      {"C:", false, "C:\\windows", kBase | BIF_NONEWFOLDERBUTTON, "C:\\"},
      {"C:", true, "C:\\windows\\system32", kBase, "C:\\"},
      {"C:\\windows", true, "", kBase, "C:\\windows"},
      {"C:\\no such folder\\anywhere", false, "", kBase | BIF_NONEWFOLDERBUTTON, "<none>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.root) + (c.newFolderButton ? " +button" : " -button"));
    TFolderBrowse browse(nullptr, "Pick one", c.root, c.newFolderButton, c.preselect);
    const BROWSEINFOA& bi = browse.Info();
    EXPECT_EQ(bi.ulFlags, c.flags);
    EXPECT_STREQ(bi.lpszTitle, "Pick one");
    EXPECT_NE(bi.pszDisplayName, nullptr);
    EXPECT_NE(bi.lpfn, nullptr);
    EXPECT_EQ(PathOf(bi.pidlRoot), c.rootPath);
    if (*c.preselect)
      EXPECT_STREQ(reinterpret_cast<const char*>(bi.lParam), c.preselect);
    else
      EXPECT_EQ(bi.lParam, 0);
  }
  CoUninitialize();
}

}  // namespace
