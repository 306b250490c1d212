/*
 * Decodes strict, canonical RLP into a tree of items and encodes such a tree again. RlpDecode
 * starts a Reader on the whole input; its item() reads a prefix, has payloadSize() work out the
 * length, and calls itself for the elements of a list. Since only the canonical form is accepted,
 * encoding a decoded item gives back the same bytes.
 */
#include "platform/ethtx/testing/rlp_decode.h"

#include <fmt/format.h>

namespace vd::ethtx::testing {
namespace {

// Limits the recursion of item(), and with it the stack that hostile nesting can use.
constexpr int kMaxDepth = 1024;

std::unexpected<Error> rlpError(std::string reason) { return Fail("rlp: " + std::move(reason)); }

class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> input) : input_(input) {}

  // Each advance of pos_ is first checked against this, so pos_ stays within the input and the
  // subtraction cannot wrap.
  std::size_t left() const { return input_.size() - pos_; }

  // Reads one item starting at the current position.
  Result<RlpItem> item(int depth) {
    if (depth > kMaxDepth) return rlpError("nested too deeply");
    if (left() == 0) return rlpError("input ends inside an item");
    // Kept for the error texts, which name the offset of the prefix.
    const std::size_t start = pos_;
    const std::uint8_t prefix = input_[pos_++];
    RlpItem out;
    if (prefix < 0x80) {
      out.bytes.push_back(prefix);
      return out;
    }
    const bool list = prefix >= 0xc0;
    const std::uint8_t base = list ? 0xc0 : 0x80;
    auto size = payloadSize(prefix - base, start);
    if (!size) return std::unexpected(std::move(size.error()));
    // Comparing with left() avoids computing pos_ + size, which could overflow for a huge length.
    if (*size > left()) return rlpError(fmt::format("item at offset {} runs past the end", start));
    const auto payload = input_.subspan(pos_, *size);
    if (!list) {
      // The bytes 81 05 are refused because 05 stands for itself; 81 80 is fine.
      if (*size == 1 && payload[0] < 0x80) {
        return rlpError(fmt::format("single byte below 0x80 at offset {} has a prefix", start));
      }
      out.bytes.assign(payload.begin(), payload.end());
      pos_ += *size;
      return out;
    }
    out.is_list = true;
    const std::size_t end = pos_ + *size;
    while (pos_ < end) {
      // The inner reader sees the input cut off at the end of this list, so no element can reach
      // beyond it: in c2 82 61 62 the string wants two bytes but has one. Keeping the front of the
      // input makes offsets count from its start.
      Reader inner(input_.first(end));
      inner.pos_ = pos_;
      auto element = inner.item(depth + 1);
      if (!element) return element;
      pos_ = inner.pos_;
      out.items.push_back(std::move(*element));
    }
    return out;
  }

 private:
  // The payload size for a prefix `code` above its base (0x80 or 0xc0): 0..55 directly, else
  // that many minus 55 big-endian length bytes follow.
  Result<std::size_t> payloadSize(int code, std::size_t start) {
    if (code <= 55) return static_cast<std::size_t>(code);
    // Prefix 0xb8 has code 56 and so one length byte; the highest code, 63, has eight.
    const auto length_size = static_cast<std::size_t>(code - 55);
    if (length_size > left()) return rlpError(fmt::format("length at offset {} is cut off", start));
    if (input_[pos_] == 0) {
      return rlpError(fmt::format("length at offset {} has leading zeros", start));
    }
    // Matters only where size_t is narrower than 8 bytes; there the shifts below would lose high
    // bits.
    if (length_size > sizeof(std::size_t)) {
      return rlpError(fmt::format("item at offset {} runs past the end", start));
    }
    std::size_t size = 0;
    // Big-endian: the length bytes 01 00 give 256.
    for (std::size_t i = 0; i < length_size; ++i) size = (size << 8) | input_[pos_++];
    if (size <= 55) {
      return rlpError(fmt::format("length {} at offset {} needs no long form", size, start));
    }
    return size;
  }

  std::span<const std::uint8_t> input_;
  std::size_t pos_ = 0;
};

}  // namespace

Result<RlpItem> RlpDecode(std::span<const std::uint8_t> input) {
  if (input.empty()) return rlpError("empty input");
  Reader reader(input);
  auto item = reader.item(0);
  if (!item) return item;
  if (reader.left() != 0) return rlpError(fmt::format("{} bytes after the item", reader.left()));
  return item;
}

Bytes RlpEncode(const RlpItem& item) {
  if (!item.is_list) return RlpBytes(item.bytes);
  std::vector<Bytes> encoded;
  encoded.reserve(item.items.size());
  // Elements are encoded first because the list header holds the total of their encoded sizes.
  for (const RlpItem& element : item.items) encoded.push_back(RlpEncode(element));
  return RlpList(encoded);
}

}  // namespace vd::ethtx::testing
