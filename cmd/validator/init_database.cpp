/*
 * Builds the configured store through the factory and logs success only after the error check, so
 * a failure is returned, not logged here.
 */
#include "cmd/validator/init_database.h"

#include "pkg/log/log.h"

namespace vd::cmd {

Result<std::unique_ptr<database::types::Database>> initDatabase(
    const Context& ctx, const config::DatabaseConfig& config) {
  auto db = database::NewDatabase(ctx, database::SettingsOf(config));
  if (!db) return Fail("create database", std::move(db.error()));
  log::Info("Database initialized: {}", config.Provider);
  return db;
}

}  // namespace vd::cmd
