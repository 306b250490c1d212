#ifndef VD_SHARED_BLOCKCHAIN_CHAINS_POLYGON_CLIENT_H_
#define VD_SHARED_BLOCKCHAIN_CHAINS_POLYGON_CLIENT_H_

#include <memory>

#include "shared/blockchain/chains/holder/holder.h"

namespace vd::blockchain::polygon {

using Config = holder::Config;
using Client = holder::Client;

// The client of Polygon (chain "POLYGON"): it holds the settings and offers no operations.
std::shared_ptr<Client> NewClient(Config config);

}  // namespace vd::blockchain::polygon

#endif  // VD_SHARED_BLOCKCHAIN_CHAINS_POLYGON_CLIENT_H_
