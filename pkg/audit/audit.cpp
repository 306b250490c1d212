/*
 * Audits the stored interchain transactions and validator blocks against each other and, when
 * options_.Chains is set, against the chains. The records and the block counts per id are read
 * first; then the blocks are walked page by page, and one pass serves both a record's digest check
 * and the signature pool. Records whose digest does not match are set aside and examined only
 * after those walks, because the search for the cause needs much more hashing. Findings are
 * gathered in separate lists and joined in a fixed order at the end. A discrepancy becomes a
 * finding and the audit goes on, while a failed database read ends it with an error.
 */
#include "pkg/audit/audit.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <set>
#include <tuple>
#include <utility>

#include "pkg/audit/signature_pool.h"
#include "pkg/audit/stretch_search.h"
#include "platform/hex/hex.h"
#include "shared/crypto/crypto.h"

namespace vd::audit {
namespace {

using database::types::Database;
using database::types::InterchainTransaction;
using database::types::ValidatorBlock;

// Signatures hashed at most while looking for the blocks a digest leaves out: a few
// seconds of work in all, spent only when digests do not match.
constexpr std::int64_t kSearchBudget = 20'000'000;
// Keeps one hard record from using up the whole budget: at 4 million each, at least five records
// get a full share of the 20 million.
constexpr std::int64_t kSearchBudgetPerRecord = 4'000'000;
// Blocks handed to a signature worker at a time.
constexpr std::size_t kBatch = 1'000;

// Copies the three fields that together identify a block, so the reference stays valid after the
// page it came from is gone.
BlockRef refOf(const ValidatorBlock& b) {
  return {b.PrimeChainId, b.PrimeBlockId, b.VerifierPublicKey};
}

// The blocks of one stamping as the digest search needs them, in digest order.
struct Stretch {
  // The three lists run in parallel: index i means the same block in each, so they must grow
  // together.
  std::vector<BlockRef> blocks;
  std::vector<std::string> signatures;
  std::vector<timestamp::Time> saved;
};

// Where a block would stand among a stretch in digest order (saved time, then key).
std::size_t positionIn(const Stretch& s, const timestamp::Time& saved, const BlockRef& ref) {
  // Compares time first and falls back to the chain, block and verifier key when times are equal,
  // which matches the order in which `walk` delivers the blocks.
  auto before = [&](std::size_t i) {
    const BlockRef& b = s.blocks[i];
    const std::int64_t t = s.saved[i].UnixNanos(), u = saved.UnixNanos();
    return std::tie(t, b.PrimeChainId, b.PrimeBlockId, b.VerifierPublicKey) <
           std::tie(u, ref.PrimeChainId, ref.PrimeBlockId, ref.VerifierPublicKey);
  };
  // Stops at the first block that does not come before the given one; the result equals the size
  // when all do. With saved times 10, 20 and 30, a block saved at 25 gets position 2 and one saved
  // at 35 gets position 3.
  std::size_t i = 0;
  while (i < s.blocks.size() && before(i)) ++i;
  return i;
}

// The words passed in may carry the verb too: 1 with "block is" and "blocks are" gives "1 block
// is", and 0 or 3 takes the second form.
std::string plural(std::int64_t n, std::string_view one, std::string_view many) {
  return fmt::format("{} {}", n, n == 1 ? one : many);
}

// Holds the state of one audit. Counters and findings only grow, and the pool is finished once, so
// an object serves for a single Run. The context, database and options are held by reference and
// must outlive it.
class Auditor {
 public:
  Auditor(const Context& ctx, Database& db, const Options& options)
      : ctx_(ctx), db_(db), options_(options), pool_(options.Threads) {}

  Result<Report> Run();

 private:
  // Reads the blocks stamped with `id` (0: the unanchored ones) in digest order, page by page,
  // calls `each` for every block and hands the blocks to the signature pool.
  Status walk(std::int64_t id, const std::function<void(const ValidatorBlock&)>& each,
              bool verify = true);
  Result<Stretch> load(std::int64_t id);
  Status auditRecord(const InterchainTransaction& record);
  Status auditUnanchored();
  Status explainMismatches();
  Status checkChains(const std::vector<InterchainTransaction>& records);
  Status countSent();
  void progress(std::int64_t blocks);

  const Context& ctx_;
  Database& db_;
  const Options& options_;
  // Takes the blocks while the walks go on; its findings are collected in Run after the last
  // verifying walk.
  SignaturePool pool_;
  Report report_;
  std::int64_t done_ = 0, total_ = 0;
  std::map<std::int64_t, std::int64_t> mismatched_;  // record id -> stamped blocks
  std::vector<std::int64_t> unknown_ids_;            // stamped ids without a record
  std::vector<Finding> record_findings_;             // about records, in id order
  std::vector<Finding> late_findings_;               // unknown ids and unanchored blocks
  std::vector<InterchainTransaction> records_;       // every record, in id order
};

// Errors are returned without a prefix, since only the caller knows what the id stands for and
// adds that itself.
Status Auditor::walk(std::int64_t id, const std::function<void(const ValidatorBlock&)>& each,
                     bool verify) {
  std::optional<ValidatorBlock> last;
  while (true) {
    // Null asks for the first page; later pages continue after the last block seen.
    const ValidatorBlock* cursor = last ? &*last : nullptr;
    auto page =
        id == 0 ? db_.GetValidatorBlocksWithoutInterchainIdAfter(ctx_, options_.PageSize, cursor)
                : db_.GetValidatorBlocksByInterchainId(ctx_, id, options_.PageSize, cursor);
    if (!page) return Fail(std::move(page.error()));
    // Only an empty page ends the walk, not a short one. With a page size of 100, 250 blocks
    // arrive as 100, 100 and 50, and a fourth, empty read finishes.
    if (page->empty()) return {};
    // This must come before the batches are built below, because they move the strings out of the
    // page and `each` would see emptied blocks.
    for (const ValidatorBlock& b : *page) each(b);
    // A copy, taken for the same reason: the cursor for the next read needs the key fields that
    // are about to be moved away.
    last = page->back();
    if (verify) {
      std::vector<SignaturePool::Item> batch;
      for (ValidatorBlock& b : *page) {
        // The id travels with the block to the pool, beside the fields that the signature check
        // needs.
        batch.push_back(
            {models::VerificationBlock{std::move(b.Version), std::move(b.PrimeChainId),
                                       std::move(b.PrimeBlockId), std::move(b.PrimeBlockProof),
                                       std::move(b.Timestamp), std::move(b.VerifierPublicKey),
                                       std::move(b.VerifierSignature)},
             id});
        // The exchange hands over the full batch and leaves an empty one to go on with. A page of
        // 2500 blocks becomes batches of 1000, 1000 and 500; one of 2000 leaves nothing for the
        // call after the loop.
        if (batch.size() == kBatch) pool_.Add(std::exchange(batch, {}));
      }
      if (!batch.empty()) pool_.Add(std::move(batch));
      progress(static_cast<std::int64_t>(page->size()));
    }
  }
}

// Reads the same blocks in the same order as the audit pass did, but without verification. The
// blocks are thus neither checked nor counted twice, and nothing reaches the pool after it has
// been finished.
Result<Stretch> Auditor::load(std::int64_t id) {
  Stretch s;
  auto st = walk(
      id,
      [&](const ValidatorBlock& b) {
        s.blocks.push_back(refOf(b));
        s.signatures.push_back(b.VerifierSignature);
        s.saved.push_back(b.SavedAt);
      },
      false);
  if (!st) return Fail(std::move(st.error()));
  return s;
}

void Auditor::progress(std::int64_t blocks) {
  done_ += blocks;
  report_.Summary.Blocks += blocks;
  // The callback is optional; it runs on the auditing thread, once for each page.
  if (options_.Progress) options_.Progress(done_, total_);
}

// Hashes the signatures while the blocks stream past, so the record's blocks need not be held in
// memory together. A mismatch is only noted here; explainMismatches turns it into findings later.
Status Auditor::auditRecord(const InterchainTransaction& record) {
  crypto::Sha256 hash;
  std::int64_t count = 0;
  auto st = walk(record.Id, [&](const ValidatorBlock& b) {
    hash.Add(b.VerifierSignature);
    ++count;
  });
  if (!st) {
    return Fail(fmt::format("read the blocks of interchain transaction {}", record.Id),
                std::move(st.error()));
  }
  ++report_.Summary.Records;
  // A send that failed stamps nothing; the blocks it digested go to a later record.
  if (count == 0 && record.TransHash.empty()) return {};
  if (record.TransHash.empty()) {
    // The audit of this record goes on after the finding, since its digest is still compared
    // below.
    record_findings_.push_back(
        {.Kind = "not-sent",
         .Record = record.Id,
         .Message = fmt::format("interchain transaction {}: sent no transaction, yet {} stamped "
                                "with it; they are anchored nowhere",
                                record.Id, plural(count, "block is", "blocks are"))});
  }
  // The count is kept for the message about a digest that nothing explains.
  if (hex::Encode(hash.Finish()) != record.BloomHash) mismatched_[record.Id] = count;
  // Without a transaction, the saved stretch is not compared: the finding above already says that
  // these blocks are anchored nowhere.
  if (record.TransHash.empty()) return {};
  // The stretch saved with the record says how many blocks its digest covered.
  auto stretch = db_.GetAnchoringStretch(ctx_, record.Id);
  if (!stretch) {
    return Fail(fmt::format("read the stretch of interchain transaction {}", record.Id),
                std::move(stretch.error()));
  }
  // A record without a saved stretch is passed over. If 12 blocks are stamped and the stretch says
  // 13, the finding names both numbers.
  if (*stretch && (*stretch)->Blocks != count) {
    record_findings_.push_back(
        {.Kind = "stretch",
         .Record = record.Id,
         .Message =
             fmt::format("interchain transaction {}: {} stamped with it, but its digest "
                         "covered {}",
                         record.Id, plural(count, "block is", "blocks are"), (*stretch)->Blocks)});
  }
  return {};
}

Status Auditor::auditUnanchored() {
  // Read once before the walk, so that all blocks are measured against the same moment however
  // long the reading takes.
  const std::int64_t now = timestamp::Time::Now().UnixNanos();
  std::int64_t too_old = 0;
  std::optional<ValidatorBlock> oldest_too_old;
  Totals& sum = report_.Summary;
  auto st = walk(0, [&](const ValidatorBlock& b) {
    // A block saved before Since is left out of the totals and the age check here, but its
    // signature is still verified, because the walk hands over whole pages.
    if (options_.Since && b.SavedAt.UnixNanos() < options_.Since->UnixNanos()) return;
    ++sum.Unanchored;
    if (!sum.OldestUnanchored || b.SavedAt.UnixNanos() < sum.OldestUnanchored->UnixNanos()) {
      sum.OldestUnanchored = b.SavedAt;
    }
    // The comparison is strict: a block exactly as old as the limit is not late. Without a limit
    // only the totals are filled in.
    if (options_.MaxUnanchoredAge &&
        now - b.SavedAt.UnixNanos() > options_.MaxUnanchoredAge->count()) {
      ++too_old;
      if (!oldest_too_old || b.SavedAt.UnixNanos() < oldest_too_old->SavedAt.UnixNanos()) {
        oldest_too_old = b;
      }
    }
  });
  if (!st) return Fail("read the unanchored blocks", std::move(st.error()));
  if (too_old > 0) {
    const BlockRef ref = refOf(*oldest_too_old);
    // One finding stands for all late blocks and names the oldest, so a long backlog does not
    // flood the report.
    late_findings_.push_back(
        {.Kind = "unanchored",
         .Block = ref,
         .Message = fmt::format("{} waited longer than the allowed age for an anchoring; the "
                                "oldest, block {}, was saved at {}",
                                plural(too_old, "unanchored block has", "unanchored blocks have"),
                                BlockName(ref), timestamp::Format(oldest_too_old->SavedAt))});
  }
  return {};
}

// For each record whose digest does not match: which stamped blocks the digest leaves out,
// and whether such a block (or one stamped with an unknown id) completes another record.
Status Auditor::explainMismatches() {
  std::map<std::int64_t, Stretch> stretches;
  // All mismatched stretches are loaded before any search, because a block left out by one record
  // is later tried in the others.
  for (const auto& [id, count] : mismatched_) {
    auto s = load(id);
    if (!s)
      return Fail(fmt::format("read the blocks of interchain transaction {}", id),
                  std::move(s.error()));
    stretches.emplace(id, std::move(*s));
  }
  std::map<std::int64_t, const InterchainTransaction*> records;
  // The pointers refer to elements of records_, which must not change while this map is in use.
  for (const InterchainTransaction& r : records_) records.emplace(r.Id, &r);

  struct Stray {
    std::int64_t stamped;  // the id it carries
    std::size_t index;     // in the stretch of that id
  };
  std::vector<Stray> strays;
  std::set<std::int64_t> explained;
  std::int64_t budget = kSearchBudget;
  for (auto& [id, s] : stretches) {
    std::int64_t record_budget = std::min(budget, kSearchBudgetPerRecord);
    const std::int64_t before = record_budget;
    auto left_out = FindUncovered(s.signatures, records.at(id)->BloomHash, record_budget);
    // The difference is what this record's search spent. If 1 million of its 4 million is left, 3
    // million comes off the total; once the total is used up, later records start with a budget of
    // 0.
    budget -= before - record_budget;
    // No result leaves the record unexplained, so it can still be completed by a stray block
    // below.
    if (!left_out) continue;
    // The left-out blocks account for the mismatch, so the record gets findings about those blocks
    // instead of one about its digest.
    explained.insert(id);
    for (std::size_t i : *left_out) strays.push_back({id, i});
  }
  std::map<std::int64_t, Stretch> unknown;
  for (std::int64_t id : unknown_ids_) {
    auto s = load(id);
    if (!s)
      return Fail(fmt::format("read the blocks stamped with id {}", id), std::move(s.error()));
    // An id without a record has no digest to test against, so each of its blocks is a candidate
    // for some other record.
    for (std::size_t i = 0; i < s->blocks.size(); ++i) strays.push_back({id, i});
    unknown.emplace(id, std::move(*s));
  }

  auto stretchOf = [&](std::int64_t id) -> Stretch& {
    auto it = stretches.find(id);
    return it != stretches.end() ? it->second : unknown.at(id);
  };
  for (const Stray& stray : strays) {
    const Stretch& from = stretchOf(stray.stamped);
    const BlockRef& ref = from.blocks[stray.index];
    const std::string& signature = from.signatures[stray.index];
    // The record it completes, among those still unexplained.
    std::int64_t owner = 0;
    for (auto& [id, s] : stretches) {
      if (explained.contains(id) || id == stray.stamped) continue;
      const std::size_t at = positionIn(s, from.saved[stray.index], ref);
      // Tries the digest with this one block inserted at its sorted place, since the hash depends
      // on the order. A record therefore counts as completed only if exactly one block is missing;
      // with two missing it stays unexplained and is reported by its digest below.
      if (DigestWithInserted(s.signatures, at, signature) == records.at(id)->BloomHash) {
        owner = id;
        // Takes the record out of the search, so that no later stray is tried on it and no digest
        // finding follows.
        explained.insert(id);
        break;
      }
    }
    const bool known = records.contains(stray.stamped);
    if (owner != 0) {
      // Filed under the id the block carries; the record that really covers it is named in
      // OtherRecord.
      record_findings_.push_back(
          {.Kind = "wrong-id",
           .Record = stray.stamped,
           .Block = ref,
           .OtherRecord = owner,
           .Message =
               fmt::format("block {} is stamped with interchain {} {}, but the digest of "
                           "interchain transaction {} covers it",
                           BlockName(ref), known ? "transaction" : "id", stray.stamped, owner)});
    } else if (known) {
      // A stray with an unknown id that completes no record gets no finding here, as Run has
      // already reported that id as a whole.
      record_findings_.push_back(
          {.Kind = "uncovered",
           .Record = stray.stamped,
           .Block = ref,
           .Message = fmt::format("block {} is stamped with interchain transaction {}, whose "
                                  "digest does not cover it",
                                  BlockName(ref), stray.stamped)});
    }
  }
  for (const auto& [id, count] : mismatched_) {
    if (explained.contains(id)) continue;
    const InterchainTransaction& r = *records.at(id);
    Stretch& s = stretches.at(id);
    // The digest is computed again only to show it in the message; the first pass kept the block
    // count alone.
    crypto::Sha256 hash;
    for (const std::string& sig : s.signatures) hash.Add(sig);
    record_findings_.push_back(
        {.Kind = "digest",
         .Record = id,
         .Message = fmt::format("interchain transaction {}: bloom_hash {} is not the digest {} "
                                "of the {} stamped with it",
                                id, r.BloomHash, hex::Encode(hash.Finish()),
                                plural(count, "block", "blocks"))});
  }
  return {};
}

// Asks the chain's node about each selected record that has a transaction hash. Problems become
// findings; only a context that is done when a request fails ends the audit.
Status Auditor::checkChains(const std::vector<InterchainTransaction>& selected) {
  // A node that does not answer three times running is not asked again in this audit, so
  // that a node that is down costs three time limits, not one per record.
  constexpr int kGiveUpAfter = 3;
  struct NodeState {
    // Only failures without an answer count, and an answer sets it back to 0. Failed, failed,
    // answered, failed leaves 1, while three failures in a row make the next record on that chain
    // skipped.
    int failures_in_a_row = 0;
    std::int64_t skipped = 0;
  };
  std::map<std::string, NodeState, std::less<>> nodes;
  const timestamp::Time now = timestamp::Time::Now();
  for (const InterchainTransaction& r : selected) {
    if (r.TransHash.empty()) continue;
    const std::optional<chains::Chain> known = chains::ChainOfId(r.ChainId, options_.Testnet);
    if (!known) {
      record_findings_.push_back(
          {.Kind = "unknown-chain",
           .Record = r.Id,
           .Message = fmt::format(
               "interchain transaction {}: chain id {} is the id of no chain on the {} networks "
               "(interchain.testnet is {}), so no node was asked for its transaction {}",
               r.Id, r.ChainId, options_.Testnet ? "test" : "main",
               options_.Testnet ? "true" : "false", r.TransHash)});
      continue;
    }
    const chains::Row* chain = &chains::RowOf(*known);
    if (!options_.Chains->Covers(*chain)) continue;
    const auto age = std::chrono::nanoseconds(now.UnixNanos() - r.SavedAt.UnixNanos());
    // A young record without a block goes to the waiting list, not to the findings. Once its age
    // reaches the limit, the node is asked even though no block is recorded.
    if (r.BlockId.empty() && age < kConfirmationLimit) {
      report_.Waiting.push_back(
          {r.Id, fmt::format("interchain transaction {} on {}: sent {} s ago, its block is not "
                             "recorded yet (the service waits up to {} min)",
                             r.Id, chain->name,
                             std::chrono::duration_cast<std::chrono::seconds>(age).count(),
                             kConfirmationLimit.count())});
      continue;
    }
    NodeState& node = nodes[std::string(chain->name)];
    if (node.failures_in_a_row >= kGiveUpAfter) {
      ++node.skipped;
      continue;
    }
    auto problems =
        options_.Chains->Check(ctx_, *chain, {r.ChainId, r.TransHash, r.BlockId, r.BloomHash});
    // Counts each request made, including those the node did not answer; skipped records are not
    // in it.
    ++report_.Summary.ChainChecked;
    if (!problems) {
      // When the audit itself was cancelled or ran out of time, the failure says nothing about the
      // node, so it is returned as an error.
      if (ctx_.Done()) return Fail(std::move(problems.error()));
      ++node.failures_in_a_row;
      // An unanswered request is turned into a problem text, so the loop below reports it like any
      // problem the check found.
      problems =
          std::vector<std::string>{fmt::format("the node cannot be asked: {}", problems.error())};
    } else {
      node.failures_in_a_row = 0;
    }
    for (const std::string& p : *problems) {
      record_findings_.push_back(
          {.Kind = "chain",
           .Record = r.Id,
           .Message = fmt::format("interchain transaction {} on {}: {}", r.Id, chain->name, p)});
    }
  }
  // The count covers every transaction of the sender, so it is compared only in an audit of
  // every record.
  if (!options_.Id && !options_.Since) {
    if (auto counted = countSent(); !counted) return counted;
  }
  for (const auto& [name, node] : nodes) {
    if (node.skipped == 0) continue;
    late_findings_.push_back(
        {.Kind = "chain",
         .Message =
             fmt::format("{} on {} not looked up: its node failed {} times in a row",
                         plural(node.skipped, "transaction", "transactions"), name, kGiveUpAfter)});
  }
  return {};
}

// Every transaction an EVM sender makes raises its nonce, so a count above the records of
// its chain that hold a hash is a transaction that no record names (sent by another
// program with the same key, or recorded nowhere), and one below it a record whose
// transaction the chain does not count.
Status Auditor::countSent() {
  for (const chains::Row& row : chains::kChains) {
    // Only EVM chains are compared, since the check rests on the sender's nonce.
    if (row.family != chains::Family::kEvm || !options_.Chains->Covers(row)) continue;
    auto sent = options_.Chains->CountSent(ctx_, row);
    if (!sent) {
      if (ctx_.Done()) return Fail(std::move(sent.error()));
      late_findings_.push_back(
          {.Kind = "chain",
           .Message = fmt::format("{}: the sender's count of transactions cannot be asked: {}",
                                  row.name, sent.error())});
      continue;
    }
    // A successful answer without a value leaves nothing to compare.
    if (!*sent) continue;
    const std::string_view chain_id = row.id(options_.Testnet);
    const auto recorded =
        std::count_if(records_.begin(), records_.end(), [&](const InterchainTransaction& r) {
          return r.ChainId == chain_id && !r.TransHash.empty();
        });
    const auto transactions = static_cast<std::int64_t>((*sent)->transactions);
    if (transactions == recorded) continue;
    // With 12 sent and 10 recorded, the message ends in "2 transactions that no record names";
    // with 9 sent and 10 recorded, it speaks of 1 record whose transaction the chain does not
    // count.
    late_findings_.push_back(
        {.Kind = "nonce",
         .Message = fmt::format(
             "{}: the sender {} has sent {} (its pending nonce), but {} of chain id {} hold a "
             "hash: {}",
             row.name, (*sent)->sender, plural(transactions, "transaction", "transactions"),
             plural(recorded, "record", "records"), chain_id,
             transactions > recorded
                 ? plural(transactions - recorded, "transaction that no record names",
                          "transactions that no record names")
                 : plural(recorded - transactions,
                          "record whose transaction the chain does not "
                          "count",
                          "records whose transactions the chain does not count"))});
  }
  return {};
}

Result<Report> Auditor::Run() {
  // The steady clock is used, so a change of the wall clock during the audit does not distort the
  // duration.
  const auto started = std::chrono::steady_clock::now();
  auto records = db_.GetInterchainTransactions(ctx_);
  if (!records) return Fail("read the interchain transactions", std::move(records.error()));
  records_ = std::move(*records);
  auto counts = db_.CountValidatorBlocksByInterchainId(ctx_);
  if (!counts) return Fail("count the validator blocks", std::move(counts.error()));

  std::vector<InterchainTransaction> selected;
  for (const InterchainTransaction& r : records_) {
    // The filters combine: with both set, a record has to pass each of them.
    if (options_.Id && r.Id != *options_.Id) continue;
    if (options_.Since && r.SavedAt.UnixNanos() < options_.Since->UnixNanos()) continue;
    selected.push_back(r);
  }
  if (options_.Id && selected.empty()) {
    return Fail(fmt::format("no interchain transaction {}", *options_.Id));
  }
  // `known` is built from all records and `chosen` from the selected ones. Were `known` limited to
  // the selection, a filter by date would make older records' ids look as if no record had them.
  std::set<std::int64_t> chosen, known;
  for (const InterchainTransaction& r : selected) chosen.insert(r.Id);
  for (const InterchainTransaction& r : records_) known.insert(r.Id);
  for (const auto& c : *counts) {
    // Id 0 marks unanchored blocks and is not an unknown id. With a record 7 and counts for 0, 7
    // and 9, only 9 is unknown.
    const bool unknown = c.InterchainId > 0 && !known.contains(c.InterchainId);
    if (unknown && !options_.Id) unknown_ids_.push_back(c.InterchainId);
    if (chosen.contains(c.InterchainId) || unknown || (c.InterchainId == 0 && !options_.Id)) {
      total_ += c.Blocks;
    }
  }

  for (const InterchainTransaction& r : selected) {
    if (auto st = auditRecord(r); !st) return Fail(std::move(st.error()));
  }
  for (std::int64_t id : unknown_ids_) {
    std::int64_t count = 0;
    std::optional<BlockRef> first;
    // This walk also sends the blocks to the pool, so signatures are checked even under an id that
    // has no record.
    auto st = walk(id, [&](const ValidatorBlock& b) {
      if (!first) first = refOf(b);
      ++count;
    });
    if (!st)
      return Fail(fmt::format("read the blocks stamped with id {}", id), std::move(st.error()));
    late_findings_.push_back(
        {.Kind = "unknown-id",
         .Record = id,
         .Block = first,
         .Message = fmt::format("{} stamped with interchain id {}, which no record has; the first "
                                "is block {}",
                                plural(count, "block is", "blocks are"), id, BlockName(*first))});
  }
  if (!options_.Id) {
    if (auto st = auditUnanchored(); !st) return Fail(std::move(st.error()));
  }
  // Must follow the last verifying walk and come before the count of verified signatures is read.
  // The walks in explainMismatches do not use the pool.
  std::vector<Finding> signatures = pool_.Finish();
  report_.Summary.Signatures = pool_.Verified();
  if (auto st = explainMismatches(); !st) return Fail(std::move(st.error()));
  if (options_.Chains) {
    if (auto st = checkChains(selected); !st) return Fail(std::move(st.error()));
  }

  // Several passes append to this list, so it has to be sorted by record. The stable sort keeps
  // findings about the same record in the order the passes made them: stamping first, then digest,
  // then chain.
  std::stable_sort(record_findings_.begin(), record_findings_.end(),
                   [](const Finding& a, const Finding& b) { return a.Record < b.Record; });
  Report& out = report_;
  // Fixes the order of the report: findings about records, then bad signatures, then unknown ids,
  // unanchored blocks and matters of a whole chain.
  out.Findings = std::move(record_findings_);
  for (Finding& f : signatures) out.Findings.push_back(std::move(f));
  for (Finding& f : late_findings_) out.Findings.push_back(std::move(f));
  out.Summary.Seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  // `out` refers to a member, so without the move the whole report would be copied.
  return std::move(out);
}

}  // namespace

// Gives, for example, "5/42 (verifier k1)" for chain 5, block 42 and key k1; the verifier is
// needed because one prime block can have several validator blocks.
std::string BlockName(const BlockRef& block) {
  return fmt::format("{}/{} (verifier {})", block.PrimeChainId, block.PrimeBlockId,
                     block.VerifierPublicKey);
}

// Builds a new Auditor for each call, so no counts or findings carry over between audits.
Result<Report> Run(const Context& ctx, Database& db, const Options& options) {
  Auditor auditor(ctx, db, options);
  return auditor.Run();
}

}  // namespace vd::audit
