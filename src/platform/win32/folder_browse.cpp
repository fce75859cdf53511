/*
 * Builds the shell's BROWSEINFOA for one folder dialog and later shows it. The structure points
 * into the object's own caption_, preselect_ and display_ buffers, so the object must stay where
 * it was built until the dialog has run. When preselect is not empty, the callback passes it as
 * the selection when the dialog opens. The root item list created here belongs to the object and
 * is freed in the destructor.
 */
#include "folder_browse.h"

#include <cstring>

#include "system_libraries.h"

namespace {

// Called by the shell's dialog, which has user32 loaded.
int CALLBACK SelectOnOpen(HWND wnd, UINT msg, LPARAM, LPARAM data) {
  if (msg == BFFM_INITIALIZED && data) User32()->SendMessageA(wnd, BFFM_SETSELECTIONA, TRUE, data);
  return 0;
}

}  // namespace

TFolderBrowse::TFolderBrowse(HWND owner, const std::string& caption, const std::string& root, bool newFolderButton,
                             const std::string& preselect)
    : caption_(caption), preselect_(preselect) {
  std::memset(&info_, 0, sizeof info_);
  info_.hwndOwner = owner;
  info_.pszDisplayName = display_;
  info_.lpszTitle = caption_.c_str();
  info_.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE | (newFolderButton ? 0 : BIF_NONEWFOLDERBUTTON);
  info_.lpfn = SelectOnOpen;
  info_.lParam = preselect_.empty() ? 0 : reinterpret_cast<LPARAM>(preselect_.c_str());
  const TShell32* shell = Shell32();
  if (!root.empty() && shell && Ole32()) {
    // A bare drive ("C:") names the drive's current folder to the shell; the
    // tree is rooted at the drive itself.
    const std::string path = root.size() == 2 && root[1] == ':' ? root + "\\" : root;
    info_.pidlRoot = shell->ILCreateFromPathA(path.c_str());
  }
}

TFolderBrowse::~TFolderBrowse() {
  if (info_.pidlRoot) Ole32()->CoTaskMemFree(const_cast<LPITEMIDLIST>(info_.pidlRoot));
}

bool TFolderBrowse::Run(std::string& folder) {
  const TShell32* shell = Shell32();
  const TOle32* com = Ole32();
  if (!shell || !com || !User32()) return false;
  LPITEMIDLIST item = shell->SHBrowseForFolderA(&info_);
  if (!item) return false;
  char path[MAX_PATH] = {0};
  // The item list is freed whether or not a path came out of it, and folder changes only on
  // success.
  bool ok = shell->SHGetPathFromIDListA(item, path) != 0;
  com->CoTaskMemFree(item);
  if (ok) folder = path;
  return ok;
}
