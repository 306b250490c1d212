#ifndef VD_CMD_VALIDATOR_INIT_DATABASE_H_
#define VD_CMD_VALIDATOR_INIT_DATABASE_H_

#include <memory>
#include <optional>
#include <string>

#include "pkg/config/config.h"
#include "pkg/database/database.h"
#include "pkg/database/types/types.h"
#include "platform/context/context.h"

namespace vd::cmd {

// The store factory's settings for the configured `provider` (as written), with the SQLite
// and PostgreSQL sub-records copied; an absent one stays absent.
database::Settings DatabaseSettings(
    const std::string& provider, const std::optional<config::DatabaseSqliteConfig>& sqlite,
    const std::optional<config::DatabasePostgresqlConfig>& postgresql);

// Opens and initialises the store named by `provider` (as configured, any letter case)
// through the store factory, with the SQLite and PostgreSQL sub-records copied into its
// settings (an absent one stays absent); the MongoDB and bbolt sub-records are read by
// nothing. Logs INFO "Database initialized: %s" with `provider` as written. Errors:
// "create database: %w" around the factory's error.
[[nodiscard]] Result<std::unique_ptr<database::types::Database>> initDatabase(
    const Context& ctx, const std::string& provider,
    const std::optional<config::DatabaseSqliteConfig>& sqlite,
    const std::optional<config::DatabasePostgresqlConfig>& postgresql,
    const std::optional<config::DatabaseMongoDBConfig>& mongodb,
    const std::optional<config::DatabaseBboltConfig>& bbolt);

}  // namespace vd::cmd

#endif  // VD_CMD_VALIDATOR_INIT_DATABASE_H_
