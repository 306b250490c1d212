// The id and the output scripts of a transaction from a node's hex, on arbitrary text: an
// error or 64 lower-case hex digits, never a crash, and the scripts read exactly when the id
// does, from the same bytes.
#include <cstdlib>
#include <string_view>

#include "shared/blockchain/chains/btc/txid.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto id = vd::blockchain::btc::TxidOf(text);
  if (id && (id->size() != 64 || id->find_first_not_of("0123456789abcdef") != std::string::npos)) {
    std::abort();
  }
  if (vd::blockchain::btc::OutputScriptsOf(text).has_value() != id.has_value()) std::abort();
  return 0;
}
