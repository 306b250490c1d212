/*
 * Binds the shared holder client to Polygon's chain name, passing the settings on whole.
 */
#include "shared/blockchain/chains/polygon/client.h"

namespace vd::blockchain::polygon {

std::shared_ptr<Client> NewClient(Config config) {
  return holder::NewClient(std::string(types::kChainPolygon), std::move(config));
}

}  // namespace vd::blockchain::polygon
