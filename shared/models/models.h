#ifndef VD_SHARED_MODELS_MODELS_H_
#define VD_SHARED_MODELS_MODELS_H_

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vd::models {

// The records exchanged with the relay. Plain data: public fields, no checks. Fields are
// in declaration order, which is also the order of their members in JSON (json.h).

struct PrimeBlockHeader {
  std::string BlockId;    // "blockId"
  std::string ZrId;       // "zrId": Base58 text of the chain's public key
  std::string PrevId;     // "prevId"
  std::string PrevProof;  // "prevProof"
  std::string Timestamp;  // "timestamp": the producer's own form, never interpreted
};

struct PrimeProof {
  std::string Proof;  // "proof": Base64 of the chain's DER signature over the block digest
};

struct PrimeBlock {
  std::uint64_t Id = 0;  // a document store's record number; never in JSON
  std::optional<std::chrono::system_clock::time_point> Created;  // never in JSON
  PrimeBlockHeader Header;                                       // "header"
  PrimeProof Proof;                                              // "proof"
  // "transactions": hashed in order. nullopt is a missing or null list (written as null),
  // which is not the same as an empty one (written as []).
  std::optional<std::vector<std::string>> Transactions;
  std::string Version;  // "version": carried along, neither hashed nor checked
};

struct VerificationBlock {
  std::string Version;            // "version": "1" for every block made here
  std::string PrimeChainId;       // "primeChainId": the prime block's header ZrId
  std::string PrimeBlockId;       // "primeBlockId": the prime block's header BlockId
  std::string PrimeBlockProof;    // "zrId" (sic): the prime block's Proof text
  std::string Timestamp;          // "timestamp": Unix seconds, decimal
  std::string VerifierPublicKey;  // "verifierPublicKey": 66 hex digits, compressed key
  std::string VerifierSignature;  // "verifierSignature": Base64 DER; empty until signed

  bool operator==(const VerificationBlock&) const = default;
};

struct QueueRequest {
  std::string VerifierId;                             // "verifierId"
  std::optional<std::int64_t> Count;                  // "count": null when absent
  std::vector<VerificationBlock> VerificationBlocks;  // "verificationBlocks": [] when empty
};

struct QueueResponse {
  // "primeBlocks": an element that was JSON null is nullopt, so that one bad element does
  // not hide the others of the answer.
  std::vector<std::optional<PrimeBlock>> PrimeBlocks;
};

}  // namespace vd::models

#endif  // VD_SHARED_MODELS_MODELS_H_
