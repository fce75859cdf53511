// Common state for the export tests: a fresh guard, log and session answer,
// the build under test, and the library's folders redirected into a
// temporary tree so log files land in a known place.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "api/debug_log.h"
#include "api/export_frame.h"
#include "builds/build_identity.h"
#include "builds/tool_families.h"
#include "files/install_dirs.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "scripted_icd.h"
#include "test_support.h"

class THostExeRedirect : public TPlatformForwarder {
 public:
  THostExeRedirect(IPlatform& inner, std::string exe) : TPlatformForwarder(inner), exe_(std::move(exe)) {}
  std::string HostExePath() override { return exe_; }

 private:
  std::string exe_;
};

// The build under test and its family, registered as the build's DLL does
// when it loads.
inline void SelectBuildAndFamily(const TBuildIdentity& build) {
  SelectBuild(build);
  SetToolFamily(build.IsNative() ? NativeToolFamily() : JavaBridgeToolFamily());
}

class ApiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetGuard();
    ResetDebugLog();
    auto icd = std::make_unique<TScriptedIcd>();
    icd_ = icd.get();
    SetToolInterface(std::move(icd));
    SelectBuildAndFamily(kBuildJbrT1);
    redirect_ = std::make_unique<THostExeRedirect>(NativePlatform(), tmp_.Path() + "ide\\bin\\host.exe");
    tmp_.MakeDir("ide\\bin\\dll");
    previous_ = SetPlatform(redirect_.get());
    oldAppData_ = GetEnvOr("APPDATA");
    Platform().SetEnv("APPDATA", (tmp_.Path() + "appdata").c_str());
    ResetInstallDirs();
  }
  void TearDown() override {
    SetPlatform(nullptr);
    Platform().SetEnv("APPDATA", oldAppData_);
    ResetInstallDirs();
    SetToolInterface(nullptr);
    ResetGuard();
  }
  static std::string GetEnvOr(const char* name) {
    std::string v;
    Platform().GetEnv(name, v);
    return v;
  }

  TScriptedIcd* icd_ = nullptr;
  TTempDir tmp_;
  std::unique_ptr<THostExeRedirect> redirect_;
  IPlatform* previous_ = nullptr;
  std::string oldAppData_;
};

// An error buffer of 256 bytes pre-filled with a pattern, so untouched bytes
// can be told from written ones.
struct TErrorBuffer {
  unsigned char bytes[256];
  TErrorBuffer() { std::memset(bytes, 0xEE, sizeof bytes); }
  void* ptr() { return bytes; }
  bool Untouched() const {
    for (unsigned char b : bytes)
      if (b != 0xEE) return false;
    return true;
  }
  std::string Text() const { return std::string(reinterpret_cast<const char*>(bytes + 1), bytes[0]); }
};
