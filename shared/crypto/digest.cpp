/*
 * Computes 32-byte digests with libsodium: BLAKE2b for the two kinds of block, and an incremental
 * SHA-256 for callers that supply the bytes themselves. Each block function feeds the block's
 * texts to a local hasher in a fixed order and finishes it once. The texts are joined end to end,
 * so the order of the Add calls is part of the result.
 */
#include "shared/crypto/digest.h"

#include <sodium.h>

#include <initializer_list>
#include <string_view>

namespace vd::crypto {
namespace {

// Incremental unkeyed BLAKE2b with a 32-byte output.
class Blake2b256 {
 public:
  // A null key of length 0 selects the unkeyed hash. BLAKE2b mixes the output length into its
  // start state, so kSize must be the same here and in Finish.
  Blake2b256() { crypto_generichash_blake2b_init(&state_, nullptr, 0, kSize); }
  void Add(std::string_view text) {
    crypto_generichash_blake2b_update(&state_, reinterpret_cast<const unsigned char*>(text.data()),
                                      text.size());
  }
  void Add(std::initializer_list<std::string_view> texts) {
    for (const auto text : texts) Add(text);
  }
  Digest Finish() {
    Digest digest;
    crypto_generichash_blake2b_final(&state_, digest.data(), kSize);
    return digest;
  }

 private:
  static constexpr std::size_t kSize = 32;
  crypto_generichash_blake2b_state state_;
};

}  // namespace

Digest HashPrimeBlock(const models::PrimeBlock& block) {
  const auto& header = block.Header;
  Blake2b256 hash;
  // Not the declaration order: the ledger's nodes hash the header in this order.
  hash.Add({header.ZrId, header.BlockId, header.Timestamp, header.PrevProof, header.PrevId});
  // A missing list and an empty one add nothing and so give the same digest. Otherwise the
  // transactions count in list order.
  if (block.Transactions) {
    for (const auto& tx : *block.Transactions) hash.Add(tx);
  }
  return hash.Finish();
}

Digest HashVerificationBlock(const models::VerificationBlock& block) {
  Blake2b256 hash;
  // Reordering these fields would change the digest of every existing verification block.
  hash.Add({block.Version, block.PrimeChainId, block.PrimeBlockId, block.PrimeBlockProof,
            block.Timestamp, block.VerifierPublicKey});
  return hash.Finish();
}

Sha256::Sha256() {
  // The casts treat state_ as libsodium's state, so the build stops if that would not fit.
  static_assert(sizeof(crypto_hash_sha256_state) <= sizeof state_);
  crypto_hash_sha256_init(reinterpret_cast<crypto_hash_sha256_state*>(state_));
}

void Sha256::Add(std::string_view bytes) {
  crypto_hash_sha256_update(reinterpret_cast<crypto_hash_sha256_state*>(state_),
                            reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

// Ends the computation: a further text needs a new Sha256.
Digest Sha256::Finish() {
  Digest digest;
  crypto_hash_sha256_final(reinterpret_cast<crypto_hash_sha256_state*>(state_), digest.data());
  return digest;
}

}  // namespace vd::crypto
