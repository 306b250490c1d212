#ifndef VD_TESTS_SUPPORT_TEMP_DIR_H_
#define VD_TESTS_SUPPORT_TEMP_DIR_H_

#include <filesystem>
#include <string>
#include <string_view>

namespace vd::tests {

// A fresh directory under $TMPDIR (or /tmp), removed with everything in it on
// destruction. Its path is canonical (no symbolic links), as getcwd() reports it once a
// process has changed into it. Throws std::system_error when it cannot be made.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string str() const { return path_.string(); }

  // Writes `content` to `relative` inside the directory (making parent directories) and
  // returns the file's path. Throws std::system_error on failure.
  std::filesystem::path Write(std::string_view relative, std::string_view content) const;

 private:
  std::filesystem::path path_;
};

}  // namespace vd::tests

#endif  // VD_TESTS_SUPPORT_TEMP_DIR_H_
