#ifndef VD_PKG_DATABASE_DATABASE_H_
#define VD_PKG_DATABASE_DATABASE_H_

#include <memory>
#include <optional>
#include <string>

#include "pkg/config/config.h"
#include "pkg/database/types/types.h"
#include "platform/context/context.h"

namespace vd::database {

// What the store factory needs of the configuration. Start-up copies it from the database
// section; a sub-record absent from the configuration is left empty.
struct Settings {
  std::string Provider;  // "sqlite", "postgres" or "postgresql", in any letter case
  std::optional<types::SqliteConfig> Sqlite;
  std::optional<types::PostgresqlConfig> Postgresql;
};

// The settings of the database section: the provider as written, the SQLite and
// PostgreSQL sub-records copied (an absent one stays absent); the MongoDB and bbolt
// sub-records are read by nothing.
Settings SettingsOf(const config::DatabaseConfig& db);

// Opens the store that `settings` names and runs its Initialize under `ctx`.
//
// The provider is lower-cased, and every message names it so. SQLite opens Path, or
// "./validator.db" (relative to the working directory) when Path is empty. PostgreSQL
// replaces an empty Host, User, Database or SSLMode, no Ports or a port of 0 and a
// ConnectTimeout of 0 by "localhost", "validator", "validator", "disable", 5432 and 5 s;
// the password is used as given.
//
// Errors, with the lower-cased provider in place of %s:
//   "sqlite configuration is required", "postgresql configuration is required",
//   "unsupported database provider: %s", "failed to create %s database: <cause>",
//   "failed to initialize %s database: <cause>" (the store is closed before returning).
// The caller owns the returned store and closes it once at stop.
[[nodiscard]] Result<std::unique_ptr<types::Database>> NewDatabase(const Context& ctx,
                                                                   const Settings& settings);

// Opens the store that `settings` names as NewDatabase does, but for a tool that reads the
// service's store: it never runs Initialize and never creates anything. A SQLite file that
// does not exist is refused before SQLite could create it, and so is a database that lacks
// any of the store's tables. Errors, with the lower-cased provider in place of %s:
//   those of NewDatabase's choice of store, "failed to create %s database: <cause>",
//   "failed to open sqlite database: no database file at PATH",
//   "failed to open %s database: <cause>" (listing the tables),
//   "failed to open %s database: the database has no table NAME[, NAME...]; the service
//    creates its tables when it starts" (the store is closed before returning).
[[nodiscard]] Result<std::unique_ptr<types::Database>> OpenExistingDatabase(
    const Context& ctx, const Settings& settings);

}  // namespace vd::database

#endif  // VD_PKG_DATABASE_DATABASE_H_
