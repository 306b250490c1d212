#include "cmd/validator/run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/configloader/paths.h"
#include "platform/flag/flag.h"

namespace vd::cmd {
namespace {

constexpr char kConfigFileName[] = "validator.yaml";
constexpr char kSystemConfigDir[] = "/opt/quorvex/validator/config";

void writeStderr(std::string_view text) {
  while (!text.empty()) {
    ssize_t n = write(2, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace

Result<config::Config> parseConfig(const std::string& path) {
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
    loaded = config::Load(kConfigFileName, {*cwd, kSystemConfigDir});
  }
  if (!loaded) return Fail("load config", std::move(loaded.error()));
  return loaded;
}

Status run([[maybe_unused]] const Context& ctx, std::span<const std::string> args) {
  flag::FlagSet flags("validator");
  flags.String("config", "Path to configuration file (default: search standard locations)");
  flag::ParseResult parsed = flags.Parse(args);
  if (parsed.outcome != flag::ParseResult::Outcome::kOk) {
    writeStderr(parsed.output);
    std::exit(parsed.ExitStatus());
  }

  auto cfg = parseConfig(parsed.Value("config"));
  if (!cfg) return Fail("parse config", std::move(cfg.error()));
  return {};
}

}  // namespace vd::cmd
