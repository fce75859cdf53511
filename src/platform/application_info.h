// TApplicationInfo holds the idle callback that the device's wait loop calls
// every 100 ms while it waits for the target: by default it processes the
// pending window messages of the calling thread, which keeps the host's window
// responsive and lets the host call unguarded exports re-entrantly.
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
  // The callback set at library start (window-message processing).
  static TIdleCallback DefaultIdleCallback();

 private:
  TIdleCallback idle_;
};

// The library-wide object: created when the library is loaded, freed when it
// is unloaded.
TApplicationInfo& ApplicationInfo();
void CreateApplicationInfo();
void FreeApplicationInfo();
