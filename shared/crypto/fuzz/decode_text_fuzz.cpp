// The hex, Base64 and Base58 decoders on arbitrary text: whatever decodes encodes back to
// a text that decodes to the same bytes.
#include <cstdlib>
#include <string_view>

#include "platform/hex/hex.h"
#include "shared/crypto/encoding.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vd::crypto;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto bytes = vd::hex::Decode(text);
      bytes && *vd::hex::Decode(vd::hex::Encode(*bytes)) != *bytes)
    std::abort();
  if (auto bytes = DecodeBase64(text); bytes && *DecodeBase64(EncodeBase64(*bytes)) != *bytes) {
    std::abort();
  }
  const Bytes base58 = DecodeBase58(text);
  if (!base58.empty() && EncodeBase58(base58) != text) std::abort();
  return 0;
}
