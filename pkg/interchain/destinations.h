#ifndef VD_PKG_INTERCHAIN_DESTINATIONS_H_
#define VD_PKG_INTERCHAIN_DESTINATIONS_H_

namespace vd::interchain {

// Where the anchoring transactions go. The EVM chains send to the zero address.
inline constexpr const char* kEvmDestination = "0x0000000000000000000000000000000000000000";

// Bitcoin sends the dust output to one fixed witness program (P2WPKH, version 0, the 20
// bytes 311564348890e005880a9bc834aaa5884f1b5932), written for the main network, and for
// the test networks with their prefix "tb", since a test-network node refuses a
// main-network address.
inline constexpr const char* kBtcDestination = "bc1qxy2kgdygjrsqtzq2n0yrf2493p83kkfjhx0wlh";
inline constexpr const char* kBtcTestnetDestination = "tb1qxy2kgdygjrsqtzq2n0yrf2493p83kkfjaq5ayy";

}  // namespace vd::interchain

#endif  // VD_PKG_INTERCHAIN_DESTINATIONS_H_
