// validatorctl keys: the public key and the addresses that the configured keys give, and
// with --balances what each address holds; never a private key.

#include "shared/crypto/keys.h"

#include <fmt/format.h>

#include "cmd/validatorctl/chains.h"
#include "cmd/validatorctl/command.h"
#include "platform/ethtx/key.h"

namespace vd::validatorctl {
namespace {

using blockchain::evm::BigInt;

// `wei` in units of 10^18 wei, without trailing zeros: "10000", "0.5", "0.000000000000000001".
std::string inWholeUnits(const BigInt& wei) {
  static const BigInt kUnit("1000000000000000000");
  const BigInt whole = wei / kUnit;
  std::string fraction = BigInt(wei % kUnit).str();
  if (fraction == "0") return whole.str();
  fraction.insert(0, 18 - fraction.size(), '0');
  fraction.erase(fraction.find_last_not_of('0') + 1);
  return whole.str() + "." + fraction;
}

// The line of one EVM chain; false when something the operator must fix came up.
bool evmLine(Session& session, const AnchoringChain& chain, bool balances) {
  std::string line = fmt::format("{} ({}): ", chain.name, chain.chain_id);
  if (chain.evm->PrivateKey.empty()) {
    session.Print(line + fmt::format("no key (interchain.{}.privateKey is empty)\n", chain.name));
    return false;
  }
  std::string address;
  {
    // The parsed key lives only in this scope, which erases it.
    auto key = ethtx::ParsePrivateKey(chain.evm->PrivateKey);
    if (!key) {
      session.Print(
          line + fmt::format("interchain.{}.privateKey: {}\n", chain.name, key.error().message()));
      return false;
    }
    address = ethtx::ChecksumText(ethtx::AddressOf(*key));
  }
  line += "sender " + address;
  bool ok = true;
  if (balances && chain.evm->RpcUrl.empty()) {
    line += fmt::format(", balance unknown: interchain.{}.rpcUrl is empty", chain.name);
    ok = false;
  } else if (balances) {
    auto client = ReadingClient(chain);
    auto balance = client->GetBalance(session.ctx(), address);
    auto nonce = client->GetNonce(session.ctx(), address);
    if (balance) {
      line += fmt::format(", balance {} {} ({} wei)", inWholeUnits(*balance), chain.currency,
                          balance->str());
    } else {
      line += ", balance unknown: " + balance.error().message();
      ok = false;
    }
    if (nonce) {
      line += fmt::format(", pending nonce {}", *nonce);
    } else {
      line += ", pending nonce unknown: " + nonce.error().message();
      ok = false;
    }
  }
  session.Print(line + "\n");
  return ok;
}

// The line of the Bitcoin chain, whose node's wallet holds the key.
bool bitcoinLine(Session& session, const AnchoringChain& chain, bool balances) {
  std::string line = fmt::format("{} ({}): the node's wallet signs", chain.name, chain.chain_id);
  bool ok = true;
  if (balances && chain.btc->RpcUrl.empty()) {
    line += ", balance unknown: interchain.btc.rpcUrl is empty";
    ok = false;
  } else if (balances) {
    auto wallet = BitcoinClient(chain)->GetBalances(session.ctx());
    if (wallet) {
      line += fmt::format(", balance {} BTC trusted, {} BTC untrusted pending, {} BTC immature",
                          wallet->Trusted.String(), wallet->UntrustedPending.String(),
                          wallet->Immature.String());
    } else {
      line += ", balance unknown: " + wallet.error().message();
      ok = false;
    }
  }
  session.Print(line + "\n");
  return ok;
}

void defineKeys(flag::FlagSet& flags) {
  flags.Bool("balances",
             "Also ask each chain's node for the balance (and the pending nonce) of its address");
}

Result<int> runKeys(Session& session) {
  if (!session.args().empty()) {
    return session.UsageError("keys takes no arguments: " + session.args().front());
  }
  auto cfg = session.Config();
  if (!cfg) return Fail(std::move(cfg.error()));
  const config::ValidatorConfig& validator = (*cfg)->Validator;
  auto keys = crypto::ParsePrivateKey(validator.PrivateKey, validator.PrivateKeyFormat);
  if (!keys) return Fail("read validator.privateKey", std::move(keys.error()));
  session.Print(fmt::format("verifier public key: {}\n", crypto::PublicKeyHex(keys->Public)));

  const bool balances = session.options().Bool("balances");
  bool ok = true;
  for (const AnchoringChain& chain : EnabledChains((*cfg)->Interchain)) {
    ok = (chain.evm != nullptr ? evmLine(session, chain, balances)
                               : bitcoinLine(session, chain, balances)) &&
         ok;
  }
  return ok ? kExitOk : kExitFailed;
}

}  // namespace

Command KeysCommand() {
  return Command{
      .name = "keys",
      .synopsis = "[options]",
      .summary = "Show the verifier's public key and the sender address of each chain",
      .description =
          "Shows the verifier's public key as the relay and the verification blocks carry it\n"
          "(lower-case hex of the compressed key), read from validator.privateKey, and for each\n"
          "enabled Ethereum-family chain the address (EIP-55) that its key sends from: the\n"
          "account to fund; Bitcoin's node holds its key in its wallet. With -balances each\n"
          "node is asked for the balance and pending nonce of the address, the Bitcoin node for\n"
          "its wallet's balances (getbalances). Private keys are never shown. Status 1 when a\n"
          "chain's key is missing or unreadable, or a node could not be asked.",
      .define = defineKeys,
      .run = runKeys,
      .timeout = kDefaultTimeout,
  };
}

}  // namespace vd::validatorctl
