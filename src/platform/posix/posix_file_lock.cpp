// File locks and write-through on POSIX.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "../file_lock.h"
#include "../platform.h"

namespace {

std::string Unix(std::string path) {
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

// Locks one byte at `offset` with an open-file-description lock. The lock belongs to the
// descriptor, so two TFileLock objects in one process exclude each other. F_OFD_SETLK fails at
// once instead of waiting.
bool SetLock(int fd, short type, uint32_t offset) {
  struct flock l {};
  l.l_type = type;
  l.l_whence = SEEK_SET;
  l.l_start = offset;
  l.l_len = 1;
  return fcntl(fd, F_OFD_SETLK, &l) == 0;
}

}  // namespace

std::unique_ptr<TFileLock> TFileLock::Open(const std::string& path, uint32_t& error) {
  // The lock file is created when missing. On success `error` is 0, otherwise it holds errno.
  const int fd = open(Unix(path).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    error = static_cast<uint32_t>(errno);
    return nullptr;
  }
  error = 0;
  return std::unique_ptr<TFileLock>(new TFileLock(fd));
}

TFileLock::~TFileLock() { close(static_cast<int>(handle_)); }

bool TFileLock::TryLock(uint32_t offset) { return SetLock(static_cast<int>(handle_), F_WRLCK, offset); }

void TFileLock::Unlock(uint32_t offset) { SetLock(static_cast<int>(handle_), F_UNLCK, offset); }

uint32_t FlushFileToDisk(const std::string& path) {
  // Without O_CREAT, a missing file returns the errno of open. Otherwise the result is 0 or
  // fsync's errno.
  const int fd = open(Unix(path).c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return static_cast<uint32_t>(errno);
  const uint32_t code = fsync(fd) == 0 ? 0 : static_cast<uint32_t>(errno);
  close(fd);
  return code;
}
