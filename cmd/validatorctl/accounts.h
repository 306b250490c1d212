#ifndef VD_CMD_VALIDATORCTL_ACCOUNTS_H_
#define VD_CMD_VALIDATORCTL_ACCOUNTS_H_

#include <cstdint>
#include <optional>
#include <string>

#include "cmd/validatorctl/chains.h"
#include "platform/context/context.h"
#include "platform/decimal/decimal.h"

namespace vd::validatorctl {

// What pays for a chain's anchorings, as its key and its node tell: for an
// Ethereum-family chain the address that its key sends from, for Bitcoin the node's
// wallet. Never holds a private key.
struct Account {
  std::string sender;  // EVM: the EIP-55 address; empty for Bitcoin, or without a usable key
  // Asked of the node (with balances only); nullopt when it was not asked or did not answer.
  std::optional<decimal::Decimal> balance;  // in whole units of the chain's currency (EVM:
                                            // the address's; Bitcoin: the wallet's trusted)
  std::optional<std::string> wei;           // EVM: the balance in wei
  std::optional<std::uint64_t> nonce;       // EVM: the pending nonce
  std::optional<decimal::Decimal> untrusted_pending, immature;  // Bitcoin: the wallet's others
  // What the operator must fix, empty when nothing: a missing or unreadable key; a chain
  // without rpcUrl or a node that did not answer, for the balance and for the nonce.
  std::string key_problem, balance_problem, nonce_problem;

  bool Ok() const {
    return key_problem.empty() && balance_problem.empty() && nonce_problem.empty();
  }
};

// The account of `chain`, its node asked for the balance (and the pending nonce) when
// `balances` is set, under `ctx`.
Account ReadAccount(const Context& ctx, const AnchoringChain& chain, bool balances);

}  // namespace vd::validatorctl

#endif  // VD_CMD_VALIDATORCTL_ACCOUNTS_H_
