/*
 * Fills a database with signed verification blocks and anchors them, for use in tests. The
 * constructor prepares the chain id, proof and verifier key that every block shares; AddBlocks
 * then signs and saves blocks on a simulated clock, and Anchor digests the unanchored ones into a
 * record and stamps them with its id. Block numbers and the clock carry over between calls, and a
 * failing step throws.
 */
#include "pkg/audit/testing/anchored_store.h"

#include <fmt/format.h>

#include <stdexcept>

#include "platform/hex/hex.h"
#include "shared/crypto/crypto.h"

namespace vd::audit::testing {
namespace {

using database::types::ValidatorBlock;

// 2025-03-01 13:05:09 UTC.
constexpr std::int64_t kBase = 1740834309LL * 1'000'000'000;
constexpr char kVerifierKey[] = "c9afa9d845ba75166b5c215767b1d6934e50c3db36e89b127b8a622b120f6721";
constexpr char kChainKey[] = "0000000000000000000000000000000000000000000000000000000000000003";

template <typename T>
T orThrow(Result<T> r) {
  if (!r) throw std::runtime_error(r.error().message());
  return std::move(*r);
}

void orThrow(Status s) {
  if (!s) throw std::runtime_error(s.error().message());
}

// The key is parsed on first use, so a parse failure surfaces as an exception in the caller, not
// during static initialisation.
const crypto::KeyPair& verifier() {
  static const crypto::KeyPair keys = orThrow(crypto::ParsePrivateKey(kVerifierKey, "hex"));
  return keys;
}

}  // namespace

AnchoredStore::AnchoredStore(database::types::Database& db) : db_(db), last_(kBase, 0) {
  const crypto::KeyPair chain = orThrow(crypto::ParsePrivateKey(kChainKey, "hex"));
  prime_chain_id_ = crypto::EncodeBase58(chain.Public.Compressed());
  // Every block carries this one proof, a signature over a fixed digest and not over anything in
  // the block.
  crypto::Digest d{};
  d[0] = 1;
  prime_proof_ = crypto::SignDigest(chain.Private, d);
  verifier_key_hex_ = crypto::PublicKeyHex(verifier().Public);
}

std::string AnchoredStore::VerifierPublicKey() const { return verifier_key_hex_; }

ValidatorBlock AnchoredStore::Signed(int n, const timestamp::Time& saved_at) const {
  // Timestamps are whole seconds, so a thousand consecutive numbers share one: n = 999 gives
  // 1740834309, n = 1000 gives 1740834310. The zero padding keeps ids in numeric order when sorted
  // as text, up to 999999.
  models::VerificationBlock block{"1",
                                  prime_chain_id_,
                                  fmt::format("block-{:06}", n),
                                  prime_proof_,
                                  std::to_string(1740834309 + n / 1000),
                                  verifier_key_hex_,
                                  ""};
  orThrow(crypto::SignVerificationBlock(verifier().Private, block));
  return ValidatorBlock{block.Version,           block.PrimeChainId, block.PrimeBlockId,
                        block.PrimeBlockProof,   block.Timestamp,    block.VerifierPublicKey,
                        block.VerifierSignature, saved_at,           0};
}

std::vector<ValidatorBlock> AnchoredStore::AddBlocks(int n,
                                                     std::optional<timestamp::Time> saved_at) {
  const Context ctx = Context::Background();
  std::vector<ValidatorBlock> added;
  for (int i = 0; i < n; ++i) {
    // The clock moves only when no time is given, so blocks saved at an explicit time leave last_
    // behind; next_ advances either way and ids do not repeat.
    if (!saved_at) last_ = timestamp::Time(last_.UnixNanos() + 1'000'000, 0);
    ValidatorBlock b = Signed(next_++, saved_at.value_or(last_));
    orThrow(db_.SaveValidatorBlock(ctx, b));
    added.push_back(std::move(b));
  }
  return added;
}

database::types::InterchainTransaction AnchoredStore::Anchor(const std::string& chain_id,
                                                             const std::string& tx_hash,
                                                             const std::string& block) {
  const Context ctx = Context::Background();
  std::vector<ValidatorBlock> all;
  while (true) {
    // Each page starts after the last block of the page before, and an empty page ends the walk.
    // The pointer is taken anew for each call because the insert below may move the elements.
    auto page = orThrow(db_.GetValidatorBlocksWithoutInterchainIdAfter(
        ctx, 1000, all.empty() ? nullptr : &all.back()));
    if (page.empty()) break;
    all.insert(all.end(), page.begin(), page.end());
  }
  if (all.empty()) throw std::runtime_error("nothing to anchor");
  // The record is saved one nanosecond after last_ without moving the clock, so a second Anchor
  // with no new clock step gets the same save time.
  database::types::InterchainTransaction record{
      .Id = 0,
      .Version = "1",
      .Timestamp = "1740834309",
      .ChainId = chain_id,
      .TransHash = tx_hash,
      .BlockId = tx_hash.empty() ? "" : block,
      .BloomHash = DigestOf(all),
      .SavedAt = timestamp::Time(last_.UnixNanos() + 1, 0)};
  orThrow(db_.SaveInterchainTransaction(ctx, record));
  if (!tx_hash.empty()) {
    // The range runs from the first to the last block walked and needs the record's id, hence the
    // save before it. With an empty hash nothing is stamped, so the next Anchor digests the same
    // blocks again.
    orThrow(db_.UpdateValidatorBlocksInterchainIdByTimeRange(ctx, all.front().SavedAt,
                                                             all.back().SavedAt, record.Id));
  }
  return record;
}

std::string DigestOf(const std::vector<ValidatorBlock>& blocks) {
  crypto::Sha256 hash;
  for (const ValidatorBlock& b : blocks) hash.Add(b.VerifierSignature);
  return hex::Encode(hash.Finish());
}

}  // namespace vd::audit::testing
