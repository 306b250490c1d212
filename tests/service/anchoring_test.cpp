// The built service anchoring its work: build/bin/validator against relay-sim, anvil for
// Ethereum (Sepolia's chain id) and Base (Base Sepolia's), and the fake Bitcoin Core node.
#include <fmt/format.h>

#include <csignal>
#include <regex>

#include "shared/blockchain/chains/evm/rpc.h"
#include "tests/service/service_fixture.h"
#include "tests/support/anvil.h"
#include "tests/support/btc_node.h"
#include "tests/support/sha256_hex.h"

namespace vd::tests {
namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

// The member `name` of a JSON text, when it is a string.
std::string member(const std::string& json, const std::string& name) {
  std::smatch m;
  if (!std::regex_search(json, m, std::regex("\"" + name + "\"\\s*:\\s*\"([^\"]*)\""))) return "";
  return m[1];
}

std::string rpc(const std::string& url, const std::string& method, const Lines& params) {
  blockchain::evm::RpcClient client(url, 10s);
  auto body = client.Call(Context::Background(), method, params);
  EXPECT_TRUE(body.has_value()) << body.error().message();
  return body.value_or("");
}

// A stored saved_at text ("2026-12-30 10:00:01.25+00:00") in RFC 3339 to the second.
std::string rfc3339(const std::string& stored) {
  std::string offset = stored.substr(stored.size() - 6);
  return stored.substr(0, 10) + "T" + stored.substr(11, 8) + (offset == "+00:00" ? "Z" : offset);
}

// The lines of the anchoring task, in order, among all INFO lines.
Lines anchoringLines(const std::string& out) {
  static const char* const kMarks[] = {
      "[INFO] Starting interchain service...",
      "[INFO] Broadcasting to chain ",
      "[INFO] No chains eligible",
      "[INFO] Created sha256 hash",
      "[INFO] No validator blocks to broadcast",
      " transaction broadcast successfully: ",
      "[INFO] Updated validator blocks",
      " transaction confirmed in block",
      " transaction still pending...",
      "[INFO] Interchain service stopped",
  };
  Lines lines;
  for (const std::string& line : LogLines(out)) {
    for (const char* mark : kMarks) {
      if (line.find(mark) != std::string::npos) {
        lines.push_back(line);
        break;
      }
    }
  }
  return lines;
}

bool contains(const std::string& text, const std::string& line) {
  return text.find(line + "\n") != std::string::npos;
}

// Drops the passes that found nothing to anchor.
Lines withoutEmptyPasses(Lines lines) {
  Lines kept;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i + 1 < lines.size() && lines[i].starts_with("[INFO] Broadcasting to chain ") &&
        lines[i + 1].starts_with("[INFO] No validator blocks to broadcast")) {
      ++i;
      continue;
    }
    kept.push_back(lines[i]);
  }
  return kept;
}

struct ChainNames {
  std::string name, word;
};
ChainNames namesOf(const std::string& chain_id) {
  if (chain_id == "11155111") return {"eth", "ETH"};
  if (chain_id == "84532") return {"base", "Base"};
  if (chain_id == "1") return {"btc", "BTC"};
  return {"?", "?"};
}

// The last lines of a clean stop with anchoring: the interchain service's line after the
// validator loop has ended, and the store closed only after the anchoring task has.
const Lines kStopLines = {
    "[INFO] Stopping validator service...",
    "[INFO] All application tasks stopped cleanly",
    "[INFO] Interchain service stopped",
    "[INFO] Database closed",
    "[INFO] Validator service stopped successfully",
};

class AnchoringTest : public ServiceTest {
 protected:
  // The interchain section: test networks, a pass every `interval`, every chain eligible on
  // every pass, `chains` the YAML of the enabled chains.
  static std::string InterchainYaml(const std::string& interval, const std::string& chains) {
    return "interchain:\n  enabled: true\n  testnet: true\n  interchainInterval: " + interval +
           "\n  bloomPageSize: 7\n" + chains;
  }
  static std::string EvmYaml(const std::string& chain, const std::string& url) {
    return fmt::format(
        "  {}:\n    enabled: true\n    rpcUrl: \"{}\"\n    timeout: 10s\n    "
        "broadcastInterval: 0\n    privateKey: \"{}\"\n    gasAmount: 100000\n",
        chain, url, kAnvilAccounts[0].private_key);
  }
  static std::string BtcYaml(const FakeBitcoinNode& node) {
    return fmt::format(
        "  btc:\n    enabled: true\n    rpcUrl: \"{}\"\n    username: \"{}\"\n    password: "
        "\"{}\"\n    timeout: 10s\n    broadcastInterval: 0\n",
        node.URL(), node.user(), node.password());
  }

  // SIGTERM, exit 0 within 15 seconds, and the stop lines last (pending lines aside).
  void StopWithAnchoring(Process& service) {
    const auto signalled = std::chrono::steady_clock::now();
    service.Signal(SIGTERM);
    auto exit = service.Wait(20s);
    ASSERT_TRUE(exit) << "the service did not stop";
    EXPECT_EQ(exit->code, 0) << service.Stderr();
    EXPECT_LT(std::chrono::steady_clock::now() - signalled, 15s);
    Lines out = LifecycleLines(service.Stdout());
    std::erase_if(out, [](const std::string& l) {
      return l.find(" transaction still pending...") != std::string::npos;
    });
    ASSERT_GE(out.size(), kStopLines.size());
    EXPECT_EQ(Lines(out.end() - static_cast<long>(kStopLines.size()), out.end()), kStopLines);
  }

  // "id|chain_id|trans_hash|block_id|bloom_hash" of every record.
  Lines Records() {
    Lines rows;
    for (const auto& r : QuerySqlite(DbPath(),
                                     "SELECT id, chain_id, trans_hash, block_id, bloom_hash FROM "
                                     "interchain_transaction ORDER BY id")) {
      rows.push_back(fmt::format("{}", fmt::join(r, "|")));
    }
    return rows;
  }
  // signature, saved_at, ic_trans_id of every block in saved order.
  std::vector<Lines> Blocks() {
    return QuerySqlite(DbPath(),
                       "SELECT verifier_signature, saved_at, IFNULL(ic_trans_id, '') FROM "
                       "validator_block ORDER BY saved_at, prime_chain_id, prime_block_id, "
                       "verifier_public_key");
  }

  // Checks that the stamped blocks form one stretch per record in saved order, followed by
  // the unanchored ones, and that each record's digest is that of its stretch's signatures.
  // Returns the stretches by record id.
  std::map<std::string, std::vector<Lines>> CheckStretches() {
    std::map<std::string, std::vector<Lines>> stretches;
    std::string last;
    bool unanchored_seen = false;
    for (const Lines& b : Blocks()) {
      if (b[2].empty()) {
        unanchored_seen = true;
        continue;
      }
      EXPECT_FALSE(unanchored_seen) << "an unanchored block before one stamped " << b[2];
      if (b[2] != last) {
        EXPECT_FALSE(stretches.contains(b[2])) << "record " << b[2] << " in two stretches";
        last = b[2];
      }
      stretches[b[2]].push_back(b);
    }
    for (const auto& r :
         QuerySqlite(DbPath(), "SELECT id, bloom_hash FROM interchain_transaction")) {
      if (!stretches.contains(r[0])) continue;
      Lines signatures;
      for (const Lines& b : stretches[r[0]]) signatures.push_back(b[0]);
      EXPECT_EQ(Sha256Hex(signatures), r[1]) << "record " << r[0];
    }
    return stretches;
  }
};

// One anchoring on each chain in turn, each recorded, stamped, carried on its chain and
// confirmed, with every line of the anchoring task in order.
TEST_F(AnchoringTest, AnchorsOnEachChainInTurn) {
  Anvil eth({.chain_id = 11155111});
  Anvil base({.chain_id = 84532});
  FakeBitcoinNode btc;
  btc.Configure({.network = "test", .automine = true});
  StartRelay({"--rate", "5"});
  auto service = StartService(
      SqliteYaml() +
      InterchainYaml("5s", EvmYaml("eth", eth.url()) + EvmYaml("base", base.url()) + BtcYaml(btc)));
  ASSERT_TRUE(service->WaitForStdout("BTC transaction confirmed in block: ", 120s))
      << service->Stdout() << service->Stderr();
  // The loop now pauses for 5 seconds before its next pass.
  StopWithAnchoring(*service);
  EXPECT_EQ(LogLines(service->Stderr()), Lines{});

  const Lines records = Records();
  ASSERT_EQ(records.size(), 3u) << fmt::format("{}", fmt::join(records, "\n"));
  const auto stretches = CheckStretches();
  Lines expected = {"[INFO] Starting interchain service..."};
  int n = 0;
  for (const auto& row : QuerySqlite(DbPath(),
                                     "SELECT id, chain_id, trans_hash, block_id, "
                                     "bloom_hash FROM interchain_transaction ORDER BY id")) {
    const std::string& id = row[0];
    const ChainNames names = namesOf(row[1]);
    EXPECT_EQ(row[1], (Lines{"11155111", "84532", "1"}[n++]));
    ASSERT_TRUE(stretches.contains(id));
    const std::vector<Lines>& stretch = stretches.at(id);
    const std::string& hash = row[2];
    const std::string& block = row[3];
    EXPECT_FALSE(block.empty());
    expected.insert(
        expected.end(),
        {"[INFO] Broadcasting to chain " + names.name,
         fmt::format("[INFO] Created sha256 hash with {} blocks from {} to {}", stretch.size(),
                     rfc3339(stretch.front()[1]), rfc3339(stretch.back()[1])),
         fmt::format("[INFO] {} transaction broadcast successfully: {}", names.word, hash),
         "[INFO] Updated validator blocks with interchain transaction ID " + id,
         fmt::format("[INFO] {} transaction confirmed in block {}", names.name, block),
         fmt::format("[INFO] {} transaction confirmed in block: {}", names.word, block)});
    // The transaction on the chain carries exactly the digest.
    if (names.name == "btc") {
      bool carried = false;
      for (const BtcSentTx& tx : btc.Sent()) {
        if (tx.txid != hash) continue;
        for (const auto& out : tx.outputs) {
          if (out.data == row[4]) carried = true;
        }
      }
      EXPECT_TRUE(carried) << hash;
    } else {
      const std::string tx =
          rpc(names.name == "eth" ? eth.url() : base.url(), "eth_getTransactionByHash", {hash});
      EXPECT_EQ(member(tx, "input"), "0x" + row[4]);
      EXPECT_EQ(member(tx, "value"), names.name == "eth" ? "0x1" : "0x0");
    }
  }
  expected.push_back("[INFO] Interchain service stopped");
  EXPECT_EQ(withoutEmptyPasses(anchoringLines(service->Stdout())), expected);
}

// SIGTERM while a transaction waits for its confirmation: the record with its hash is there,
// its blocks stamped, the wait ends with its cancellation line, and the service exits 0.
TEST_F(AnchoringTest, StopDuringTheWaitKeepsTheRecordAndItsBlocks) {
  Anvil eth({.chain_id = 11155111, .extra_args = {"--no-mining"}});
  StartRelay({"--rate", "5"});
  auto service = StartService(SqliteYaml() + InterchainYaml("1s", EvmYaml("eth", eth.url())));
  ASSERT_TRUE(
      service->WaitForStdout("Updated validator blocks with interchain transaction ID 1", 60s))
      << service->Stdout() << service->Stderr();
  StopWithAnchoring(*service);
  EXPECT_EQ(LogLines(service->Stderr()),
            Lines{"[ERROR] Failed to confirm ETH transaction: context cancelled while waiting for "
                  "eth transaction confirmation"});

  const Lines records = Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_TRUE(
      std::regex_match(records[0], std::regex("1\\|11155111\\|0x[0-9a-f]{64}\\|\\|[0-9a-f]{64}")))
      << records[0];
  EXPECT_EQ(CheckStretches().size(), 1u);
}

// kill -9 during the wait, and a restart: the record and its stamps survived, the
// restarted service anchors only the blocks saved since, and nothing is anchored twice.
TEST_F(AnchoringTest, KillDuringTheWaitThenRestart) {
  Anvil eth({.chain_id = 11155111, .extra_args = {"--no-mining"}});
  StartRelay({"--rate", "5"});
  const std::string yaml = SqliteYaml() + InterchainYaml("1s", EvmYaml("eth", eth.url()));
  auto first = StartService(yaml);
  ASSERT_TRUE(
      first->WaitForStdout("Updated validator blocks with interchain transaction ID 1", 60s))
      << first->Stdout() << first->Stderr();
  first->Signal(SIGKILL);
  ASSERT_TRUE(first->Wait(10s));
  const Lines after_kill = Records();
  ASSERT_EQ(after_kill.size(), 1u);
  const std::size_t stamped = CheckStretches().at("1").size();

  // The first transaction is mined now; the restarted service sends the next one.
  rpc(eth.url(), "evm_mine", {});
  auto second = StartService(yaml);
  ASSERT_TRUE(
      second->WaitForStdout("Updated validator blocks with interchain transaction ID 2", 60s))
      << second->Stdout() << second->Stderr();
  StopWithAnchoring(*second);
  const Lines records = Records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0], after_kill[0]);
  const auto stretches = CheckStretches();
  EXPECT_EQ(stretches.at("1").size(), stamped);
  EXPECT_GE(stretches.at("2").size(), 1u);
  EXPECT_LT(stretches.at("1").back()[1], stretches.at("2").front()[1]);
}

// A relay that hands out its blocks again once they are anchored (as one restarted from its
// queue does): each is answered with the verification block given the first time and the
// store is left as it was, so the anchoring still covers exactly its blocks, the audit finds
// all holding and every block's proof holds on the chain's node.
TEST_F(AnchoringTest, BlocksHandedOutAgainAfterTheirAnchoringGetTheFirstAnswers) {
  Anvil eth({.chain_id = 11155111});
  // The first round in three answers; the empty answer after it makes the service pause for
  // 10 s, in which it anchors them; then the second round.
  StartRelay({"--blocks", "12", "--hand-out-again", "2", "--exit-when-done"});
  auto service = StartService(SqliteYaml() + InterchainYaml("1s", EvmYaml("eth", eth.url())));
  const std::string summary = FinishRelay(false);
  ASSERT_TRUE(service->WaitForStdout("ETH transaction confirmed in block: ", 60s))
      << service->Stdout() << service->Stderr();
  EXPECT_TRUE(contains(summary, "verification blocks valid: 24")) << summary;
  EXPECT_TRUE(contains(summary, "verification blocks answered again: 12")) << summary;
  EXPECT_TRUE(contains(summary, "mismatches: 0")) << summary;
  StopWithAnchoring(*service);
  EXPECT_EQ(LogLines(service->Stderr()), Lines{});

  // The twelve blocks were stamped before the second round began (its first batch is the
  // fourth), each in one stretch whose digest its record holds.
  const Lines out = LogLines(service->Stdout());
  int batches = 0;
  bool stamped_late = false;
  for (const std::string& line : out) {
    if (line.starts_with("[INFO] Processing ")) ++batches;
    if (line.starts_with("[INFO] Updated validator blocks with interchain transaction ID")) {
      stamped_late = stamped_late || batches > 3;
    }
  }
  EXPECT_EQ(batches, 6) << service->Stdout();
  EXPECT_FALSE(stamped_late) << service->Stdout();
  std::size_t stamped = 0;
  for (const auto& [id, stretch] : CheckStretches()) stamped += stretch.size();
  EXPECT_EQ(stamped, 12u);

  const auto ctl = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"-config", dir_.str() + "/validator.yaml"});
    Process run({.program = std::string(VD_BINARY_DIR) + "/bin/validatorctl", .args = args});
    const auto exit = run.Wait(60s);
    EXPECT_TRUE(exit.has_value());
    return std::pair{exit ? exit->code : -1, run.Stdout() + run.Stderr()};
  };
  const auto [audit_code, audit] = ctl({"audit", "--chain", "all"});
  EXPECT_EQ(audit_code, 0) << audit;
  EXPECT_NE(audit.find(": all holds"), std::string::npos) << audit;
  for (const auto& row : QuerySqlite(DbPath(),
                                     "SELECT prime_chain_id, prime_block_id FROM "
                                     "validator_block")) {
    const std::string file = dir_.str() + "/" + row[1] + ".proof";
    const auto [made, text] = ctl({"proof", "-o", file, row[0], row[1]});
    ASSERT_EQ(made, 0) << text;
    const auto [holds, verdict] = ctl({"verify-proof", "--rpc", eth.url(), file});
    EXPECT_EQ(holds, 0) << verdict;
    EXPECT_NE(verdict.find("proof holds: "), std::string::npos) << verdict;
  }
}

}  // namespace
}  // namespace vd::tests
