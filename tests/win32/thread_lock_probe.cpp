// A thread the library starts, in a process that has none of the window
// libraries loaded, serving its messages while the starting thread holds the
// loader lock (as a host does when FreeLibrary unloads the library and its
// clean-up waits for that thread to end). Nothing the thread calls may wait
// for the lock. Prints what it saw; exit code 0 when the thread finished its
// messages within five seconds, 1 when it was still waiting, 2 when the
// process had user32 before or the lock could not be taken, 3 when freeing
// the unused COM libraries (as a native tool's session does) loaded ole32
// into this process without COM.
#include <windows.h>

#include <atomic>
#include <cstdio>

#include "platform/platform.h"

namespace {

using TLockLoaderLock = LONG(WINAPI*)(ULONG flags, ULONG* state, ULONG_PTR* cookie);
using TUnlockLoaderLock = LONG(WINAPI*)(ULONG flags, ULONG_PTR cookie);

bool WaitFor(const std::atomic<bool>& flag, DWORD ms) {
  for (DWORD start = GetTickCount(); !flag.load(); Sleep(5))
    if (GetTickCount() - start > ms) return false;
  return true;
}

}  // namespace

int main() {
  if (GetModuleHandleA("user32.dll")) {
    std::printf("user32 was loaded before the thread started\n");
    return 2;
  }
  NativePlatform().FreeUnusedComLibraries();
  if (GetModuleHandleA("ole32.dll")) {
    std::printf("freeing the unused COM libraries loaded ole32\n");
    return 3;
  }
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  auto lock = reinterpret_cast<TLockLoaderLock>(reinterpret_cast<void*>(GetProcAddress(ntdll, "LdrLockLoaderLock")));
  auto unlock =
      reinterpret_cast<TUnlockLoaderLock>(reinterpret_cast<void*>(GetProcAddress(ntdll, "LdrUnlockLoaderLock")));
  if (!lock || !unlock) return 2;

  std::atomic<bool> started{false}, go{false}, served{false};
  std::thread worker = NativePlatform().StartThread([&] {
    started = true;
    while (!go.load()) Sleep(1);
    NativePlatform().ProcessMessages();
    served = true;
  });
  // The thread runs its body only once its start-up (which takes the loader
  // lock itself) is over.
  if (!WaitFor(started, 5000)) return 2;
  std::printf("user32 %s when the thread runs\n", GetModuleHandleA("user32.dll") ? "is loaded" : "is not loaded");

  ULONG_PTR cookie = 0;
  if (lock(0, nullptr, &cookie) != 0) return 2;
  go = true;
  const bool inTime = WaitFor(served, 5000);
  unlock(0, cookie);
  worker.join();
  std::printf("the thread %s its messages while the loader lock was held\n", inTime ? "served" : "could not serve");
  return inTime ? 0 : 1;
}
