// Ctrl-C and Ctrl-Break as a dbghost run sees them.
#include "user_stop.h"

#include <algorithm>

namespace dbghost {

void TUserStop::Track(const std::string& path) {
  std::lock_guard<std::mutex> l(lock_);
  files_.push_back(path);
}

void TUserStop::Untrack(const std::string& path) {
  std::lock_guard<std::mutex> l(lock_);
  const auto it = std::find(files_.begin(), files_.end(), path);
  if (it != files_.end()) files_.erase(it);
}

std::vector<std::string> TUserStop::Tracked() const {
  std::lock_guard<std::mutex> l(lock_);
  return files_;
}

}  // namespace dbghost
