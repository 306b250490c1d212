#include "tools/relay-sim/block_factory.h"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <chrono>
#include <utility>

#include "shared/crypto/crypto.h"
#include "shared/models/json.h"
#include "tools/relay-sim/signature_form.h"

namespace vd::relaysim {

namespace {

// Fixed keys, so that chain ids stay the same from run to run. They are a simulator's and
// sign nothing of value.
Result<crypto::KeyPair> fixedKey(std::uint64_t n) {
  return crypto::ParsePrivateKey(fmt::format("{:064x}", 0x51ad0000'00000000ULL + n), "hex");
}

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// Member names in other letter cases, which a verifier must match without regard to case.
// A key is always followed by a colon, which a string value never is after its quote.
void varyKeyCase(std::string& json) {
  replaceAll(json, "\"header\":", "\"Header\":");
  replaceAll(json, "\"blockId\":", "\"BlockId\":");
  replaceAll(json, "\"zrId\":", "\"ZRID\":");
  replaceAll(json, "\"prevId\":", "\"PrevID\":");
  replaceAll(json, "\"proof\":", "\"PROOF\":");
  replaceAll(json, "\"transactions\":", "\"Transactions\":");
}

// The encoder escapes U+2028 and '>'; send one of each unescaped as well, which is just as
// valid JSON and must decode to the same text. The hostile texts hold no backslash followed
// by "u2028" or "u003e", so only escapes are replaced.
void unescapeSome(std::string& json) {
  replaceAll(json, "\\u2028", "\u2028");
  replaceAll(json, "\\u003e", ">");
  // Texts that the network's decoders read as U+FFFD: an unpaired surrogate escape and a
  // byte that is not UTF-8. The block is signed over the U+FFFD they decode to.
  replaceAll(json, "lone-surrogate:\uFFFD", "lone-surrogate:\\ud800");
  replaceAll(json, "raw-invalid-byte:\uFFFD", "raw-invalid-byte:\xFF");
}

std::string nowText() {
  return fmt::format(
      "{:%Y-%m-%dT%H:%M:%SZ}",
      fmt::gmtime(std::chrono::system_clock::to_time_t(std::chrono::system_clock::now())));
}

}  // namespace

Result<std::unique_ptr<BlockFactory>> BlockFactory::New(int chains) {
  if (chains < 1 || chains > 1000)
    return Fail(fmt::format("chains must lie in 1..1000, got {}", chains));
  std::vector<Chain> made;
  made.reserve(static_cast<std::size_t>(chains));
  for (int i = 0; i < chains; ++i) {
    auto keys = fixedKey(static_cast<std::uint64_t>(i) + 1);
    if (!keys) return Fail("make chain key", std::move(keys.error()));
    made.push_back(Chain{std::move(*keys)});
  }
  auto stranger = fixedKey(0);
  if (!stranger) return Fail("make stranger key", std::move(stranger.error()));
  return std::unique_ptr<BlockFactory>(new BlockFactory(std::move(made), std::move(*stranger)));
}

BlockFactory::BlockFactory(std::vector<Chain> chains, crypto::KeyPair stranger)
    : chains_(std::move(chains)), stranger_(std::move(stranger)) {
  for (const auto& chain : chains_)
    chain_ids_.push_back(crypto::EncodeBase58(chain.keys.Public.Compressed()));
}

IssuedBlock BlockFactory::Make(BlockKind kind) {
  if (kind == BlockKind::kNull) return IssuedBlock{.kind = kind, .json = "null"};
  const std::uint64_t seq = sequence_++;
  const std::size_t index = seq % chains_.size();
  Chain& chain = chains_[index];
  ++chain.height;

  models::PrimeBlock block;
  block.Header.BlockId = fmt::format("{}-{}", index, chain.height);
  block.Header.ZrId = chain_ids_[index];
  block.Header.PrevId = chain.last_id;
  block.Header.PrevProof = chain.last_proof;
  block.Header.Timestamp = nowText();
  block.Transactions =
      std::vector<std::string>{fmt::format("tx-{}-a", seq), fmt::format("tx-{}-b", seq)};
  block.Version = "1";

  switch (kind) {
    case BlockKind::kUncompressed:
      block.Header.ZrId = crypto::EncodeBase58(chain.keys.Public.Uncompressed());
      break;
    case BlockKind::kHostile:
      block.Header.BlockId += "<&>\u2028\u2029\"\\";
      block.Transactions = std::vector<std::string>{
          "<script>alert(1)</script>", "a&b\u2028c\u2029d",      "quote\" back\\slash /",
          std::string("nul\0byte", 8), "\u00e9\U0001F600",       "",
          "lone-surrogate:\uFFFD",     "raw-invalid-byte:\uFFFD"};
      block.Version = "<v&1>";
      break;
    case BlockKind::kBadChainId:
      block.Header.ZrId = "0OIl-is-not-base58";
      break;
    default:
      break;
  }

  const crypto::Digest digest = crypto::HashPrimeBlock(block);
  block.Proof.Proof = crypto::SignDigest(
      kind == BlockKind::kWrongKey ? stranger_.Private : chain.keys.Private, digest);
  if (kind == BlockKind::kHighS) {
    if (auto high = HighSForm(block.Proof.Proof)) block.Proof.Proof = *high;
  } else if (kind == BlockKind::kBadProof) {
    // Alternately not Base64 at all, and Base64 of bytes that are no DER signature.
    block.Proof.Proof = bad_proofs_++ % 2 == 0 ? "not base64!" : "bm90IGEgc2lnbmF0dXJl";
  }
  chain.last_id = block.Header.BlockId;
  chain.last_proof = block.Proof.Proof;

  std::string json = models::EncodePrimeBlock(block);
  if (kind == BlockKind::kCaseKeys) varyKeyCase(json);
  if (kind == BlockKind::kHostile) unescapeSome(json);
  return IssuedBlock{.kind = kind,
                     .json = std::move(json),
                     .chain_id = block.Header.ZrId,
                     .block_id = block.Header.BlockId,
                     .proof = block.Proof.Proof};
}

}  // namespace vd::relaysim
