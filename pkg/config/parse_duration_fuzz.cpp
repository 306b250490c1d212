// ParseDuration on arbitrary text: it must return a duration or an error, never crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "pkg/config/config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto duration = vd::config::ParseDuration(text);
  if (!duration && !duration.error().message().starts_with("invalid duration format: ")) {
    __builtin_trap();
  }
  return 0;
}
