/*
 * Routes all operating-system access through one replaceable IPlatform object and builds file
 * helpers on top of it. Platform() answers the object SetPlatform installed, or NativePlatform()
 * when none is set. ReadSharedFile and ReplaceFileWithRetry poll through TryForAWhile.
 * TReplacingOutFile writes into a TemporarySiblingName file that only Commit moves over the
 * target, and ReplaceFileContents chains create, write and commit. All waiting uses the platform's
 * TickCount and SleepMs, so a scripted platform also controls the timing.
 */
#include "platform.h"

#include <atomic>

#include "file_lock.h"
#include "library_events.h"

namespace {
IPlatform* g_platform = nullptr;
// Atomic with acquire/release so that a thread other than the setting one sees the flag.
std::atomic<bool> g_unloading{false};
}  // namespace

bool LibraryUnloading() { return g_unloading.load(std::memory_order_acquire); }
void SetLibraryUnloading(bool unloading) { g_unloading.store(unloading, std::memory_order_release); }

IPlatform& Platform() { return g_platform ? *g_platform : NativePlatform(); }

IPlatform* SetPlatform(IPlatform* platform) {
  // Never null: with no override the native object is reported, and handing it back to SetPlatform
  // behaves like restoring it.
  IPlatform* previous = g_platform ? g_platform : &NativePlatform();
  g_platform = platform;
  return previous;
}

std::string TemporarySiblingName(const std::string& path) {
  static std::atomic<uint32_t> count{0};
  // The count is pre-incremented, so for "C:\a\b.ini" with process id 1234 the first name is
  // "C:\a\b.ini.1234-1.tmp".
  return path + "." + std::to_string(Platform().ProcessId()) + "-" + std::to_string(++count) + ".tmp";
}

namespace {

// Runs `attempt` until it succeeds, or, when `again` says its failure may
// pass, until kBusyFileWaitMs have gone by on the platform's clock.
template <typename Attempt, typename Again>
bool TryForAWhile(Attempt attempt, Again again) {
  IPlatform& p = Platform();
  const uint32_t start = p.TickCount();
  for (;;) {
    if (attempt()) return true;
    const uint32_t code = p.LastErrorCode();
    // The error code is taken right after the failed attempt. The unsigned subtraction keeps the
    // elapsed time right across a tick-count wrap.
    if (!again(code) || p.TickCount() - start >= kBusyFileWaitMs) return false;
    p.SleepMs(kBusyFileRetryMs);
  }
}

}  // namespace

bool ReadSharedFile(const std::string& path, std::string& data) {
  IPlatform& p = Platform();
  return TryForAWhile([&] { return p.ReadWholeFile(path, data); }, [&](uint32_t code) { return p.FileBusy(code); });
}

uint32_t ReplaceFileWithRetry(const std::string& from, const std::string& to) {
  IPlatform& p = Platform();
  uint32_t code = 0;
  // A program holding the file can keep it from being replaced for a while;
  // a folder in its place never gives way.
  if (TryForAWhile([&] { return p.ReplaceFileWith(from, to); }, [&](uint32_t c) {
        // Keeps the latest failure so the caller can report it. A folder at `to` ends the retries
        // at once.
        code = c;
        return !p.DirExists(to);
      }))
    return 0;
  // A failure that left no error code still reports a nonzero result.
  return code ? code : 1;
}

TReplacingOutFile::TReplacingOutFile(std::string path)
    : path_(std::move(path)), temp_(TemporarySiblingName(path_)) {
  IPlatform& p = Platform();
  file_ = p.CreateOutFile(temp_);
  // 1 stands in when creation failed without a code, so any nonzero value marks failure.
  if (!file_) createError_ = p.LastErrorCode() ? p.LastErrorCode() : 1;
}

TReplacingOutFile::~TReplacingOutFile() {
  Close();
  // The temporary is removed only if it was created and never committed.
  if (!committed_ && createError_ == 0) Platform().RemoveFile(temp_);
}

bool TReplacingOutFile::Close() {
  if (!file_) return true;
  const bool closed = file_->Close();
  // Resetting makes later calls answer true, and the destructor never closes the file twice.
  file_.reset();
  return closed;
}

uint32_t TReplacingOutFile::Commit() {
  IPlatform& p = Platform();
  if (createError_) return createError_;
  if (!Close()) return p.LastErrorCode() ? p.LastErrorCode() : 1;
  const uint32_t code = ReplaceFileWithRetry(temp_, path_);
  // After a failed replace committed_ stays false, so the destructor deletes the temporary.
  committed_ = code == 0;
  return code;
}

uint32_t ReplaceFileContents(const std::string& path, const std::string& data) {
  // Each writer, in this process or another, writes a file of its own.
  TReplacingOutFile f(path);
  if (uint32_t code = f.CreateError()) return code;
  if (!f.Stream().Write(data.data(), data.size())) {
    const uint32_t code = Platform().LastErrorCode();
    return code ? code : 1;
  }
  return f.Commit();
}

bool TFileLock::Lock(uint32_t offset, uint32_t waitMs) {
  IPlatform& p = Platform();
  const uint32_t start = p.TickCount();
  for (;;) {
    if (TryLock(offset)) return true;
    // Unlike TryForAWhile, this retries after any failure; a waitMs of 0 means a single try.
    if (p.TickCount() - start >= waitMs) return false;
    p.SleepMs(kBusyFileRetryMs);
  }
}
