#ifndef VD_PLATFORM_ETHTX_TESTING_RLP_DECODE_H_
#define VD_PLATFORM_ETHTX_TESTING_RLP_DECODE_H_

#include <span>
#include <vector>

#include "platform/errors/error.h"
#include "platform/ethtx/rlp.h"

namespace vd::ethtx::testing {

// One decoded RLP item: a byte string, or a list of items.
struct RlpItem {
  bool is_list = false;
  Bytes bytes{};                 // the string's bytes when !is_list
  std::vector<RlpItem> items{};  // the list's items when is_list
};

// Decodes `input` as exactly one RLP item in its canonical form, for tests and tools (the
// service itself only encodes). Refused, each with an error "rlp: <reason>": empty input,
// input that ends inside an item, bytes after the item, a single byte below 0x80 written
// with a prefix, a length written with leading zeros or in the long form although it is
// below 56, a list whose payload does not split into whole items, and nesting deeper than
// 1024 lists.
[[nodiscard]] Result<RlpItem> RlpDecode(std::span<const std::uint8_t> input);

// The canonical encoding of `item`; RlpEncode(*RlpDecode(b)) == b for every accepted b.
Bytes RlpEncode(const RlpItem& item);

}  // namespace vd::ethtx::testing

#endif  // VD_PLATFORM_ETHTX_TESTING_RLP_DECODE_H_
