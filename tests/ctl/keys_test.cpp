// keys against keys and addresses computed elsewhere: the secp256k1 vectors for the
// verifier's public key, anvil's development accounts for the senders and, on a real
// anvil, their balances and nonces.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <simdjson.h>

#include "tests/ctl/ctl_fixture.h"
#include "tests/support/anvil.h"
#include "tests/support/btc_node.h"
#include "tests/support/vectors.h"

namespace vd::tests {
namespace {

using CtlKeys = CtlTest;

// Runs keys once per vector, overwriting validator.yaml each time. The config has no interchain
// section, so the verifier line must be the whole output.
TEST_F(CtlKeys, VerifierPublicKeyIsTheCompressedKeyOfTheVectors) {
  simdjson::dom::parser parser;
  // The object refers to memory that the parser owns, so the parser must outlive the loop and
  // parse nothing else meanwhile.
  simdjson::dom::object keys =
      LoadVectors(parser, "secp256k1_rfc6979_signatures.json")["public_keys"];
  int checked = 0;
  for (auto [name, entry] : keys) {
    SCOPED_TRACE(std::string(name));
    const std::string private_key{std::string_view(entry["private_key_hex"])};
    WriteConfig(fmt::format("validator:\n  privateKey: \"{}\"\n", private_key));
    Finished f = Ctl({"keys"});
    ASSERT_TRUE(f.exit);
    EXPECT_EQ(f.exit->code, 0) << f.err;
    EXPECT_EQ(f.out,
              fmt::format("verifier public key: {}\n", std::string_view(entry["compressed_hex"])));
    ++checked;
  }
  // An empty object would skip the loop and pass without having compared a key; this bound rules
  // that out.
  EXPECT_GE(checked, 3);
}

// One anvil node stands in for both eth and base, each with its own funded account. The runs go
// from keys alone, through balances and minimums, to a config whose chains both fail.
TEST_F(CtlKeys, SendersAndTheirBalancesOnANode) {
  Anvil node;
  const std::string config = fmt::format(
      "validator:\n  privateKey: \"{}\"\ninterchain:\n  enabled: true\n"
      "  eth:\n    enabled: true\n    rpcUrl: {}\n    privateKey: \"{}\"\n"
      "  base:\n    enabled: true\n    rpcUrl: {}\n    privateKey: \"{}\"\n"
      "  bnb:\n    enabled: false\n    privateKey: \"{}\"\n",
      kAnvilAccounts[2].private_key, node.url(), kAnvilAccounts[0].private_key, node.url(),
      kAnvilAccounts[1].private_key, kAnvilAccounts[2].private_key);
  WriteConfig(config);

  Finished plain = Ctl({"keys"});
  ASSERT_TRUE(plain.exit);
  EXPECT_EQ(plain.exit->code, 0) << plain.err;
  const std::vector<std::string> lines = Lines(plain.out);
  // The verifier's line comes first, then one line each for eth and base.
  ASSERT_EQ(lines.size(), 3u) << plain.out;  // bnb is not enabled
  EXPECT_EQ(lines[1], fmt::format("eth (1): sender {}", kAnvilAccounts[0].address));
  EXPECT_EQ(lines[2], fmt::format("base (8453): sender {}", kAnvilAccounts[1].address));

  Finished funded = Ctl({"keys", "--balances"});
  ASSERT_TRUE(funded.exit);
  EXPECT_EQ(funded.exit->code, 0) << funded.err;
  EXPECT_NE(funded.out.find(fmt::format("eth (1): sender {}, balance 10000 ETH "
                                        "(10000000000000000000000 wei), pending nonce 0\n",
                                        kAnvilAccounts[0].address)),
            std::string::npos)
      << funded.out;
  // Minimums in whole units, for every chain or per chain; below one fails the run.
  struct Minimum {
    std::string given;
    int status;
    // Matched with a newline after it, so "pending nonce 0" does not match a line that goes on
    // with "below the minimum".
    std::string eth_tail;  // the end of eth's line
  };
  // Both accounts hold exactly 10000 ETH. A minimum of 10000 passes, as an equal balance is not
  // below it; one wei more fails, which a comparison in floating point would miss. With
  // "base=20000" the run fails through base alone, so eth's line keeps its plain ending.
  const Minimum minimums[] = {
      {"10000", 0, "pending nonce 0"},
      {"10000.000000000000000001", 1,
       "pending nonce 0, below the minimum of "
       "10000.000000000000000001 ETH"},
      {"base=20000", 1, "pending nonce 0"},
      {"eth=0.5,base=0", 0, "pending nonce 0"},
  };
  for (const Minimum& m : minimums) {
    SCOPED_TRACE(m.given);
    Finished f = Ctl({"keys", "--min-balance", m.given});
    ASSERT_TRUE(f.exit);
    EXPECT_EQ(f.exit->code, m.status) << f.out;
    EXPECT_NE(f.out.find(m.eth_tail + "\n"), std::string::npos) << f.out;
  }
  Finished json = Ctl({"keys", "--json", "--min-balance", "base=20000"});
  ASSERT_TRUE(json.exit);
  EXPECT_EQ(json.exit->code, 1);
  simdjson::dom::parser parser;
  // The simdjson conversions here throw on malformed JSON or a missing member, which gtest reports
  // as a failure of this test.
  simdjson::dom::element doc = parser.parse(json.out);
  EXPECT_FALSE(bool(doc["ok"]));
  // Chains are looked up by position: eth is at 0 and base at 1.
  simdjson::dom::element base = doc["chains"].at(1);
  EXPECT_EQ(std::string_view(base["chain"]), "base");
  EXPECT_EQ(std::string_view(base["balance"]), "10000");
  // The amounts are strings: 10000 ETH is 10^22 wei, more than the 1.8 * 10^19 or so that an
  // unsigned 64-bit integer holds.
  EXPECT_EQ(std::string_view(base["balance_wei"]), "10000000000000000000000");
  EXPECT_EQ(std::string_view(base["min_balance"]), "20000");
  EXPECT_TRUE(bool(base["below_min_balance"]));
  // The verdict is kept per chain too: eth stays ok although base makes the whole document not ok.
  EXPECT_TRUE(bool(doc["chains"].at(0)["ok"]));
  // A malformed value is a usage error with status 2, unlike status 1 for a balance below a valid
  // minimum. The cases cover an empty value, a sign, a missing leading digit, a chain without an
  // amount, an unknown chain and a trailing comma.
  for (const char* bad : {"", "-1", ".5", "eth", "sol=1", "eth=1,"}) {
    SCOPED_TRACE(bad);
    Finished f = Ctl({"keys", "--min-balance", bad});
    ASSERT_TRUE(f.exit);
    EXPECT_EQ(f.exit->code, 2);
    EXPECT_TRUE(f.err.starts_with(fmt::format("invalid value \"{}\" for flag -min-balance", bad)))
        << f.err;
  }

  for (const Finished* f : {&plain, &funded}) {
    for (const DevAccount& account : kAnvilAccounts) {
      EXPECT_EQ(f->out.find(account.private_key), std::string::npos) << "a private key shown";
    }
  }

  // A node that cannot be reached, and a key that does not parse: said, and status 1.
  WriteConfig(fmt::format(
      "validator:\n  privateKey: \"{}\"\ninterchain:\n  enabled: true\n"
      "  eth:\n    enabled: true\n    rpcUrl: http://127.0.0.1:1\n    privateKey: \"{}\"\n"
      "  bnb:\n    enabled: true\n    privateKey: \"{}00\"\n",
      kAnvilAccounts[2].private_key, kAnvilAccounts[0].private_key, kAnvilAccounts[1].private_key));
  // The sender comes from the configured key, so eth's line still shows it when the balance cannot
  // be read.
  Finished broken = Ctl({"keys", "--balances"});
  ASSERT_TRUE(broken.exit);
  EXPECT_EQ(broken.exit->code, 1);
  EXPECT_NE(broken.out.find(fmt::format("eth (1): sender {}, balance unknown: rpc request failed",
                                        kAnvilAccounts[0].address)),
            std::string::npos)
      << broken.out;
  // The two zeros appended to a 64-digit key make the 66 characters. The message gives the length
  // and not the key.
  EXPECT_NE(broken.out.find("bnb (56): interchain.bnb.privateKey: invalid private key: want 64 "
                            "hex digits, got 66 characters\n"),
            std::string::npos)
      << broken.out;
  // The first 64 digits of the rejected value are a real key, so an error that echoed its input
  // would be caught here.
  EXPECT_EQ(broken.out.find(kAnvilAccounts[1].private_key), std::string::npos);
}

// For btc no sender key is configured: the node's wallet signs, and its balance needs the node's
// username and password.
TEST_F(CtlKeys, BitcoinWalletBalancesFromTheNode) {
  FakeBitcoinNode node("operator", "pw-5b1d-not-shown");
  WriteConfig(fmt::format(
      "validator:\n  privateKey: \"{}\"\ninterchain:\n  enabled: true\n  testnet: true\n"
      "  btc:\n    enabled: true\n    rpcUrl: {}\n    username: operator\n    password: \"\"\n",
      kAnvilAccounts[2].private_key, node.URL()));
  // The password in the YAML is empty, so the funded run below can succeed only if the environment
  // variable overrides it.
  const Env secret = {{"VALIDATOR_INTERCHAIN_BTC_PASSWORD", node.password()}};

  Finished plain = Ctl({"keys"}, secret);
  ASSERT_TRUE(plain.exit);
  EXPECT_EQ(plain.exit->code, 0) << plain.err;
  EXPECT_EQ(Lines(plain.out).back(), "btc (1): the node's wallet signs");
  EXPECT_TRUE(node.Requests().empty()) << "keys without --balances asked the node";

  // The fake node's wallet starts with five coins of 0.01 BTC.
  Finished funded = Ctl({"keys", "--balances"}, secret);
  ASSERT_TRUE(funded.exit);
  EXPECT_EQ(funded.exit->code, 0) << funded.err;
  // Five coins of 0.01 BTC make 0.05, all of it in the trusted part.
  EXPECT_EQ(Lines(funded.out).back(),
            "btc (1): the node's wallet signs, balance 0.05 BTC trusted, 0 BTC untrusted "
            "pending, 0 BTC immature");

  // A wrong password leaves the signing line in place and turns the balance into an error with
  // status 1.
  Finished refused = Ctl({"keys", "--balances"}, {{"VALIDATOR_INTERCHAIN_BTC_PASSWORD", "wrong"}});
  ASSERT_TRUE(refused.exit);
  EXPECT_EQ(refused.exit->code, 1);
  EXPECT_TRUE(
      Lines(refused.out)
          .back()
          .starts_with("btc (1): the node's wallet signs, balance unknown: getbalances failed: "))
      << refused.out;
  // The refused run is included because an error text is a likely place for credentials to slip
  // out; both streams are searched.
  for (const Finished* f : {&plain, &funded, &refused}) {
    EXPECT_EQ(f->out.find(node.password()), std::string::npos);
    EXPECT_EQ(f->err.find(node.password()), std::string::npos);
  }
}

}  // namespace
}  // namespace vd::tests
