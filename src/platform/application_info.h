// TApplicationInfo holds the idle callback that the device's wait loop calls
// every 100 ms while it waits for the target: by default it processes the
// pending window messages of the calling thread, which keeps the host's window
// responsive and lets the host call unguarded exports re-entrantly.
//
// It also knows when the host application is terminating: the message
// processing met the quit message (and posted it again for the host's own
// loop). Every wait that processes the host's messages ends then, so that a
// host closing while a command waits gets its message loop back.
#pragma once

#include <functional>

class TApplicationInfo {
 public:
  using TIdleCallback = std::function<void()>;

  TApplicationInfo();
  // Runs the idle callback, if any.
  void Idle();
  void SetIdleCallback(TIdleCallback callback) { idle_ = std::move(callback); }
  const TIdleCallback& IdleCallback() const { return idle_; }
  // The callback set at library start (window-message processing; meeting
  // the quit message marks the application terminating).
  static TIdleCallback DefaultIdleCallback();

  // Whether the host application is terminating. Once set it stays set: the
  // host's loop ends on the quit message.
  bool Terminated() const { return terminated_; }
  void Terminate() { terminated_ = true; }
  // One round of a wait that lets the host process its messages: false,
  // without waiting further, when the host is terminating (before or during
  // the round); otherwise the idle callback runs and the answer is true.
  bool IdleUnlessTerminating();

 private:
  TIdleCallback idle_;
  bool terminated_ = false;
};

// The library-wide object: created when the library is loaded, freed when it
// is unloaded.
TApplicationInfo& ApplicationInfo();
void CreateApplicationInfo();
void FreeApplicationInfo();
