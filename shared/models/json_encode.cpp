/*
 * Writes the records as compact JSON through a json::Writer, one call per member, so the order of
 * the calls is the order on the wire. The two Encode functions each build a whole document and
 * take its text at the end. EncodeQueueRequest passes its writer to WriteVerificationBlock for
 * every list element.
 */
#include "platform/json/writer.h"
#include "shared/models/json.h"

namespace vd::models {

// Writes a complete object, so the writer must be where a value is due: after a key or inside an
// array.
void WriteVerificationBlock(json::Writer& w, const VerificationBlock& block) {
  w.BeginObject();
  w.Member("version", block.Version);
  w.Member("primeChainId", block.PrimeChainId);
  w.Member("primeBlockId", block.PrimeBlockId);
  w.Member("zrId", block.PrimeBlockProof);  // the wire key of PrimeBlockProof
  w.Member("timestamp", block.Timestamp);
  w.Member("verifierPublicKey", block.VerifierPublicKey);
  w.Member("verifierSignature", block.VerifierSignature);
  w.EndObject();
}

std::string EncodePrimeBlock(const PrimeBlock& block) {
  json::Writer w;
  w.BeginObject();
  w.Key("header");
  w.BeginObject();
  w.Member("blockId", block.Header.BlockId);
  w.Member("zrId", block.Header.ZrId);
  w.Member("prevId", block.Header.PrevId);
  w.Member("prevProof", block.Header.PrevProof);
  w.Member("timestamp", block.Header.Timestamp);
  w.EndObject();
  w.Key("proof");
  w.BeginObject();
  w.Member("proof", block.Proof.Proof);
  w.EndObject();
  w.Key("transactions");
  // An empty list takes the first branch and becomes []. DecodeQueueResponse keeps the two apart
  // as well.
  if (block.Transactions) {
    w.BeginArray();
    for (const auto& tx : *block.Transactions) w.String(tx);
    w.EndArray();
  } else {
    w.Null();
  }
  w.Member("version", block.Version);
  w.EndObject();
  return w.Take();
}

std::string EncodeQueueRequest(const QueueRequest& request) {
  json::Writer w;
  w.BeginObject();
  w.Member("verifierId", request.VerifierId);
  w.Key("count");
  // A count of 0 is present and is written as 0.
  if (request.Count) {
    w.Int(*request.Count);
  } else {
    w.Null();
  }
  w.Key("verificationBlocks");
  w.BeginArray();
  for (const auto& block : request.VerificationBlocks) WriteVerificationBlock(w, block);
  w.EndArray();
  w.EndObject();
  return w.Take();
}

}  // namespace vd::models
