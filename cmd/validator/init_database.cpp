#include "cmd/validator/init_database.h"

#include "pkg/log/log.h"

namespace vd::cmd {

database::Settings DatabaseSettings(
    const std::string& provider, const std::optional<config::DatabaseSqliteConfig>& sqlite,
    const std::optional<config::DatabasePostgresqlConfig>& postgresql) {
  database::Settings settings{
      .Provider = provider, .Sqlite = std::nullopt, .Postgresql = std::nullopt};
  if (sqlite) settings.Sqlite = database::types::SqliteConfig{.Path = sqlite->Path};
  if (postgresql) {
    settings.Postgresql =
        database::types::PostgresqlConfig{.Host = postgresql->Host,
                                          .Ports = postgresql->Ports,
                                          .User = postgresql->User,
                                          .Password = postgresql->Password,
                                          .Database = postgresql->Database,
                                          .SSLMode = postgresql->SSLMode,
                                          .TargetSessionAttrs = postgresql->TargetSessionAttrs,
                                          .ConnectTimeout = postgresql->ConnectTimeout,
                                          .Pooler = postgresql->Pooler};
  }
  return settings;
}

Result<std::unique_ptr<database::types::Database>> initDatabase(
    const Context& ctx, const std::string& provider,
    const std::optional<config::DatabaseSqliteConfig>& sqlite,
    const std::optional<config::DatabasePostgresqlConfig>& postgresql,
    const std::optional<config::DatabaseMongoDBConfig>& /*mongodb*/,
    const std::optional<config::DatabaseBboltConfig>& /*bbolt*/) {
  const database::Settings settings = DatabaseSettings(provider, sqlite, postgresql);
  auto db = database::NewDatabase(ctx, settings);
  if (!db) return Fail("create database", std::move(db.error()));
  log::Info("Database initialized: {}", provider);
  return db;
}

}  // namespace vd::cmd
