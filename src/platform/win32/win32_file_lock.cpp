// File locks and write-through on Windows.
#include <windows.h>

#include "../file_lock.h"
#include "../platform.h"

std::unique_ptr<TFileLock> TFileLock::Open(const std::string& path, uint32_t& error) {
  // OPEN_ALWAYS creates the lock file when it is missing. Full sharing lets other processes open
  // the file too, so exclusion rests only on the byte locks.
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    error = GetLastError();
    return nullptr;
  }
  error = 0;
  return std::unique_ptr<TFileLock>(new TFileLock(reinterpret_cast<intptr_t>(h)));
}

TFileLock::~TFileLock() { CloseHandle(reinterpret_cast<HANDLE>(handle_)); }

bool TFileLock::TryLock(uint32_t offset) {
  OVERLAPPED at{};
  at.Offset = offset;
  // Locks one byte at offset exclusively and does not wait; false when another handle already
  // holds that byte.
  return LockFileEx(reinterpret_cast<HANDLE>(handle_), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                    &at) != 0;
}

void TFileLock::Unlock(uint32_t offset) {
  OVERLAPPED at{};
  at.Offset = offset;
  // Releases the same one-byte range that TryLock took.
  UnlockFileEx(reinterpret_cast<HANDLE>(handle_), 0, 1, 0, &at);
}

uint32_t FlushFileToDisk(const std::string& path) {
  // Opens the file anew only to flush its buffers; returns 0, or the Win32 error code of the open
  // or the flush.
  HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return GetLastError();
  const uint32_t code = FlushFileBuffers(h) ? 0 : GetLastError();
  CloseHandle(h);
  return code;
}
