// One driver DLL loaded by path and called the way the host IDE calls it:
// register convention through HostCall with the host's argument count for the
// export, and a check that each export removed exactly its stack arguments.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host_buffers.h"
#include "host_call.h"
#include "host_exports.h"

class THostDriver {
 public:
  explicit THostDriver(const std::string& path) : module_(LoadLibraryA(path.c_str())) {}
  ~THostDriver() {
    if (module_) FreeLibrary(module_);
  }
  THostDriver(const THostDriver&) = delete;
  THostDriver& operator=(const THostDriver&) = delete;

  HMODULE Module() const { return module_; }
  bool Loaded() const { return module_ != nullptr; }
  const void* Fn(const std::string& name) const {
    return reinterpret_cast<const void*>(GetProcAddress(module_, name.c_str()));
  }
  bool Has(const std::string& name) const { return Fn(name) != nullptr; }

  THostCallResult Call(const std::string& name, const std::vector<uint32_t>& args) {
    const void* fn = Fn(name);
    EXPECT_NE(fn, nullptr) << name;
    auto it = kAllExports.find(name);
    EXPECT_NE(it, kAllExports.end()) << name << " is no export of the host's";
    if (!fn || it == kAllExports.end()) return {};
    EXPECT_EQ(args.size(), it->second.ArgumentCount()) << name << " called with the wrong argument count";
    THostCallResult r = HostCall(fn, args);
    EXPECT_EQ(r.stackImbalance, 0) << name << " did not remove exactly its stack arguments";
    return r;
  }
  bool Bool(const std::string& name, const std::vector<uint32_t>& args) { return Call(name, args).Bool(); }
  // An export whose last two arguments are the error buffer and its length.
  bool BoolE(const std::string& name, std::vector<uint32_t> args, TError& e) {
    args.push_back(e.Ptr());
    args.push_back(255);
    return Bool(name, args);
  }

 private:
  HMODULE module_;
};

using THostDll = THostDriver;
