// The shell's browse-for-folder description of one folder dialog, built apart
// from showing the dialog so that what the shell receives can be checked.
#pragma once

#include <windows.h>
#include <shlobj.h>

#include <string>

class TFolderBrowse {
 public:
  // `root` (empty: the whole shell namespace) becomes the top of the tree; a
  // root the shell cannot resolve leaves the tree unrooted. A non-empty
  // `preselect` is selected when the dialog opens.
  TFolderBrowse(HWND owner, const std::string& caption, const std::string& root, bool newFolderButton,
                const std::string& preselect);
  ~TFolderBrowse();
  TFolderBrowse(const TFolderBrowse&) = delete;
  TFolderBrowse& operator=(const TFolderBrowse&) = delete;

  BROWSEINFOA& Info() { return info_; }
  // Shows the dialog; true with the chosen file-system folder.
  bool Run(std::string& folder);

 private:
  std::string caption_;
  std::string preselect_;
  char display_[MAX_PATH] = {0};
  BROWSEINFOA info_;
};
