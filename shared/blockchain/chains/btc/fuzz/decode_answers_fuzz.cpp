// The decoders of a Bitcoin node's answers on arbitrary bytes: each gives an error or a
// record. The raw result of an envelope is itself well-formed JSON that reads back the same,
// and a relay fee's text reads back as the same number.
#include <cstdlib>
#include <string>
#include <string_view>

#include "shared/blockchain/chains/btc/answers.h"

namespace {

using namespace vd::blockchain::btc;

void decodeRecords(std::string_view raw) {
  (void)DecodeText(raw);
  if (auto info = DecodeNetworkInfo(raw)) {
    auto again = vd::decimal::Decimal::Parse(info->RelayFee.String());
    if (!again || !(*again == info->RelayFee)) std::abort();
  }
  (void)DecodeAddrInfo(raw);
  (void)DecodeFundResult(raw);
  (void)DecodeSignResult(raw);
  (void)DecodeRawTxResult(raw);
  (void)DecodeWalletTxResult(raw);
  (void)DecodeTxContent(raw);
  (void)DecodeBlockHeader(raw);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view body(reinterpret_cast<const char*>(data), size);
  decodeRecords(body);
  auto envelope = DecodeEnvelope(body);
  if (!envelope || !envelope->Result) return 0;
  decodeRecords(*envelope->Result);
  auto again = DecodeEnvelope("{\"result\":" + *envelope->Result + "}");
  if (!again || again->Result != envelope->Result) std::abort();
  return 0;
}
