// DecodeProof and CheckProof on arbitrary documents (a proof file comes from anyone): an
// error or a proof; a proof that decodes encodes to a document that decodes to the same
// proof, and its check names a member in every failure.
#include <cstdlib>
#include <string_view>

#include "pkg/audit/proof.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vd::audit;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto proof = DecodeProof(text);
  if (!proof) return 0;
  const std::string encoded = EncodeProof(*proof);
  auto again = DecodeProof(encoded);
  if (!again || EncodeProof(*again) != encoded) std::abort();
  for (const std::string& failure : CheckProof(*proof)) {
    if (failure.find(": ") == std::string::npos) std::abort();
  }
  return 0;
}
