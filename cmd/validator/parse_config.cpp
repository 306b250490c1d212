#include <sys/stat.h>

#include <cerrno>

#include "cmd/validator/run.h"
#include "platform/configloader/paths.h"

namespace vd::cmd {
namespace {

constexpr char kConfigFileName[] = "validator.yaml";
constexpr char kSystemConfigDir[] = "/opt/quorvex/validator/config";

}  // namespace

Result<config::Config> parseConfig(const std::string& path,
                                   const std::vector<std::string>& more_dirs) {
  Result<config::Config> loaded;
  if (!path.empty()) {
    struct stat st;
    // Only a path that is not there is refused here; any other failure to look at it is
    // left to the loader, which reports what it finds.
    if (stat(path.c_str(), &st) != 0 && errno == ENOENT) {
      return Fail(fmt::format("config file not found: {}", path));
    }
    size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    loaded = config::Load(path.substr(slash == std::string::npos ? 0 : slash + 1), {dir});
  } else {
    auto cwd = configloader::WorkingDirectory();
    if (!cwd) return Fail("get working directory", std::move(cwd.error()));
    std::vector<std::string> dirs = {*cwd, kSystemConfigDir};
    dirs.insert(dirs.end(), more_dirs.begin(), more_dirs.end());
    loaded = config::Load(kConfigFileName, dirs);
  }
  if (!loaded) return Fail("load config", std::move(loaded.error()));
  return loaded;
}

}  // namespace vd::cmd
