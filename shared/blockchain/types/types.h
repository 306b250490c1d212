#ifndef VD_SHARED_BLOCKCHAIN_TYPES_TYPES_H_
#define VD_SHARED_BLOCKCHAIN_TYPES_TYPES_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/errors/error.h"

namespace vd::blockchain::types {

// The name of a public chain as the chain clients know it: one of the constants below.
// (The interchain service has its own lower-case names.)
using Chain = std::string;

inline constexpr std::string_view kChainEth = "ETH";
inline constexpr std::string_view kChainBase = "BASE";
inline constexpr std::string_view kChainPolygon = "POLYGON";
inline constexpr std::string_view kChainBnb = "BNB";
inline constexpr std::string_view kChainBtc = "BTC";
inline constexpr std::string_view kChainSolana = "SOLANA";

// A transaction's identifier exactly as the chain's node returned it.
using TxHash = std::string;

// The values of TxStatus::Status.
inline constexpr std::string_view kStatusPending = "pending";
inline constexpr std::string_view kStatusConfirmed = "confirmed";
inline constexpr std::string_view kStatusFailed = "failed";

// What a chain client's GetTxStatus reports of one transaction.
struct TxStatus {
  blockchain::types::TxHash TxHash;
  std::string Status;  // kStatusPending, kStatusConfirmed or kStatusFailed
  std::uint64_t Confirmations = 0;
  // Height of the block that holds the transaction; 0 when the client does not know it.
  std::uint64_t BlockNumber = 0;
  blockchain::types::Chain Chain;
};

// What became of a transaction handed to a node whose broadcast failed with `err`: kRefused
// when the node answered and turned it down (an error of kind kRejected inside), so
// nothing was sent; kUnknown when no complete answer came (a time limit, a cut connection,
// a cancellation, an answer that does not read): the node may hold the transaction.
enum class SendOutcome { kRefused, kUnknown };
inline SendOutcome OutcomeOfFailedSend(const Error& err) {
  return err.Is(ErrorKind::kRejected) ? SendOutcome::kRefused : SendOutcome::kUnknown;
}

}  // namespace vd::blockchain::types

#endif  // VD_SHARED_BLOCKCHAIN_TYPES_TYPES_H_
