// ParsePublicKey on arbitrary text: an error, or a point whose SEC 1 forms read back.
#include <cstdlib>
#include <string_view>

#include "shared/crypto/crypto.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vd::crypto;
  auto key = ParsePublicKey(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!key) return 0;
  auto again = ParsePublicKey(EncodeBase58(key->Uncompressed()));
  if (!again || !(*again == *key)) std::abort();
  return 0;
}
