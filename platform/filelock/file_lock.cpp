/*
 * Opens a file and takes a non-blocking flock on it, tying the lock to the lifetime of the object
 * that owns the descriptor.
 */
#include "platform/filelock/file_lock.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace vd::filelock {

FileLock::FileLock(FileLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FileLock::~FileLock() {
  if (fd_ >= 0) ::close(fd_);  // closing the last descriptor of the open file unlocks it
}

Result<std::optional<FileLock>> TryLock(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return Fail(fmt::format("lock {}: {}", path, std::strerror(errno)));
  // Owning the descriptor from here on closes it on the failing returns below; on success the move
  // leaves -1 behind, so this local does not close it.
  FileLock lock(fd);
  int rc = 0;
  do {
    rc = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) return std::optional<FileLock>(std::move(lock));
  if (errno == EWOULDBLOCK) return std::nullopt;
  return Fail(fmt::format("lock {}: {}", path, std::strerror(errno)));
}

}  // namespace vd::filelock
