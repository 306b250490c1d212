// validatorctl check-config: the configuration loaded as the service loads it, and checked
// for everything its start-up refuses, without starting anything; with -connect also the
// store, the relay and the chains' nodes.

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "cmd/validatorctl/chains.h"
#include "cmd/validatorctl/command.h"
#include "platform/ethtx/key.h"
#include "platform/http/client.h"
#include "platform/json/writer.h"
#include "shared/crypto/keys.h"

namespace vd::validatorctl {
namespace {

// One thing the service would refuse, or a peer that could not be reached.
struct Finding {
  std::string key;  // the configuration key it concerns, or "config", "store"
  std::string message;
};

// Handed through all the checks, which only append to it. A check does not stop the ones after it,
// so one run lists the faults of every section; an empty `findings` is what makes the run succeed.
struct Outcome {
  std::vector<Finding> findings;
  std::vector<std::string> reached;  // with -connect: the keys of the peers that answered
};

std::string lowerCase(std::string text) {
  // The lambda takes unsigned char because std::tolower is undefined for negative values, which a
  // plain char can hold for bytes outside ASCII.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// An address the service sends to: http or https, with a host.
std::optional<std::string> urlProblem(const std::string& url, http::Request::Shown shown) {
  if (auto parsed = http::ParseURL(url, shown); !parsed) return parsed.error().message();
  return std::nullopt;
}

constexpr std::string_view kSslModes[] = {"disable", "allow",     "prefer",
                                          "require", "verify-ca", "verify-full"};

// The provider is compared without regard to case, so "PostgreSQL" passes, and the message quotes
// it as it was written. An unknown provider ends the check, as there is no telling which settings
// would apply.
void checkDatabase(const config::DatabaseConfig& db, Outcome& out) {
  const std::string provider = lowerCase(db.Provider);
  if (provider == "sqlite") return;
  if (provider != "postgres" && provider != "postgresql") {
    out.findings.push_back(
        {"database.provider", fmt::format("unsupported database provider: \"{}\" (sqlite or "
                                          "postgresql)",
                                          db.Provider)});
    return;
  }
  // Without a postgresql section there is nothing more to look at.
  if (!db.Postgresql) return;
  const config::DatabasePostgresqlConfig& pg = *db.Postgresql;
  for (const std::int64_t port : pg.Ports) {
    if (port < 0 || port > 65535) {
      out.findings.push_back(
          {"database.postgresql.port", fmt::format("\"{}\" is not a port (1 to 65535)", port)});
    }
  }
  // An empty mode counts as not set. Unlike the provider, the mode is compared exactly, so
  // "Require" is a finding.
  if (!pg.SSLMode.empty() &&
      std::find(std::begin(kSslModes), std::end(kSslModes), pg.SSLMode) == std::end(kSslModes)) {
    out.findings.push_back(
        {"database.postgresql.sslMode",
         fmt::format("\"{}\" is none of disable, allow, prefer, require, verify-ca, verify-full",
                     pg.SSLMode)});
  }
}

void checkRelay(const config::RelayConfig& relay, Outcome& out) {
  if (relay.Hosts.empty()) {
    out.findings.push_back({"relay.hosts", "no relay hosts configured"});
    return;
  }
  // Looks at every host and not only the first, and puts the index into the key: a bad second
  // entry is reported as relay.hosts[1].
  for (std::size_t i = 0; i < relay.Hosts.size(); ++i) {
    if (auto problem = urlProblem(relay.Hosts[i], http::Request::Shown::kRedacted)) {
      out.findings.push_back({fmt::format("relay.hosts[{}]", i), *problem});
    }
  }
}

void checkValidatorKey(const config::ValidatorConfig& validator, Outcome& out) {
  // Returns here so that an empty key gives one finding and is not also reported as one that
  // cannot be parsed.
  if (validator.PrivateKey.empty()) {
    out.findings.push_back({"validator.privateKey", "no key: the verifier signs nothing"});
    return;
  }
  // The message names the encoding or the fault, never the key.
  if (auto keys = crypto::ParsePrivateKey(validator.PrivateKey, validator.PrivateKeyFormat);
      !keys) {
    out.findings.push_back({"validator.privateKey", keys.error().message()});
  }
}

// Works from the whole to the parts: first what the registry refuses, then names that match no
// chain, then the address and key of each enabled chain. No step ends the check, so a refusal by
// the registry still leaves the later steps to name the exact setting.
void checkInterchain(const config::Interchain& interchain, Outcome& out) {
  // With the section switched off its settings are not checked at all, however wrong they are.
  if (!interchain.Enabled) return;
  // What the service's start-up refuses, by the chain clients the service makes.
  if (auto registry = chains::NewRegistry(interchain); !registry) {
    out.findings.push_back({"interchain", registry.error().message()});
  }
  for (const std::string& name : interchain.UnknownChains) {
    // Uses the name as the configuration has it, since there is no row to take one from.
    out.findings.push_back({"interchain." + name, "enabled, but no chain has this name"});
  }
  const std::vector<AnchoringChain> chains = EnabledChains(interchain);
  if (chains.empty()) {
    out.findings.push_back({"interchain", "enabled, but no chain is: nothing is anchored"});
  }
  for (const AnchoringChain& chain : chains) {
    const std::string prefix = "interchain." + chain.name;
    // Exactly one of the two pointers is set, by the chain's family, so the test on evm also makes
    // reading btc sound.
    const std::string& url = chain.evm != nullptr ? chain.evm->RpcUrl : chain.btc->RpcUrl;
    if (url.empty()) {
      out.findings.push_back({prefix + ".rpcUrl", "empty: the chain cannot anchor"});
    } else if (auto problem = urlProblem(url, http::Request::Shown::kOrigin)) {
      out.findings.push_back({prefix + ".rpcUrl", *problem});
    }
    // The key check below is for the Ethereum family; for Bitcoin the address is all that is
    // looked at.
    if (chain.evm == nullptr) continue;
    if (chain.evm->PrivateKey.empty()) {
      out.findings.push_back({prefix + ".privateKey", "empty: the chain cannot sign"});
    } else if (auto key = ethtx::ParsePrivateKey(chain.evm->PrivateKey); !key) {
      out.findings.push_back({prefix + ".privateKey", key.error().message()});
    }
  }
}

// -connect: each peer once, read-only.
void connect(Session& session, const config::Config& cfg, Outcome& out) {
  // A store that fails to open becomes a finding, and the relay and the nodes are still tried.
  if (auto store = session.Store(); !store) {
    out.findings.push_back({"store", store.error().message()});
  } else {
    out.reached.push_back("store");
  }
  // Only the first host is tried, the same one that the service's start-up hands to the validator.
  // An empty list has already been reported by checkRelay.
  if (!cfg.Relay.Hosts.empty()) {
    // A plain connection: an exchange would take prime blocks from the queue.
    http::Client client(http::TimeLimit(session.timeout()));
    auto connected = client.Post(session.ctx(), {.url = cfg.Relay.Hosts.front(),
                                                 .shown_url = http::Request::Shown::kRedacted,
                                                 .connect_only = true});
    if (connected) {
      out.reached.push_back("relay.hosts[0]");
    } else {
      out.findings.push_back({"relay.hosts[0]", connected.error().message()});
    }
  }
  // Covers enabled chains only, so a node set up for a disabled chain is not contacted.
  for (const AnchoringChain& chain : EnabledChains(cfg.Interchain)) {
    const std::string key = "interchain." + chain.name;
    const std::string& url = chain.evm != nullptr ? chain.evm->RpcUrl : chain.btc->RpcUrl;
    if (url.empty()) continue;  // said above
    std::optional<std::string> problem;
    if (chain.evm != nullptr) {
      auto id = ReadingClient(chain)->GetChainID(session.ctx());
      if (!id) {
        problem = id.error().message();
      } else if (id->str() != chain.chain_id) {
        problem = fmt::format("the node serves chain id {}, the records of {} carry {}", id->str(),
                              chain.name, chain.chain_id);
      }
    } else {
      auto network = BitcoinClient(chain)->GetChainName(session.ctx());
      if (!network) {
        problem = network.error().message();
      } else if (!chains::BitcoinNetworkServes(*network, chain.chain_id)) {
        problem = fmt::format("the node is on the network \"{}\", but interchain.testnet is {}",
                              *network, cfg.Interchain.Testnet ? "true" : "false");
      }
    }
    // Each chain asked ends up in exactly one list: the peers reached or the findings. A node that
    // answers for the wrong network counts as a finding.
    if (problem) {
      out.findings.push_back({key, *problem});
    } else {
      out.reached.push_back(key);
    }
  }
}

// One line per finding, then the verdict: "1 finding", "2 findings" or "all holds". With
// `connected` set it adds how many peers answered, so a store, a relay and two nodes that all did
// give 4.
std::string lines(const Outcome& out, bool connected) {
  std::string text;
  for (const Finding& f : out.findings) text += fmt::format("{}: {}\n", f.key, f.message);
  const std::size_t n = out.findings.size();
  text += n == 0 ? "check-config: all holds"
                 : fmt::format("check-config: {} finding{}", n, n == 1 ? "" : "s");
  if (connected) {
    text += fmt::format(" ({} of the store, the relay and the nodes reached)", out.reached.size());
  }
  return text + "\n";
}

// `reached` is written on every run and is an empty array when no connection was tried, so its
// absence never needs handling.
std::string document(const Outcome& out) {
  json::Writer w;
  w.BeginObject();
  w.Key("ok");
  w.Bool(out.findings.empty());
  w.Key("findings");
  w.BeginArray();
  for (const Finding& f : out.findings) {
    w.BeginObject();
    w.Member("key", f.key);
    w.Member("message", f.message);
    w.EndObject();
  }
  w.EndArray();
  w.Key("reached");
  w.BeginArray();
  for (const std::string& key : out.reached) w.String(key);
  w.EndArray();
  w.EndObject();
  return w.Take() + "\n";
}

// runCheckConfig looks these options up by name, so both must change together.
void defineCheckConfig(flag::FlagSet& flags) {
  flags.Bool("json", "Print one JSON object instead of lines");
  flags.Bool("connect",
             "Also open the store (read-only), connect to the relay and ask each enabled\n"
             "chain's node for its chain id or network");
}

// Faults in the configuration are results of this command and not errors of it: apart from a usage
// error, the function prints a report and returns a status.
Result<int> runCheckConfig(Session& session) {
  if (!session.args().empty()) {
    return session.UsageError("check-config takes no arguments: " + session.args().front());
  }
  Outcome out;
  const bool connecting = session.options().Bool("connect");
  auto cfg = session.Config();
  if (!cfg) {
    // A configuration that does not load becomes the single finding under "config", so -json still
    // prints a whole document. The other checks need the loaded values and are skipped.
    out.findings.push_back({"config", cfg.error().message()});
  } else {
    checkDatabase((*cfg)->Database, out);
    checkRelay((*cfg)->Relay, out);
    checkValidatorKey((*cfg)->Validator, out);
    checkInterchain((*cfg)->Interchain, out);
    // Comes last, so that what can be told from the settings alone stands ahead of what the peers
    // answer.
    if (connecting) connect(session, **cfg, out);
  }
  // The count of peers is shown only if they were really tried; without a configuration -connect
  // did nothing, and "0 reached" would mislead.
  session.Print(session.options().Bool("json") ? document(out) : lines(out, connecting && cfg));
  return out.findings.empty() ? kExitOk : kExitFailed;
}

}  // namespace

// The description lists the checks for the user, so a check added to runCheckConfig belongs there
// as well.
Command CheckConfigCommand() {
  return Command{
      .name = "check-config",
      .synopsis = "[options]",
      .summary = "Check the configuration for all that the service's start-up refuses",
      .description =
          "Loads the configuration exactly as the service does and checks what its start-up\n"
          "would refuse, without starting anything: the store provider and settings, the\n"
          "relay addresses (scheme and host), the verifier's key and its format, every\n"
          "duration, and the interchain section (each enabled chain's rpcUrl and key).\n"
          "With -connect it also opens the store read-only, opens a connection to the relay\n"
          "(a plain connection: no exchange, so no prime block leaves the queue), and asks\n"
          "each enabled chain's node for its chain id (eth_chainId) or, for Bitcoin, its\n"
          "network (getblockchaininfo). One line per finding; status 0 when all holds.",
      .define = defineCheckConfig,
      .run = runCheckConfig,
      .timeout = kDefaultTimeout,
  };
}

}  // namespace vd::validatorctl
