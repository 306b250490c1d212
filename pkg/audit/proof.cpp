/*
 * Makes, writes, reads and checks proofs that a verification block is covered by a digest anchored
 * on a public chain. That digest is a SHA-256 over the signatures of all blocks stamped with one
 * interchain transaction, in order, so a proof carries the signatures before and after its own
 * block. MakeProof collects them from the store and returns a proof only if they give the recorded
 * digest. EncodeProof and DecodeProof turn a proof into its JSON document and back. CheckProof
 * works from the proof alone and gathers its failures instead of stopping at the first; it asks no
 * chain whether the transaction exists.
 */
#include "pkg/audit/proof.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "pkg/audit/proof_reader.h"
#include "pkg/chains/chains.h"
#include "platform/hex/hex.h"
#include "platform/json/writer.h"
#include "shared/crypto/crypto.h"
#include "shared/crypto/encoding.h"
#include "shared/models/json.h"

namespace vd::audit {
namespace {

constexpr std::string_view kFormat = "validator-proof/1";
// The number of blocks asked for at once while MakeProof walks a stretch.
constexpr std::int64_t kPage = 10'000;

// The six hashed fields' wire names, for the message that cannot tell them apart.
constexpr std::string_view kHashedFields =
    "version, primeChainId, primeBlockId, zrId, timestamp and verifierPublicKey";

// True for an empty text as well, so callers check the length themselves.
bool isLowerHex(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// A signature text exactly as this service and the relay write one: the standard Base64,
// with padding, of a DER signature, and the only text that gives its bytes (no unused bits
// set, no line breaks). A reader that takes other spellings of the same bytes would let
// characters move between neighbouring hashed fields without changing their joined bytes.
bool canonicalBase64(std::string_view text) {
  // Decoding and encoding again leaves just one spelling: "QQ==" and "QR==" both stand for the
  // byte 0x41 to a reader that ignores unused bits, but only "QQ==" comes back.
  auto bytes = crypto::DecodeBase64(text);
  return bytes && crypto::EncodeBase64(*bytes) == text;
}

std::optional<std::string> signatureProblem(std::string_view text) {
  // Reading comes first because its message says what is wrong with the text; the spelling is
  // judged only for a signature that can be read. No value means no problem.
  if (auto read = crypto::ReadSignature(text); !read) return read.error().message();
  if (!canonicalBase64(text)) return "not the canonical Base64 of its bytes";
  return std::nullopt;
}

// Decimal digits without sign or leading zeros ("0" itself allowed).
bool isDecimal(std::string_view text) {
  // "0" and "70" pass; "07" fails on its leading zero and "-7" on its sign.
  if (text.empty() || (text.size() > 1 && text[0] == '0')) return false;
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// An empty list is still written as an array, so the proof of the first or last block of a stretch
// keeps both members.
void writeTexts(json::Writer& w, std::string_view key, const std::vector<std::string>& texts) {
  w.Key(key);
  w.BeginArray();
  for (const std::string& text : texts) w.String(text);
  w.EndArray();
}

// Judges the form of the anchor's texts only. The digest is left to CheckProof, which needs to
// know whether it is well formed before comparing it.
void checkAnchorTexts(const ProofAnchor& anchor, std::vector<std::string>& failures) {
  const std::optional<chains::Chain> chain = chains::ChainNamed(anchor.Chain);
  if (!chain) {
    failures.push_back(fmt::format("anchor.chain: unknown chain \"{}\"", anchor.Chain));
  } else if (!chains::RowOf(*chain).HasId(anchor.ChainId)) {
    failures.push_back(
        fmt::format("anchor.chainId: \"{}\" is no id of chain {}", anchor.ChainId, anchor.Chain));
  }
  // The form of a hash depends on the chain's family, so it is not judged for an unknown chain.
  if (chain) {
    std::string_view hash = anchor.TransactionHash;
    const bool evm = chains::RowOf(*chain).family == chains::Family::kEvm;
    if (evm && hash.starts_with("0x")) hash.remove_prefix(2);
    // Equal sizes mean that no prefix was removed, which is wrong for an EVM hash: "0x" and 64
    // digits compare 64 with 66 and pass, while 64 bare digits compare 64 with 64 and fail. A
    // Bitcoin hash keeps any "0x" it has and fails on its length.
    if (hash.size() != 64 || !isLowerHex(hash) ||
        (evm && hash.size() == anchor.TransactionHash.size())) {
      failures.push_back(fmt::format("anchor.transactionHash: want {}64 lower-case hex digits",
                                     evm ? "\"0x\" and " : ""));
    }
  }
  if (!isDecimal(anchor.Block)) {
    failures.push_back("anchor.block: want the block number in decimal");
  }
}

}  // namespace

// The signatures are hashed as texts, not as decoded bytes, and without separators: "AB", "C" and
// "A", "BC" give the same digest. The form of each text therefore has to be checked separately.
// For a block alone in its stretch this is the hash of its signature text.
std::string StretchDigest(const std::vector<std::string>& before, std::string_view signature,
                          const std::vector<std::string>& after) {
  crypto::Sha256 hash;
  for (const std::string& s : before) hash.Add(s);
  hash.Add(signature);
  for (const std::string& s : after) hash.Add(s);
  return hex::Encode(hash.Finish());
}

// Members are written in a fixed order, so equal proofs give equal documents. The block's own
// signature appears only inside verificationBlock; a reader has to put it between before and after
// to get the digest.
std::string EncodeProof(const Proof& proof) {
  json::Writer w;
  w.BeginObject();
  w.Member("format", kFormat);
  w.Key("verificationBlock");
  models::WriteVerificationBlock(w, proof.Block);
  w.Member("verifierPublicKey", proof.VerifierPublicKey);
  w.Key("anchor");
  w.BeginObject();
  w.Member("chain", proof.Anchor.Chain);
  w.Member("chainId", proof.Anchor.ChainId);
  w.Member("transactionHash", proof.Anchor.TransactionHash);
  w.Member("block", proof.Anchor.Block);
  w.Member("digest", proof.Anchor.Digest);
  w.EndObject();
  w.Key("stretch");
  w.BeginObject();
  writeTexts(w, "before", proof.Before);
  writeTexts(w, "after", proof.After);
  w.EndObject();
  w.EndObject();
  return w.Take() + "\n";
}

Result<Proof> DecodeProof(std::string_view json) {
  // The reader hands each stretch text to the callback and does not put it into the proof. The
  // lists are declared before the reader because its callback refers to them.
  std::vector<std::string> before, after;
  ProofReader reader([&](StretchSide side, std::size_t, std::string_view text) {
    (side == StretchSide::kBefore ? before : after).emplace_back(text);
  });
  if (auto fed = reader.Feed(json); !fed) return Fail(std::move(fed.error()));
  // Finish comes after the whole text was fed; only then is there a proof to move the two lists
  // into.
  auto proof = reader.Finish();
  if (!proof) return Fail(std::move(proof.error()));
  proof->Before = std::move(before);
  proof->After = std::move(after);
  return proof;
}

void StretchShapes::Check(StretchSide side, std::size_t index, std::string_view text) {
  auto problem = signatureProblem(text);
  if (!problem) return;
  // Only the first kShown problems are kept in full and the others are counted, so a long stretch
  // of bad texts does not give an equally long list. With three bad texts beyond the limit,
  // Failures ends with "3 more texts".
  if (failures_.size() < kShown) {
    failures_.push_back(fmt::format("stretch.{}[{}]: not a signature: {}",
                                    side == StretchSide::kBefore ? "before" : "after", index,
                                    *problem));
  } else {
    ++more_;
  }
}

std::vector<std::string> StretchShapes::Failures() const {
  // Adds the summary to a copy, so that calling this twice, or between two checks, does not put
  // the summary among the stored failures.
  std::vector<std::string> out = failures_;
  if (more_ > 0) {
    out.push_back(fmt::format("stretch: {} more texts are not signatures", more_));
  }
  return out;
}

std::vector<std::string> CheckProof(const Proof& proof) {
  StretchShapes shapes;
  // The index restarts in each list, so that a message such as "stretch.after[0]" points at the
  // place in the document.
  for (std::size_t i = 0; i < proof.Before.size(); ++i) {
    shapes.Check(StretchSide::kBefore, i, proof.Before[i]);
  }
  for (std::size_t i = 0; i < proof.After.size(); ++i) {
    shapes.Check(StretchSide::kAfter, i, proof.After[i]);
  }
  return CheckProof(proof, StretchDigest(proof.Before, proof.Block.VerifierSignature, proof.After),
                    shapes.Failures());
}

// Takes the digest and the stretch's failures ready-made and does not read proof.Before or
// proof.After, so a caller can work them out while reading and leave both lists empty. The digest
// must include the block's own signature.
std::vector<std::string> CheckProof(const Proof& proof, const std::string& digest,
                                    const std::vector<std::string>& stretch_failures) {
  const models::VerificationBlock& b = proof.Block;
  std::vector<std::string> failures;
  auto key = crypto::ParseVerifierPublicKey(proof.VerifierPublicKey);
  if (!key) failures.push_back(fmt::format("verifierPublicKey: {}", key.error()));
  // The signature is verified with the outer key, while the block carries its own copy among the
  // hashed fields, so the two have to agree.
  if (b.VerifierPublicKey != proof.VerifierPublicKey) {
    failures.push_back("verificationBlock.verifierPublicKey: differs from verifierPublicKey");
  }
  if (b.Version != "1") {
    failures.push_back(fmt::format("verificationBlock.version: want \"1\", got \"{}\"", b.Version));
  }
  // A chain id has the form of a public key. Once it parses, it is encoded again to rule out other
  // spellings of the same bytes, as for the Base64 texts.
  if (auto chain = crypto::ParsePublicKey(b.PrimeChainId); !chain) {
    failures.push_back(
        fmt::format("verificationBlock.primeChainId: not a chain id: {}", chain.error()));
  } else if (crypto::EncodeBase58(crypto::DecodeBase58(b.PrimeChainId)) != b.PrimeChainId) {
    failures.push_back(
        "verificationBlock.primeChainId: not a chain id: not the Base58 text of its bytes");
  }
  if (b.PrimeBlockId.empty()) failures.push_back("verificationBlock.primeBlockId: empty");
  // The member PrimeBlockProof is called zrId in the document, and the messages use the document's
  // names.
  if (auto problem = signatureProblem(b.PrimeBlockProof)) {
    failures.push_back(fmt::format("verificationBlock.zrId: not a signature: {}", *problem));
  }
  // An unreadable one is said with the verification below.
  if (crypto::ReadSignature(b.VerifierSignature) && !canonicalBase64(b.VerifierSignature)) {
    failures.push_back(
        "verificationBlock.verifierSignature: not a signature: not the canonical Base64 of its "
        "bytes");
  }
  if (!isDecimal(b.Timestamp)) {
    failures.push_back("verificationBlock.timestamp: want whole seconds in decimal");
  }

  failures.insert(failures.end(), stretch_failures.begin(), stretch_failures.end());
  // Remembered so that a malformed digest is reported once, and not a second time as one the
  // stretch does not give.
  const bool digest_text_ok = proof.Anchor.Digest.size() == 64 && isLowerHex(proof.Anchor.Digest);
  if (!digest_text_ok) failures.push_back("anchor.digest: want 64 lower-case hex digits");
  const bool covered = digest == proof.Anchor.Digest;

  // A signature that does not verify, while the digest still covers it, means that a hashed
  // field changed; when the digest does not cover it either, the signature itself did.
  std::optional<bool> signature_ok;
  if (key) {
    auto verified =
        crypto::VerifyDigest(*key, crypto::HashVerificationBlock(b), b.VerifierSignature);
    if (!verified) {
      failures.push_back(fmt::format("verificationBlock.verifierSignature: {}", verified.error()));
    } else {
      signature_ok = *verified;
    }
  }
  // An empty optional does not equal false, so a signature that could not be tried takes the other
  // branch, where a digest that does not match is still reported.
  if (signature_ok == false) {
    if (covered) {
      failures.push_back(fmt::format(
          "verificationBlock: the verifier's signature does not verify over {}: one of them is "
          "not what was signed",
          kHashedFields));
    } else {
      failures.push_back(
          "verificationBlock.verifierSignature: does not verify, and the anchored digest does "
          "not cover it");
    }
  } else if (!covered && digest_text_ok) {
    // The signature was not found wrong here, so the message names the stretch and the digest, and
    // gives both values.
    failures.push_back(fmt::format(
        "anchor.digest: the stretch (stretch.before, the block's signature, stretch.after) "
        "gives {}, not {}",
        digest, proof.Anchor.Digest));
  }
  checkAnchorTexts(proof.Anchor, failures);
  return failures;
}

// Each refusal below names the step that is missing, from finding the block through its anchoring
// to its confirmation, so the order of the checks decides which reason the caller sees.
Result<Proof> MakeProof(const Context& ctx, database::types::Database& db,
                        const ProofRequest& request) {
  using database::types::ValidatorBlock;
  const std::string which =
      fmt::format("prime block {} of chain {}", request.PrimeBlockId, request.PrimeChainId);
  auto found = db.GetValidatorBlocksOfPrimeBlock(ctx, request.PrimeChainId, request.PrimeBlockId);
  if (!found) return Fail("read the verification block", std::move(found.error()));
  // An empty key in the request accepts any verifier; a named key leaves only that verifier's
  // block.
  std::erase_if(*found, [&](const ValidatorBlock& b) {
    return !request.VerifierPublicKey.empty() && b.VerifierPublicKey != request.VerifierPublicKey;
  });
  if (found->empty()) return Fail(fmt::format("no verification block answers {}", which));
  // Several verifiers can answer the same prime block, and each answer has its own signature and
  // place in a stretch, so the caller has to choose.
  if (found->size() > 1) {
    return Fail(
        fmt::format("{} verification blocks of different verifier keys answer {}; name "
                    "one with --verifier-key",
                    found->size(), which));
  }
  const ValidatorBlock block = found->front();
  // An id of 0 marks a block that no interchain transaction has been stamped on.
  if (block.InterchainTransId == 0) {
    return Fail(fmt::format("the verification block of {} is not anchored yet", which));
  }
  auto found_record = db.GetInterchainTransaction(ctx, block.InterchainTransId);
  if (!found_record)
    return Fail("read the interchain transaction", std::move(found_record.error()));
  // The read itself succeeded, but there is no such record: the block's stamp points at nothing.
  if (!*found_record) {
    return Fail(
        fmt::format("the verification block of {} is stamped with interchain "
                    "transaction {}, which the store does not hold",
                    which, block.InterchainTransId));
  }
  // Points into found_record, which therefore has to stay in place until the proof is complete.
  const database::types::InterchainTransaction* record = &**found_record;
  // A proof needs both the transaction hash and the block number, since CheckProof rejects an
  // anchor that lacks either.
  if (record->TransHash.empty()) {
    return Fail(fmt::format("interchain transaction {} sent nothing to its chain", record->Id));
  }
  if (record->BlockId.empty()) {
    return Fail(fmt::format("interchain transaction {} is not confirmed yet (no block recorded)",
                            record->Id));
  }
  // The setting matters because the same id text can name different chains on the main and the
  // test networks.
  const std::optional<chains::Chain> chain = chains::ChainOfId(record->ChainId, request.Testnet);
  if (!chain) {
    return Fail(
        fmt::format("interchain transaction {} names chain id \"{}\", which is no chain "
                    "of the {} networks",
                    record->Id, record->ChainId, request.Testnet ? "test" : "main"));
  }

  Proof proof;
  // Filled by position, so the order has to follow the struct's members; two swapped texts would
  // still compile.
  proof.Block = models::VerificationBlock{
      block.Version,   block.PrimeChainId,      block.PrimeBlockId,     block.PrimeBlockProof,
      block.Timestamp, block.VerifierPublicKey, block.VerifierSignature};
  proof.VerifierPublicKey = block.VerifierPublicKey;
  proof.Anchor = {std::string(chains::RowOf(*chain).name), record->ChainId, record->TransHash,
                  record->BlockId, record->BloomHash};
  // Splits the stretch around the proof's block: with signatures s1, s2, s3 and s2 its own, s1
  // goes to Before and s3 to After.
  bool seen = false;
  std::optional<ValidatorBlock> last;
  // Each read continues after the last block of the page before it, and the first has no such
  // block. Only an empty page ends the loop: 10,001 blocks come as pages of 10,000, 1 and 0.
  while (true) {
    auto page =
        db.GetValidatorBlocksByInterchainId(ctx, record->Id, kPage, last ? &*last : nullptr);
    if (!page) return Fail("read the anchored stretch", std::move(page.error()));
    if (page->empty()) break;
    for (ValidatorBlock& b : *page) {
      // All three members are compared because another verifier's block for the same prime block
      // can be in the same stretch.
      const bool self = b.PrimeChainId == block.PrimeChainId &&
                        b.PrimeBlockId == block.PrimeBlockId &&
                        b.VerifierPublicKey == block.VerifierPublicKey;
      if (self) {
        // The block's own signature goes into neither list, since the digest takes it from the
        // block itself.
        seen = true;
      } else {
        (seen ? proof.After : proof.Before).push_back(b.VerifierSignature);
      }
    }
    // Moved out after the page was walked, because the page is gone by the time the next read
    // needs this block.
    last = std::move(page->back());
  }
  // The block was read before the stretch, so it can be missing from these pages if its stamp
  // changed in between.
  if (!seen)
    return Fail(fmt::format("the stretch of interchain transaction {} changed while it was read",
                            record->Id));
  // Takes the same path as CheckProof, so a stretch with a signature missing, added or out of
  // order is refused here and never handed out as a proof.
  if (StretchDigest(proof.Before, block.VerifierSignature, proof.After) != record->BloomHash) {
    return Fail(
        fmt::format("the blocks stamped with interchain transaction {} do not give its "
                    "digest; \"validatorctl audit --id {}\" says why",
                    record->Id, record->Id));
  }
  return proof;
}

}  // namespace vd::audit
