#ifndef VD_CMD_VALIDATOR_INIT_INTERCHAIN_H_
#define VD_CMD_VALIDATOR_INIT_INTERCHAIN_H_

#include <memory>

#include "pkg/config/config.h"
#include "pkg/database/types/types.h"
#include "pkg/interchain/service.h"

namespace vd::cmd {

// The anchoring service over `store` with its own copy of `config`, or null when
// config.Enabled is false. Errors: "create interchain service: %w" around the service's.
[[nodiscard]] Result<std::unique_ptr<interchain::Service>> initInterchain(
    std::shared_ptr<database::types::Database> store, const config::Interchain& config);

}  // namespace vd::cmd

#endif  // VD_CMD_VALIDATOR_INIT_INTERCHAIN_H_
