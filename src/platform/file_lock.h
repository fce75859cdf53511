// Locks between processes on one file, and writing a file through to the
// disk. A lock is a byte range of a lock file held exclusively by one open
// handle; the system releases it when the handle closes or the process ends,
// however it ends (a killed process holds nothing), so a lock also tells
// whether its holder still runs. Win32: LockFileEx; POSIX: open-file-
// description locks (fcntl F_OFD_SETLK), which also part two handles of one
// process.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class TFileLock {
 public:
  // Opens (creating when missing) the lock file; null with `error` (the
  // system's code) when it cannot be opened.
  static std::unique_ptr<TFileLock> Open(const std::string& path, uint32_t& error);
  ~TFileLock();
  TFileLock(const TFileLock&) = delete;
  TFileLock& operator=(const TFileLock&) = delete;

  // Takes the byte at `offset` exclusively without waiting: false when another
  // handle holds it (or the call fails). A handle does not take a byte twice.
  bool TryLock(uint32_t offset);
  // Takes the byte, trying again every kBusyFileRetryMs for at most `waitMs`
  // by the platform's clock.
  bool Lock(uint32_t offset, uint32_t waitMs);
  void Unlock(uint32_t offset);

 private:
  explicit TFileLock(intptr_t handle) : handle_(handle) {}
  intptr_t handle_;
};

// Writes the file's buffered contents through to the disk (FlushFileBuffers,
// fsync): after it returns true a power cut keeps them. 0 on success, else
// the system's error code.
uint32_t FlushFileToDisk(const std::string& path);
