/*
 * Translates block kinds to names and back and says which kinds are to be answered. ParseKind
 * compares against KindName for each entry of kAllKinds, so a kind missing from that array cannot
 * be parsed.
 */
#include "tools/relay-sim/block_kind.h"

namespace vd::relaysim {

std::string_view KindName(BlockKind kind) {
  switch (kind) {
    case BlockKind::kValid:
      return "valid";
    case BlockKind::kUncompressed:
      return "uncompressed";
    case BlockKind::kHighS:
      return "high-s";
    case BlockKind::kCaseKeys:
      return "case-keys";
    case BlockKind::kHostile:
      return "hostile";
    case BlockKind::kWrongKey:
      return "wrong-key";
    case BlockKind::kBadChainId:
      return "bad-chain-id";
    case BlockKind::kBadProof:
      return "bad-proof";
    case BlockKind::kNull:
      return "null";
  }
  // The switch has no default, so compilers can warn about an unnamed new kind; only a value
  // outside the enumerators gets here.
  return "?";
}

std::optional<BlockKind> ParseKind(std::string_view name) {
  for (BlockKind kind : kAllKinds) {
    if (KindName(kind) == name) return kind;
  }
  return std::nullopt;
}

bool ExpectsAnswer(BlockKind kind) {
  switch (kind) {
    case BlockKind::kValid:
    case BlockKind::kUncompressed:
    case BlockKind::kHighS:
    case BlockKind::kCaseKeys:
    case BlockKind::kHostile:
      return true;
    // A new kind counts as unanswered until it is listed above.
    default:
      return false;
  }
}

}  // namespace vd::relaysim
