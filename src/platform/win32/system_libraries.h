// Windows libraries the driver does not import but binds at first use: the
// registry, window, shell and COM libraries (advapi32, user32, shell32, ole32)
// an IDE keeps loaded but a bare host process does not, and the user and
// session libraries
// (netapi32, wtsapi32) that hardly any process has. Loading them with the
// driver would cost several times the driver's own load.
#pragma once

#include <windows.h>
#include <shlobj.h>

// The function `name` of the system library `library`, loaded on first use
// and kept loaded for the life of the process; null when either is missing.
// Bound inside an export, never while the library loads. While it unloads
// (under the loader lock) nothing is loaded: only a library the process has
// already is bound.
void* SystemProc(const char* library, const char* name);

template <typename F>
F SystemFunction(const char* library, const char* name) {
  return reinterpret_cast<F>(SystemProc(library, name));
}

// The functions of one library that this library calls, bound together the
// first time one of them is needed. A family answers null when its library or
// any of its functions is missing: the caller then does without it.
struct TUser32 {
  decltype(&::PeekMessageA) PeekMessageA;
  decltype(&::TranslateMessage) TranslateMessage;
  decltype(&::DispatchMessageA) DispatchMessageA;
  decltype(&::PostQuitMessage) PostQuitMessage;
  decltype(&::MsgWaitForMultipleObjects) MsgWaitForMultipleObjects;
  decltype(&::SendMessageA) SendMessageA;
  decltype(&::GetActiveWindow) GetActiveWindow;
  decltype(&::MessageBoxA) MessageBoxA;
  decltype(&::DialogBoxIndirectParamA) DialogBoxIndirectParamA;
  decltype(&::EndDialog) EndDialog;
  decltype(&::SetWindowTextA) SetWindowTextA;
  decltype(&::SetDlgItemTextA) SetDlgItemTextA;
  decltype(&::GetDlgItemTextA) GetDlgItemTextA;
  // SetWindowLongPtrA and GetWindowLongPtrA, which 32-bit user32 exports as
  // SetWindowLongA and GetWindowLongA.
  decltype(&::SetWindowLongPtrA) SetWindowLongPtrA;
  decltype(&::GetWindowLongPtrA) GetWindowLongPtrA;
};

struct TShell32 {
  decltype(&::SHGetFolderPathA) SHGetFolderPathA;
  decltype(&::ILCreateFromPathA) ILCreateFromPathA;
  decltype(&::SHBrowseForFolderA) SHBrowseForFolderA;
  decltype(&::SHGetPathFromIDListA) SHGetPathFromIDListA;
};

struct TAdvapi32 {
  decltype(&::RegOpenKeyExA) RegOpenKeyExA;
  decltype(&::RegQueryValueExA) RegQueryValueExA;
  decltype(&::RegCloseKey) RegCloseKey;
};

struct TOle32 {
  decltype(&::CoFreeUnusedLibraries) CoFreeUnusedLibraries;
  decltype(&::CoTaskMemFree) CoTaskMemFree;
};

const TAdvapi32* Advapi32();
const TUser32* User32();
const TShell32* Shell32();
const TOle32* Ole32();
