// DecodeQueueResponse on arbitrary bodies: an error or blocks, and every block re-encodes.
#include <cstdlib>
#include <string_view>

#include "shared/models/json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto response =
      vd::models::DecodeQueueResponse(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!response) return 0;
  for (const auto& block : response->PrimeBlocks) {
    if (block && vd::models::EncodePrimeBlock(*block).empty()) std::abort();
  }
  return 0;
}
