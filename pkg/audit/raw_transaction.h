#ifndef VD_PKG_AUDIT_RAW_TRANSACTION_H_
#define VD_PKG_AUDIT_RAW_TRANSACTION_H_

#include <string>
#include <string_view>
#include <vector>

#include "platform/errors/error.h"

namespace vd::audit {

// The scriptPubKey of every output of a serialised Bitcoin transaction (hex, with or
// without the segregated witness marker), each as lower-case hex. Fails with a text naming
// where the bytes end or go wrong.
[[nodiscard]] Result<std::vector<std::string>> OutputScripts(std::string_view tx_hex);

}  // namespace vd::audit

#endif  // VD_PKG_AUDIT_RAW_TRANSACTION_H_
