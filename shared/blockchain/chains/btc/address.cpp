/*
 * Sorts Bitcoin addresses and script type names by comparing text alone. ValidateAddress picks a
 * rule by prefix and then applies its length limits, whereas AddressTypeByPrefix looks at no
 * length: "bc1q" alone gives "p2wpkh" there but fails validation.
 */
#include "shared/blockchain/chains/btc/address.h"

namespace vd::blockchain::btc {

Status ValidateAddress(std::string_view address) {
  if (address.empty()) return Fail("address cannot be empty");
  // The check for an empty address has to come first, since address[0] is read here. A
  // 25-character address starting with "1" fails on its length, not on its prefix.
  if (std::string_view("13mn2").find(address[0]) != std::string_view::npos) {
    if (address.size() < 26 || address.size() > 35) return Fail("invalid bitcoin address length");
    return {};
  }
  if (address.starts_with("bc1") || address.starts_with("tb1")) {
    if (address.size() < 14) return Fail("invalid bitcoin bech32 address length");
    return {};
  }
  return Fail("invalid bitcoin address prefix");
}

std::optional<std::string_view> AddressTypeByPrefix(std::string_view address) {
  if (address.starts_with("bc1q") || address.starts_with("tb1q")) return "p2wpkh";
  if (address.starts_with("bc1p") || address.starts_with("tb1p")) return "p2tr";
  if (address.starts_with('3') || address.starts_with('2')) return "p2sh";
  if (address.starts_with('1') || address.starts_with('m') || address.starts_with('n')) {
    return "p2pkh";
  }
  return std::nullopt;
}

std::string_view AddressTypeOfScript(std::string_view script) {
  if (script == "pubkeyhash") return "p2pkh";
  if (script == "scripthash") return "p2sh";
  if (script == "witness_v0_keyhash") return "p2wpkh";
  if (script == "witness_v1_taproot") return "p2tr";
  return "unknown";
}

}  // namespace vd::blockchain::btc
