// validatorctl pending: the anchorings without a block number, and freeing the blocks of
// one that will never be confirmed so that the next anchoring run covers them again.

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <iostream>

#include "cmd/validatorctl/chains.h"
#include "cmd/validatorctl/command.h"
#include "cmd/validatorctl/format.h"
#include "cmd/validatorctl/output.h"
#include "shared/blockchain/types/types.h"

namespace vd::validatorctl {
namespace {

using database::types::InterchainTransaction;
using database::types::PendingAnchoring;

// Blocks freed per statement: short enough that the service's saves never wait long for
// the write lock.
constexpr std::int64_t kClearChunk = 1000;
// Every record a store can hold without a block number, for the look-up of one of them.
constexpr std::int64_t kAllPending = 1'000'000;

std::optional<std::int64_t> positiveNumber(const std::string& text) {
  std::int64_t n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || n <= 0) {
    return std::nullopt;
  }
  return n;
}

std::string chainText(const InterchainTransaction& tx, const config::Interchain& interchain) {
  const auto chain = ChainOf(interchain, tx.ChainId);
  return chain ? fmt::format("{} ({})", chain->name, tx.ChainId)
               : fmt::format("chain id {}", tx.ChainId);
}

std::string describe(const PendingAnchoring& p, const timestamp::Time& now,
                     const config::Interchain& interchain) {
  const InterchainTransaction& tx = p.Record;
  const auto age =
      std::chrono::nanoseconds(std::max<std::int64_t>(0, now.UnixNanos() - tx.SavedAt.UnixNanos()));
  return fmt::format("#{} {} saved {} ({} ago), {} block{}, {}", tx.Id, chainText(tx, interchain),
                     FormatTime(tx.SavedAt), FormatAge(age), p.Blocks, p.Blocks == 1 ? "" : "s",
                     tx.TransHash.empty() ? "not sent" : "sent " + tx.TransHash + ", no block yet");
}

// Asks on the terminal (standard error, standard input); anything but y or yes is no.
bool confirmed(std::string_view question) {
  WriteErr(std::string(question) + " [y/N] ");
  std::string answer;
  if (!std::getline(std::cin, answer)) {
    WriteErr("\n");
    return false;
  }
  return answer == "y" || answer == "Y" || answer == "yes" || answer == "YES";
}

Result<int> reanchor(Session& session, database::types::Database& db, std::int64_t id,
                     const config::Interchain& interchain) {
  auto record = db.GetInterchainTransaction(session.ctx(), id);
  if (!record) return Fail(std::move(record.error()));
  if (!*record) return Fail(fmt::format("no anchoring #{} in the store", id));
  if (!(*record)->BlockId.empty()) {
    return Fail(fmt::format("anchoring #{} is confirmed in block {}: its blocks stay anchored", id,
                            (*record)->BlockId));
  }
  auto pending = db.GetPendingAnchorings(session.ctx(), kAllPending);
  if (!pending) return Fail(std::move(pending.error()));
  auto it = std::find_if(pending->begin(), pending->end(),
                         [id](const PendingAnchoring& p) { return p.Record.Id == id; });
  if (it == pending->end()) {
    session.Print(fmt::format("anchoring #{} holds no blocks: nothing to free\n", id));
    return kExitOk;
  }
  session.Print(describe(*it, timestamp::Time::Now(), interchain) + "\n");
  session.Print(fmt::format(
      "Freeing it makes its {} blocks unanchored, so that the next anchoring run covers them "
      "again.{}\n",
      it->Blocks,
      it->Record.TransHash.empty()
          ? ""
          : " Should its transaction be confirmed after all, those blocks are covered twice."));
  if (!session.options().Bool("yes") &&
      !confirmed(fmt::format("Free the {} blocks of anchoring #{}?", it->Blocks, id))) {
    session.Print("Nothing changed.\n");
    return kExitFailed;
  }
  std::int64_t freed = 0;
  while (true) {
    auto changed = db.ClearValidatorBlocksInterchainId(session.ctx(), id, kClearChunk);
    if (!changed) {
      return Fail(fmt::format("free the blocks of anchoring #{} (after {})", id, freed),
                  std::move(changed.error()));
    }
    if (*changed == 0) break;
    freed += *changed;
  }
  session.Print(fmt::format("Freed {} blocks of anchoring #{}.\n", freed, id));
  return kExitOk;
}

// The status of one sent anchoring on its chain, or the reason it could not be asked.
Result<blockchain::types::TxStatus> askChain(Session& session, const AnchoringChain& chain,
                                             const std::string& hash) {
  const std::string& url = chain.evm != nullptr ? chain.evm->RpcUrl : chain.btc->RpcUrl;
  if (url.empty()) return Fail(fmt::format("interchain.{}.rpcUrl is empty", chain.name));
  if (chain.evm != nullptr) return ReadingClient(chain)->GetTxStatus(session.ctx(), hash);
  return BitcoinClient(chain)->GetTxStatus(session.ctx(), hash);
}

// --check: asks the chain of every sent anchoring without a block number once, and writes
// the block number of each confirmed one. Status 1 when a chain could not be asked or a
// number could not be written.
Result<int> check(Session& session, database::types::Database& db,
                  const config::Interchain& interchain) {
  auto pending = db.GetPendingAnchorings(session.ctx(), kAllPending);
  if (!pending) return Fail(std::move(pending.error()));
  int status = kExitOk;
  int sent = 0;
  for (const PendingAnchoring& p : *pending) {
    const InterchainTransaction& tx = p.Record;
    if (tx.TransHash.empty()) continue;
    ++sent;
    const std::string head =
        fmt::format("#{} {} {}: ", tx.Id, chainText(tx, interchain), tx.TransHash);
    const auto chain = ChainOf(interchain, tx.ChainId);
    if (!chain) {
      session.Print(head + "not checked: no chain of this configuration has this id\n");
      status = kExitFailed;
      continue;
    }
    auto answer = askChain(session, *chain, tx.TransHash);
    if (!answer) {
      session.Print(head + "not checked: " + answer.error().message() + "\n");
      status = kExitFailed;
      continue;
    }
    if (answer->Status == blockchain::types::kStatusFailed) {
      session.Print(head +
                    fmt::format("failed on the chain; free its blocks with -reanchor {}\n", tx.Id));
    } else if (answer->Status != blockchain::types::kStatusConfirmed) {
      session.Print(head + "still pending\n");
    } else if (answer->BlockNumber == 0) {
      session.Print(head + "confirmed, but the node names no block; nothing written\n");
    } else {
      const std::string block = std::to_string(answer->BlockNumber);
      if (auto written = db.UpdateInterchainTransactionBlockId(session.ctx(), tx.Id, block);
          !written) {
        session.Print(head + "confirmed in block " + block +
                      ", but writing it failed: " + written.error().message() + "\n");
        status = kExitFailed;
        continue;
      }
      session.Print(head + fmt::format("confirmed in block {} ({} confirmations); written\n", block,
                                       answer->Confirmations));
    }
  }
  if (sent == 0) session.Print("No sent anchoring waits for a block number.\n");
  return status;
}

void definePending(flag::FlagSet& flags) {
  flags.String("limit", "List at most this many anchorings, the newest (default 100)");
  flags.Bool("check",
             "Ask the chain of each sent anchoring once and write the block number of every\n"
             "confirmed one");
  flags.String("reanchor",
               "Free the blocks of the anchoring with this id, which was never confirmed, so\n"
               "that the next anchoring run covers them again (asks first)");
  flags.Bool("yes", "Do not ask before -reanchor changes the store");
}

Result<int> runPending(Session& session) {
  const flag::ParseResult& options = session.options();
  if (!session.args().empty()) {
    return session.UsageError("pending takes no arguments: " + session.args().front());
  }
  std::int64_t limit = 100;
  if (options.values.contains("limit")) {
    auto n = positiveNumber(options.Value("limit"));
    if (!n) {
      return session.UsageError(fmt::format(
          "invalid value \"{}\" for flag -limit: not a count above 0", options.Value("limit")));
    }
    limit = *n;
  }
  std::optional<std::int64_t> reanchor_id;
  if (options.values.contains("reanchor")) {
    reanchor_id = positiveNumber(options.Value("reanchor"));
    if (!reanchor_id) {
      return session.UsageError(
          fmt::format("invalid value \"{}\" for flag -reanchor: not an anchoring id",
                      options.Value("reanchor")));
    }
  }

  auto cfg = session.Config();
  if (!cfg) return Fail(std::move(cfg.error()));
  const config::Interchain& interchain = (*cfg)->Interchain;
  auto store = session.Store();
  if (!store) return Fail(std::move(store.error()));
  if (reanchor_id && options.Bool("check")) {
    return session.UsageError("-check and -reanchor do not go together");
  }
  if (reanchor_id) return reanchor(session, **store, *reanchor_id, interchain);
  if (options.Bool("check")) return check(session, **store, interchain);

  auto pending = (*store)->GetPendingAnchorings(session.ctx(), limit);
  if (!pending) return Fail(std::move(pending.error()));
  if (pending->empty()) {
    session.Print("No anchoring waits for a block number.\n");
    return kExitOk;
  }
  const timestamp::Time now = timestamp::Time::Now();
  std::string out;
  for (const PendingAnchoring& p : *pending) out += describe(p, now, interchain) + "\n";
  session.Print(out);
  return kExitOk;
}

}  // namespace

Command PendingCommand() {
  return Command{
      .name = "pending",
      .synopsis = "[options]",
      .summary = "List the anchorings without a block number; free the blocks of a lost one",
      .description =
          "Lists, newest first, the anchorings that hold blocks but no block number: those\n"
          "sent and never confirmed (\"sent HASH, no block yet\") and those their node did not\n"
          "accept (\"not sent\"), with their chain, age and number of blocks.\n\n"
          "-check asks each sent one's chain once (rpcUrl, timeout and login of the chain in\n"
          "the configuration) and writes the block number of those confirmed, as the service\n"
          "does once its wait ends; a stop during that wait leaves it to be done here.\n\n"
          "-reanchor ID makes the blocks of such an anchoring unanchored again, in short steps\n"
          "that are safe while the service runs; the next anchoring run covers them.",
      .define = definePending,
      .run = runPending,
      .timeout = kDefaultTimeout,
  };
}

}  // namespace vd::validatorctl
