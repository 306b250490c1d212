#ifndef VD_SHARED_BLOCKCHAIN_CHAINS_EVM_QUANTITY_H_
#define VD_SHARED_BLOCKCHAIN_CHAINS_EVM_QUANTITY_H_

#include <cstdint>
#include <string_view>

#include "platform/errors/error.h"
#include "platform/ethtx/rlp.h"

namespace vd::blockchain::evm {

// Hexadecimal quantities of node answers. One leading "0x" (lower-case x only) is removed
// when the text has at least two characters; the rest must be one or more base-16 digits
// of either case, with no sign and no blanks. So "0x1a" and "1a" are 26, while "0X1a",
// "0x", "" and "-1" are not numbers. An error shows a text of more than 40 characters as
// its first 40 and `... (<length> characters)`.

// Fails with `invalid hex quantity "<text>"`, or `hex quantity "<text>" exceeds 64 bits`.
[[nodiscard]] Result<std::uint64_t> ParseUint64Quantity(std::string_view text);

// The reading of a receipt's block number: an unreadable text counts as 0, a number beyond
// 64 bits as the largest 64-bit value.
std::uint64_t SaturatingUint64Quantity(std::string_view text);

// For chain ids and gas prices: any size up to 256 bits (the width of every quantity of
// the protocol), leading zeros aside. Fails with `invalid hex quantity "<text>"` or
// `hex quantity "<text>" exceeds 256 bits`.
[[nodiscard]] Result<ethtx::BigInt> ParseBigQuantity(std::string_view text);

}  // namespace vd::blockchain::evm

#endif  // VD_SHARED_BLOCKCHAIN_CHAINS_EVM_QUANTITY_H_
