/*
 * Derives account addresses from public keys and writes them as mixed-case text, both by way of
 * Keccak256.
 */
#include "platform/ethtx/address.h"

#include <algorithm>

#include "platform/ethtx/keccak.h"
#include "platform/hex/hex.h"

namespace vd::ethtx {

Address AddressOfPublicKey(std::span<const std::uint8_t, 64> xy) {
  const Hash32 hash = Keccak256(xy);
  Address address;
  std::copy(hash.end() - address.size(), hash.end(), address.begin());
  return address;
}

std::string ChecksumText(const Address& address) {
  const std::string lower = hex::Encode(address);
  // The hash covers the 40 ASCII characters, not the 20 address bytes.
  const Hash32 hash =
      Keccak256(std::span(reinterpret_cast<const std::uint8_t*>(lower.data()), lower.size()));
  std::string out = "0x";
  for (std::size_t i = 0; i < lower.size(); ++i) {
    // Digit i pairs with nibble i, high half first: digit 5 uses the low half of hash[2].
    const int nibble = (i % 2 == 0) ? hash[i / 2] >> 4 : hash[i / 2] & 0x0f;
    const char c = lower[i];
    out.push_back(c >= 'a' && nibble >= 8 ? static_cast<char>(c - 'a' + 'A') : c);
  }
  return out;
}

}  // namespace vd::ethtx
