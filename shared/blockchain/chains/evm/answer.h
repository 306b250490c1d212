#ifndef VD_SHARED_BLOCKCHAIN_CHAINS_EVM_ANSWER_H_
#define VD_SHARED_BLOCKCHAIN_CHAINS_EVM_ANSWER_H_

#include <optional>
#include <string>
#include <string_view>

#include "platform/errors/error.h"

namespace vd::blockchain::evm {

// The members of a transaction receipt that the client reads; the others are ignored.
struct Receipt {
  std::string Status;       // "0x1" success, "0x0" failure (texts as the node wrote them)
  std::string BlockNumber;  // a hexadecimal quantity
};

// The members of a transaction (eth_getTransactionByHash) that the client reads, as texts
// the node wrote; null reads as the empty text.
struct Transaction {
  std::string Input;        // "0x" and the hex of its data
  std::string To;           // its destination; empty for a contract creation
  std::string BlockNumber;  // a hexadecimal quantity; empty while it waits to be mined
};

// Decoders of the body of a JSON-RPC 2.0 answer that came with HTTP status 200, each into
// the result kind of one method. They check the envelope first, then its error object,
// then the result:
//
// 1. The body is a JSON object (or null, which has no members). Members are matched to
//    "jsonrpc", "id", "error" and "result" exactly or else without regard to letter case;
//    a later duplicate wins; unknown members are ignored. "jsonrpc" must be a string or
//    null, "id" an integer or null; "error" null or an object of "code" (integer),
//    "message" (string) and "data" (any JSON, not used). Any other shape fails with
//    "failed to unmarshal response: <reason>".
// 2. An error object fails with "rpc error: rpc error <code>: <message>".
// 3. The result is decoded when present (null included); a failure reads
//    "failed to unmarshal result: <reason>". A missing or null result gives the empty text,
//    or no receipt or transaction.
//
// The error texts quote no more of the answer than a member's name and JSON kind.
[[nodiscard]] Result<std::string> DecodeTextAnswer(std::string_view body);
[[nodiscard]] Result<std::optional<Receipt>> DecodeReceiptAnswer(std::string_view body);
[[nodiscard]] Result<std::optional<Transaction>> DecodeTransactionAnswer(std::string_view body);
// Whether the result is there and not null (eth_getTransactionByHash: the node knows it).
[[nodiscard]] Result<bool> DecodePresenceAnswer(std::string_view body);

}  // namespace vd::blockchain::evm

#endif  // VD_SHARED_BLOCKCHAIN_CHAINS_EVM_ANSWER_H_
