#ifndef VD_SHARED_BLOCKCHAIN_CHAINS_BTC_TXID_H_
#define VD_SHARED_BLOCKCHAIN_CHAINS_BTC_TXID_H_

#include <string>
#include <string_view>
#include <vector>

#include "platform/errors/error.h"

namespace vd::blockchain::btc {

// The id of a serialised transaction (hex, with or without the segregated witness
// marker), as nodes show it: double SHA-256 of its serialisation without witness data,
// byte-reversed, in lower-case hex. So a segwit transaction's id is known before any node
// has seen it, and differs from the hash of its full serialisation. Fails with
// "malformed transaction: ..." naming where the bytes end or go wrong.
[[nodiscard]] Result<std::string> TxidOf(std::string_view tx_hex);

// The scriptPubKey of every output of a serialised transaction, in order, each as
// lower-case hex; fails as TxidOf does, for the same bytes.
[[nodiscard]] Result<std::vector<std::string>> OutputScriptsOf(std::string_view tx_hex);

}  // namespace vd::blockchain::btc

#endif  // VD_SHARED_BLOCKCHAIN_CHAINS_BTC_TXID_H_
