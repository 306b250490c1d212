// parseSig on arbitrary text: an error or r and s from 1 to n - 1, and a signature that
// reads must also verify or not without failing.
#include <cstdlib>
#include <string_view>

#include "shared/crypto/crypto.h"
#include "shared/crypto/internal/curve.h"
#include "shared/crypto/internal/parse_sig.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vd::crypto;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto sig = internal::parseSig(text);
  if (!sig) return 0;
  for (const auto& scalar : {sig->r, sig->s}) {
    if (internal::isZero(scalar) || internal::atLeast(scalar, internal::kGroupOrder)) std::abort();
  }
  static const KeyPair keys = std::move(*ParsePrivateKey("01", "hex"));
  if (!VerifyDigest(keys.Public, Digest{}, text)) std::abort();
  return 0;
}
