// Ctrl-C and Ctrl-Break as a dbghost run sees them. The first asks the run to
// stop at its next safe point (between two driver calls): it closes the
// session, removes its temporary files and exits 8. The program ends at once
// on the second, after removing the temporary files the run has told it of.
// Raised from any thread (a console handler runs on a thread of its own).
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace dbghost {

class TUserStop {
 public:
  // Counts one interrupt; answers how many there have been.
  int Raise() { return ++count_; }
  bool Raised() const { return count_.load() > 0; }

  // Temporary files a run writes and removes again, for an end at once.
  void Track(const std::string& path);
  void Untrack(const std::string& path);
  std::vector<std::string> Tracked() const;

 private:
  std::atomic<int> count_{0};
  mutable std::mutex lock_;
  std::vector<std::string> files_;
};

}  // namespace dbghost
