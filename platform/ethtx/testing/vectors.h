#ifndef VD_PLATFORM_ETHTX_TESTING_VECTORS_H_
#define VD_PLATFORM_ETHTX_TESTING_VECTORS_H_

#include <simdjson.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/ethtx/rlp.h"

namespace vd::ethtx::testing {

// Hex digits with an optional "0x" prefix; aborts on anything else (the files are ours).
inline Bytes Hex(std::string_view text) {
  if (text.starts_with("0x")) text.remove_prefix(2);
  if (text.size() % 2 != 0) std::abort();
  Bytes out;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    out.push_back(
        static_cast<std::uint8_t>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

inline std::string ToHex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (std::uint8_t b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0x0f]);
  }
  return out;
}

}  // namespace vd::ethtx::testing

#endif  // VD_PLATFORM_ETHTX_TESTING_VECTORS_H_
