/*
 * Backs the registry with an in-memory map and answers every dialog and message box from queues,
 * recording each one in shown before answering. Everything else forwards to the wrapped platform.
 * The exception is message processing, which a test may script. Registry values and full-access
 * flags share the key form built by RegistryId.
 */
#include "host_fake.h"

#include "text.h"

namespace {
// Upper-cases both parts and drops trailing backslashes from the key, so "Software\X\" and
// "SOFTWARE\x" with value "Path" both become "SOFTWARE\X", a newline, then "PATH"; the newline
// keeps key and value apart.
std::string RegistryId(const std::string& key, const std::string& value) {
  std::string k = UpperCase(key);
  while (!k.empty() && k.back() == '\\') k.pop_back();
  return k + "\n" + UpperCase(value);
}
}  // namespace

THostFake::THostFake(IPlatform& inner) : TPlatformForwarder(inner) {}

void THostFake::SetRegistryValue(const std::string& key, const std::string& value, const std::string& data) {
  registry_[RegistryId(key, value)] = data;
}

void THostFake::RemoveRegistryValue(const std::string& key, const std::string& value) {
  registry_.erase(RegistryId(key, value));
}

void THostFake::SetFullAccess(const std::string& key, bool allowed) {
  // Full access is stored per key, under an empty value name.
  if (allowed)
    fullAccess_.insert(RegistryId(key, ""));
  else
    fullAccess_.erase(RegistryId(key, ""));
}

bool THostFake::RegReadString(const std::string& key, const std::string& value, std::string& data) {
  auto it = registry_.find(RegistryId(key, value));
  if (it == registry_.end()) return false;
  data = it->second;
  return true;
}

bool THostFake::RegCanOpenFullAccess(const std::string& key) { return fullAccess_.count(RegistryId(key, "")) > 0; }

bool THostFake::InputQuery(const std::string& caption, const std::string& prompt, std::string& value) {
  // Recorded before the answer is taken, so a cancelled dialog still appears in shown; on cancel,
  // value keeps its preset.
  shown.push_back({"input", caption, prompt, value, TMsgButtons::OkCancel, TMsgIcon::None});
  if (inputAnswers.empty()) return false;
  auto answer = inputAnswers.front();
  inputAnswers.pop_front();
  // A nullopt answer is consumed and cancels, leaving value untouched.
  if (!answer) return false;
  value = *answer;
  return true;
}

bool THostFake::SelectFolder(const std::string& caption, const std::string& root, bool newFolderButton,
                             std::string& folder) {
  shown.push_back({"folder", caption, root, folder, TMsgButtons::OkCancel, TMsgIcon::None, newFolderButton});
  if (folderAnswers.empty()) return false;
  auto answer = folderAnswers.front();
  folderAnswers.pop_front();
  if (!answer) return false;
  folder = *answer;
  return true;
}

int THostFake::ShowMessageBox(const std::string& text, const std::string& caption, TMsgButtons buttons, TMsgIcon icon) {
  shown.push_back({"message", caption, text, "", buttons, icon});
  if (!messageAnswers.empty()) {
    int a = messageAnswers.front();
    messageAnswers.pop_front();
    return a;
  }
  // The fallback per box kind; for example, a YesNo box with no queued answer returns mrNo.
  switch (buttons) {
    case TMsgButtons::Ok: return mrOk;
    case TMsgButtons::YesNo: return mrNo;
    case TMsgButtons::AbortRetryIgnore: return mrAbort;
    default: return mrCancel;
  }
}

// Uses the scripted round when set, otherwise the wrapped platform's processing.
bool THostFake::ProcessMessages() { return messages ? messages() : inner_.ProcessMessages(); }
