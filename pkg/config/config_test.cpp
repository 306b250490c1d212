/*
 * Tests Load() end to end with real files and environment variables, comparing either selected
 * fields or the whole error message. The Load tests are tables of Case records handed to
 * runCases(), which prepares a fresh directory and environment for each case and then calls Load()
 * once. Two further tests call ParseDurationFields() and SetDefaults() directly, without any file.
 * The working directory and the environment belong to the whole process, so cases must not run in
 * parallel within one process.
 */
#include "pkg/config/config.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "platform/configloader/loader.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

// The process environment of POSIX, a null-terminated array of "NAME=value" strings that a program
// declares itself. It stands outside the namespaces because a declaration inside vd::config would
// name a different variable.
extern char** environ;

namespace vd::config {
namespace {

using std::chrono::hours;
using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::seconds;
using Hosts = std::vector<std::string>;

// Each case runs in a fresh temporary directory that is also the working directory, with
// no VALIDATOR_ variable but its own. "@" in files, directories and variables stands for
// that directory.
struct Case {
  const char* name;
  std::vector<std::pair<std::string, std::string>> files = {};  // path -> content; "x/": a dir
  std::vector<std::pair<std::string, std::string>> env = {};
  // Searched in this order; by default the temporary directory is the only one.
  std::vector<std::string> dirs = {"@"};
  // Must be set whenever `error` is empty: runCases() calls it without testing it, and calling an
  // empty std::function throws std::bad_function_call.
  std::function<void(const Config&)> check = {};  // for a load that succeeds
  // Also selects the kind of case: runCases() takes an empty text to mean that the load must
  // succeed.
  std::string error = "";                         // for one that fails: the whole message
};

// With dir "/tmp/a", "[@ /opt/x]" becomes "[/tmp/a /opt/x]". There is no escape, so a literal "@"
// cannot be written in the texts passed through here: variable values, search directories and
// expected errors.
std::string at(std::string_view text, const std::string& dir) {
  std::string out;
  for (char c : text) out += c == '@' ? dir : std::string(1, c);
  return out;
}

// The ASSERT_ macros return from this function, so a load that succeeds or fails against
// expectation also skips the rest of the table. A failed EXPECT_ lets the following cases run, and
// the trace with the case's name tells which one failed.
void runCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared before `env` so that it is destroyed after it: the directory still exists while
    // `env` is being torn down.
    tests::TempDir tmp;
    tests::ScopedEnv env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      std::string_view item(*entry);
      if (item.starts_with("VALIDATOR_")) env.Unset(std::string(item.substr(0, item.find('='))));
    }
    env.Chdir(tmp.str());
    // Must follow the loop above, which would otherwise clear the case's own variables too.
    for (const auto& [name, value] : c.env) env.Set(name, at(value, tmp.str()));
    for (const auto& [path, content] : c.files) {
      // The content is ignored for a path ending in "/". "validator.yaml/" thus makes a directory
      // that bears the name of the configuration file.
      if (path.ends_with('/')) {
        std::filesystem::create_directories(tmp.path() / path);
      } else {
        tmp.Write(path, content);
      }
    }
    std::vector<std::string> dirs;
    for (const std::string& dir : c.dirs) dirs.push_back(at(dir, tmp.str()));
    // The file name is the same for all cases; they vary what lies under that name, and where.
    auto loaded = Load("validator.yaml", dirs);
    if (c.error.empty()) {
      ASSERT_TRUE(loaded) << loaded.error().message();
      c.check(*loaded);
    } else {
      ASSERT_FALSE(loaded);
      // Compares the complete message with its prefixes, so rewording an error in Load() or in the
      // loader means changing the tables too.
      EXPECT_EQ(loaded.error().message(), at(c.error, tmp.str()));
    }
  }
}

// Shared by the cases whose file sets nothing that Load() reads. Besides the registered defaults
// it covers fields that have none, such as Testnet, RpcUrl and GasAmount, which must come out
// false, empty and zero.
void expectDefaults(const Config& c) {
  EXPECT_EQ(c.Validator.PrivateKey, "");
  EXPECT_EQ(c.Validator.PrivateKeyFormat, "hex");
  EXPECT_EQ(c.Relay.Hosts, Hosts{"http://localhost:8080"});
  EXPECT_EQ(c.Relay.HostsSource, "");
  EXPECT_EQ(c.Database.Provider, "sqlite");
  // An ASSERT_ because the lines below dereference the four optionals; on failure it leaves this
  // function before they are reached.
  ASSERT_TRUE(c.Database.Sqlite && c.Database.Postgresql && c.Database.MongoDB && c.Database.Bbolt);
  EXPECT_EQ(c.Database.Sqlite->Path, "./validator.db");
  EXPECT_EQ(c.Database.Postgresql->Host, "localhost");
  EXPECT_EQ(c.Database.Postgresql->Ports, std::vector<int64_t>{5432});
  EXPECT_EQ(c.Database.Postgresql->User, "validator");
  EXPECT_EQ(c.Database.Postgresql->Password, "");
  EXPECT_EQ(c.Database.Postgresql->Database, "validator");
  EXPECT_EQ(c.Database.Postgresql->SSLMode, "disable");
  EXPECT_EQ(c.Database.Postgresql->TargetSessionAttrs, "");
  EXPECT_EQ(c.Database.Postgresql->ConnectTimeoutRaw, "5s");
  EXPECT_EQ(c.Database.Postgresql->ConnectTimeout, Duration{0});  // not parsed for SQLite
  EXPECT_FALSE(c.Database.Postgresql->Pooler);
  EXPECT_EQ(c.Database.MongoDB->URI, "mongodb://localhost:27017");
  EXPECT_EQ(c.Database.MongoDB->Database, "validator");
  EXPECT_EQ(c.Database.Bbolt->Path, "./validator.db");
  const config::Interchain& ic = c.Interchain;
  EXPECT_FALSE(ic.Enabled);
  EXPECT_FALSE(ic.Testnet);
  EXPECT_EQ(ic.InterchainIntervalRaw, "10m");
  EXPECT_EQ(ic.InterchainInterval, Duration{0});  // not parsed while disabled
  EXPECT_EQ(ic.BloomFilterSize, 1000000u);
  EXPECT_EQ(ic.BloomFilterHashCount, 7u);
  EXPECT_EQ(ic.BloomPageSize, 1000);
  for (const EVMConfig* evm : {&ic.Eth, &ic.Base, &ic.Bnb}) {
    EXPECT_FALSE(evm->Enabled);
    EXPECT_EQ(evm->RpcUrl, "");
    EXPECT_EQ(evm->GasAmount, 0u);
  }
  EXPECT_FALSE(ic.Btc.Enabled);
}

// Unknown keys, both at the top level and inside a known section, are passed over without an error
// and must give the same result as an empty file.
TEST(Load, Defaults) {
  runCases({
      {.name = "empty file", .files = {{"validator.yaml", ""}}, .check = expectDefaults},
      {.name = "keys that match no field",
       .files = {{"validator.yaml", "unknown: 1\nvalidator:\n  nickname: x\n"}},
       .check = expectDefaults},
  });
}

// Covers where a value comes from (letter case, environment, file, default) and how it is
// converted to the type of its field. The failing cases pin down that a decoding error names the
// key, the variable if the value came from one, and the expected type, but not the value itself.
TEST(Load, KeysEnvironmentAndTyping) {
  runCases({
      {.name = "other letter case",
       .files = {{"validator.yaml", "VALIDATOR:\n  PRIVATEKEY: abc\n  PrivateKeyFormat: base64\n"}},
       .check =
           [](const Config& c) {
             // The file writes both the section and the key in capitals, so this holds only if
             // case is ignored at each level.
             EXPECT_EQ(c.Validator.PrivateKey, "abc");
             EXPECT_EQ(c.Validator.PrivateKeyFormat, "base64");
           }},
      {.name = "environment over file over default",
       .files = {{"validator.yaml", "database:\n  provider: sqlite\n  sqlite:\n    path: f.db\n"}},
       .env = {{"VALIDATOR_DATABASE_PROVIDER", "postgresql"},
               {"VALIDATOR_DATABASE_POSTGRESQL_PORT", "6543"}},
       .check =
           [](const Config& c) {
             // Each source shows up once here: the provider and the port come from the
             // environment, the SQLite path from the file, and the user from the defaults.
             EXPECT_EQ(c.Database.Provider, "postgresql");
             EXPECT_EQ(c.Database.Sqlite->Path, "f.db");
             EXPECT_EQ(c.Database.Postgresql->Ports, std::vector<int64_t>{6543});
             EXPECT_EQ(c.Database.Postgresql->User, "validator");
             // The provider set by the environment is what makes the PostgreSQL check run, and so
             // the default "5s" is parsed. With the file's "sqlite" this would be zero.
             EXPECT_EQ(c.Database.Postgresql->ConnectTimeout, seconds(5));
           }},
      {.name = "a cluster from the file",
       .files = {{"validator.yaml",
                  "database:\n  provider: PostgreSQL\n  postgresql:\n    host: a,b,c\n"
                  "    port: [5432, 5433, 5434]\n    targetSessionAttrs: primary\n"
                  "    connectTimeout: 1500ms\n    pooler: true\n"}},
       .check =
           [](const Config& c) {
             const DatabasePostgresqlConfig& pg = *c.Database.Postgresql;
             EXPECT_EQ(pg.Host, "a,b,c");
             // The list keeps the file's order, which matters because ports belong to hosts by
             // position: 5433 goes with host b.
             EXPECT_EQ(pg.Ports, (std::vector<int64_t>{5432, 5433, 5434}));
             EXPECT_EQ(pg.TargetSessionAttrs, "primary");
             // Not being zero also shows that the mixed-case provider "PostgreSQL" was recognised,
             // since the text is parsed only for that store.
             EXPECT_EQ(pg.ConnectTimeout, milliseconds(1500));
             EXPECT_TRUE(pg.Pooler);
           }},
      {.name = "a cluster from the environment",
       .files = {{"validator.yaml", "database:\n  provider: postgres\n"}},
       .env = {{"VALIDATOR_DATABASE_POSTGRESQL_HOST", "a,b"},
               {"VALIDATOR_DATABASE_POSTGRESQL_PORT", "5432,6432"},
               {"VALIDATOR_DATABASE_POSTGRESQL_TARGETSESSIONATTRS", "any"},
               {"VALIDATOR_DATABASE_POSTGRESQL_CONNECTTIMEOUT", "2"},
               {"VALIDATOR_DATABASE_POSTGRESQL_POOLER", "true"}},
       .check =
           [](const Config& c) {
             // Only dots turn into "_" in a variable's name, so the words within a key run
             // together: targetSessionAttrs is read from ..._TARGETSESSIONATTRS.
             const DatabasePostgresqlConfig& pg = *c.Database.Postgresql;
             EXPECT_EQ(pg.Host, "a,b");
             EXPECT_EQ(pg.Ports, (std::vector<int64_t>{5432, 6432}));
             EXPECT_EQ(pg.TargetSessionAttrs, "any");
             // The variable holds a bare "2"; a text that ends in a digit counts seconds.
             EXPECT_EQ(pg.ConnectTimeout, seconds(2));
             EXPECT_TRUE(pg.Pooler);
           }},
      {.name = "a bad connectTimeout of an unused store is not read",
       .files = {{"validator.yaml", "database:\n  postgresql:\n    connectTimeout: soon\n"}},
       .check = [](const Config& c) { EXPECT_EQ(c.Database.Provider, "sqlite"); }},
      {.name = "a bad connectTimeout",
       .files = {{"validator.yaml",
                  "database:\n  provider: postgresql\n  postgresql:\n    connectTimeout: soon\n"}},
       .error = "error parsing connectTimeout: invalid duration format: soon"},
      {.name = "a negative connectTimeout",
       .files = {{"validator.yaml", "database:\n  provider: postgresql\n"}},
       .env = {{"VALIDATOR_DATABASE_POSTGRESQL_CONNECTTIMEOUT", "-1s"}},
       .error = "invalid connectTimeout: must not be negative, got -1s"},
      {.name = "enabled sections that name no chain",
       .files = {{"validator.yaml",
                  "interchain:\n  Polygon:\n    enabled: true\n  etth: {enabled: true}\n"
                  "  solana: {enabled: false}\n  eth: {enabled: true}\n  testnet: true\n"}},
       .check =
           [](const Config& c) {
             // `solana` is missing because it is disabled, `eth` because it is a known chain, and
             // `testnet` because it is a plain value and no section. The names arrive in lower
             // case and sorted, although the file has Polygon first.
             EXPECT_EQ(c.Interchain.UnknownChains, (std::vector<std::string>{"etth", "polygon"}));
           }},
      {.name = "empty environment value changes nothing",
       .files = {{"validator.yaml", "database:\n  provider: sqlite\n"}},
       .env = {{"VALIDATOR_DATABASE_PROVIDER", ""}, {"VALIDATOR_VALIDATOR_PRIVATEKEYFORMAT", ""}},
       .check =
           [](const Config& c) {
             // One empty variable stands against a value from the file, the other against a
             // default, and neither may blank it.
             EXPECT_EQ(c.Database.Provider, "sqlite");
             EXPECT_EQ(c.Validator.PrivateKeyFormat, "hex");
           }},
      {.name = "keys without default take the environment only when in the file",
       .files = {{"validator.yaml", "interchain:\n  eth:\n    rpcUrl: http://file\n"}},
       .env = {{"VALIDATOR_INTERCHAIN_TESTNET", "true"},
               {"VALIDATOR_INTERCHAIN_ENABLED", "1"},
               {"VALIDATOR_INTERCHAIN_ETH_RPCURL", "http://env"},
               {"VALIDATOR_INTERCHAIN_BASE_RPCURL", "http://env"}},
       .check =
           [](const Config& c) {
             // Testnet has no default and is absent from the file, so its variable is ignored.
             // Enabled does have a default, so its variable counts, and "1" reads as true.
             EXPECT_FALSE(c.Interchain.Testnet);
             EXPECT_TRUE(c.Interchain.Enabled);
             // Switching interchain on through the environment alone is enough for
             // checkInterchain() to run and parse the default "10m".
             EXPECT_EQ(c.Interchain.InterchainInterval, minutes(10));
             // The file names the eth rpcUrl, so the variable replaces its value; the base rpcUrl
             // appears nowhere in the file and stays empty despite its variable.
             EXPECT_EQ(c.Interchain.Eth.RpcUrl, "http://env");
             EXPECT_EQ(c.Interchain.Base.RpcUrl, "");
           }},
      {.name = "testnet from the environment once the file names it",
       .files = {{"validator.yaml", "interchain:\n  testnet: false\n"}},
       .env = {{"VALIDATOR_INTERCHAIN_TESTNET", "T"}},
       .check = [](const Config& c) { EXPECT_TRUE(c.Interchain.Testnet); }},
      {.name = "hosts from a comma text",
       .files = {{"validator.yaml", ""}},
       .env = {{"VALIDATOR_RELAY_HOSTS", "http://a:1,http://b:2"}},
       .check =
           [](const Config& c) {
             // Splits at the comma only, so the colons and slashes stay within each host.
             EXPECT_EQ(c.Relay.Hosts, (Hosts{"http://a:1", "http://b:2"}));
           }},
      {.name = "hosts from a YAML list and from one text",
       .files = {{"validator.yaml",
                  "relay:\n  hosts: [http://x, http://y]\ninterchain:\n  bloomPageSize: \"5\"\n"}},
       .check =
           [](const Config& c) {
             EXPECT_EQ(c.Relay.Hosts, (Hosts{"http://x", "http://y"}));
             // The quoted "5" is a text in YAML and is still converted for the integer field.
             EXPECT_EQ(c.Interchain.BloomPageSize, 5);
           }},
      {.name = "a value that cannot be converted",
       .files = {{"validator.yaml", "database:\n  postgresql:\n    port: fifty\n"}},
       .error = "error unmarshaling config: cannot decode database.postgresql.port: expected a "
                "list of signed 64-bit integers"},
      {.name = "a secret in a field of the wrong kind is not echoed",
       .files = {{"validator.yaml", "database:\n  postgresql:\n    password: [s3cr3t]\n"}},
       .error = "error unmarshaling config: cannot decode database.postgresql.password: "
                "expected a text, found a list"},
      {.name = "a bad environment value names its variable",
       .files = {{"validator.yaml", ""}},
       .env = {{"VALIDATOR_INTERCHAIN_ENABLED", "yes"}},
       .error = "error unmarshaling config: cannot decode interchain.enabled (from "
                "VALIDATOR_INTERCHAIN_ENABLED): expected a boolean"},
      {.name = "a key twice in one section",
       .files = {{"validator.yaml", "database:\n  provider: a\n  provider: b\n"}},
       .error = "error reading config: While parsing config: line 3, column 3: duplicate key "
                "\"provider\" (first at line 2, column 3)"},
      {.name = "invalid YAML",
       .files = {{"validator.yaml", "relay: [\n"}},
       .error = "error reading config: While parsing config: yaml-cpp: error at line 2, column "
                "1: end of sequence flow not found"},
  });
}

// Directories are tried in the order given, and within one of them a name with an added extension
// wins over the bare name: validator.yaml.yml beats validator.yaml. The spellings "@", ".", "@/"
// and "@/sub/.." count as one directory, even though `sub` is not created, and the error lists it
// once.
TEST(Load, Search) {
  runCases({
      {.name = "extension list before the bare name",
       .files = {{"validator.yaml", "validator: {privateKey: bare}"},
                 {"validator.yaml.yml", "validator: {privateKey: yml}"}},
       .check = [](const Config& c) { EXPECT_EQ(c.Validator.PrivateKey, "yml"); }},
      {.name = "a directory named like the file is passed over",
       .files = {{"validator.yaml/", ""}, {"etc/validator.yaml", "validator: {privateKey: etc}"}},
       .dirs = {"@", "@/etc"},
       .check = [](const Config& c) { EXPECT_EQ(c.Validator.PrivateKey, "etc"); }},
      {.name = "nothing in either directory",
       .dirs = {"@", "/opt/quorvex/validator/config"},
       .error = "config file not found: Config File \"validator.yaml\" Not Found in \"[@ "
                "/opt/quorvex/validator/config]\""},
      {.name = "a duplicate directory is searched and listed once",
       .dirs = {"@", ".", "@/", "@/sub/.."},
       .error = "config file not found: Config File \"validator.yaml\" Not Found in \"[@]\""},
      {.name = "$HOME and $VAR expansion",
       .files = {{"home/conf/validator.yaml", "validator: {privateKey: home}"}},
       .env = {{"HOME", "@/home"}, {"VD_SUB", "conf"}},
       .dirs = {"$HOME/nothing", "$HOME/${VD_SUB}"},
       .check = [](const Config& c) { EXPECT_EQ(c.Validator.PrivateKey, "home"); }},
      {.name = "relative directories are taken from the working directory",
       .files = {{"rel/validator.yaml", "validator: {privateKey: rel}"}},
       .dirs = {"rel"},
       .check = [](const Config& c) { EXPECT_EQ(c.Validator.PrivateKey, "rel"); }},
  });
}

// Only puts the key above the given text, so each line passed in must bring its own indentation of
// two spaces; without it the line would become a key of the top level.
std::string interchainFile(std::string_view interchain) {
  return fmt::format("interchain:\n{}", interchain);
}

// Shows when duration texts are parsed and how their errors are wrapped. While interchain is
// disabled, a bad interval, a page size of 0 and a bad eth timeout all pass. The text 1.5.2 is
// reported as "1.5.2s" because it ends in a digit and gets an "s" before parsing. "1H" fails since
// units are lower case, and "d" fails for want of a number.
TEST(Load, Durations) {
  runCases({
      {.name = "disabled interchain ignores bad durations",
       .files = {{"validator.yaml", interchainFile("  interchainInterval: abc\n  bloomPageSize: 0\n"
                                                   "  eth: {enabled: true, timeout: 5x}\n")}},
       .check = [](const Config& c) { EXPECT_EQ(c.Interchain.Eth.Timeout, Duration{0}); }},
      {.name = "enabled interchain parses every enabled chain",
       .files = {{"validator.yaml",
                  interchainFile("  enabled: true\n  interchainInterval: \" 2d \"\n"
                                 "  eth: {enabled: true, timeout: 30s, broadcastInterval: 90}\n"
                                 "  base: {enabled: false, timeout: 5x}\n"
                                 "  btc: {enabled: true, timeout: 1.5h}\n")}},
       .check =
           [](const Config& c) {
             // The file quotes the text as " 2d ", so the blanks reach the parser and are trimmed
             // there; two days of 24 hours make 48.
             EXPECT_EQ(c.Interchain.InterchainInterval, hours(48));
             EXPECT_EQ(c.Interchain.Eth.Timeout, seconds(30));
             EXPECT_EQ(c.Interchain.Eth.BroadcastInterval, seconds(90));
             // The disabled base section holds the invalid timeout 5x; had it been parsed, the
             // load would have failed before this check.
             EXPECT_EQ(c.Interchain.Base.Timeout, Duration{0});
             EXPECT_EQ(c.Interchain.Btc.Timeout, minutes(90));
             // The file gives btc no broadcastInterval and the key has no default, so the empty
             // text parses to zero. That is accepted for a chain, whereas interchainInterval must
             // be above zero.
             EXPECT_EQ(c.Interchain.Btc.BroadcastInterval, Duration{0});
           }},
      {.name = "bad interval",
       .files = {{"validator.yaml",
                  interchainFile("  enabled: true\n  interchainInterval: 1.5.2\n")}},
       .error = "error parsing timeout: invalid duration format: 1.5.2s"},
      {.name = "interval of zero",
       .files = {{"validator.yaml", interchainFile("  enabled: true\n  interchainInterval: 0s\n")}},
       .error = "invalid interchainInterval: must be greater than zero, got 0s"},
      {.name = "negative interval",
       .files = {{"validator.yaml",
                  interchainFile("  enabled: true\n  interchainInterval: -5m\n")}},
       .error = "invalid interchainInterval: must be greater than zero, got -5m"},
      {.name = "page size below one",
       .files = {{"validator.yaml", interchainFile("  enabled: true\n  bloomPageSize: 0\n")}},
       .error = "invalid bloomPageSize: must be at least 1, got 0"},
      {.name = "eth wrapper",
       .files = {{"validator.yaml", interchainFile("  enabled: true\n  eth: {enabled: true, "
                                                   "timeout: 5x}\n")}},
       .error = "error parsing eth durations: error parsing timeout: invalid duration format: 5x"},
      {.name = "bnb broadcast interval",
       .files = {{"validator.yaml", interchainFile("  enabled: true\n  bnb: {enabled: true, "
                                                   "broadcastInterval: d}\n")}},
       .error = "error parsing bnb durations: error parsing broadcastInterval: invalid duration "
                "format: d"},
      {.name = "btc wrapper",
       .files = {{"validator.yaml", interchainFile("  enabled: true\n  btc: {enabled: true, "
                                                   "timeout: 1H}\n")}},
       .error = "error parsing btc durations: error parsing timeout: invalid duration format: 1H"},
  });
}

// Calls the function directly because Load() returns no Config on failure and so cannot show which
// fields were already set.
TEST(ParseDurationFields, SetsTheFieldBeforeReportingTheNextFailure) {
  EVMConfig eth;
  // Without this the function returns success at once and looks at neither text.
  eth.Enabled = true;
  eth.TimeoutRaw = "5s";
  eth.BroadcastIntervalRaw = "x";
  Status s = ParseDurationFields(eth);
  ASSERT_FALSE(s);
  // Only the field is named at this level; the "error parsing eth durations" in front of it is
  // added by checkInterchain().
  EXPECT_EQ(s.error().message(), "error parsing broadcastInterval: invalid duration format: x");
  EXPECT_EQ(eth.Timeout, seconds(5));
}

// The list must change together with SetDefaults(). It is in lower case because that is how the
// loader reports keys, whatever the case they were registered in.
TEST(SetDefaults, TheKeysInOrder) {
  configloader::Loader loader;
  SetDefaults(loader);
  const std::vector<std::string> want = {
      "validator.privatekey",
      "validator.privatekeyformat",
      "relay.hosts",
      "relay.hostssource",
      "database.provider",
      "database.sqlite.path",
      "database.postgresql.host",
      "database.postgresql.port",
      "database.postgresql.user",
      "database.postgresql.password",
      "database.postgresql.database",
      "database.postgresql.sslmode",
      "database.postgresql.targetsessionattrs",
      "database.postgresql.connecttimeout",
      "database.postgresql.pooler",
      "database.mongodb.uri",
      "database.mongodb.database",
      "database.bbolt.path",
      "interchain.enabled",
      "interchain.interchaininterval",
      "interchain.bloomfiltersize",
      "interchain.bloomfilterhashcount",
      "interchain.bloompagesize",
      "interchain.eth.enabled",
      "interchain.base.enabled",
      "interchain.bnb.enabled",
      "interchain.btc.enabled",
  };
  // Vectors compare element by element, so a missing, an extra or a moved key fails. The eth, base
  // and bnb entries follow the order of the table in SetDefaults()'s loop, with btc after them.
  EXPECT_EQ(loader.DefaultKeys(), want);
}

}  // namespace
}  // namespace vd::config
