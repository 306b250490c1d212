#include <fmt/format.h>
#include <sys/stat.h>

#include <cerrno>

#include "pkg/config/config.h"
#include "platform/configloader/paths.h"

namespace vd::config {
namespace {

constexpr char kConfigFileName[] = "validator.yaml";
constexpr char kSystemConfigDir[] = "/opt/quorvex/validator/config";

}  // namespace

Result<Config> Find(const std::string& path, const std::vector<std::string>& more_dirs) {
  Result<Config> loaded;
  if (!path.empty()) {
    struct stat st;
    // Only a path that is not there is refused here; any other failure to look at it is
    // left to the loader, which reports what it finds.
    if (stat(path.c_str(), &st) != 0 && errno == ENOENT) {
      return Fail(fmt::format("config file not found: {}", path));
    }
    size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    loaded = Load(path.substr(slash == std::string::npos ? 0 : slash + 1), {dir});
  } else {
    auto cwd = configloader::WorkingDirectory();
    if (!cwd) return Fail("get working directory", std::move(cwd.error()));
    std::vector<std::string> dirs = {*cwd, kSystemConfigDir};
    dirs.insert(dirs.end(), more_dirs.begin(), more_dirs.end());
    loaded = Load(kConfigFileName, dirs);
  }
  if (!loaded) return Fail("load config", std::move(loaded.error()));
  return loaded;
}

}  // namespace vd::config
