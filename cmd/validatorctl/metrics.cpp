// validatorctl metrics: the figures of status in the Prometheus text exposition format,
// for the node exporter's textfile collector.

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <map>

#include "cmd/validatorctl/accounts.h"
#include "cmd/validatorctl/chains.h"
#include "cmd/validatorctl/command.h"
#include "cmd/validatorctl/snapshot.h"

namespace vd::validatorctl {
namespace {

// One metric family: its HELP and TYPE lines, then its samples.
class Family {
 public:
  // Writes the header at once, so the order in which families are made is their order in the
  // output. The samples of a family must be added before the next Family on the same string is
  // made, or they would end up under the wrong header. The object keeps a reference to `out` and a
  // view of `name`, and both must outlive it.
  Family(std::string& out, std::string_view name, std::string_view type, std::string_view help)
      : out_(out), name_(name) {
    out_ += fmt::format("# HELP {} {}\n# TYPE {} {}\n", name, help, name, type);
  }
  // `labels` is appended as it stands: it must be a finished "{...}" block with escaped values, or
  // empty for a family with a single sample.
  void Sample(std::int64_t value, std::string_view labels = "") {
    out_ += fmt::format("{}{} {}\n", name_, labels, value);
  }
  // A value in the text format's decimal notation ("0.05").
  void Sample(const decimal::Decimal& value, std::string_view labels) {
    out_ += fmt::format("{}{} {}\n", name_, labels, value.String());
  }

 private:
  std::string& out_;
  std::string_view name_;
};

// A label value with the escapes of the text format: backslash, double quote, line break.
std::string labelValue(std::string_view text) {
  std::string out;
  for (char c : text) {
    // Puts a backslash before the character, which is then added below: a"b becomes a\"b.
    if (c == '\\' || c == '"') out += '\\';
    // A line break would end the sample's line, so it is replaced by a backslash and the letter n,
    // and the raw character is skipped.
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out;
}

std::string chainLabels(const ChainFigures& chain) {
  // Doubled braces are fmt's escape for literal ones; a chain "eth" with id 1 gives
  // {chain="eth",chain_id="1"}.
  return fmt::format("{{chain=\"{}\",chain_id=\"{}\"}}", labelValue(chain.name),
                     labelValue(chain.chain_id));
}

// Rounds down, also before 1970, where integer division alone would round towards zero: -1.5 s
// divides to -1 with a negative remainder, and the correction makes it -2.
std::int64_t unixSeconds(const timestamp::Time& t) {
  return t.UnixNanos() / 1'000'000'000 - (t.UnixNanos() % 1'000'000'000 < 0 ? 1 : 0);
}

// Measured against the snapshot through Since, and cut to whole seconds: 59.9 s gives 59.
std::int64_t ageSeconds(const Snapshot& snap, const timestamp::Time& t) {
  return std::chrono::duration_cast<std::chrono::seconds>(snap.Since(t)).count();
}

// A decimal block number, or nullopt for an empty or malformed text.
std::optional<std::int64_t> blockNumber(const std::string& text) {
  std::int64_t n = 0;
  // from_chars stops at the first character that does not fit, so the end has to be compared as
  // well: "12a" parses 12 but is refused. A number too large for 64 bits sets `ec`.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return n;
}

// The families of the loops' heartbeats, one sample per verifier each.
void heartbeatFamilies(std::string& out, const Snapshot& snap) {
  using database::types::Heartbeat;
  // The caller has checked that the heartbeats are present.
  const auto& beats = *snap.heartbeats;
  const auto labels = [](const Heartbeat& beat) {
    return fmt::format("{{verifier=\"{}\"}}", labelValue(beat.VerifierPublicKey));
  };
  // A family with the value of each heartbeat that has one.
  const auto family = [&](std::string_view name, std::string_view type, std::string_view help,
                          auto value) {
    // The header is written even when no heartbeat has a value. A `value` that returns nullopt
    // leaves out that verifier's sample, instead of showing a zero that would read as a real
    // figure.
    Family f(out, name, type, help);
    for (const Heartbeat& beat : beats) {
      if (std::optional<std::int64_t> v = value(beat)) f.Sample(*v, labels(beat));
    }
  };
  family("validator_up", "gauge",
         "1 when the verifier's loop runs: its heartbeat is not stopped and at most 30 s old.",
         [&](const Heartbeat& b) { return std::optional<std::int64_t>(snap.Up(b) ? 1 : 0); });
  {
    // The version is text and a sample must be a number, so it travels as a label on a constant 1.
    // This family has its own block because its labels differ from those of the others.
    Family f(out, "validator_build_info", "gauge",
             "1, with the version of the service that runs the verifier's loop.");
    for (const Heartbeat& beat : beats) {
      f.Sample(1, fmt::format("{{verifier=\"{}\",version=\"{}\"}}",
                              labelValue(beat.VerifierPublicKey), labelValue(beat.Version)));
    }
  }
  family("validator_start_time_seconds", "gauge",
         "When the verifier's service started, in seconds since the Unix epoch.",
         [](const Heartbeat& b) { return std::optional(unixSeconds(b.StartedAt)); });
  family("validator_heartbeat_timestamp_seconds", "gauge",
         "When the verifier's loop last wrote its heartbeat, in seconds since the Unix epoch.",
         [](const Heartbeat& b) { return std::optional(unixSeconds(b.UpdatedAt)); });
  family("validator_last_exchange_timestamp_seconds", "gauge",
         "When the verifier's last successful exchange with the relay was, in seconds since the "
         "Unix epoch.",
         [](const Heartbeat& b) {
           // Without a successful exchange there is no time to give; a 0 would look like an
           // exchange in 1970.
           return b.LastExchangeAt ? std::optional(unixSeconds(*b.LastExchangeAt)) : std::nullopt;
         });
  family("validator_exchanges_failed_in_a_row", "gauge",
         "Exchanges with the relay that failed since the last one that succeeded.",
         [](const Heartbeat& b) { return std::optional(b.ExchangesFailedInARow); });
  family("validator_exchanges_failed_total", "counter",
         "Exchanges with the relay that failed since the service started.",
         [](const Heartbeat& b) { return std::optional(b.ExchangesFailed); });
  family("validator_saves_failed_total", "counter",
         "Verification blocks whose save failed since the service started.",
         [](const Heartbeat& b) { return std::optional(b.SavesFailed); });
  family("validator_relay_prime_blocks_total", "counter",
         "Prime blocks that the relay handed out since the service started.",
         [](const Heartbeat& b) { return std::optional(b.PrimeBlocksReceived); });
}

// The balance of each chain whose node answered, by the chain's name.
using Balances = std::map<std::string, decimal::Decimal, std::less<>>;

// Builds the whole text in memory from the snapshot and the balances, without asking the store or
// a node again. `balances` is nullopt when they were not requested, which drops that family,
// whereas an empty map means that no node answered and leaves its header without samples.
std::string exposition(const Snapshot& snap, const std::optional<Balances>& balances) {
  const auto& s = snap.summary;
  std::string out;
  {
    Family f(out, "validator_prime_blocks_received_total", "counter",
             "Prime blocks received from the relay and recorded, by the verdict on their proof.");
    // The label block is passed as an argument, not as a format string, so its braces are single
    // here.
    f.Sample(s.PrimeBlocksVerified, "{verified=\"true\"}");
    f.Sample(s.PrimeBlocksNotVerified, "{verified=\"false\"}");
  }
  // A temporary Family is enough where there is one sample: the header is written on construction
  // and the sample right after it.
  Family(out, "validator_verification_blocks_issued_total", "counter",
         "Verification blocks issued and recorded.")
      .Sample(s.ValidatorBlocks);
  Family(out, "validator_verification_blocks_saved_last_hour", "gauge",
         "Verification blocks saved in the last hour.")
      .Sample(s.SavedSinceHour);
  Family(out, "validator_verification_blocks_saved_last_day", "gauge",
         "Verification blocks saved in the last 24 hours.")
      .Sample(s.SavedSinceDay);
  // Before the first block is saved both families are left out altogether, since neither a time
  // nor an age exists.
  if (s.LatestSavedAt) {
    Family(out, "validator_last_verification_block_timestamp_seconds", "gauge",
           "When the latest verification block was saved, in seconds since the Unix epoch.")
        .Sample(unixSeconds(*s.LatestSavedAt));
    Family(out, "validator_last_verification_block_age_seconds", "gauge",
           "Seconds since the latest verification block was saved.")
        .Sample(ageSeconds(snap, *s.LatestSavedAt));
  }
  Family(out, "validator_unanchored_blocks", "gauge",
         "Verification blocks that no anchoring covers yet.")
      .Sample(s.UnanchoredBlocks);
  Family(out, "validator_oldest_unanchored_block_age_seconds", "gauge",
         "Seconds since the oldest unanchored verification block was saved; 0 when none waits.")
      .Sample(s.OldestUnanchoredSavedAt ? ageSeconds(snap, *s.OldestUnanchoredSavedAt) : 0);
  Family(out, "validator_anchoring_enabled", "gauge",
         "1 when the configuration enables anchoring on public chains, else 0.")
      .Sample(snap.anchoring ? 1 : 0);
  // The format wants the samples of a family together under its header, so there is one loop over
  // the chains for each family, not one loop that writes several. A chain without an anchoring
  // record yields no sample in the families about the latest one.
  if (!snap.chains.empty()) {
    Family last(out, "validator_anchoring_last_timestamp_seconds", "gauge",
                "When the chain's latest anchoring record was saved, in seconds since the Unix "
                "epoch.");
    for (const ChainFigures& chain : snap.chains) {
      if (chain.last) last.Sample(unixSeconds(chain.last->SavedAt), chainLabels(chain));
    }
    Family age(out, "validator_anchoring_last_age_seconds", "gauge",
               "Seconds since the chain's latest anchoring record was saved.");
    for (const ChainFigures& chain : snap.chains) {
      if (chain.last) age.Sample(ageSeconds(snap, chain.last->SavedAt), chainLabels(chain));
    }
    Family id(out, "validator_anchoring_last_id", "gauge",
              "Id of the chain's latest anchoring record.");
    for (const ChainFigures& chain : snap.chains) {
      if (chain.last) id.Sample(chain.last->Id, chainLabels(chain));
    }
    Family sent(out, "validator_anchoring_last_sent", "gauge",
                "1 when the chain's latest anchoring reached its node (it has a hash), else 0.");
    for (const ChainFigures& chain : snap.chains) {
      // An empty hash marks a record whose anchoring did not reach the node.
      if (chain.last) sent.Sample(chain.last->TransHash.empty() ? 0 : 1, chainLabels(chain));
    }
    Family block(out, "validator_anchoring_last_block", "gauge",
                 "Block number of the chain's latest anchoring, once confirmed.");
    for (const ChainFigures& chain : snap.chains) {
      // The block number is stored as text and is empty until the anchoring is confirmed;
      // blockNumber then gives nullopt and the chain has no sample.
      auto number = chain.last ? blockNumber(chain.last->BlockId) : std::nullopt;
      if (number) block.Sample(*number, chainLabels(chain));
    }
    Family awaiting(out, "validator_anchoring_awaiting_block", "gauge",
                    "Anchorings sent on the chain that still wait for a block number.");
    for (const ChainFigures& chain : snap.chains) {
      // The two counts come from the chain's summary, not from its latest record, so every chain
      // has a sample here, a zero included.
      awaiting.Sample(chain.summary.AwaitingBlock, chainLabels(chain));
    }
    Family failed(out, "validator_anchoring_failed_sends_last_day", "gauge",
                  "Anchorings on the chain in the last 24 hours that its node did not accept.");
    for (const ChainFigures& chain : snap.chains) {
      failed.Sample(chain.summary.FailedSends, chainLabels(chain));
    }
    if (balances) {
      Family balance(out, "validator_anchoring_balance", "gauge",
                     "What pays for the chain's anchorings, in whole units of its currency: the "
                     "sender's balance, or the Bitcoin wallet's trusted balance; absent when the "
                     "node did not answer.");
      for (const ChainFigures& chain : snap.chains) {
        // A chain whose balance could not be read is missing from the map; it gets no sample, as 0
        // would claim an empty account.
        if (auto it = balances->find(chain.name); it != balances->end()) {
          balance.Sample(it->second, chainLabels(chain));
        }
      }
    }
  }
  // The order matters: the pointer-like value has to be present before it is asked whether it is
  // empty. With no heartbeats, even the headers are left out.
  if (snap.heartbeats && !snap.heartbeats->empty()) heartbeatFamilies(out, snap);
  // Lets a reader of a written file notice that it has gone stale, because the time is that of the
  // snapshot and stops moving when the command no longer runs.
  Family(out, "validator_status_timestamp_seconds", "gauge",
         "When these figures were read from the store, in seconds since the Unix epoch.")
      .Sample(unixSeconds(snap.now));
  return out;
}

// Writes `text` to a new file beside `path` and renames it over `path`, so that a reader
// sees the old file or the new one, never a part. The file is readable by everyone.
Status writeAtomically(const std::string& path, const std::string& text) {
  // The temporary file sits in the directory of `path`, because rename cannot replace a file
  // across file systems. mkstemp fills in the six X characters in place, so `temp` holds the real
  // name afterwards.
  std::string temp = path + ".XXXXXX";
  const int fd = mkstemp(temp.data());
  if (fd < 0) return Fail(fmt::format("create a file beside {}: {}", path, std::strerror(errno)));
  auto fail = [&](std::string_view step) {
    // Saved first, since close and unlink may overwrite errno before the message is made.
    const int err = errno;
    close(fd);
    unlink(temp.c_str());
    return Fail(fmt::format("{} {}: {}", step, temp, std::strerror(err)));
  };
  // mkstemp creates the file for its owner alone; without this step a collector that runs as
  // another user could not read it.
  if (fchmod(fd, 0644) != 0) return fail("set the mode of");
  std::string_view rest = text;
  while (!rest.empty()) {
    // write may take fewer bytes than it is given, so the loop goes on with what is left: after
    // 4096 of 10000 bytes, 5904 remain. An interrupted call is simply repeated.
    const ssize_t n = write(fd, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fail("write");
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  // close can report a write error that came late, so it is checked before the rename puts the
  // file in place. `fail` is not used from here on, because it would close the descriptor a second
  // time.
  if (close(fd) != 0) {
    const int err = errno;
    unlink(temp.c_str());
    return Fail(fmt::format("write {}: {}", temp, std::strerror(err)));
  }
  // Until this call succeeds, the old file at `path` is untouched; on failure the temporary file
  // is removed, so that failed runs do not pile up files beside it.
  if (rename(temp.c_str(), path.c_str()) != 0) {
    const int err = errno;
    unlink(temp.c_str());
    return Fail(fmt::format("rename {} to {}: {}", temp, path, std::strerror(err)));
  }
  return {};
}

// -balances: asks each enabled chain's node; one that does not answer only loses its sample.
Balances readBalances(Session& session, const config::Interchain& interchain) {
  Balances out;
  for (const AnchoringChain& chain : EnabledChains(interchain)) {
    // One node after another, under the session's context: a slow node uses up time that the later
    // ones share. The reason for a missing balance is not reported.
    Account account = ReadAccount(session.ctx(), chain, true);
    if (account.balance) out.emplace(chain.name, *account.balance);
  }
  return out;
}

void defineMetrics(flag::FlagSet& flags) {
  flags.String("output",
               "Write the metrics to this file, replacing it at once (a new file beside it,\n"
               "renamed over it), instead of standard output");
  flags.Bool("balances",
             "Also ask each enabled chain's node for the balance that pays for its anchorings\n"
             "(validator_anchoring_balance); without it the store alone is read");
}

// Takes the snapshot first and asks the nodes after it, so a failing store ends the command before
// any node is contacted. A snapshot or configuration error fails the run, while a silent node does
// not.
Result<int> runMetrics(Session& session) {
  if (!session.args().empty()) {
    return session.UsageError("metrics takes no arguments: " + session.args().front());
  }
  auto snap = TakeSnapshot(session);
  if (!snap) return Fail(std::move(snap.error()));
  std::optional<Balances> balances;
  if (session.options().Bool("balances")) {
    auto cfg = session.Config();
    if (!cfg) return Fail(std::move(cfg.error()));
    balances = readBalances(session, (*cfg)->Interchain);
  }
  // The text is complete before the output file is touched, so a failure further up leaves the
  // previous file as it was.
  const std::string text = exposition(*snap, balances);
  const std::string output = session.options().Value("output");
  // An empty path counts the same as no -output: the text goes to standard output.
  if (output.empty()) {
    session.Print(text);
    return kExitOk;
  }
  if (auto written = writeAtomically(output, text); !written) {
    return Fail("write metrics", std::move(written.error()));
  }
  return kExitOk;
}

}  // namespace

// The default time limit covers the store and, with -balances, the nodes together.
Command MetricsCommand() {
  return Command{
      .name = "metrics",
      .synopsis = "[options]",
      .summary = "Print the figures of status in the Prometheus text format",
      .description =
          "Prints the figures of status in the Prometheus text exposition format, with the\n"
          "prefix validator_ and the labels chain and chain_id, for the node exporter's\n"
          "textfile collector (deploy/ has a systemd timer that writes them every minute).\n"
          "Reads the store alone unless -balances asks the nodes too. Changes nothing.",
      .define = defineMetrics,
      .run = runMetrics,
      .timeout = kDefaultTimeout,
  };
}

}  // namespace vd::validatorctl
