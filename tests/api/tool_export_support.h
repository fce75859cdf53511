// What the tests of the exports that reach the tool interface share: the
// host's texts and output areas, the two families, and a progress callback
// that records what the host would be shown.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "api_fixture.h"
#include "platform/hostcall.h"
#include "platform/shortstring.h"

inline constexpr uint32_t X = 0xDEADBEEF;  // an ignored argument
inline const std::string kRefusedBy = "Cannot perform command, the ICD is still executing the last command: ";
inline const std::string kNS = "Current ICD type does not support this operation";

// One build of each family.
inline const TBuildIdentity* const kFamilies[] = {&kBuildJbrT1, &kBuildNtbT3};

// A host short string.
struct THostText {
  unsigned char bytes[256] = {};
  explicit THostText(const std::string& s) { WriteShortString(bytes, s); }
  void* ptr() { return bytes; }
};

// Output areas the host passes; every byte starts as 0xEE, the flag byte as 5.
struct TOutputs {
  uint32_t pc = 0xEEEEEEEE;
  uint8_t flags = 5;
  uint8_t reason = 0xEE;
  unsigned char buffer[64];
  unsigned char name[256];
  unsigned char record[264];
  TOutputs() {
    std::memset(buffer, 0xEE, sizeof buffer);
    std::memset(name, 0xEE, sizeof name);
    std::memset(record, 0xEE, sizeof record);
  }
  bool BufferUntouched() const {
    for (unsigned char b : buffer)
      if (b != 0xEE) return false;
    return true;
  }
};

// The texts the host's progress callback received, in order, as
// "<progress> <zero> <status text>". The callback runs on the progress thread.
class TProgressRecord {
 public:
  void Clear() {
    std::lock_guard<std::mutex> l(lock_);
    texts_.clear();
  }
  void Add(const std::string& text) {
    std::lock_guard<std::mutex> l(lock_);
    texts_.push_back(text);
    seen_.notify_all();
  }
  // Waits until the callback has been called at least once.
  bool WaitForFirst(std::chrono::seconds limit) {
    std::unique_lock<std::mutex> l(lock_);
    return seen_.wait_for(l, limit, [this] { return !texts_.empty(); });
  }
  std::vector<std::string> Texts() {
    std::lock_guard<std::mutex> l(lock_);
    return texts_;
  }

 private:
  std::mutex lock_;
  std::condition_variable seen_;
  std::vector<std::string> texts_;
};

inline TProgressRecord g_progress;

inline void HOSTCALL RecordProgress(uint32_t progress, uint32_t zero, const void* text) {
  g_progress.Add(std::to_string(progress) + " " + std::to_string(zero) + " " + ReadShortString(text));
}

class ToolExportsTest : public ApiTest {
 protected:
  void SetUp() override {
    ApiTest::SetUp();
    g_progress.Clear();
  }
  std::string Log() const { return DebugLog().Buffer(); }
};
