#ifndef VD_TESTS_SUPPORT_SCOPED_ENV_H_
#define VD_TESTS_SUPPORT_SCOPED_ENV_H_

#include <optional>
#include <string>
#include <vector>

namespace vd::tests {

// Changes environment variables and the working directory of the test process for one
// scope, and puts back what was there before on destruction. Not thread-safe: use it
// while no other thread of the process reads the environment.
class ScopedEnv {
 public:
  ScopedEnv() = default;
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

  void Set(const std::string& name, const std::string& value);
  void Unset(const std::string& name);
  // Changes the working directory; throws std::system_error when it cannot.
  void Chdir(const std::string& dir);

 private:
  void remember(const std::string& name);

  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
  std::optional<std::string> saved_cwd_;
};

// Sets TZ for one scope; tzset() lets localtime_r see the change and, once the old value is
// back, the restoration. Not thread-safe, like ScopedEnv.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* tz);
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  struct Retzset {
    ~Retzset();
  } retzset_;      // destroyed last,
  ScopedEnv env_;  // after this one puts TZ back
};

}  // namespace vd::tests

#endif  // VD_TESTS_SUPPORT_SCOPED_ENV_H_
