#ifndef VD_PKG_CONFIG_CONFIG_H_
#define VD_PKG_CONFIG_CONFIG_H_

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/errors/error.h"

namespace vd::configloader {
class Loader;
}

namespace vd::config {

// A signed count of nanoseconds, as ParseDuration() gives it.
using Duration = std::chrono::nanoseconds;

// The service's configuration, read once at start-up by Load() and not changed after.
// Keys (in the file, nested: validator.privateKey is `privateKey` inside `validator`)
// are matched without regard to case; defaults are those of SetDefaults().

struct ValidatorConfig {
  std::string PrivateKey;        // validator.privateKey: the signing key (secret)
  std::string PrivateKeyFormat;  // validator.privateKeyFormat, default "hex"
};

struct RelayConfig {
  std::vector<std::string> Hosts;  // relay.hosts, default {"http://localhost:8080"}
  std::string HostsSource;         // relay.hostsSource; read by nothing
};

struct DatabaseSqliteConfig {
  std::string Path;  // database.sqlite.path, default "./validator.db"
};

struct DatabasePostgresqlConfig {
  // Default "localhost"; several hosts of a cluster are separated by commas and tried in
  // order ("10.0.0.1,10.0.0.2,10.0.0.3").
  std::string Host;
  // Key `port`, default {5432}: one port for every host, or one per host (a YAML list or
  // a text such as "5432,5433").
  std::vector<int64_t> Ports;
  std::string User;      // default "validator"
  std::string Password;  // default empty (secret)
  std::string Database;  // default "validator"
  std::string SSLMode;   // default "disable"
  // libpq's target_session_attrs ("read-write", "any", "primary", "standby", ...); default
  // empty: "read-write" when Host names several hosts, libpq's own default otherwise.
  std::string TargetSessionAttrs;
  // The time one host may take to accept a connection before the next is tried; parsed
  // from ConnectTimeoutRaw when the provider is PostgreSQL, zero otherwise.
  Duration ConnectTimeout{0};
  std::string ConnectTimeoutRaw;  // key `connectTimeout`, default "5s"
  // Key `pooler`, default false: a pooler in transaction mode (pgbouncer) sits between the
  // service and the server, so statements are sent unnamed, never prepared by name.
  bool Pooler = false;
};

// Accepted and read by nothing.
struct DatabaseMongoDBConfig {
  std::string URI;       // default "mongodb://localhost:27017"
  std::string Database;  // default "validator"
};

// Accepted and read by nothing.
struct DatabaseBboltConfig {
  std::string Path;  // default "./validator.db"
};

struct DatabaseConfig {
  std::string Provider;  // database.provider, default "sqlite", as written
  // Always present after Load(), since each has keys with defaults.
  std::optional<DatabaseSqliteConfig> Sqlite;
  std::optional<DatabasePostgresqlConfig> Postgresql;
  std::optional<DatabaseMongoDBConfig> MongoDB;
  std::optional<DatabaseBboltConfig> Bbolt;
};

// One Ethereum-family chain (interchain.eth, .base, .bnb). Only `Enabled` has a default
// (false); the durations are parsed from their texts only when the chain and interchain
// are both enabled, and are zero otherwise.
struct EVMConfig {
  bool Enabled = false;
  std::string RpcUrl;
  Duration Timeout{0};
  std::string TimeoutRaw;  // key `timeout`
  std::string PrivateKey;  // secret
  uint64_t GasAmount = 0;
  Duration BroadcastInterval{0};
  std::string BroadcastIntervalRaw;  // key `broadcastInterval`
};

// The Bitcoin chain (interchain.btc), with the same duration rule as EVMConfig.
struct BTCConfig {
  bool Enabled = false;
  std::string RpcUrl;
  std::string Username;
  std::string Password;  // secret
  Duration Timeout{0};
  std::string TimeoutRaw;  // key `timeout`
  std::string PrivateKey;  // secret
  Duration BroadcastInterval{0};
  std::string BroadcastIntervalRaw;  // key `broadcastInterval`
};

struct Interchain {
  bool Enabled = false;               // default false
  bool Testnet = false;               // no default
  Duration InterchainInterval{0};     // parsed from InterchainIntervalRaw when Enabled
  std::string InterchainIntervalRaw;  // key `interchainInterval`, default "10m"
  uint64_t BloomFilterSize = 0;       // default 1000000; read by nothing
  uint64_t BloomFilterHashCount = 0;  // default 7; read by nothing
  int64_t BloomPageSize = 0;          // default 1000
  EVMConfig Eth;
  EVMConfig Base;
  EVMConfig Bnb;
  BTCConfig Btc;
  // Sections under `interchain` with `enabled: true` that name no chain (a misspelt or an
  // unsupported one), in lower case: the anchoring ignores them and says so at start.
  std::vector<std::string> UnknownChains;
};

struct Config {
  ValidatorConfig Validator;
  RelayConfig Relay;
  DatabaseConfig Database;
  config::Interchain Interchain;
};

// Reads the configuration: the first file `file_name` (with one of the loader's
// extensions, or bare) found in `search_dirs` (tried in order; see
// configloader::Loader), parsed as YAML, with the defaults of SetDefaults() and the
// environment variables VALIDATOR_<KEY> (upper case, dots turned into '_'; only for keys
// with a default or present in the file; empty means unset) over the file. Errors:
//   "config file not found: Config File "NAME" Not Found in "[DIRS]"" (kind kNotFound
//     inside), "error reading config: ...", "error unmarshaling config: ...";
//   when interchain.enabled: "error parsing timeout: ..." for interchainInterval,
//     "invalid interchainInterval: must be greater than zero, got TEXT",
//     "invalid bloomPageSize: must be at least 1, got N" (both kind kInvalidConfiguration),
//     "error parsing eth durations: ..." (and base, bnb, btc);
//   when the provider is PostgreSQL: "error parsing connectTimeout: ...",
//     "invalid connectTimeout: must not be negative, got TEXT" (kind kInvalidConfiguration).
// Decoding errors name the key, never its value, so secrets stay out of them; only
// duration texts and the page size are shown.
[[nodiscard]] Result<Config> Load(std::string_view file_name,
                                  const std::vector<std::string>& search_dirs);

// The configuration named by `path`, or the standard one when `path` is empty:
// "validator.yaml" searched in the working directory, then in
// "/opt/quorvex/validator/config". A named file is searched for in its own directory
// only, as the loader searches any name: with each of its extensions appended, then as it
// stands (so "validator" alone means ./validator.json, ..., ./validator). `more_dirs` are
// searched after the standard two when `path` is empty (a tool adds the packaged
// /etc/validator there). Errors:
// "config file not found: PATH" when nothing exists at `path`;
// "get working directory: ..."; "load config: ..." around Load's error.
[[nodiscard]] Result<Config> Find(const std::string& path,
                                  const std::vector<std::string>& more_dirs = {});

// Registers the 27 defaults with `loader`, in order: validator.privateKey,
// validator.privateKeyFormat, relay.hosts, relay.hostsSource, database.provider,
// database.sqlite.path, database.postgresql.{host,port,user,password,database,sslMode,
// targetSessionAttrs,connectTimeout,pooler},
// database.mongodb.{uri,database}, database.bbolt.path, interchain.enabled,
// interchain.interchainInterval, interchain.bloomFilterSize,
// interchain.bloomFilterHashCount, interchain.bloomPageSize,
// interchain.{eth,base,bnb,btc}.enabled.
void SetDefaults(configloader::Loader& loader);

// A duration text: trimmed of white space; "" is zero; "<integer>d" (optionally signed,
// anything after the integer ignored) counts days of 24 hours; a text ending in a digit
// counts seconds; otherwise Go-style groups such as "1h30m", "1.5s", "-5m", "250ms" with
// the units ns, us, µs, μs, ms, s, m, h. Fails with "invalid duration format: TEXT" (the
// trimmed text, with the "s" that was appended if one was) also when the total leaves
// the range of a signed 64-bit count of nanoseconds.
[[nodiscard]] Result<Duration> ParseDuration(std::string_view text);

// When the chain is enabled, sets Timeout and BroadcastInterval from their texts; errors
// "error parsing timeout: ..." or "error parsing broadcastInterval: ...". Nothing happens
// for a disabled chain.
[[nodiscard]] Status ParseDurationFields(EVMConfig& chain);
[[nodiscard]] Status ParseBTCDurationFields(BTCConfig& chain);

}  // namespace vd::config

#endif  // VD_PKG_CONFIG_CONFIG_H_
