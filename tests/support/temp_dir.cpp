/*
 * Makes a uniquely named directory, lets tests write files into it and deletes the whole tree on
 * destruction.
 */
#include "tests/support/temp_dir.h"

#include <stdlib.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <system_error>

namespace vd::tests {

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  // mkdtemp replaces the X characters in place, hence the mutable string; an empty TMPDIR counts
  // as unset.
  std::string pattern =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/vd-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
  }
  path_ = std::filesystem::canonical(pattern);
}

TempDir::~TempDir() {
  // With an error code, remove_all does not throw on a file system error, which would terminate
  // the process if it escaped the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path TempDir::Write(std::string_view relative, std::string_view content) const {
  std::filesystem::path file = path_ / relative;
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  // Closing flushes buffered bytes, so the check comes afterwards to catch a disk that filled up
  // only then.
  out.close();
  if (!out) throw std::system_error(EIO, std::generic_category(), "write " + file.string());
  return file;
}

}  // namespace vd::tests
