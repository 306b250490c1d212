// validatorctl keys: the public key and the addresses that the configured keys give, and
// with --balances what each address holds; never a private key.

#include "shared/crypto/keys.h"

#include <fmt/format.h>

#include <map>

#include "cmd/validatorctl/accounts.h"
#include "cmd/validatorctl/chains.h"
#include "cmd/validatorctl/command.h"
#include "platform/json/writer.h"

namespace vd::validatorctl {
namespace {

using decimal::Decimal;

// -min-balance: one amount for every chain, or NAME=AMOUNT,... per chain, in whole units.
struct Minimums {
  // parseMinimums fills either this or `per_chain`, never both.
  std::optional<Decimal> all;
  std::map<std::string, Decimal, std::less<>> per_chain;

  // A chain that a NAME=AMOUNT list does not mention gets no minimum, because `all` is empty then;
  // such a chain cannot fail for its balance being low.
  std::optional<Decimal> Of(std::string_view chain) const {
    if (auto it = per_chain.find(chain); it != per_chain.end()) return it->second;
    return all;
  }
};

// Zero is accepted, a negative amount is not.
std::optional<Decimal> amount(std::string_view text) {
  auto value = Decimal::Parse(text);
  if (!value || *value < Decimal()) return std::nullopt;
  return *value;
}

// Gives nullopt for the whole text as soon as one part is wrong, so that a typing mistake cannot
// silently drop a chain's threshold. "eth=0.05,btc=0.001" is cut at the comma into "eth=0.05" and
// "btc=0.001", each of which must be a known chain name, '=' and an amount.
std::optional<Minimums> parseMinimums(const std::string& text) {
  Minimums out;
  // Without any '=' the text is a single amount for every chain.
  if (text.find('=') == std::string::npos) {
    out.all = amount(text);
    if (!out.all) return std::nullopt;
    return out;
  }
  std::string_view rest = text;
  while (true) {
    const std::size_t comma = rest.find(',');
    const std::string_view item = rest.substr(0, comma);
    const std::size_t eq = item.find('=');
    // An empty item has no '=' either, so a trailing comma ("eth=0.05,") is refused here.
    if (eq == std::string_view::npos || !chains::ChainNamed(item.substr(0, eq))) return {};
    auto value = amount(item.substr(eq + 1));
    if (!value) return std::nullopt;
    // emplace keeps the entry that is already there: of a repeated name the first amount counts.
    out.per_chain.emplace(std::string(item.substr(0, eq)), *value);
    // Without a comma, substr above took the whole remainder, so this was the last item.
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return out;
}

// What the output says of one chain. The chain is held by pointer, so the vector of enabled chains
// must outlive the lines and must not grow while they exist.
struct Line {
  const AnchoringChain* chain;
  Account account;
  std::optional<Decimal> minimum;
  bool below = false;  // the balance is known and below the minimum

  // With a minimum set, an unknown balance counts as a failure too: a node that does not answer
  // must not pass for a funded account.
  bool Ok() const { return account.Ok() && !below && (!minimum || account.balance); }
};

// One line of the plain output. The parts are appended in a fixed order, each one left out when
// its value is absent, so the line stays short when the nodes were not asked.
std::string text(const Line& l) {
  const AnchoringChain& chain = *l.chain;
  const Account& a = l.account;
  std::string out = fmt::format("{} ({}): ", chain.name, chain.chain_id);
  // Without a usable key there is no address to report on, so the problem ends the line.
  if (!a.key_problem.empty()) return out + a.key_problem + "\n";
  out += a.sender.empty() ? "the node's wallet signs" : "sender " + a.sender;
  if (!a.balance_problem.empty()) {
    out += ", balance unknown: " + a.balance_problem;
  } else if (a.balance && a.wei) {
    // A balance that comes with a wei figure is from an Ethereum-family chain; one without it is
    // taken for Bitcoin's below.
    out += fmt::format(", balance {} {} ({} wei)", a.balance->String(), chain.currency, *a.wei);
  } else if (a.balance) {
    // Relies on ReadAccount setting the untrusted and immature amounts whenever it sets a balance
    // without wei; both are dereferenced unchecked.
    out += fmt::format(", balance {} BTC trusted, {} BTC untrusted pending, {} BTC immature",
                       a.balance->String(), a.untrusted_pending->String(), a.immature->String());
  }
  if (!a.nonce_problem.empty()) out += ", pending nonce unknown: " + a.nonce_problem;
  if (a.nonce) out += fmt::format(", pending nonce {}", *a.nonce);
  if (l.below) {
    out += fmt::format(", below the minimum of {} {}", l.minimum->String(), chain.currency);
  }
  return out + "\n";
}

// Writes the key even when there is no value, with null, so that every chain object has the same
// members.
void optionalText(json::Writer& w, std::string_view key, const std::optional<std::string>& v) {
  w.Key(key);
  if (v) {
    w.String(*v);
  } else {
    w.Null();
  }
}

std::optional<std::string> textOf(const std::optional<Decimal>& d) {
  return d ? std::optional(d->String()) : std::nullopt;
}

// An empty string stands for "none" in Account's text fields; the JSON shows it as null instead of
// "".
std::optional<std::string> orNone(const std::string& s) {
  return s.empty() ? std::nullopt : std::optional(s);
}

// Amounts are texts, so that no reader rounds them through binary floating point.
std::string document(const std::string& public_key, const std::vector<Line>& lines, bool ok) {
  json::Writer w;
  w.BeginObject();
  w.Member("verifier_public_key", public_key);
  w.Key("chains");
  w.BeginArray();
  for (const Line& l : lines) {
    const Account& a = l.account;
    w.BeginObject();
    w.Member("chain", l.chain->name);
    w.Member("chain_id", l.chain->chain_id);
    w.Member("currency", l.chain->currency);
    optionalText(w, "sender", orNone(a.sender));
    optionalText(w, "balance", textOf(a.balance));
    optionalText(w, "balance_wei", a.wei);
    w.Key("pending_nonce");
    if (a.nonce) {
      // The nonce is written as a JSON number, unlike the amounts, since it is a whole count.
      w.Int(static_cast<std::int64_t>(*a.nonce));
    } else {
      w.Null();
    }
    optionalText(w, "untrusted_pending", textOf(a.untrusted_pending));
    optionalText(w, "immature", textOf(a.immature));
    optionalText(w, "min_balance", textOf(l.minimum));
    w.Key("below_min_balance");
    w.Bool(l.below);
    optionalText(w, "key_problem", orNone(a.key_problem));
    optionalText(w, "balance_problem", orNone(a.balance_problem));
    optionalText(w, "nonce_problem", orNone(a.nonce_problem));
    w.Key("ok");
    w.Bool(l.Ok());
    w.EndObject();
  }
  w.EndArray();
  w.Key("ok");
  w.Bool(ok);
  w.EndObject();
  return w.Take() + "\n";
}

void defineKeys(flag::FlagSet& flags) {
  flags.Bool("json", "Print one JSON object instead of lines");
  flags.Bool("balances",
             "Also ask each chain's node for the balance (and the pending nonce) of its address");
  flags.String("min-balance",
               "Fail (status 1) when a chain's balance is below this amount in whole units of\n"
               "its currency (0.05), or per chain: eth=0.05,btc=0.001; implies -balances");
}

// Checks the arguments and options before the configuration is loaded, so that a malformed command
// line gives status 2 even where the configuration is broken. Then it reads the accounts chain by
// chain, judges each one and prints them all, including those that failed.
Result<int> runKeys(Session& session) {
  if (!session.args().empty()) {
    return session.UsageError("keys takes no arguments: " + session.args().front());
  }
  std::optional<Minimums> minimums;
  if (session.options().values.contains("min-balance")) {
    const std::string given = session.options().Value("min-balance");
    minimums = parseMinimums(given);
    if (!minimums) {
      return session.UsageError(
          fmt::format("invalid value \"{}\" for flag -min-balance: not an amount such as 0.05, nor "
                      "NAME=AMOUNT,... with the names {}",
                      given, chains::NameList()));
    }
  }
  auto cfg = session.Config();
  if (!cfg) return Fail(std::move(cfg.error()));
  const config::ValidatorConfig& validator = (*cfg)->Validator;
  // Only the public half is used from here on; what is printed comes from `public_key` and the
  // accounts.
  auto keys = crypto::ParsePrivateKey(validator.PrivateKey, validator.PrivateKeyFormat);
  if (!keys) return Fail("read validator.privateKey", std::move(keys.error()));
  const std::string public_key = crypto::PublicKeyHex(keys->Public);

  // A minimum cannot be judged without a balance, so -min-balance turns the node queries on by
  // itself.
  const bool balances = session.options().Bool("balances") || minimums;
  const std::vector<AnchoringChain> enabled = EnabledChains((*cfg)->Interchain);
  std::vector<Line> lines;
  bool ok = true;
  for (const AnchoringChain& chain : enabled) {
    // The nodes are asked one after another under the same context, so -timeout bounds them
    // together, not each.
    Line line{.chain = &chain,
              .account = ReadAccount(session.ctx(), chain, balances),
              .minimum = minimums ? minimums->Of(chain.name) : std::nullopt};
    // Must be set before Ok() is called, which reads it. A balance equal to the minimum is enough:
    // with 0.05 required, 0.05 passes and 0.04 is below.
    line.below = line.minimum && line.account.balance && *line.account.balance < *line.minimum;
    ok = ok && line.Ok();
    lines.push_back(std::move(line));
  }
  if (session.options().Bool("json")) {
    session.Print(document(public_key, lines, ok));
  } else {
    std::string out = fmt::format("verifier public key: {}\n", public_key);
    for (const Line& l : lines) out += text(l);
    session.Print(out);
  }
  // A failed check is a status, not an error: the report is already printed and no "Error:" line
  // follows it.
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
          "chain's key is missing or unreadable, a node could not be asked, or a balance is\n"
          "below -min-balance (Bitcoin: the trusted balance).",
      .define = defineKeys,
      .run = runKeys,
      .timeout = kDefaultTimeout,
  };
}

}  // namespace vd::validatorctl
