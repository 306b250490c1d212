/*
 * Gives a command its configuration and store on demand and carries its output. Config and Store
 * each load on first use and keep the result, so a command that calls neither needs neither. Store
 * goes through Config, and the pointers both return belong to the session and end with it.
 */
#include "cmd/validatorctl/command.h"
#include "cmd/validatorctl/output.h"
#include "pkg/database/database.h"

namespace vd::validatorctl {

Session::Session(Context ctx, std::chrono::nanoseconds timeout, const flag::FlagSet& flags,
                 flag::ParseResult options, std::string config_path)
    : ctx_(std::move(ctx)),
      timeout_(timeout),
      flags_(flags),
      options_(std::move(options)),
      config_path_(std::move(config_path)) {}

// Closes the store only if a command opened it. The result is dropped because a destructor has no
// way to return it.
Session::~Session() {
  if (store_) (void)store_->Close();
}

// Only a success is kept: after a failure the next call tries to load again.
Result<const config::Config*> Session::Config() {
  if (!config_) {
    // The packaged service reads /etc/validator/validator.yaml through -config; the
    // operator's command finds it there without one.
    auto loaded = config::Find(config_path_, {"/etc/validator"});
    if (!loaded) return Fail("parse config", std::move(loaded.error()));
    config_ = std::move(*loaded);
  }
  return &*config_;
}

Result<database::types::Database*> Session::Store() {
  if (!store_) {
    auto cfg = Config();
    if (!cfg) return Fail(std::move(cfg.error()));
    const config::DatabaseConfig& db = (*cfg)->Database;
    database::Settings settings = database::SettingsOf(db);
    if (settings.Postgresql) {
      // The run's time limit also bounds each PostgreSQL statement, in whole milliseconds: 10 s
      // becomes 10000.
      settings.Postgresql->StatementTimeout =
          std::chrono::duration_cast<std::chrono::milliseconds>(timeout_);
    }
    auto opened = database::OpenExistingDatabase(ctx_, settings);
    if (!opened) return Fail("open store", std::move(opened.error()));
    store_ = std::move(*opened);
  }
  return store_.get();
}

void Session::Print(std::string_view text) const { WriteOut(text); }

// Prints the message and the usage text to standard error and returns the exit status, so a
// command can write `return session.UsageError(...)`.
int Session::UsageError(std::string_view message) const {
  std::string text(message);
  text += "\n";
  text += flags_.Usage();
  WriteErr(text);
  return kExitUsage;
}

}  // namespace vd::validatorctl
