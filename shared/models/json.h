#ifndef VD_SHARED_MODELS_JSON_H_
#define VD_SHARED_MODELS_JSON_H_

#include <string>
#include <string_view>

#include "platform/errors/error.h"
#include "platform/json/writer.h"
#include "shared/models/models.h"

namespace vd::models {

// The wire form of the records: compact JSON, members in declaration order, every member
// written (empty text as "", a missing list as null, an empty list as []), Id and Created
// never written, and texts escaped as web services do (<, >, & as \u003c \u003e \u0026,
// U+2028/U+2029 escaped, invalid UTF-8 replaced by U+FFFD). Encoding cannot fail.
std::string EncodePrimeBlock(const PrimeBlock& block);
std::string EncodeQueueRequest(const QueueRequest& request);
// Writes one verification block in that form as the next value of `w`, for documents that
// carry it as it was handed to the relay.
void WriteVerificationBlock(json::Writer& w, const VerificationBlock& block);

// Decodes a relay answer. Keys match exactly or else without regard to case, unknown
// members are ignored, null leaves a field empty; a value of the wrong JSON kind, malformed
// JSON or an empty body fails the whole answer.
//
// Members are read in document order, so a later duplicate replaces an earlier one. Id and
// Created are never set. A null element of "primeBlocks" stays in the list as nullopt, so
// the caller can report it and still process the other blocks; a null element of
// "transactions" is the empty text. As the network's decoders do, invalid UTF-8 and
// unpaired surrogate escapes in texts read as U+FFFD, and numbers of any size in ignored
// members are accepted. Errors are short texts naming the member, such as
// "primeBlocks[1].header.blockId: want a string, got a number" or "malformed JSON".
// Thread-safe; the body need not outlive the call.
[[nodiscard]] Result<QueueResponse> DecodeQueueResponse(std::string_view body);

// The same for a body that the caller hands over, for large answers: it is parsed where it
// is when its capacity leaves 64 bytes to spare after it (otherwise copied first), and
// released once parsed, before the records are made. So the decode holds at most two
// copies of the answer's texts at once: the body and the parsed document, or the document
// and the records.
[[nodiscard]] Result<QueueResponse> DecodeQueueResponseInPlace(std::string&& body);

}  // namespace vd::models

#endif  // VD_SHARED_MODELS_JSON_H_
