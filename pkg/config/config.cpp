/*
 * Builds the service's Config from a YAML file, environment variables and built-in defaults.
 * Load() sets up a Loader with the search directories, environment rules and defaults, reads the
 * file, decodes the keys into a Config and then checks only the parts that are in use. The checks
 * also turn duration texts into Duration values, so a part that is switched off keeps zero
 * durations and its bad texts go unnoticed. One table of Ethereum-family sections drives decoding,
 * defaults and checks alike. Failures come back as Result or Status values, with prefixes added on
 * the way up.
 */
#include "pkg/config/config.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "platform/configloader/loader.h"

namespace vd::config {
namespace {

using configloader::Loader;

// The Ethereum-family sections of interchain (interchain.<name>), in the order in which
// they are decoded, given defaults and checked, before btc.
struct EvmSection {
  const char* name;
  // Selects the chain's record inside Interchain, so one loop can serve each section through
  // `ic.*member`.
  EVMConfig Interchain::*member;
};
// A new row is decoded, disabled by default, checked and known to enabledUnknownChains(). The
// order also decides which error wins: with bad durations in both eth and bnb, eth's is returned.
constexpr EvmSection kEvmSections[] = {
    {"eth", &Interchain::Eth}, {"base", &Interchain::Base}, {"bnb", &Interchain::Bnb}};

// Reads the fields of the record from `loader` one key at a time; the first failure is
// kept and later reads do nothing, so decoding a record reads as a list of fields.
class Decoder {
 public:
  explicit Decoder(const Loader& loader) : loader_(loader) {}

  // The argument is evaluated before read() looks at the kept error, so the loader is still asked
  // after a failure and only the result is dropped.
  void Text(std::string_view key, std::string& out) { read(loader_.GetString(key), out); }
  void Bool(std::string_view key, bool& out) { read(loader_.GetBool(key), out); }
  void Int64(std::string_view key, int64_t& out) { read(loader_.GetInt64(key), out); }
  void Int64List(std::string_view key, std::vector<int64_t>& out) {
    read(loader_.GetInt64List(key), out);
  }
  void Uint64(std::string_view key, uint64_t& out) { read(loader_.GetUint64(key), out); }
  void List(std::string_view key, std::vector<std::string>& out) {
    read(loader_.GetStringList(key), out);
  }

  std::optional<Error> error() const { return error_; }

 private:
  template <typename T>
  void read(Result<T> value, T& out) {
    if (error_) return;
    if (!value) {
      // `out` keeps its previous value here, so a partly filled record must not be used; decode()
      // looks at error() before it returns one.
      error_ = std::move(value.error());
      return;
    }
    out = std::move(*value);
  }

  // Held by reference: the Loader must outlive the Decoder.
  const Loader& loader_;
  std::optional<Error> error_;
};

// With the prefix "interchain.eth" the first key is "interchain.eth.enabled". Durations stay texts
// here, since they are converted later and only for an enabled chain.
void decodeEvm(Decoder& d, const std::string& prefix, EVMConfig& chain) {
  d.Bool(prefix + ".enabled", chain.Enabled);
  d.Text(prefix + ".rpcUrl", chain.RpcUrl);
  d.Text(prefix + ".timeout", chain.TimeoutRaw);
  d.Text(prefix + ".privateKey", chain.PrivateKey);
  d.Uint64(prefix + ".gasAmount", chain.GasAmount);
  d.Text(prefix + ".broadcastInterval", chain.BroadcastIntervalRaw);
}

void decodeBtc(Decoder& d, BTCConfig& chain) {
  d.Bool("interchain.btc.enabled", chain.Enabled);
  d.Text("interchain.btc.rpcUrl", chain.RpcUrl);
  d.Text("interchain.btc.username", chain.Username);
  d.Text("interchain.btc.password", chain.Password);
  d.Text("interchain.btc.timeout", chain.TimeoutRaw);
  d.Text("interchain.btc.privateKey", chain.PrivateKey);
  d.Text("interchain.btc.broadcastInterval", chain.BroadcastIntervalRaw);
}

// The enabled sections under interchain that are no chain's, which the anchoring would
// otherwise pass over without a word.
std::vector<std::string> enabledUnknownChains(const Loader& loader) {
  std::vector<std::string> unknown;
  for (const std::string& name : loader.FileMapKeys("interchain")) {
    const bool known = name == "btc" || std::ranges::any_of(kEvmSections, [&](const EvmSection& s) {
                         return name == s.name;
                       });
    // A failed read counts as not enabled, so a malformed value in an unknown section does not
    // fail the load. For a known chain the Decoder has read the same key and keeps the failure.
    auto enabled = loader.GetBool("interchain." + name + ".enabled");
    if (!known && enabled && *enabled) unknown.push_back(name);
  }
  return unknown;
}

// Checks types only; ranges and durations are left to the check functions. Errors are looked at
// once, after the last read, so a read added below that test would lose its failure.
Result<Config> decode(const Loader& loader) {
  Config c;
  Decoder d(loader);
  d.Text("validator.privateKey", c.Validator.PrivateKey);
  d.Text("validator.privateKeyFormat", c.Validator.PrivateKeyFormat);
  d.List("relay.hosts", c.Relay.Hosts);
  d.Text("relay.hostsSource", c.Relay.HostsSource);

  DatabaseConfig& db = c.Database;
  d.Text("database.provider", db.Provider);
  // emplace() creates the section whichever provider is chosen; Load() relies on this when it
  // dereferences Postgresql.
  d.Text("database.sqlite.path", db.Sqlite.emplace().Path);
  DatabasePostgresqlConfig& pg = db.Postgresql.emplace();
  d.Text("database.postgresql.host", pg.Host);
  d.Int64List("database.postgresql.port", pg.Ports);
  d.Text("database.postgresql.user", pg.User);
  d.Text("database.postgresql.password", pg.Password);
  d.Text("database.postgresql.database", pg.Database);
  d.Text("database.postgresql.sslMode", pg.SSLMode);
  d.Text("database.postgresql.targetSessionAttrs", pg.TargetSessionAttrs);
  d.Text("database.postgresql.connectTimeout", pg.ConnectTimeoutRaw);
  d.Bool("database.postgresql.pooler", pg.Pooler);
  DatabaseMongoDBConfig& mongo = db.MongoDB.emplace();
  d.Text("database.mongodb.uri", mongo.URI);
  d.Text("database.mongodb.database", mongo.Database);
  d.Text("database.bbolt.path", db.Bbolt.emplace().Path);

  config::Interchain& ic = c.Interchain;
  d.Bool("interchain.enabled", ic.Enabled);
  d.Bool("interchain.testnet", ic.Testnet);
  d.Text("interchain.interchainInterval", ic.InterchainIntervalRaw);
  d.Uint64("interchain.bloomFilterSize", ic.BloomFilterSize);
  d.Uint64("interchain.bloomFilterHashCount", ic.BloomFilterHashCount);
  d.Int64("interchain.bloomPageSize", ic.BloomPageSize);
  for (const EvmSection& s : kEvmSections) {
    decodeEvm(d, std::string("interchain.") + s.name, ic.*s.member);
  }
  decodeBtc(d, ic.Btc);
  ic.UnknownChains = enabledUnknownChains(loader);

  if (auto error = d.error()) return Fail(std::move(*error));
  return c;
}

// The interval and the page size drive loops: zero or less would make the scheduler spin
// and the paging never end.
Status checkInterchain(config::Interchain& ic) {
  // An empty text parses to zero, so the test below refuses it just like "0s" and "-5m".
  auto interval = ParseDuration(ic.InterchainIntervalRaw);
  if (!interval) return Fail("error parsing timeout", std::move(interval.error()));
  ic.InterchainInterval = *interval;
  if (ic.InterchainInterval <= Duration::zero()) {
    return Fail(Error(fmt::format("invalid interchainInterval: must be greater than zero, got {}",
                                  ic.InterchainIntervalRaw),
                      ErrorKind::kInvalidConfiguration));
  }
  if (ic.BloomPageSize < 1) {
    return Fail(
        Error(fmt::format("invalid bloomPageSize: must be at least 1, got {}", ic.BloomPageSize),
              ErrorKind::kInvalidConfiguration));
  }
  // A disabled chain reports success at once, so bad texts in an unused section do not stop the
  // load.
  for (const EvmSection& section : kEvmSections) {
    if (auto s = ParseDurationFields(ic.*section.member); !s) {
      return Fail(fmt::format("error parsing {} durations", section.name), s.error());
    }
  }
  if (auto s = ParseBTCDurationFields(ic.Btc); !s) {
    return Fail("error parsing btc durations", s.error());
  }
  return {};
}

// Lower-cases its own copy, so the configured Provider stays as written. "PostgreSQL" matches,
// "pg" does not.
bool isPostgresql(std::string provider) {
  // A plain char may be negative for bytes above 127, for which tolower() is undefined, hence the
  // cast to unsigned char first.
  for (char& c : provider) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return provider == "postgres" || provider == "postgresql";
}

// Zero is the store's default; a negative time would fail every connection.
Status checkPostgresql(DatabasePostgresqlConfig& pg) {
  auto timeout = ParseDuration(pg.ConnectTimeoutRaw);
  if (!timeout) return Fail("error parsing connectTimeout", std::move(timeout.error()));
  if (*timeout < Duration::zero()) {
    return Fail(Error(
        fmt::format("invalid connectTimeout: must not be negative, got {}", pg.ConnectTimeoutRaw),
        ErrorKind::kInvalidConfiguration));
  }
  // Stored only after both tests, so ConnectTimeout is left untouched on failure.
  pg.ConnectTimeout = *timeout;
  return {};
}

// One body for EVMConfig and BTCConfig, which share no base type but use the same names for the
// flag, the texts and the durations.
template <typename Chain>
Status parseChainDurations(Chain& chain) {
  if (!chain.Enabled) return {};
  auto timeout = ParseDuration(chain.TimeoutRaw);
  // Written before the failure is reported: a bad text sets Timeout to zero instead of leaving an
  // older value, and a good one stays set if broadcastInterval then fails.
  chain.Timeout = timeout.value_or(Duration{0});
  if (!timeout) return Fail("error parsing timeout", std::move(timeout.error()));
  auto interval = ParseDuration(chain.BroadcastIntervalRaw);
  chain.BroadcastInterval = interval.value_or(Duration{0});
  if (!interval) return Fail("error parsing broadcastInterval", std::move(interval.error()));
  return {};
}

}  // namespace

// Registering a key also lets its environment variable take effect when the file omits the key, so
// adding or removing a default changes more than the value.
void SetDefaults(Loader& loader) {
  loader.SetDefault("validator.privateKey", "");
  loader.SetDefault("validator.privateKeyFormat", "hex");
  loader.SetDefault("relay.hosts", std::vector<std::string>{"http://localhost:8080"});
  loader.SetDefault("relay.hostsSource", "");
  loader.SetDefault("database.provider", "sqlite");
  loader.SetDefault("database.sqlite.path", "./validator.db");
  loader.SetDefault("database.postgresql.host", "localhost");
  // Numbers and booleans are registered as texts and converted by the typed getters: "5432" is
  // read as the list {5432}.
  loader.SetDefault("database.postgresql.port", "5432");
  loader.SetDefault("database.postgresql.user", "validator");
  loader.SetDefault("database.postgresql.password", "");
  loader.SetDefault("database.postgresql.database", "validator");
  loader.SetDefault("database.postgresql.sslMode", "disable");
  loader.SetDefault("database.postgresql.targetSessionAttrs", "");
  loader.SetDefault("database.postgresql.connectTimeout", "5s");
  loader.SetDefault("database.postgresql.pooler", "false");
  loader.SetDefault("database.mongodb.uri", "mongodb://localhost:27017");
  loader.SetDefault("database.mongodb.database", "validator");
  loader.SetDefault("database.bbolt.path", "./validator.db");
  loader.SetDefault("interchain.enabled", "false");
  loader.SetDefault("interchain.interchainInterval", "10m");
  loader.SetDefault("interchain.bloomFilterSize", "1000000");
  loader.SetDefault("interchain.bloomFilterHashCount", "7");
  loader.SetDefault("interchain.bloomPageSize", "1000");
  for (const EvmSection& s : kEvmSections) {
    loader.SetDefault(fmt::format("interchain.{}.enabled", s.name), "false");
  }
  loader.SetDefault("interchain.btc.enabled", "false");
}

Status ParseDurationFields(EVMConfig& chain) { return parseChainDurations(chain); }
Status ParseBTCDurationFields(BTCConfig& chain) { return parseChainDurations(chain); }

Result<Config> Load(std::string_view file_name, const std::vector<std::string>& search_dirs) {
  Loader loader;
  loader.SetConfigName(std::string(file_name));
  for (const std::string& dir : search_dirs) loader.AddConfigPath(dir);
  loader.SetEnvPrefix("VALIDATOR");
  // With the prefix, database.provider becomes VALIDATOR_DATABASE_PROVIDER; keys of the validator
  // section carry the word twice, as in VALIDATOR_VALIDATOR_PRIVATEKEYFORMAT.
  loader.SetEnvKeyReplacer(".", "_");
  SetDefaults(loader);

  if (Status read = loader.ReadInConfig(); !read) {
    if (read.error().Is(ErrorKind::kNotFound)) return Fail("config file not found", read.error());
    return Fail("error reading config", read.error());
  }
  auto config = decode(loader);
  if (!config) return Fail("error unmarshaling config", std::move(config.error()));
  // Runs before the interchain check, so a bad connectTimeout is reported first when both parts
  // are wrong.
  if (isPostgresql(config->Database.Provider)) {
    if (Status s = checkPostgresql(*config->Database.Postgresql); !s)
      return Fail(std::move(s.error()));
  }
  if (config->Interchain.Enabled) {
    if (Status s = checkInterchain(config->Interchain); !s) return Fail(std::move(s.error()));
  }
  return config;
}

}  // namespace vd::config
