#ifndef VD_PKG_AUDIT_PROOF_H_
#define VD_PKG_AUDIT_PROOF_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/database/types/types.h"
#include "platform/context/context.h"
#include "platform/errors/error.h"
#include "shared/models/models.h"

namespace vd::audit {

// The anchoring that a proof rests on, as the store recorded it.
struct ProofAnchor {
  std::string Chain;            // "eth", "base", "bnb" or "btc"
  std::string ChainId;          // the stored chain id text, e.g. "11155111"
  std::string TransactionHash;  // as the chain's node returned it
  std::string Block;            // decimal number of the block that holds the transaction
  std::string Digest;           // the anchored SHA-256, 64 lower-case hex digits
};

// A self-contained proof that one verification block was signed by its verifier and is
// covered by a digest anchored on a public chain. The digest is SHA-256 over the
// signature texts of Before, then Block.VerifierSignature, then After, with nothing between
// them. The README describes the JSON form (EncodeProof) for other checkers.
struct Proof {
  models::VerificationBlock Block;  // as handed to the relay
  std::string VerifierPublicKey;    // the key the signature is checked against
  ProofAnchor Anchor;
  std::vector<std::string> Before;  // signatures of the anchored stretch before the block
  std::vector<std::string> After;   // and after it, in digest order
};

// The JSON document, one line with a final line break, members in a fixed order.
std::string EncodeProof(const Proof& proof);

// Reads a proof document. Fails with a text naming the member, such as
// "verificationBlock.timestamp: missing" or "stretch.before[3]: want a string".
[[nodiscard]] Result<Proof> DecodeProof(std::string_view json);

// The offline checks: the shape of every text, the verifier's signature over the six hashed
// fields, and the digest of the stretch. Each failure is one text that starts with the
// member it concerns ("anchor.digest: ..."); empty when the proof holds.
std::vector<std::string> CheckProof(const Proof& proof);

// The same for a proof whose stretch was taken in as it streamed by (see ProofReader and
// CheckProofFile): `digest` is what the stretch gives (StretchDigest), `stretch_failures`
// what StretchShapes found; proof.Before and proof.After are not read.
std::vector<std::string> CheckProof(const Proof& proof, const std::string& digest,
                                    const std::vector<std::string>& stretch_failures);

enum class StretchSide;

// The shape check of the stretch's texts, one at a time: each must be the canonical Base64
// of a DER signature. Keeps the first kShown failures and counts the rest, so that a
// stretch of any length takes little memory.
class StretchShapes {
 public:
  static constexpr std::size_t kShown = 100;
  void Check(StretchSide side, std::size_t index, std::string_view text);
  // "stretch.before[3]: not a signature: ...", then "stretch: N more texts are not
  // signatures" when more than kShown failed.
  std::vector<std::string> Failures() const;

 private:
  std::vector<std::string> failures_;
  std::int64_t more_ = 0;
};

struct ProofRequest {
  std::string PrimeChainId = {};
  std::string PrimeBlockId = {};
  // Which verifier's block, when the store holds blocks of several keys for the prime
  // block; empty to take the only one.
  std::string VerifierPublicKey = {};
  bool Testnet = false;  // which table names the chain of the stored chain id
};

// Builds the proof of one verification block from the store. Fails, saying why, when the
// block is missing or ambiguous, not anchored, anchored by a record that sent nothing or is
// not confirmed, or when the stored stretch does not give the recorded digest (a proof
// that cannot hold is never written).
[[nodiscard]] Result<Proof> MakeProof(const Context& ctx, database::types::Database& db,
                                      const ProofRequest& request);

// The anchor digest over signature texts joined in order, in lower-case hex.
std::string StretchDigest(const std::vector<std::string>& before, std::string_view signature,
                          const std::vector<std::string>& after);

}  // namespace vd::audit

#endif  // VD_PKG_AUDIT_PROOF_H_
