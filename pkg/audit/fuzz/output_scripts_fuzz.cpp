// OutputScripts on arbitrary hex (a node's answer): an error or the scripts, never a read
// past the bytes.
#include <string_view>

#include "pkg/audit/raw_transaction.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)vd::audit::OutputScripts(text);
  return 0;
}
