// Keeps the host informed during a long operation: a thread of its own calls
// the host's progress callback about once a second with the newest status
// text (or the default text) followed by a growing row of dots.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/hostcall.h"

class TCallbackHandler {
 public:
  // Starts the thread at once.
  TCallbackHandler(TProgressCallback callback, std::string defaultText);
  // Asks the thread to stop and waits for it to end.
  virtual ~TCallbackHandler();
  TCallbackHandler(const TCallbackHandler&) = delete;
  TCallbackHandler& operator=(const TCallbackHandler&) = delete;

  void PushStatus(const std::string& text);
  void PopStatus();
  virtual void SetProgress(uint8_t progress);

 protected:
  // The thread body.
  virtual void Execute();
  bool Terminated() const { return terminated_.load(); }

 private:
  TProgressCallback callback_;
  std::string defaultText_;
  std::atomic<uint8_t> progress_{255};
  std::vector<std::string> statusStack_;
  std::mutex lock_;
  std::atomic<bool> terminated_{false};
  std::thread thread_;
};
