// validatorctl audit: re-checks the store's anchorings, stampings and signatures, and with
// -chain the anchoring transactions on their nodes.

#include "pkg/audit/audit.h"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>

#include "cmd/validatorctl/chain_nodes.h"
#include "cmd/validatorctl/command.h"
#include "cmd/validatorctl/format.h"
#include "cmd/validatorctl/output.h"
#include "platform/json/writer.h"

namespace vd::validatorctl {
namespace {

// The signatures that did not verify: one "signature" finding each.
std::int64_t failedSignatures(const audit::Report& r) {
  return std::count_if(r.Findings.begin(), r.Findings.end(),
                       [](const audit::Finding& f) { return f.Kind == "signature"; });
}

// Builds the closing line piece by piece; the oldest unanchored time and the node look-ups appear
// only when there are any. With 3 signatures checked and 1 failed it says "3 signatures checked, 1
// failed"; with none failed, "3 signatures verified".
std::string summaryLine(const audit::Report& r) {
  const audit::Totals& s = r.Summary;
  const std::int64_t failed = failedSignatures(r);
  std::string line = fmt::format(
      "audit: {}, {}, {}, {} unanchored",
      Plural(s.Records, "interchain transaction", "interchain transactions"),
      Plural(s.Blocks, "validator block", "validator blocks"),
      failed == 0 ? Plural(s.Signatures, "signature", "signatures") + " verified"
                  : fmt::format("{} checked, {} failed",
                                Plural(s.Signatures, "signature", "signatures"), failed),
      s.Unanchored);
  if (s.OldestUnanchored) {
    line += fmt::format(" (oldest saved {})", FormatTime(*s.OldestUnanchored));
  }
  if (s.ChainChecked > 0) {
    line += ", " + Plural(s.ChainChecked, "transaction looked up on its node",
                          "transactions looked up on their nodes");
  }
  // Counts findings of every kind, failed signatures included, so a failed signature shows up
  // twice in the line: in its own count and in this total.
  const auto findings = static_cast<std::int64_t>(r.Findings.size());
  line += findings == 0 ? ": all holds" : ": " + Plural(findings, "finding", "findings");
  return line + fmt::format(" ({:.1f} s)\n", s.Seconds);
}

// Findings come first, then what is still waiting, then the summary. Waiting entries are listed
// but do not enter the count of findings, so a report that holds nothing else still ends in "all
// holds".
std::string lines(const audit::Report& r) {
  std::string out;
  for (const audit::Finding& f : r.Findings) out += fmt::format("{}: {}\n", f.Kind, f.Message);
  for (const audit::Pending& p : r.Waiting) out += fmt::format("waiting: {}\n", p.Message);
  return out + summaryLine(r);
}

// The same report as one JSON object. Every key is written on every run, with null for a block or
// time that is absent, so a reader of the output need not test whether a key exists.
std::string document(const audit::Report& r) {
  json::Writer w;
  w.BeginObject();
  w.Key("ok");
  // Follows the findings alone, by the same test as the exit status; waiting entries leave it
  // true.
  w.Bool(r.Findings.empty());
  w.Key("findings");
  w.BeginArray();
  for (const audit::Finding& f : r.Findings) {
    w.BeginObject();
    w.Member("kind", f.Kind);
    w.Key("record");
    w.Int(f.Record);
    w.Key("block");
    // A finding need not concern a block. When it does, three values together identify the block,
    // so they are written as a nested object.
    if (f.Block) {
      w.BeginObject();
      w.Member("prime_chain_id", f.Block->PrimeChainId);
      w.Member("prime_block_id", f.Block->PrimeBlockId);
      w.Member("verifier_public_key", f.Block->VerifierPublicKey);
      w.EndObject();
    } else {
      w.Null();
    }
    w.Key("other_record");
    w.Int(f.OtherRecord);
    w.Member("message", f.Message);
    w.EndObject();
  }
  w.EndArray();
  w.Key("waiting");
  w.BeginArray();
  for (const audit::Pending& p : r.Waiting) {
    w.BeginObject();
    w.Key("record");
    w.Int(p.Record);
    w.Member("message", p.Message);
    w.EndObject();
  }
  w.EndArray();
  const audit::Totals& s = r.Summary;
  w.Key("summary");
  w.BeginObject();
  w.Key("interchain_transactions");
  w.Int(s.Records);
  w.Key("validator_blocks");
  w.Int(s.Blocks);
  w.Key("signatures_checked");
  w.Int(s.Signatures);
  w.Key("signatures_failed");
  w.Int(failedSignatures(r));
  w.Key("unanchored_blocks");
  w.Int(s.Unanchored);
  w.Key("oldest_unanchored_saved_at");
  if (s.OldestUnanchored) {
    w.String(Rfc3339(*s.OldestUnanchored));
  } else {
    w.Null();
  }
  w.Key("transactions_looked_up");
  w.Int(s.ChainChecked);
  w.Key("milliseconds");
  // The cast cuts off the fraction and does not round: 0.0129 s gives 12.
  w.Int(static_cast<std::int64_t>(s.Seconds * 1000));
  w.EndObject();
  w.EndObject();
  return w.Take() + "\n";
}

// runAudit and its helpers look the options up by these names, so a name changed here must change
// there too. The values are checked in runAudit, not here.
void defineAudit(flag::FlagSet& flags) {
  flags.Bool("json", "Print one JSON object instead of lines");
  flags.String("id", "Audit only the interchain transaction with this id");
  flags.String("since",
               "Audit only the interchain transactions and unanchored blocks saved since this\n"
               "time (2025-03-01T14:05:09Z, 2025-03-01 14:05:09+01:00) or this long ago (24h)");
  flags.String("chain",
               "Also look each transaction up on the node of its chain: eth, base, bnb, btc,\n"
               "a comma-separated list of them, or all (the nodes of the configuration)");
  flags.String("max-unanchored-age",
               "Report unanchored blocks that have waited longer than this duration");
}

// The progress line, on standard error and only on a terminal, at most a few times a second.
class ProgressLine {
 public:
  // Decided once, on standard error and not on standard output, so the progress still shows when
  // the report is piped into a file.
  ProgressLine() : enabled_(isatty(STDERR_FILENO) == 1) {}
  ~ProgressLine() {
    // The carriage return goes back to the first column and the escape sequence clears to the end
    // of the line. Nothing is written if no progress was ever shown, which keeps the escape codes
    // out of a redirected standard error.
    if (shown_) WriteErr("\r\033[K");
  }
  void Show(std::int64_t done, std::int64_t total) {
    if (!enabled_) return;
    const auto now = std::chrono::steady_clock::now();
    // The first call passes because shown_ is still false; later ones are dropped until 200 ms
    // have gone by, at most five lines a second. Dropped counts are not kept, so the last line
    // shown may stop short of the total.
    if (shown_ && now - last_ < std::chrono::milliseconds(200)) return;
    last_ = now;
    shown_ = true;
    WriteErr(fmt::format("\raudit: {} of {} validator blocks read", done, total));
  }

 private:
  bool enabled_;
  bool shown_ = false;
  std::chrono::steady_clock::time_point last_{};
};

// Checks the whole command line before it loads the configuration, and the configuration before it
// opens the store, so that a mistyped option is reported without touching either. From there
// audit::Run does the work and this function only prints its report and picks the exit status.
Result<int> runAudit(Session& session) {
  audit::Options options;
  std::string error;
  // `error` is shared by the checks that follow. Each of them runs only while it is still empty,
  // so the first fault is the one reported.
  options.MaxUnanchoredAge = DurationOption(session, "max-unanchored-age", &error);
  if (error.empty()) options.Since = SinceOption(session, &error);
  // Tests whether the option is present and not whether its text is empty, so that an empty id
  // reaches the parser and is refused.
  if (error.empty() && session.options().values.contains("id")) {
    const std::string text = session.options().Value("id");
    std::int64_t id = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
    // All three tests are needed: from_chars reports an overflow or a missing number through ec,
    // but accepts "12abc" as 12 and only shows it by stopping early, and it reads "0" and "-3"
    // without complaint.
    if (ec != std::errc() || end != text.data() + text.size() || id < 1) {
      error =
          fmt::format("invalid value \"{}\" for flag -id: not an interchain transaction id", text);
    }
    options.Id = id;
  }
  if (error.empty()) error = ChainNamesError(session.options().Value("chain")).value_or("");
  if (!error.empty()) return session.UsageError(error);
  if (!session.args().empty()) {
    return session.UsageError("audit takes no arguments: " + session.args().front());
  }
  auto cfg = session.Config();
  if (!cfg) return Fail(std::move(cfg.error()));
  options.Testnet = (*cfg)->Interchain.Testnet;
  // Null when -chain was not given; options.Chains is then null as well.
  auto nodes = NodesOf((*cfg)->Interchain, session.options().Value("chain"));
  if (!nodes) return Fail(std::move(nodes.error()));
  // A borrowed pointer: `nodes` keeps the ownership and has to live until audit::Run has returned.
  options.Chains = nodes->get();
  auto store = session.Store();
  if (!store) return Fail(std::move(store.error()));

  const bool json = session.options().Bool("json");
  ProgressLine progress;
  // The callback holds `progress` by reference, so `progress` must outlive the run. With -json it
  // is left unset.
  if (!json)
    options.Progress = [&](std::int64_t done, std::int64_t total) { progress.Show(done, total); };
  auto report = audit::Run(session.ctx(), **store, options);
  if (!report) return Fail("audit", std::move(report.error()));
  session.Print(json ? document(*report) : lines(*report));
  // An audit that ran but found something is a result and not an error: the report is printed and
  // only the status tells the difference.
  return report->Findings.empty() ? kExitOk : kExitFailed;
}

}  // namespace

Command AuditCommand() {
  return Command{
      .name = "audit",
      .synopsis = "[options]",
      .summary = "Re-check the anchorings, stampings and signatures of the store",
      .description =
          "For every interchain transaction, recomputes the SHA-256 over the signatures of the\n"
          "blocks stamped with it, in the order the anchoring digested them, and compares it\n"
          "with its bloom_hash; names the blocks stamped with a transaction whose digest does\n"
          "not cover them, and the record that does; verifies the signature of every\n"
          "verification block against its verifier key; reports blocks stamped with an id no\n"
          "record has, records that sent nothing but stamp blocks, and with\n"
          "-max-unanchored-age the blocks that wait too long. With -chain it also asks each\n"
          "transaction's node whether the transaction carries the digest in the recorded\n"
          "block. Prints one line per finding and a summary. Changes nothing.\n\n"
          "Exit status 0 when all holds, 1 otherwise.",
      .define = defineAudit,
      .run = runAudit,
      .timeout = std::chrono::seconds(0),
  };
}

}  // namespace vd::validatorctl
