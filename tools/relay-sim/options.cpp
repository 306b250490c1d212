/*
 * Turns the command line into an Options value and builds the help text, both from one table.
 * ParseOptions looks each argument up by name in optionDefs(), finds its value and calls the
 * entry's setter, which converts the text where needed and stores it. Setters run in command-line
 * order, so a later option overrides an earlier one that writes the same field. Rules that span
 * several options are checked after the last argument. HelpText walks the same table, so a new
 * entry is parsed and documented at once.
 */
#include "tools/relay-sim/options.h"

#include <fmt/format.h>

#include <charconv>
#include <functional>

namespace vd::relaysim {

namespace {

// Reads the whole of text as a T within min..max, both ends included. from_chars takes no leading
// blank or plus sign, and no minus sign for an unsigned T, so " 5" and "+5" fail, and so does "-1"
// for --blocks.
template <typename T>
Result<T> number(std::string_view text, T min, T max) {
  T value{};
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Without the end test "80x" would pass as 80, since from_chars stops at the first character it
  // cannot use.
  if (ec != std::errc() || end != text.data() + text.size())
    return Fail(fmt::format("not a number: {}", text));
  if (value < min || value > max)
    return Fail(fmt::format("{} lies outside {}..{}", text, min, max));
  return value;
}

// Keeps order and duplicates, because the kinds are taken in turn: "valid,valid,null" makes two
// blocks of three valid. "all" may stand anywhere in the list and puts the whole of kAllKinds in
// its place.
Result<std::vector<BlockKind>> kindList(std::string_view text) {
  std::vector<BlockKind> kinds;
  while (true) {
    const auto comma = text.find(',');
    // With no comma left, find gives npos and substr(0, npos) is the rest of the text, so the last
    // name needs no case of its own.
    const auto name = text.substr(0, comma);
    const auto kind = name == "all" ? std::nullopt : ParseKind(name);
    if (name == "all") {
      kinds.insert(kinds.end(), kAllKinds.begin(), kAllKinds.end());
    } else if (kind) {
      kinds.push_back(*kind);
    } else {
      return Fail(fmt::format("unknown block kind: {}", name));
    }
    if (comma == std::string_view::npos) return kinds;
    text.remove_prefix(comma + 1);
  }
}

// kText has no name here, as --body-text sets it together with its text; kNone has none either, so
// --body cannot ask for the usual answer.
Result<FaultBody> faultBody(std::string_view text) {
  static const std::pair<std::string_view, FaultBody> names[] = {
      {"empty", FaultBody::kEmpty},
      {"empty-object", FaultBody::kEmptyObject},
      {"malformed", FaultBody::kMalformed},
      {"bad-escape", FaultBody::kBadEscape},
      {"wrong-kind", FaultBody::kWrongKind}};
  for (const auto& [name, body] : names) {
    if (name == text) return body;
  }
  return Fail(fmt::format("unknown body: {}", text));
}

// One row of the option table. An empty arg decides two things: ParseOptions refuses a value for
// the option, and HelpText prints no placeholder. For a switch, set is given an empty view.
struct OptionDef {
  std::string_view name;
  std::string_view arg;  // empty for a switch
  std::string_view help;
  std::function<Status(Options&, std::string_view)> set;
};

// Builds a setter that reads a T, checks its range and hands it to field, which stores it. The
// option keeps its old value when the text is refused. T is spelled out by the caller, while Field
// is deduced from the lambda.
template <typename T, typename Field>
auto numberInto(Field field, T min, T max) {
  // Copies field, min and max, because the setter lives on in the static table long after this
  // call has returned.
  return [=](Options& o, std::string_view v) -> Status {
    auto n = number<T>(v, min, max);
    if (!n) return Fail(std::move(n.error()));
    field(o, *n);
    return {};
  };
}

const std::vector<OptionDef>& optionDefs() {
  using std::chrono::milliseconds;
  // Built on the first call and kept until the process ends, so pointers to its entries stay
  // valid. The order of the entries is their order in --help.
  static const std::vector<OptionDef> all = {
      {"host", "ADDR", "address to listen on (default 127.0.0.1)",
       [](Options& o, std::string_view v) -> Status {
         o.host = v;
         return {};
       }},
      {"port", "N", "port to listen on; 0 picks a free one (default 0)",
       numberInto<int>([](Options& o, int n) { o.port = n; }, 0, 65535)},
      {"blocks", "N", "prime blocks to hand out in all; 0 means no end (default 0)",
       numberInto<std::uint64_t>([](Options& o, std::uint64_t n) { o.blocks = n; }, 0,
                                 100'000'000)},
      {"rate", "R",
       "make R prime blocks per second from the first request on and hand out those made so\n"
       "far, as a queue that fills at that rate: a verifier back from its pause gets the\n"
       "blocks made meanwhile; 0 means as fast as asked (default 0)",
       numberInto<double>([](Options& o, double r) { o.rate = r; }, 0.0, 1e9)},
      {"chains", "N", "number of chains, each signing with a key of its own (default 3)",
       numberInto<int>([](Options& o, int n) { o.chains = n; }, 1, 1000)},
      {"kinds", "LIST",
       "comma-separated block kinds, taken in turn block by block (default valid); 'all' lists\n"
       "every kind. Answered by a correct verifier: valid, uncompressed (chain id of the 65-byte\n"
       "key), high-s, case-keys (member names in other letter cases), hostile (< > &, U+2028,\n"
       "quotes, backslashes, NUL, an unpaired surrogate escape, a byte that is not UTF-8).\n"
       "Not answered: wrong-key (signed by another key), bad-chain-id (not Base58), bad-proof\n"
       "(not a signature), null (a JSON null element)",
       [](Options& o, std::string_view v) -> Status {
         auto kinds = kindList(v);
         if (!kinds) return Fail(std::move(kinds.error()));
         // Replaces the default list rather than adding to it, so --kinds null hands out no valid
         // blocks.
         o.kinds = std::move(*kinds);
         return {};
       }},
      {"batch", "N",
       "prime blocks per answer, more than asked if so; 0 means the request's count (default 0)",
       numberInto<int>([](Options& o, int n) { o.batch = n; }, 0, 100'000)},
      {"status", "CODE", "answer faulty requests with this HTTP status (default 200)",
       numberInto<int>([](Options& o, int n) { o.status = n; }, 100, 599)},
      {"body", "KIND",
       "body of faulty answers: empty, empty-object ({}), malformed (cut-off JSON), bad-escape\n"
       "(an invalid escape and a lone surrogate), wrong-kind (a number for a block id)",
       [](Options& o, std::string_view v) -> Status {
         auto body = faultBody(v);
         if (!body) return Fail(std::move(body.error()));
         o.fault_body = *body;
         return {};
       }},
      {"body-text", "TEXT", "body of faulty answers, sent as it is",
       [](Options& o, std::string_view v) -> Status {
         // --body and --body-text write the same field, so the last of them wins: after
         // --body-text x --body empty the text stays stored, but fault_body is kEmpty.
         o.fault_body = FaultBody::kText;
         o.fault_text = v;
         return {};
       }},
      {"delay", "MS", "wait this many milliseconds before every faulty answer (default 0)",
       numberInto<long>([](Options& o, long n) { o.delay = milliseconds(n); }, 0, 3'600'000)},
      {"fault-from", "N",
       "requests before the Nth (counted from 1) are answered normally; --status, --body,\n"
       "--body-text and --delay apply from the Nth on (default 1)",
       numberInto<std::uint64_t>([](Options& o, std::uint64_t n) { o.fault_from = n; }, 1,
                                 UINT64_MAX)},
      {"fault-count", "N",
       "only N requests from the --fault-from one on are faulty, the later ones normal again;\n"
       "0 means every one from there on (default 0)",
       numberInto<std::uint64_t>([](Options& o, std::uint64_t n) { o.fault_count = n; }, 0,
                                 UINT64_MAX)},
      {"accept-resent", "",
       "a request that carries again exactly the verification blocks of the verifier's previous\n"
       "request (whose answer it did not get) is counted as re-sent, not checked again, and is\n"
       "no mismatch; the blocks of an answer it lost count as a cycle not handed back",
       [](Options& o, std::string_view) -> Status {
         o.accept_resent = true;
         return {};
       }},
      {"hand-out-again", "SECONDS",
       "once the --blocks blocks are handed out, answer with none for SECONDS, then hand each\n"
       "of them out once more, in the same order and unchanged (a relay that restarted from\n"
       "its queue); an answer to a block answered before must be the verification block given\n"
       "the first time: the summary counts them as answered again, a changed one as a mismatch",
       numberInto<double>(
           [](Options& o, double s) {
             // Fractions are allowed and cut to whole milliseconds: 1.5 gives 1500 and 0.0004
             // gives 0, which still sets the optional and so still asks for the second round.
             o.hand_out_again = milliseconds(static_cast<long>(s * 1000));
           },
           0, 1e7)},
      {"exit-when-done", "",
       "exit once --blocks blocks are handed out and the answers to them have come back",
       [](Options& o, std::string_view) -> Status {
         o.exit_when_done = true;
         return {};
       }},
      {"exit-after", "SECONDS", "exit after this many seconds (default: no limit)",
       numberInto<double>(
           [](Options& o, double s) { o.exit_after = milliseconds(static_cast<long>(s * 1000)); },
           0.001, 1e7)},
      {"bench", "",
       "benchmark: makes the --blocks blocks before listening, hands them out as fast as they\n"
       "are asked for, exits when done and adds the elapsed time (first request to last answer)\n"
       "and the verification blocks per second to the summary",
       [](Options& o, std::string_view) -> Status {
         o.bench = true;
         o.exit_when_done = true;
         return {};
       }},
      {"help", "", "print this text and exit",
       [](Options& o, std::string_view) -> Status {
         o.help = true;
         return {};
       }},
  };
  return all;
}

}  // namespace

Result<Options> ParseOptions(const std::vector<std::string>& args) {
  Options options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    if (!arg.starts_with("--")) return Fail(fmt::format("unexpected argument: {}", arg));
    arg.remove_prefix(2);
    // Only the first = splits, so --body-text=a=b gives the value "a=b".
    const auto eq = arg.find('=');
    const std::string_view name = arg.substr(0, eq);
    const OptionDef* def = nullptr;
    for (const auto& s : optionDefs()) {
      if (s.name == name) def = &s;
    }
    if (def == nullptr) return Fail(fmt::format("unknown option: --{}", name));
    std::string_view value;
    if (eq != std::string_view::npos) {
      if (def->arg.empty()) return Fail(fmt::format("--{} takes no value", name));
      value = arg.substr(eq + 1);
    } else if (!def->arg.empty()) {
      if (i + 1 >= args.size()) return Fail(fmt::format("--{} needs a value", name));
      // The next argument is taken as the value whatever it looks like, so --host --port sets the
      // host to "--port". Moving i on keeps the loop from reading it again as an option.
      value = args[++i];
    }
    if (auto set = def->set(options, value); !set)
      return Fail(fmt::format("--{}", name), std::move(set.error()));
  }
  // --bench also sets exit_when_done, so this test comes before that one to name the option the
  // user typed. With blocks at 0 there is no last block at which to stop.
  if (options.bench && options.blocks == 0) return Fail("--bench needs --blocks N with N above 0");
  if (options.hand_out_again && options.blocks == 0)
    return Fail("--hand-out-again needs --blocks N with N above 0");
  if (options.exit_when_done && options.blocks == 0)
    return Fail("--exit-when-done needs --blocks N with N above 0");
  return options;
}

std::string HelpText() {
  std::string text =
      "Usage: relay-sim [options]\n"
      "\n"
      "A relay for tests and operators: serves POST /api/v1/prime-block/queue, hands out prime\n"
      "blocks of several chains signed with its own keys, and checks every verification block\n"
      "that comes back (member order, signature, that it answers a valid block of the previous\n"
      "answer, in order). Its first line on standard output is \"listening on HOST:PORT\".\n"
      "\n"
      "Options:\n";
  for (const auto& def : optionDefs()) {
    std::string head = fmt::format("  --{}", def.name);
    if (!def.arg.empty()) head += fmt::format(" {}", def.arg);
    text += head + "\n";
    std::string_view help = def.help;
    // Splits the help at its line breaks so that each line gets the same six-space indent; the
    // last line has no break and ends the loop.
    while (!help.empty()) {
      const auto nl = help.find('\n');
      text += fmt::format("      {}\n", help.substr(0, nl));
      if (nl == std::string_view::npos) break;
      help.remove_prefix(nl + 1);
    }
  }
  text +=
      "\n"
      "Faults: without --status, --body, --body-text or --delay every answer is normal. With\n"
      "--status alone, faulty answers carry the text \"relay-sim: status CODE\".\n"
      "\n"
      "At exit (SIGINT, SIGTERM, --exit-when-done, --exit-after) it prints a summary on standard\n"
      "output, one \"name: value\" line each: requests, faults served, blocks handed out and by\n"
      "kind, verification blocks received, valid and re-sent, cycles not handed back (a\n"
      "verifier that restarted, or whose exchange failed, hands back nothing for its last\n"
      "answer), answers awaited at exit, mismatches and by reason. The first 100 mismatches are\n"
      "also described on standard error as they happen.\n"
      "\n"
      "Exit status: 0 without mismatches, 1 with mismatches, 2 for a bad command line or an\n"
      "address that cannot be used.\n";
  return text;
}

}  // namespace vd::relaysim
