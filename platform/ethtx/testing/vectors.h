#ifndef VD_PLATFORM_ETHTX_TESTING_VECTORS_H_
#define VD_PLATFORM_ETHTX_TESTING_VECTORS_H_

#include <simdjson.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/ethtx/rlp.h"
#include "platform/hex/hex.h"

namespace vd::ethtx::testing {

// Hex digits with an optional "0x" prefix; aborts on anything else (the files are ours).
inline Bytes Hex(std::string_view text) {
  if (text.starts_with("0x")) text.remove_prefix(2);
  auto bytes = hex::Decode(text);
  if (!bytes) std::abort();
  return *bytes;
}

}  // namespace vd::ethtx::testing

#endif  // VD_PLATFORM_ETHTX_TESTING_VECTORS_H_
