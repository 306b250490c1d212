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
#include "platform/json/writer.h"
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
  return fmt::format("#{} {} saved {} ({} ago), {}, {}", tx.Id, chainText(tx, interchain),
                     FormatTime(tx.SavedAt), FormatAge(age), Plural(p.Blocks, "block", "blocks"),
                     tx.TransHash.empty() ? "not sent" : "sent " + tx.TransHash + ", no block yet");
}

// The members that name a record in the JSON forms.
void recordMembers(json::Writer& w, const InterchainTransaction& tx,
                   const config::Interchain& interchain) {
  w.Key("id");
  w.Int(tx.Id);
  const auto chain = ChainOf(interchain, tx.ChainId);
  w.Key("chain");
  if (chain) {
    w.String(chain->name);
  } else {
    w.Null();
  }
  w.Member("chain_id", tx.ChainId);
  w.Member("trans_hash", tx.TransHash);
}

std::string listDocument(const std::vector<PendingAnchoring>& pending, const timestamp::Time& now,
                         const config::Interchain& interchain) {
  json::Writer w;
  w.BeginObject();
  w.Key("anchorings");
  w.BeginArray();
  for (const PendingAnchoring& p : pending) {
    w.BeginObject();
    recordMembers(w, p.Record, interchain);
    w.Key("sent");
    w.Bool(!p.Record.TransHash.empty());
    w.Member("saved_at", Rfc3339(p.Record.SavedAt));
    w.Key("age_seconds");
    w.Int(std::max<std::int64_t>(0,
                                 (now.UnixNanos() - p.Record.SavedAt.UnixNanos()) / 1'000'000'000));
    w.Key("blocks");
    w.Int(p.Blocks);
    w.EndObject();
  }
  w.EndArray();
  w.EndObject();
  return w.Take() + "\n";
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

std::optional<bool> nodeKnows(Session& session, const AnchoringChain& chain,
                              const std::string& hash, std::string* error);

Result<int> reanchor(Session& session, database::types::Database& db, std::int64_t id,
                     const config::Interchain& interchain) {
  auto record = db.GetInterchainTransaction(session.ctx(), id);
  if (!record) return Fail(std::move(record.error()));
  if (!*record) return Fail(fmt::format("no anchoring #{} in the store", id));
  if (!(*record)->BlockId.empty()) {
    // Unless a reorganisation took the transaction off its chain: the node must say so.
    const auto chain = ChainOf(interchain, (*record)->ChainId);
    std::string why;
    const std::optional<bool> known =
        chain ? nodeKnows(session, *chain, (*record)->TransHash, &why) : std::optional(true);
    if (known.value_or(true)) {
      return Fail(fmt::format("anchoring #{} is confirmed in block {}: its blocks stay anchored",
                              id, (*record)->BlockId));
    }
  }
  auto pending = db.GetPendingAnchorings(session.ctx(), kAllPending);
  if (!pending) return Fail(std::move(pending.error()));
  if (!(*record)->BlockId.empty()) {
    // A confirmed record is in no pending list: count its blocks.
    auto counts = db.CountValidatorBlocksByInterchainId(session.ctx());
    if (!counts) return Fail(std::move(counts.error()));
    for (const auto& c : *counts) {
      if (c.InterchainId == id) pending->push_back({.Record = **record, .Blocks = c.Blocks});
    }
  }
  auto it = std::find_if(pending->begin(), pending->end(),
                         [id](const PendingAnchoring& p) { return p.Record.Id == id; });
  const bool json = session.options().Bool("json");
  auto freedDocument = [id](std::int64_t freed) {
    return fmt::format("{{\"id\":{},\"freed\":{}}}\n", id, freed);
  };
  if (it == pending->end()) {
    session.Print(json ? freedDocument(0)
                       : fmt::format("anchoring #{} holds no blocks: nothing to free\n", id));
    return kExitOk;
  }
  if (!json) {
    session.Print(describe(*it, timestamp::Time::Now(), interchain) + "\n");
    session.Print(fmt::format(
        "Freeing it makes its {} unanchored, so that the next anchoring run covers them "
        "again.{}\n",
        Plural(it->Blocks, "block", "blocks"),
        it->Record.TransHash.empty()
            ? ""
            : " Should its transaction be confirmed after all, those blocks are covered twice."));
  }
  if (!session.options().Bool("yes") &&
      !confirmed(fmt::format("Free the {} of anchoring #{}?", Plural(it->Blocks, "block", "blocks"),
                             id))) {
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
  session.Print(
      json ? freedDocument(freed)
           : fmt::format("Freed {} of anchoring #{}.\n", Plural(freed, "block", "blocks"), id));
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

// Whether the node of `chain` knows transaction `hash` at all: nullopt with `error` set when
// it cannot be asked. A Bitcoin node answers with an error for one it has in neither its
// index nor its wallet, and counts one conflicted by a block as failed.
std::optional<bool> nodeKnows(Session& session, const AnchoringChain& chain,
                              const std::string& hash, std::string* error) {
  if (chain.evm != nullptr && !chain.evm->RpcUrl.empty()) {
    auto known = ReadingClient(chain)->IsKnown(session.ctx(), hash);
    if (known) return *known;
    *error = known.error().message();
    return std::nullopt;
  }
  auto status = askChain(session, chain, hash);
  if (status) return status->Status != blockchain::types::kStatusFailed;
  if (chain.evm == nullptr && status.error().Is(ErrorKind::kRejected)) return false;
  *error = status.error().message();
  return std::nullopt;
}

// What -check found of one sent anchoring: `status` is "pending", "confirmed", "failed",
// "unknown" (no node has it) or "not_checked"; `text` its line after the record's head.
struct Checked {
  const InterchainTransaction* tx;
  std::string status;
  std::uint64_t block = 0;  // confirmed: the block that holds it (0: the node named none)
  std::uint64_t confirmations = 0;
  bool written = false;  // the block number is now in the record
  std::string text;
};

Checked checkOne(Session& session, database::types::Database& db,
                 const config::Interchain& interchain, const InterchainTransaction& tx) {
  const auto chain = ChainOf(interchain, tx.ChainId);
  if (!chain) {
    return {&tx, "not_checked", 0,
            0,   false,         "not checked: no chain of this configuration has this id"};
  }
  // A hash no node knows: written before a broadcast that never came (a crash in between),
  // refused since, or dropped from the node's pool.
  const std::string unknown = fmt::format(
      "the node knows no such transaction: it was never sent, or was dropped; "
      "free its blocks with -reanchor {}",
      tx.Id);
  auto answer = askChain(session, *chain, tx.TransHash);
  if (!answer) {
    // A Bitcoin node that answers that it has no such transaction, in its index or wallet.
    if (chain->evm == nullptr && answer.error().Is(ErrorKind::kRejected)) {
      return {&tx, "unknown", 0, 0, false, unknown};
    }
    return {&tx, "not_checked", 0, 0, false, "not checked: " + answer.error().message()};
  }
  if (chain->evm != nullptr && answer->Status == blockchain::types::kStatusPending) {
    auto known = ReadingClient(*chain)->IsKnown(session.ctx(), tx.TransHash);
    if (!known) return {&tx, "not_checked", 0, 0, false, "not checked: " + known.error().message()};
    if (!*known) return {&tx, "unknown", 0, 0, false, unknown};
  }
  if (answer->Status == blockchain::types::kStatusFailed) {
    return {&tx,   "failed",
            0,     0,
            false, fmt::format("failed on the chain; free its blocks with -reanchor {}", tx.Id)};
  }
  if (answer->Status != blockchain::types::kStatusConfirmed) {
    return {&tx, "pending", 0, 0, false, "still pending"};
  }
  Checked c{&tx, "confirmed", answer->BlockNumber, answer->Confirmations, false, ""};
  if (answer->BlockNumber == 0) {
    c.text = "confirmed, but the node names no block; nothing written";
    return c;
  }
  const std::string block = std::to_string(answer->BlockNumber);
  if (auto written = db.UpdateInterchainTransactionBlockId(session.ctx(), tx.Id, block); !written) {
    c.text =
        "confirmed in block " + block + ", but writing it failed: " + written.error().message();
    return c;
  }
  c.written = true;
  c.text = fmt::format("confirmed in block {} ({}); written", block,
                       Plural(answer->Confirmations, "confirmation", "confirmations"));
  return c;
}

// A record that -check leaves failing the run: a chain not asked, a hash no node knows, a
// number not written.
bool failsTheRun(const Checked& c) {
  return c.status == "not_checked" || c.status == "unknown" ||
         (c.status == "confirmed" && c.block != 0 && !c.written);
}

// How far back --check looks at confirmed anchorings by default.
constexpr std::chrono::hours kRecheckConfirmed(24);

// --check: asks the chain of every sent anchoring without a block number once, and writes
// the block number of each confirmed one. Status 1 when a chain could not be asked or a
// number could not be written.
Result<int> check(Session& session, database::types::Database& db,
                  const config::Interchain& interchain) {
  auto pending = db.GetPendingAnchorings(session.ctx(), kAllPending);
  if (!pending) return Fail(std::move(pending.error()));
  std::vector<Checked> checked;
  for (const PendingAnchoring& p : *pending) {
    if (!p.Record.TransHash.empty()) checked.push_back(checkOne(session, db, interchain, p.Record));
  }
  // Confirmed records of the last day (or since -since): a reorganisation may have taken
  // their transaction off the chain. Said only when the node no longer knows one.
  std::string error;
  const timestamp::Time now = timestamp::Time::Now();
  const timestamp::Time since =
      SinceOption(session, &error)
          .value_or(timestamp::Time(
              now.UnixNanos() - std::chrono::nanoseconds(kRecheckConfirmed).count(), 0));
  if (!error.empty()) return session.UsageError(error);
  auto all = db.GetInterchainTransactions(session.ctx());
  if (!all) return Fail(std::move(all.error()));
  std::vector<InterchainTransaction> confirmed;
  for (const InterchainTransaction& tx : *all) {
    if (!tx.BlockId.empty() && !tx.TransHash.empty() && tx.SavedAt.UnixNanos() >= since.UnixNanos())
      confirmed.push_back(tx);
  }
  for (const InterchainTransaction& tx : confirmed) {
    const auto chain = ChainOf(interchain, tx.ChainId);
    std::string why;
    if (!chain || nodeKnows(session, *chain, tx.TransHash, &why).value_or(true)) continue;
    checked.push_back({&tx, "unknown", 0, 0, false,
                       fmt::format("was confirmed in block {}, but the node no longer knows it "
                                   "(a reorganisation); free its blocks with -reanchor {}",
                                   tx.BlockId, tx.Id)});
  }
  const bool ok = std::none_of(checked.begin(), checked.end(), failsTheRun);
  if (session.options().Bool("json")) {
    json::Writer w;
    w.BeginObject();
    w.Key("checked");
    w.BeginArray();
    for (const Checked& c : checked) {
      w.BeginObject();
      recordMembers(w, *c.tx, interchain);
      w.Member("status", c.status);
      w.Key("block");
      if (c.block != 0) {
        w.Int(static_cast<std::int64_t>(c.block));
      } else {
        w.Null();
      }
      w.Key("confirmations");
      w.Int(static_cast<std::int64_t>(c.confirmations));
      w.Key("written");
      w.Bool(c.written);
      w.Member("message", c.text);
      w.EndObject();
    }
    w.EndArray();
    w.Key("ok");
    w.Bool(ok);
    w.EndObject();
    session.Print(w.Take() + "\n");
  } else if (checked.empty()) {
    session.Print("No sent anchoring waits for a block number.\n");
  } else {
    std::string out;
    for (const Checked& c : checked) {
      out += fmt::format("#{} {} {}: {}\n", c.tx->Id, chainText(*c.tx, interchain), c.tx->TransHash,
                         c.text);
    }
    session.Print(out);
  }
  return ok ? kExitOk : kExitFailed;
}

void definePending(flag::FlagSet& flags) {
  flags.String("limit", "List at most this many anchorings, the newest (default 100)");
  flags.Bool("check",
             "Ask the chain of each sent anchoring once and write the block number of every\n"
             "confirmed one");
  flags.String("reanchor",
               "Free the blocks of the anchoring with this id, which was never confirmed, so\n"
               "that the next anchoring run covers them again (asks first)");
  flags.String("since",
               "With -check, look again at the anchorings confirmed since this time or\n"
               "duration back (default 24h): is each still known to its node?");
  flags.Bool("yes", "Do not ask before -reanchor changes the store");
  flags.Bool("json", "Print one JSON object instead of lines (-reanchor then needs -yes)");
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
  if (reanchor_id && options.Bool("json") && !options.Bool("yes")) {
    return session.UsageError("-reanchor with -json needs -yes: there is no one to ask");
  }
  if (reanchor_id) return reanchor(session, **store, *reanchor_id, interchain);
  if (options.Bool("check")) return check(session, **store, interchain);

  auto pending = (*store)->GetPendingAnchorings(session.ctx(), limit);
  if (!pending) return Fail(std::move(pending.error()));
  if (options.Bool("json")) {
    session.Print(listDocument(*pending, timestamp::Time::Now(), interchain));
    return kExitOk;
  }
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
