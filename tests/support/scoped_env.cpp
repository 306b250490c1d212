/*
 * Applies changes to the environment and working directory that are undone on destruction. Set and
 * Unset first append the variable's previous state to saved_, which the destructor replays.
 * ScopedTimeZone adds a tzset() after its change and another after the restoration.
 */
#include "tests/support/scoped_env.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <system_error>

namespace vd::tests {

ScopedEnv::~ScopedEnv() {
  // Newest first: after setting X to "a" and then "b", the list holds the original and "a", so the
  // original must be written last.
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
    if (it->second) {
      setenv(it->first.c_str(), it->second->c_str(), 1);
    } else {
      unsetenv(it->first.c_str());
    }
  }
  if (saved_cwd_) (void)!chdir(saved_cwd_->c_str());
}

void ScopedEnv::remember(const std::string& name) {
  const char* old = std::getenv(name.c_str());
  // nullopt marks a variable that was not set, as opposed to an empty one; the text is copied
  // because a later setenv may invalidate the pointer.
  saved_.emplace_back(name, old == nullptr ? std::nullopt : std::optional<std::string>(old));
}

void ScopedEnv::Set(const std::string& name, const std::string& value) {
  remember(name);
  setenv(name.c_str(), value.c_str(), 1);
}

void ScopedEnv::Unset(const std::string& name) {
  remember(name);
  unsetenv(name.c_str());
}

void ScopedEnv::Chdir(const std::string& dir) {
  // Only the first call saves the directory, so several changes still lead back to the starting
  // point.
  if (!saved_cwd_) saved_cwd_ = std::filesystem::current_path().string();
  if (chdir(dir.c_str()) != 0)
    throw std::system_error(errno, std::generic_category(), "chdir " + dir);
}

ScopedTimeZone::ScopedTimeZone(const char* tz) {
  env_.Set("TZ", tz);
  tzset();
}

ScopedTimeZone::Retzset::~Retzset() { tzset(); }

}  // namespace vd::tests
