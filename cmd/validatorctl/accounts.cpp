/*
 * Reads what pays for a chain's anchorings. ReadAccount picks a reader by the family of the
 * chain's row, and that reader fills in one Account. What goes wrong is written into the account's
 * problem fields and not returned as an error, so a caller gets an Account in every case and has
 * to ask Ok(). A node is contacted only when `balances` is set.
 */
#include "cmd/validatorctl/accounts.h"

#include <fmt/format.h>

#include "platform/ethtx/key.h"

namespace vd::validatorctl {
namespace {

// 10^-18: one wei in whole units.
const decimal::Decimal kWei = decimal::Decimal::Scaled(1, 18);

// Without a usable key there is no address to ask about, so both key faults return before the node
// is contacted.
void readEvm(const Context& ctx, const AnchoringChain& chain, bool balances, Account& account) {
  if (chain.evm->PrivateKey.empty()) {
    account.key_problem = fmt::format("no key (interchain.{}.privateKey is empty)", chain.name);
    return;
  }
  {
    // The parsed key lives only in this scope, which erases it.
    auto key = ethtx::ParsePrivateKey(chain.evm->PrivateKey);
    if (!key) {
      account.key_problem =
          fmt::format("interchain.{}.privateKey: {}", chain.name, key.error().message());
      return;
    }
    account.sender = ethtx::ChecksumText(ethtx::AddressOf(*key));
  }
  if (!balances) return;
  if (chain.evm->RpcUrl.empty()) {
    account.balance_problem = fmt::format("interchain.{}.rpcUrl is empty", chain.name);
    return;
  }
  auto client = ReadingClient(chain);
  if (auto wei = client->GetBalance(ctx, account.sender); wei) {
    account.wei = wei->str();
    // Scales the node's integer exactly, in decimal: 1500000000000000000 wei times 10^-18 is 1.5.
    account.balance = decimal::Decimal::Parse(*account.wei).value() * kWei;
  } else {
    account.balance_problem = wei.error().message();
  }
  // Asked even when the balance failed, so that each answer or problem is reported on its own.
  if (auto nonce = client->GetNonce(ctx, account.sender); nonce) {
    account.nonce = *nonce;
  } else {
    account.nonce_problem = nonce.error().message();
  }
}

void readBitcoin(const Context& ctx, const AnchoringChain& chain, bool balances, Account& account) {
  if (!balances) return;
  if (chain.btc->RpcUrl.empty()) {
    account.balance_problem = "interchain.btc.rpcUrl is empty";
    return;
  }
  // One call brings all three amounts, so a failure leaves all of them unset.
  auto wallet = BitcoinClient(chain)->GetBalances(ctx);
  if (!wallet) {
    account.balance_problem = wallet.error().message();
    return;
  }
  account.balance = wallet->Trusted;
  account.untrusted_pending = wallet->UntrustedPending;
  account.immature = wallet->Immature;
}

}  // namespace

Account ReadAccount(const Context& ctx, const AnchoringChain& chain, bool balances) {
  Account account;
  switch (chain.row->family) {
    case chains::Family::kEvm:
      readEvm(ctx, chain, balances, account);
      break;
    case chains::Family::kBitcoin:
      readBitcoin(ctx, chain, balances, account);
      break;
  }
  return account;
}

}  // namespace vd::validatorctl
