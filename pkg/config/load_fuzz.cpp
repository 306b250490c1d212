// Load on an arbitrary configuration file: a configuration or an error, never a crash or
// a hang, whatever the YAML holds.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "pkg/config/config.h"

namespace {

char fuzz_dir[] = "/tmp/vd-config-fuzz-XXXXXX";

std::string fuzzFile() { return std::string(fuzz_dir) + "/validator.yaml"; }

void removeFuzzDir() {
  unlink(fuzzFile().c_str());
  rmdir(fuzz_dir);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (mkdtemp(fuzz_dir) == nullptr) abort();
  std::atexit(removeFuzzDir);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  {
    std::ofstream out(fuzzFile(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  auto config = vd::config::Load("validator.yaml", {fuzz_dir});
  if (config && config->Relay.Hosts.size() > size + 1) __builtin_trap();
  return 0;
}
