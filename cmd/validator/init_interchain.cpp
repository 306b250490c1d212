/*
 * Builds the anchoring service only when the configuration enables it; otherwise the Result
 * succeeds with a null pointer, which callers must test for.
 */
#include "cmd/validator/init_interchain.h"

namespace vd::cmd {

Result<std::unique_ptr<interchain::Service>> initInterchain(
    std::shared_ptr<database::types::Database> store, const config::Interchain& config) {
  if (!config.Enabled) return nullptr;
  auto service = interchain::Service::New(std::move(store), config);
  if (!service) return Fail("create interchain service", std::move(service.error()));
  return std::move(*service);
}

}  // namespace vd::cmd
