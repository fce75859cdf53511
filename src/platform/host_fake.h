// Scriptable registry and host UI. The POSIX build uses it as its registry and
// UI; tests on both platforms install one to set answers and to read back
// every dialog and message box that was shown.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform.h"

// What the library showed the user.
struct TShownUi {
  std::string kind;     // "message", "input" or "folder"
  std::string caption;
  std::string text;     // message text, input prompt or folder dialog root
  std::string preset;   // text preset in an input dialog
  TMsgButtons buttons = TMsgButtons::Ok;
  TMsgIcon icon = TMsgIcon::None;
  bool newFolderButton = false;  // folder dialog: offers a make-new-folder button
};

class THostFake : public TPlatformForwarder {
 public:
  explicit THostFake(IPlatform& inner);

  // Registry values, keyed by key path and value name (case-insensitive).
  void SetRegistryValue(const std::string& key, const std::string& value, const std::string& data);
  void RemoveRegistryValue(const std::string& key, const std::string& value);
  void SetFullAccess(const std::string& key, bool allowed);

  // Answers, consumed in order. With none left a message box answers its
  // cancelling button (Ok for an Ok-only box) and dialogs are cancelled.
  std::deque<int> messageAnswers;
  std::deque<std::optional<std::string>> inputAnswers;   // nullopt: cancelled
  std::deque<std::optional<std::string>> folderAnswers;  // nullopt: cancelled
  std::vector<TShownUi> shown;
  // The host's window-message processing as a test scripts it: each round
  // answers whether it met the quit message. Unset: the real processing.
  std::function<bool()> messages;

  bool RegReadString(const std::string& key, const std::string& value, std::string& data) override;
  bool RegCanOpenFullAccess(const std::string& key) override;
  bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value) override;
  bool SelectFolder(const std::string& caption, const std::string& root, bool newFolderButton,
                    std::string& folder) override;
  int ShowMessageBox(const std::string& text, const std::string& caption, TMsgButtons buttons,
                 TMsgIcon icon) override;
  bool ProcessMessages() override;

 private:
  std::map<std::string, std::string> registry_;
  std::set<std::string> fullAccess_;
};
