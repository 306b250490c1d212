// Load on an arbitrary configuration file: a configuration or an error, never a crash or
// a hang, whatever the YAML holds.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "pkg/config/config.h"

namespace {

const std::string& fuzzDir() {
  static const std::string dir = [] {
    std::string pattern = "/tmp/vd-config-fuzz-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) abort();
    return pattern;
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& dir = fuzzDir();
  {
    std::ofstream out(dir + "/validator.yaml", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  auto config = vd::config::Load("validator.yaml", {dir});
  if (config && config->Relay.Hosts.size() > size + 1) __builtin_trap();
  return 0;
}
