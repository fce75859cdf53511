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
  // Builds the handler; its thread runs from Start() on, so that it never
  // sees a partly built (or derived) object.
  TCallbackHandler(TProgressCallback callback, std::string defaultText);
  // Stop(). A derived class whose Execute uses its own members calls Stop()
  // in its own destructor.
  virtual ~TCallbackHandler();
  TCallbackHandler(const TCallbackHandler&) = delete;
  TCallbackHandler& operator=(const TCallbackHandler&) = delete;

  // Starts the thread (once).
  void Start();
  // Asks the thread to stop and waits for it to end. The caller is the host's
  // thread: while it waits, messages that the host's callback sends to the
  // host's windows are served, so such a callback cannot deadlock the wait.
  void Stop();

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
