#ifndef VD_TESTS_SUPPORT_ANVIL_H_
#define VD_TESTS_SUPPORT_ANVIL_H_

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/process.h"

namespace vd::tests {

// A development account that anvil funds at start (10000 ether each): the first accounts
// of its fixed default mnemonic, so the same on every run. Well-known test keys that hold
// nothing on any real chain.
struct DevAccount {
  std::string_view private_key;  // 64 hex digits, no "0x" (the form the service reads)
  std::string_view address;      // EIP-55 text with "0x"
};
inline constexpr DevAccount kAnvilAccounts[] = {
    {"ac0974bec39a17e36ba4a6b4d238ff944bacb478cbed5efcae784d7bf4f2ff80",
     "0xf39Fd6e51aad88F6F4ce6aB8827279cffFb92266"},
    {"59c6995e998f97a5a0044966f0945389dc9e86dae88c7a8412f4603b6b78690d",
     "0x70997970C51812dc3A010C7d01b50e0d17dc79C8"},
    {"5de4111afa1a4b94908f83103eb1f1706367c2e68ca870fc3fb9a804cdab365a",
     "0x3C44CdDdB6a900fa2b585dd299e03d12FA4293BC"},
    {"7c852118294e51e653712a81e05800f419141751be58f605c371e15141b007a6",
     "0x90F79bf6EB2c4f870365E785982E1f101E93b906"},
};

struct AnvilOptions {
  std::uint64_t chain_id = 31337;  // what eth_chainId answers (anvil's own default)
  // Further arguments, for example {"--no-mining"} (blocks only on "evm_mine") or
  // {"--block-time", "2"} (a block every 2 seconds). By default every transaction is mined
  // at once into a block of its own.
  std::vector<std::string> extra_args = {};
  std::chrono::milliseconds start_timeout = std::chrono::seconds(30);
};

// anvil, an Ethereum development node, from the npm package that scripts/test.sh installs
// (`npm ci --prefix tests/peers`), on 127.0.0.1 at a free port.
//
// The constructor starts it and returns once it listens; it throws std::runtime_error
// when the program is missing (the message says how to install it) or when it does not
// come up within `start_timeout` (the message holds its output). The destructor stops it:
// SIGTERM, then SIGKILL after 5 seconds. It is also killed when the thread that started it
// ends, so a crashed test leaves no node behind: construct it on the test's own thread.
// Each instance is a separate chain with fresh balances. Not thread-safe.
//
//   vd::tests::Anvil node({.chain_id = 11155111});
//   config.RPCURL = node.url();
//   config.PrivateKey = vd::tests::kAnvilAccounts[0].private_key;
class Anvil {
 public:
  explicit Anvil(AnvilOptions options = {});
  ~Anvil();
  Anvil(const Anvil&) = delete;
  Anvil& operator=(const Anvil&) = delete;

  // "http://127.0.0.1:<port>", the JSON-RPC endpoint.
  const std::string& url() const { return url_; }
  int port() const { return port_; }
  std::uint64_t chain_id() const { return chain_id_; }
  // Everything anvil wrote so far (its start banner lists the accounts and keys).
  std::string Output() const { return process_->Stdout() + process_->Stderr(); }

  // The anvil program: $VD_ANVIL when set, else the one under tests/peers/node_modules.
  static std::string Program();

 private:
  std::uint64_t chain_id_;
  int port_ = 0;
  std::string url_;
  std::unique_ptr<Process> process_;
};

}  // namespace vd::tests

#endif  // VD_TESTS_SUPPORT_ANVIL_H_
