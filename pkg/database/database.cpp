/*
 * Chooses a store by its lower-cased provider name and hands it out behind the types::Database
 * interface. NewDatabase opens the store and then initialises it; OpenExistingDatabase opens it
 * and only checks that its tables are there. Both go through openStore, which checks that the
 * provider's settings are present and fills in defaults. When a step after opening fails, the
 * store is closed before the error is returned.
 */
#include "pkg/database/database.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>

#include "pkg/database/postgresql/postgresql.h"
#include "pkg/database/sqlite/sqlite_db.h"

namespace vd::database {
namespace {

using Opened = Result<std::unique_ptr<types::Database>>;

constexpr const char* kDefaultSqlitePath = "./validator.db";
constexpr std::chrono::seconds kDefaultConnectTimeout{5};

// tolower is undefined for negative values other than EOF, so the lambda takes each byte as
// unsigned char.
std::string lowerCase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Moves ownership from the concrete store type to the interface pointer, so the PostgreSQL and
// SQLite branches can return the same type. An error passes through unchanged.
template <typename Store>
Opened asDatabase(Result<std::unique_ptr<Store>> store) {
  if (!store) return Fail(std::move(store.error()));
  return std::unique_ptr<types::Database>(std::move(*store));
}

// Works on its own copy, so the caller's settings stay as written. Password, TargetSessionAttrs
// and Pooler have no default here.
types::PostgresqlConfig withDefaults(types::PostgresqlConfig config) {
  if (config.Host.empty()) config.Host = "localhost";
  // No ports, or a port of 0, mean 5432: the store's Endpoints fill them in.
  if (config.ConnectTimeout == std::chrono::nanoseconds::zero()) {
    config.ConnectTimeout = kDefaultConnectTimeout;
  }
  if (config.User.empty()) config.User = "validator";
  if (config.Database.empty()) config.Database = "validator";
  if (config.SSLMode.empty()) config.SSLMode = "disable";
  return config;
}

Opened openPostgresql(const types::PostgresqlConfig& c) {
  return asDatabase(postgresql::PostgreSQLDB::New(c));
}

// Adds the provider to a failure of the store's New. The name is the one configured, so "postgres"
// and "postgresql" give different messages for the same store.
Opened created(const std::string& provider, Opened store) {
  if (!store) return Fail("failed to create " + provider + " database", std::move(store.error()));
  return store;
}

// The store that the lower-cased `provider` names, opened but not initialised.
Opened openStore(const std::string& provider, const Settings& settings) {
  if (provider == "sqlite") {
    // Only an absent record is an error; a record with an empty Path is valid and takes the
    // default file.
    if (!settings.Sqlite) return Fail(Error("sqlite configuration is required"));
    const std::string& path = settings.Sqlite->Path;
    return created(provider,
                   asDatabase(sqlite::SQLiteDB::New(path.empty() ? kDefaultSqlitePath : path)));
  }
  if (provider == "postgres" || provider == "postgresql") {
    if (!settings.Postgresql) return Fail(Error("postgresql configuration is required"));
    return created(provider, openPostgresql(withDefaults(*settings.Postgresql)));
  }
  return Fail(Error("unsupported database provider: " + provider));
}

// The kNotFound kind matches the one used for a missing SQLite file.
Error noTables(const std::vector<std::string>& missing) {
  return Error(fmt::format("the database has no table {}; the service creates its tables when it "
                           "starts",
                           fmt::join(missing, ", ")),
               ErrorKind::kNotFound);
}

}  // namespace

Settings SettingsOf(const config::DatabaseConfig& db) {
  Settings settings{.Provider = db.Provider, .Sqlite = std::nullopt, .Postgresql = std::nullopt};
  if (db.Sqlite) settings.Sqlite = types::SqliteConfig{.Path = db.Sqlite->Path};
  if (db.Postgresql) {
    const config::DatabasePostgresqlConfig& pg = *db.Postgresql;
    settings.Postgresql = types::PostgresqlConfig{.Host = pg.Host,
                                                  .Ports = pg.Ports,
                                                  .User = pg.User,
                                                  .Password = pg.Password,
                                                  .Database = pg.Database,
                                                  .SSLMode = pg.SSLMode,
                                                  .TargetSessionAttrs = pg.TargetSessionAttrs,
                                                  .ConnectTimeout = pg.ConnectTimeout,
                                                  .Pooler = pg.Pooler};
  }
  return settings;
}

Result<std::unique_ptr<types::Database>> NewDatabase(const Context& ctx, const Settings& settings) {
  const std::string provider = lowerCase(settings.Provider);
  Opened store = openStore(provider, settings);
  if (!store) return store;
  // The result of Close is dropped on purpose, so that the caller sees why Initialize failed.
  if (auto st = (*store)->Initialize(ctx); !st) {
    (void)(*store)->Close();
    return Fail("failed to initialize " + provider + " database", std::move(st.error()));
  }
  return store;
}

Result<std::unique_ptr<types::Database>> OpenExistingDatabase(const Context& ctx,
                                                              const Settings& settings) {
  const std::string provider = lowerCase(settings.Provider);
  const std::string failure = "failed to open " + provider + " database";
  // Without a Sqlite record this block is skipped, and openStore reports the missing
  // configuration.
  if (provider == "sqlite" && settings.Sqlite) {
    const std::string& configured = settings.Sqlite->Path;
    // The same fallback as in openStore, so the file checked here is the file opened later.
    const std::string path = configured.empty() ? kDefaultSqlitePath : configured;
    struct stat st;
    // Only ENOENT means that there is no file. After any other stat failure the table check below
    // still runs and reports its own error.
    if (stat(path.c_str(), &st) != 0 && errno == ENOENT) {
      return Fail(failure, Error("no database file at " + path, ErrorKind::kNotFound));
    }
    // Before the store's connections, which set the file up as they open.
    auto missing = sqlite::SQLiteDB::MissingTablesAt(path);
    if (!missing) return Fail(failure, std::move(missing.error()));
    if (!missing->empty()) return Fail(failure, noTables(*missing));
  }
  Opened store = openStore(provider, settings);
  if (!store) return store;
  // For PostgreSQL this is the only table check; for SQLite it repeats the earlier one through the
  // open store.
  auto missing = (*store)->ListMissingTables(ctx);
  if (!missing || !missing->empty()) {
    (void)(*store)->Close();
    if (!missing) return Fail(failure, std::move(missing.error()));
    return Fail(failure, noTables(*missing));
  }
  return store;
}

}  // namespace vd::database
