#ifndef VD_PLATFORM_ETHTX_RLP_H_
#define VD_PLATFORM_ETHTX_RLP_H_

#include <boost/multiprecision/cpp_int.hpp>
#include <cstdint>
#include <span>
#include <vector>

namespace vd::ethtx {

using Bytes = std::vector<std::uint8_t>;
// Chain ids, gas prices and values: arbitrary precision, never negative where they meet
// the wire.
using BigInt = boost::multiprecision::cpp_int;

// The big-endian bytes of `value` without leading zeros; zero gives no bytes. `value`
// must not be negative (a broken invariant: aborts).
Bytes MinimalBytes(const BigInt& value);

// The inverse of MinimalBytes (leading zero bytes are allowed here).
BigInt FromBigEndian(std::span<const std::uint8_t> bytes);

// Recursive Length Prefix encoding, each function giving the encoding of one item:
// - RlpBytes: a byte string (a single byte below 0x80 stands for itself).
// - RlpUint: an unsigned integer as the byte string of its MinimalBytes, so zero is the
//   empty string (0x80). `value` must not be negative (aborts).
// - RlpList: a list of items that are already encoded, in the order given.
Bytes RlpBytes(std::span<const std::uint8_t> bytes);
Bytes RlpUint(const BigInt& value);
Bytes RlpList(std::span<const Bytes> items);

}  // namespace vd::ethtx

#endif  // VD_PLATFORM_ETHTX_RLP_H_
