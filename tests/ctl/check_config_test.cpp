// check-config: what the service's start-up would refuse, found without starting it; with
// -connect the store the service made, a relay that must lose no block to the check, anvil
// and the fake Bitcoin node, on the network the configuration names or another.
#include <fmt/format.h>
#include <simdjson.h>

#include "tests/ctl/ctl_fixture.h"
#include "tests/service/service_fixture.h"
#include "tests/support/anvil.h"
#include "tests/support/btc_node.h"

namespace vd::tests {
namespace {

using CheckConfig = ServiceTest;

// The text ends with a newline and with the validator section still open, so a case may append an
// indented line such as "  privateKeyFormat: base32" to that section, or start a new one with
// "relay:".
const std::string kKeyYaml = fmt::format("validator:\n  privateKey: \"{}\"\n", kVerifierKey);

// Each case is compared with the whole of standard output, so the wording of the findings, their
// order and the closing count are all fixed here. A change to any message of check-config has to
// be made in this table as well.
TEST_F(CheckConfig, NamesEachThingTheServiceWouldRefuseOnALineOfItsOwn) {
  // 63 hex digits, one short of what a private key needs: the value is refused for its length, and
  // the finding may give that length but not the value.
  const std::string secret = "ac03b5a5e1d9c3f3c35990ba234a3746c709df6cc5dccb6d5e01bba4edc7330";
  struct Case {
    std::string name, yaml, out;
  };
  // The first case sets nothing but a key and passes, so settings left out are no finding; an
  // empty relay.hosts has to be written out to become one. The bad duration stops the loading of
  // the file itself, hence the key "config" and a single finding.
  const Case cases[] = {
      {"a sound file", kKeyYaml, "check-config: all holds\n"},
      {"provider and relay",
       kKeyYaml + "relay:\n  hosts: [notaurl, \"http://\"]\ndatabase:\n  provider: mysql\n",
       "database.provider: unsupported database provider: \"mysql\" (sqlite or postgresql)\n"
       "relay.hosts[0]: parse \"notaurl\": Bad scheme\n"
       "relay.hosts[1]: parse \"http://\": No host part in the URL\n"
       "check-config: 3 findings\n"},
      {"no relay and no key", "relay:\n  hosts: []\n",
       "relay.hosts: no relay hosts configured\n"
       "validator.privateKey: no key: the verifier signs nothing\n"
       "check-config: 2 findings\n"},
      {"key format", kKeyYaml + "  privateKeyFormat: base32\n",
       "validator.privateKey: unsupported encoding: base32 (supported: hex, base58, base64)\n"
       "check-config: 1 finding\n"},
      {"store settings",
       kKeyYaml + "database:\n  provider: postgresql\n  postgresql:\n    port: 70000\n"
                  "    sslMode: maybe\n",
       "database.postgresql.port: \"70000\" is not a port (1 to 65535)\n"
       "database.postgresql.sslMode: \"maybe\" is none of disable, allow, prefer, require, "
       "verify-ca, verify-full\n"
       "check-config: 2 findings\n"},
      {"a duration", kKeyYaml + "interchain:\n  enabled: true\n  interchainInterval: soon\n",
       "config: parse config: load config: error parsing timeout: invalid duration format: soon\n"
       "check-config: 1 finding\n"},
      {"the chains",
       kKeyYaml +
           "interchain:\n  enabled: true\n  eth:\n    enabled: true\n    rpcUrl: "
           "ftp://node\n    privateKey: \"" +
           secret + "\"\n  btc:\n    enabled: true\n    rpcUrl: http://127.0.0.1:8332\n",
       "interchain: failed to initialize interchain client: invalid configuration: Bitcoin "
       "requires username and password\n"
       "interchain.eth.rpcUrl: parse \"ftp://node\": unsupported scheme ftp\n"
       "interchain.eth.privateKey: invalid private key: want 64 hex digits, got 63 characters\n"
       "check-config: 3 findings\n"},
      {"anchoring on no chain", kKeyYaml + "interchain:\n  enabled: true\n",
       "interchain: enabled, but no chain is: nothing is anchored\ncheck-config: 1 finding\n"},
      {"anchoring on a chain of no such name",
       kKeyYaml + "interchain:\n  enabled: true\n  polygon:\n    enabled: true\n",
       "interchain.polygon: enabled, but no chain has this name\n"
       "interchain: enabled, but no chain is: nothing is anchored\ncheck-config: 2 findings\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir_.Write("validator.yaml", c.yaml);
    Finished f = RunCtl(dir_.str(), {"check-config"});
    ASSERT_TRUE(f.exit);
    // Findings are the command's result and go to standard output with exit code 1; standard error
    // stays empty in both outcomes.
    EXPECT_EQ(f.exit->code, c.out == "check-config: all holds\n" ? 0 : 1);
    EXPECT_EQ(f.out, c.out);
    EXPECT_EQ(f.err, "");
    // Checked for every case, though only "the chains" puts this value into its file.
    EXPECT_EQ(f.out.find(secret), std::string::npos);
  }
}

// The same store, relay and nodes are checked twice, and only interchain.testnet changes between
// the runs, so the findings of the second run come from that setting alone.
TEST_F(CheckConfig, ConnectReachesEveryPeerAndTakesNoBlockFromTheQueue) {
  // The store, made by the service itself.
  StartRelay({"--blocks", "2", "--exit-when-done"});
  // The service runs here only to create the store; it is stopped before check-config opens the
  // same database.
  auto service = StartService(SqliteYaml());
  FinishRelay(false);
  ASSERT_NO_FATAL_FAILURE(StopCleanly(*service));

  // Unlike the first relay this one is started without --exit-when-done, so that it is there for
  // both checks; the count of requests it gives at the end must be zero.
  StartRelay({"--blocks", "5"});
  Anvil anvil({.chain_id = 1});
  FakeBitcoinNode bitcoin;
  // Each call overwrites ctl.yaml and returns its path, so a configuration is valid only until the
  // next call.
  auto write = [&](bool testnet) {
    return dir_
        .Write("ctl.yaml",
               fmt::format("{}relay:\n  hosts: [\"{}\"]\n{}interchain:\n  enabled: true\n"
                           "  testnet: {}\n  eth:\n    enabled: true\n    rpcUrl: {}\n"
                           "    privateKey: \"{}\"\n  btc:\n    enabled: true\n"
                           "    rpcUrl: {}\n    username: {}\n    password: \"\"\n",
                           kKeyYaml, relay_url_, SqliteYaml(), testnet, anvil.url(),
                           kAnvilAccounts[0].private_key, bitcoin.URL(), bitcoin.user()))
        .string();
  };
  // The file leaves the Bitcoin password empty; the environment supplies it.
  const Env env = {{"VALIDATOR_INTERCHAIN_BTC_PASSWORD", bitcoin.password()}};

  Finished reached =
      RunCtl(dir_.str(), {"check-config", "-config", write(false), "--connect"}, env);
  ASSERT_TRUE(reached.exit);
  EXPECT_EQ(reached.exit->code, 0) << reached.out << reached.err;
  // The four are the store, the relay, the eth node and the btc node.
  EXPECT_EQ(reached.out,
            "check-config: all holds (4 of the store, the relay and the nodes reached)\n");

  Finished other =
      RunCtl(dir_.str(), {"check-config", "-config", write(true), "--connect", "--json"}, env);
  ASSERT_TRUE(other.exit);
  EXPECT_EQ(other.exit->code, 1);
  simdjson::dom::parser parser;
  simdjson::dom::element doc = parser.parse(other.out);
  EXPECT_FALSE(bool(doc["ok"]));
  std::vector<std::string> findings;
  // The string views point into memory that the parser owns; formatting copies them into strings
  // of their own.
  for (simdjson::dom::element f : doc["findings"].get_array()) {
    findings.push_back(
        fmt::format("{}: {}", std::string_view(f["key"]), std::string_view(f["message"])));
  }
  EXPECT_EQ(findings, (std::vector<std::string>{
                          "interchain.eth: the node serves chain id 1, the records of eth carry "
                          "11155111",
                          "interchain.btc: the node is on the network \"main\", but "
                          "interchain.testnet is true",
                      }));
  // Two instead of four: a node that answers for the wrong network is a finding and is not counted
  // as reached.
  EXPECT_EQ(doc["reached"].get_array().size(), 2u);

  // Neither run exchanged anything with the relay.
  EXPECT_TRUE(FinishRelay(true).starts_with("requests: 0\n"));
}

}  // namespace
}  // namespace vd::tests
