// The host's warning and target-error callbacks: stored as registered, never
// called by the library.
#pragma once

struct THostCallbacks {
  void* warning = nullptr;
  void* targetError = nullptr;
};

THostCallbacks& HostCallbacks();
