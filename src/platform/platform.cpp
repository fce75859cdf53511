#include "platform.h"

#include <atomic>

#include "library_events.h"

namespace {
IPlatform* g_platform = nullptr;
std::atomic<bool> g_unloading{false};
}  // namespace

bool LibraryUnloading() { return g_unloading.load(std::memory_order_acquire); }
void SetLibraryUnloading(bool unloading) { g_unloading.store(unloading, std::memory_order_release); }

IPlatform& Platform() { return g_platform ? *g_platform : NativePlatform(); }

IPlatform* SetPlatform(IPlatform* platform) {
  IPlatform* previous = g_platform ? g_platform : &NativePlatform();
  g_platform = platform;
  return previous;
}

uint32_t ReplaceFileContents(const std::string& path, const std::string& data) {
  IPlatform& p = Platform();
  // Unique enough among the writers of one settings folder: the same file is
  // rarely written by two programs at once, and never within one tick.
  const std::string temp = path + "." + std::to_string(p.TickCount()) + ".tmp";
  auto f = p.CreateOutFile(temp);
  if (!f) return p.LastErrorCode() ? p.LastErrorCode() : 1;
  bool ok = f->Write(data.data(), data.size());
  ok = f->Close() && ok;
  uint32_t code = 0;
  if (ok) {
    // Another program reading the file at this moment can keep it from
    // being replaced: try again a few times before giving up.
    for (int attempt = 0; attempt < 5; ++attempt) {
      if (p.ReplaceFileWith(temp, path)) return 0;
      code = p.LastErrorCode();
      p.SleepMs(20);
    }
  } else {
    code = p.LastErrorCode();
  }
  p.RemoveFile(temp);
  return code ? code : 1;
}
