#include "cmd/validator/run.h"

#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>

#include "cmd/validator/init_database.h"
#include "cmd/validator/init_interchain.h"
#include "pkg/app/app.h"
#include "pkg/log/log.h"
#include "pkg/servicehost/host.h"
#include "pkg/validator/validator.h"
#include "pkg/version/version.h"
#include "platform/flag/flag.h"
#include "platform/systemd/notifier.h"

namespace vd::cmd {
namespace {

constexpr int kQueueSize = 5;
constexpr std::chrono::seconds kShutdownTimeout{15};

void writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<size_t>(n));
  }
}

// The failure of a store that ended the loop, handed from the loop's thread to this one.
class StoreFailure {
 public:
  void Set(Error error) {
    std::lock_guard lock(mu_);
    failure_ = std::move(error);
  }
  std::optional<Error> Get() {
    std::lock_guard lock(mu_);
    return failure_;
  }

 private:
  std::mutex mu_;
  std::optional<Error> failure_;  // guarded by mu_
};

}  // namespace

Status run(const Context& ctx, std::span<const std::string> args) {
  flag::FlagSet flags("validator");
  flags.String("config", "Path to configuration file (default: search standard locations)");
  flags.Bool("version", "Print the version and exit");
  flag::ParseResult parsed = flags.Parse(args);
  if (parsed.outcome != flag::ParseResult::Outcome::kOk) {
    writeAll(2, parsed.output);
    std::exit(parsed.ExitStatus());
  }
  // Before the configuration, so that a package script can ask any installed build.
  if (parsed.Bool("version")) {
    writeAll(1, fmt::format("validator {}\n", version::Text()));
    std::exit(0);
  }

  auto cfg = config::Find(parsed.Value("config"));
  if (!cfg) return Fail("parse config", std::move(cfg.error()));
  // The first line of every run that got past its configuration, so that the journal tells
  // which build wrote what follows.
  log::Info("Validator version: {}", version::Text());

  auto db = initDatabase(ctx, cfg->Database);
  if (!db) return Fail("init database", std::move(db.error()));
  std::shared_ptr<database::types::Database> store = std::move(*db);

  auto interchain_service = initInterchain(store, cfg->Interchain);
  if (!interchain_service) return Fail("init interchain", std::move(interchain_service.error()));

  if (cfg->Relay.Hosts.empty()) {
    return Fail("get relay host", Error("no relay hosts configured"));
  }
  auto notifier = systemd::Notifier::FromEnvironment();
  auto built = validator::Validator::New(cfg->Validator.PrivateKey, cfg->Validator.PrivateKeyFormat,
                                         cfg->Relay.Hosts.front(), store, kQueueSize, notifier);
  if (!built) return Fail("create validator", std::move(built.error()));
  std::shared_ptr<validator::Validator> loop = std::move(*built);

  // A damaged store ends the loop for good: the service then stops as on a signal, and the
  // run ends with the loop's failure (one ERROR line, status 1), so that the service manager
  // sees a failed unit instead of a process running on without its record.
  const Context service_ctx = Context::WithCancel(ctx);
  auto store_failure = std::make_shared<StoreFailure>();
  auto application = app::App::New(
      &*cfg,
      [loop, service_ctx, store_failure](const Context& run_ctx) -> Status {
        Status ran = loop->Run(run_ctx);
        if (ran || !ran.error().Is(ErrorKind::kDataLoss)) return ran;
        store_failure->Set(std::move(ran.error()));
        service_ctx.Cancel();
        return {};
      },
      std::move(*interchain_service), store);
  if (!application) return Fail("create app", std::move(application.error()));

  if (Status hosted =
          servicehost::Host::New(kShutdownTimeout, notifier)->Run(service_ctx, **application);
      !hosted) {
    return hosted;
  }
  if (auto failure = store_failure->Get()) return Fail(std::move(*failure));
  return {};
}

}  // namespace vd::cmd
