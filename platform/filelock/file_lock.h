#ifndef VD_PLATFORM_FILELOCK_FILE_LOCK_H_
#define VD_PLATFORM_FILELOCK_FILE_LOCK_H_

#include <optional>
#include <string>

#include "platform/errors/error.h"

namespace vd::filelock {

// An exclusive lock on a file (flock), held by one open file of this process until the
// object is destroyed; the system drops it when the process ends in any way, so a killed
// holder frees it by itself. Two locks on the same file exclude each other also within
// one process. Movable, not copyable.
class FileLock {
 public:
  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&&) = delete;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

 private:
  friend Result<std::optional<FileLock>> TryLock(const std::string& path);
  explicit FileLock(int fd) : fd_(fd) {}
  int fd_;  // -1 once moved from
};

// Takes the lock on `path` (made, mode 0600, when missing) without waiting: nullopt when
// another holder has it. Fails with "lock <path>: <reason>" when the file cannot be opened
// or locked.
[[nodiscard]] Result<std::optional<FileLock>> TryLock(const std::string& path);

}  // namespace vd::filelock

#endif  // VD_PLATFORM_FILELOCK_FILE_LOCK_H_
