#include "platform/ethtx/rlp.h"

#include <cstdlib>
#include <iterator>

namespace vd::ethtx {
namespace {

// The prefix of a string (base 0x80) or list (base 0xc0) of `size` payload bytes: one byte
// up to 55, else the base + 55 + the length of the big-endian size, then the size.
void appendHeader(Bytes& out, std::uint8_t base, std::size_t size) {
  if (size <= 55) {
    out.push_back(static_cast<std::uint8_t>(base + size));
    return;
  }
  const Bytes length = MinimalBytes(BigInt(size));
  out.push_back(static_cast<std::uint8_t>(base + 55 + length.size()));
  out.insert(out.end(), length.begin(), length.end());
}

}  // namespace

Bytes MinimalBytes(const BigInt& value) {
  if (value < 0) std::abort();
  Bytes out;
  if (value == 0) return out;
  boost::multiprecision::export_bits(value, std::back_inserter(out), 8);
  return out;
}

BigInt FromBigEndian(std::span<const std::uint8_t> bytes) {
  BigInt value;
  if (!bytes.empty()) boost::multiprecision::import_bits(value, bytes.begin(), bytes.end(), 8);
  return value;
}

Bytes RlpBytes(std::span<const std::uint8_t> bytes) {
  if (bytes.size() == 1 && bytes[0] < 0x80) return Bytes{bytes[0]};
  Bytes out;
  out.reserve(bytes.size() + 9);
  appendHeader(out, 0x80, bytes.size());
  out.insert(out.end(), bytes.begin(), bytes.end());
  return out;
}

Bytes RlpUint(const BigInt& value) { return RlpBytes(MinimalBytes(value)); }

Bytes RlpList(std::span<const Bytes> items) {
  std::size_t size = 0;
  for (const Bytes& item : items) size += item.size();
  Bytes out;
  out.reserve(size + 9);
  appendHeader(out, 0xc0, size);
  for (const Bytes& item : items) out.insert(out.end(), item.begin(), item.end());
  return out;
}

}  // namespace vd::ethtx
