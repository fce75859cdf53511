#include "system_libraries.h"

#include <atomic>

#include "../library_events.h"

void* SystemProc(const char* library, const char* name) {
  HMODULE m = GetModuleHandleA(library);
  if (!m && !LibraryUnloading()) m = LoadLibraryA(library);
  return m ? reinterpret_cast<void*>(GetProcAddress(m, name)) : nullptr;
}

namespace {

// Binds one function of a family; false (and the family unusable) when it is
// missing.
template <typename F>
bool Bind(const char* library, const char* name, F& function) {
  function = SystemFunction<F>(library, name);
  return function != nullptr;
}

#ifdef _WIN64
constexpr const char* kSetWindowLongPtr = "SetWindowLongPtrA";
constexpr const char* kGetWindowLongPtr = "GetWindowLongPtrA";
#else
constexpr const char* kSetWindowLongPtr = "SetWindowLongA";
constexpr const char* kGetWindowLongPtr = "GetWindowLongA";
#endif

TUser32 BindUser32(bool& ok) {
  const char* l = "user32.dll";
  TUser32 f{};
  ok = Bind(l, "PeekMessageA", f.PeekMessageA) && Bind(l, "TranslateMessage", f.TranslateMessage) &&
       Bind(l, "DispatchMessageA", f.DispatchMessageA) && Bind(l, "PostQuitMessage", f.PostQuitMessage) &&
       Bind(l, "MsgWaitForMultipleObjects", f.MsgWaitForMultipleObjects) &&
       Bind(l, "SendMessageA", f.SendMessageA) && Bind(l, "GetActiveWindow", f.GetActiveWindow) &&
       Bind(l, "MessageBoxA", f.MessageBoxA) && Bind(l, "DialogBoxIndirectParamA", f.DialogBoxIndirectParamA) &&
       Bind(l, "EndDialog", f.EndDialog) && Bind(l, "SetWindowTextA", f.SetWindowTextA) &&
       Bind(l, "SetDlgItemTextA", f.SetDlgItemTextA) && Bind(l, "GetDlgItemTextA", f.GetDlgItemTextA) &&
       Bind(l, kSetWindowLongPtr, f.SetWindowLongPtrA) && Bind(l, kGetWindowLongPtr, f.GetWindowLongPtrA);
  return f;
}

TAdvapi32 BindAdvapi32(bool& ok) {
  const char* l = "advapi32.dll";
  TAdvapi32 f{};
  ok = Bind(l, "RegOpenKeyExA", f.RegOpenKeyExA) && Bind(l, "RegQueryValueExA", f.RegQueryValueExA) &&
       Bind(l, "RegCloseKey", f.RegCloseKey);
  return f;
}

TShell32 BindShell32(bool& ok) {
  const char* l = "shell32.dll";
  TShell32 f{};
  ok = Bind(l, "SHGetFolderPathA", f.SHGetFolderPathA) && Bind(l, "ILCreateFromPathA", f.ILCreateFromPathA) &&
       Bind(l, "SHBrowseForFolderA", f.SHBrowseForFolderA) &&
       Bind(l, "SHGetPathFromIDListA", f.SHGetPathFromIDListA);
  return f;
}

TOle32 BindOle32(bool& ok) {
  const char* l = "ole32.dll";
  TOle32 f{};
  ok = Bind(l, "CoFreeUnusedLibraries", f.CoFreeUnusedLibraries) && Bind(l, "CoTaskMemFree", f.CoTaskMemFree);
  return f;
}

// One family, bound once and then read without a lock. No caller ever waits
// on a lock of this library while it binds: a thread that waits here could
// hold the loader lock that the binding thread's LoadLibrary needs. The first
// caller binds (the others meanwhile yield, or do without it while the
// library unloads); a family whose library or function is missing stays
// unusable for the life of this library.
template <typename T, T (*BindFamily)(bool&)>
const T* Family() {
  enum : int { kUnbound, kBinding, kBound, kMissing };
  static std::atomic<int> state{kUnbound};
  static T functions{};
  for (;;) {
    int s = state.load(std::memory_order_acquire);
    if (s == kBound) return &functions;
    if (s == kMissing) return nullptr;
    if (s == kUnbound && state.compare_exchange_strong(s, kBinding, std::memory_order_acq_rel)) {
      bool ok = false;
      functions = BindFamily(ok);
      state.store(ok ? kBound : kMissing, std::memory_order_release);
      return ok ? &functions : nullptr;
    }
    if (LibraryUnloading()) return nullptr;
    SwitchToThread();
  }
}

}  // namespace

const TAdvapi32* Advapi32() { return Family<TAdvapi32, BindAdvapi32>(); }
const TUser32* User32() { return Family<TUser32, BindUser32>(); }
const TShell32* Shell32() { return Family<TShell32, BindShell32>(); }
const TOle32* Ole32() { return Family<TOle32, BindOle32>(); }
