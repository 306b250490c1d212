// The decoders of node answers on arbitrary bodies: the envelope with the text, receipt and
// transaction results, and the quantity readers on every text they give. Each answer is an error or a
// value; the three quantity readers agree wherever more than one of them reads a number.
#include <cstdlib>
#include <string_view>

#include "shared/blockchain/chains/evm/answer.h"
#include "shared/blockchain/chains/evm/quantity.h"

namespace {

void checkQuantity(std::string_view text) {
  auto small = vd::blockchain::evm::ParseUint64Quantity(text);
  auto big = vd::blockchain::evm::ParseBigQuantity(text);
  const std::uint64_t saturated = vd::blockchain::evm::SaturatingUint64Quantity(text);
  if (small && (saturated != *small || !big || *big != *small)) std::abort();
  if (!small && big && *big <= UINT64_MAX) std::abort();
  if (!small && saturated != 0 && saturated != UINT64_MAX) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  if (auto text = vd::blockchain::evm::DecodeTextAnswer(body)) checkQuantity(*text);
  if (auto receipt = vd::blockchain::evm::DecodeReceiptAnswer(body); receipt && *receipt) {
    checkQuantity((*receipt)->BlockNumber);
    checkQuantity((*receipt)->Status);
  }
  if (auto tx = vd::blockchain::evm::DecodeTransactionAnswer(body); tx && *tx) {
    checkQuantity((*tx)->BlockNumber);
  }
  (void)vd::blockchain::evm::DecodePresenceAnswer(body);
  checkQuantity(body);
  return 0;
}
