/*
 * Keeps the library-wide TApplicationInfo in a unique pointer, made on demand or explicitly. Its
 * default idle callback processes host messages and marks termination when it meets the quit
 * message.
 */
#include "platform/application_info.h"

#include <memory>

#include "platform/platform.h"

namespace {
std::unique_ptr<TApplicationInfo> g_info;
}

TApplicationInfo::TApplicationInfo() : idle_(DefaultIdleCallback()) {}

void TApplicationInfo::Idle() {
  if (idle_) idle_();
}

// Checked before and after the idle round, so a quit met during this round already answers false.
bool TApplicationInfo::IdleUnlessTerminating() {
  if (terminated_) return false;
  Idle();
  return !terminated_;
}

TApplicationInfo::TIdleCallback TApplicationInfo::DefaultIdleCallback() {
  return [] {
    if (Platform().ProcessMessages()) ApplicationInfo().Terminate();
  };
}

TApplicationInfo& ApplicationInfo() {
  // Also made lazily, so a caller before CreateApplicationInfo or after FreeApplicationInfo still
  // gets an object (a fresh one, not terminating).
  if (!g_info) g_info = std::make_unique<TApplicationInfo>();
  return *g_info;
}

// Replaces any existing object, dropping its callback and its termination flag.
void CreateApplicationInfo() { g_info = std::make_unique<TApplicationInfo>(); }
void FreeApplicationInfo() { g_info.reset(); }
