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

// Opens and initialises the store that the database section names (its provider as
// configured, any letter case) through the store factory, with database::SettingsOf.
// Logs INFO "Database initialized: %s" with the provider as written. Errors:
// "create database: %w" around the factory's error.
[[nodiscard]] Result<std::unique_ptr<database::types::Database>> initDatabase(
    const Context& ctx, const config::DatabaseConfig& config);

}  // namespace vd::cmd

#endif  // VD_CMD_VALIDATOR_INIT_DATABASE_H_
