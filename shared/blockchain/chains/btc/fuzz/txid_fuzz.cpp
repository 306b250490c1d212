// The id of a signed transaction from the wallet's hex, on arbitrary text: an error or 64
// lower-case hex digits, never a crash.
#include <cstdlib>
#include <string_view>

#include "shared/blockchain/chains/btc/txid.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto id =
      vd::blockchain::btc::TxidOf(std::string_view(reinterpret_cast<const char*>(data), size));
  if (id && (id->size() != 64 || id->find_first_not_of("0123456789abcdef") != std::string::npos)) {
    std::abort();
  }
  return 0;
}
