#ifndef VD_TOOLS_RELAY_SIM_BLOCK_KIND_H_
#define VD_TOOLS_RELAY_SIM_BLOCK_KIND_H_

#include <array>
#include <optional>
#include <string_view>

namespace vd::relaysim {

// The kinds of prime blocks the simulator hands out. The first five carry a valid proof by
// the key their chain id names and must come back answered; the others must not.
enum class BlockKind {
  kValid,         // a well-formed block, chain id of the 33-byte key
  kUncompressed,  // chain id of the 65-byte uncompressed key
  kHighS,         // the proof's s replaced by n - s, which verifies all the same
  kCaseKeys,      // member names in other letter cases ("BlockId", "ZRID", ...)
  kHostile,       // texts with < > &, U+2028/U+2029, quotes, backslashes, NUL, raw and escaped,
                  // an unpaired surrogate escape and a byte that is not UTF-8
  kWrongKey,      // signed by a key other than the one the chain id names: "Not Verified"
  kBadChainId,    // a chain id that is not Base58: the block cannot be processed
  kBadProof,      // a proof that is not a readable signature: the block cannot be processed
  kNull,          // a JSON null element among the prime blocks
};

inline constexpr std::array kAllKinds = {
    BlockKind::kValid,      BlockKind::kUncompressed, BlockKind::kHighS,
    BlockKind::kCaseKeys,   BlockKind::kHostile,      BlockKind::kWrongKey,
    BlockKind::kBadChainId, BlockKind::kBadProof,     BlockKind::kNull,
};

// The names used on the command line and in the summary: "valid", "uncompressed", "high-s",
// "case-keys", "hostile", "wrong-key", "bad-chain-id", "bad-proof", "null".
std::string_view KindName(BlockKind kind);
std::optional<BlockKind> ParseKind(std::string_view name);

// True for the kinds whose blocks a correct verifier answers with a verification block.
bool ExpectsAnswer(BlockKind kind);

}  // namespace vd::relaysim

#endif  // VD_TOOLS_RELAY_SIM_BLOCK_KIND_H_
