// The MPLAB IDE's common folder in the registry (local machine, 32-bit
// view), set for one test and removed again: the older Java-bridge build keeps
// its device settings below it when the user has no "microchip"
// application-data folder, and refuses to run without either. A fresh wine
// prefix has neither.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

class TCommonDir {
 public:
  explicit TCommonDir(const std::string& dir) {
    HKEY h;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_32KEY, nullptr, &h,
                        nullptr) != ERROR_SUCCESS) {
      ADD_FAILURE() << "cannot create the registry key";
      return;
    }
    EXPECT_EQ(RegSetValueExA(h, "CommonDir", 0, REG_SZ, reinterpret_cast<const BYTE*>(dir.c_str()),
                             static_cast<DWORD>(dir.size() + 1)),
              ERROR_SUCCESS);
    RegCloseKey(h);
  }
  ~TCommonDir() {
    HKEY h;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, KEY_SET_VALUE | KEY_WOW64_32KEY, &h) == ERROR_SUCCESS) {
      RegDeleteValueA(h, "CommonDir");
      RegCloseKey(h);
    }
  }

 private:
  static constexpr const char* kKey = "SOFTWARE\\Microchip\\MPLAB IDE";
};
