#include "platform/json/writer.h"
#include "shared/models/json.h"

namespace vd::models {
namespace {

void writeVerificationBlock(json::Writer& w, const VerificationBlock& block) {
  w.BeginObject();
  w.Key("version");
  w.String(block.Version);
  w.Key("primeChainId");
  w.String(block.PrimeChainId);
  w.Key("primeBlockId");
  w.String(block.PrimeBlockId);
  w.Key("zrId");  // the wire key of PrimeBlockProof
  w.String(block.PrimeBlockProof);
  w.Key("timestamp");
  w.String(block.Timestamp);
  w.Key("verifierPublicKey");
  w.String(block.VerifierPublicKey);
  w.Key("verifierSignature");
  w.String(block.VerifierSignature);
  w.EndObject();
}

}  // namespace

std::string EncodePrimeBlock(const PrimeBlock& block) {
  json::Writer w;
  w.BeginObject();
  w.Key("header");
  w.BeginObject();
  w.Key("blockId");
  w.String(block.Header.BlockId);
  w.Key("zrId");
  w.String(block.Header.ZrId);
  w.Key("prevId");
  w.String(block.Header.PrevId);
  w.Key("prevProof");
  w.String(block.Header.PrevProof);
  w.Key("timestamp");
  w.String(block.Header.Timestamp);
  w.EndObject();
  w.Key("proof");
  w.BeginObject();
  w.Key("proof");
  w.String(block.Proof.Proof);
  w.EndObject();
  w.Key("transactions");
  if (block.Transactions) {
    w.BeginArray();
    for (const auto& tx : *block.Transactions) w.String(tx);
    w.EndArray();
  } else {
    w.Null();
  }
  w.Key("version");
  w.String(block.Version);
  w.EndObject();
  return w.Take();
}

std::string EncodeQueueRequest(const QueueRequest& request) {
  json::Writer w;
  w.BeginObject();
  w.Key("verifierId");
  w.String(request.VerifierId);
  w.Key("count");
  if (request.Count) {
    w.Int(*request.Count);
  } else {
    w.Null();
  }
  w.Key("verificationBlocks");
  w.BeginArray();
  for (const auto& block : request.VerificationBlocks) writeVerificationBlock(w, block);
  w.EndArray();
  w.EndObject();
  return w.Take();
}

}  // namespace vd::models
