// validatorctl status: the store, the blocks and the anchorings on one screen, with
// thresholds that make it a health check.

#include <fmt/format.h>

#include <charconv>
#include <optional>

#include "cmd/validatorctl/command.h"
#include "cmd/validatorctl/format.h"
#include "cmd/validatorctl/snapshot.h"
#include "platform/json/writer.h"

namespace vd::validatorctl {
namespace {

using std::chrono::nanoseconds;

// One threshold given on the command line and how the snapshot measures up to it. Durations
// count seconds in `limit` and `value`.
struct Check {
  // Has to match the option that set the threshold, since both the screen and the JSON answer name
  // the check by it.
  std::string name;  // the option's name
  std::int64_t limit = 0;
  // -1 stands for nothing to measure: no heartbeat, or no verification block at all.
  std::int64_t value = 0;
  bool ok = true;
  std::string text;  // the line of the screen
};

// The thresholds asked for. An empty member leaves its check out altogether, while a limit of 0 is
// a real one that only a measured 0 meets.
struct Limits {
  std::optional<nanoseconds> max_unanchored_age;
  std::optional<std::int64_t> max_unconfirmed;
  std::optional<nanoseconds> max_idle;
  std::optional<nanoseconds> max_silence;
};

// Drops the fraction: 1.9 s gives 1. It serves the reported numbers; the checks themselves compare
// the full nanoseconds.
std::int64_t seconds(nanoseconds d) {
  return std::chrono::duration_cast<std::chrono::seconds>(d).count();
}

// The verifier without a successful exchange for longest decides; no heartbeat at all
// fails, as a loop that never ran.
Check silenceCheck(const Snapshot& snap, nanoseconds limit) {
  // Stays null both when the store has no heartbeat table and when the table is empty, so the two
  // cases fail alike below. Otherwise it points into the snapshot's list.
  const database::types::Heartbeat* worst = nullptr;
  if (snap.heartbeats) {
    for (const auto& beat : *snap.heartbeats) {
      // Strictly greater, so among equally silent verifiers the first in the list is kept.
      if (!worst || snap.Silence(beat) > snap.Silence(*worst)) worst = &beat;
    }
  }
  // Starts out as the failed check with nothing measured, which is returned as it stands but for
  // the text when no heartbeat exists.
  Check c{.name = "max-silence", .limit = seconds(limit), .value = -1, .ok = false, .text = {}};
  if (!worst) {
    c.text = fmt::format("no heartbeat (limit {})", FormatAge(limit));
    return c;
  }
  const nanoseconds silence = snap.Silence(*worst);
  c.value = seconds(silence);
  // Compared before rounding: with a limit of 60 s, a silence of 60.4 s fails although both are
  // reported as 60.
  c.ok = silence <= limit;
  c.text = worst->LastExchangeAt
               ? fmt::format("the last exchange with the relay succeeded {} ago (limit {})",
                             FormatAge(silence), FormatAge(limit))
               : fmt::format(
                     "no exchange with the relay succeeded in the {} since the start "
                     "(limit {})",
                     FormatAge(silence), FormatAge(limit));
  return c;
}

// Measures the snapshot against each threshold that was given, in a fixed order that the screen
// and the JSON list then follow. Limits are inclusive throughout. An empty result means that no
// threshold was asked for.
std::vector<Check> check(const Snapshot& snap, const Limits& limits) {
  std::vector<Check> checks;
  const auto& summary = snap.summary;
  if (limits.max_unanchored_age) {
    // With no block waiting the age is 0, so a store that is fully anchored passes. This is the
    // opposite of max-idle, where a missing time fails.
    const nanoseconds age = summary.OldestUnanchoredSavedAt
                                ? snap.Since(*summary.OldestUnanchoredSavedAt)
                                : nanoseconds(0);
    const bool ok = age <= *limits.max_unanchored_age;
    checks.push_back({"max-unanchored-age", seconds(*limits.max_unanchored_age), seconds(age), ok,
                      summary.OldestUnanchoredSavedAt
                          ? fmt::format("the oldest unanchored block is {} old (limit {})",
                                        FormatAge(age), FormatAge(*limits.max_unanchored_age))
                          : "no block waits for an anchoring"});
  }
  if (limits.max_unconfirmed) {
    // Summed over the enabled chains, so the threshold is for all of them together: with a limit
    // of 3, two chains with 2 waiting each make 4 and fail.
    const std::int64_t awaiting = snap.AwaitingBlock();
    checks.push_back({"max-unconfirmed", *limits.max_unconfirmed, awaiting,
                      awaiting <= *limits.max_unconfirmed,
                      fmt::format("{} for a block number (limit {})",
                                  Plural(awaiting, "anchoring waits", "anchorings wait"),
                                  *limits.max_unconfirmed)});
  }
  if (limits.max_idle) {
    // A store without any verification block has been idle for as long as it exists.
    const nanoseconds idle =
        summary.LatestSavedAt ? snap.Since(*summary.LatestSavedAt) : nanoseconds::max();
    checks.push_back({"max-idle", seconds(*limits.max_idle),
                      summary.LatestSavedAt ? seconds(idle) : -1, idle <= *limits.max_idle,
                      summary.LatestSavedAt
                          ? fmt::format("the last verification block was saved {} ago (limit {})",
                                        FormatAge(idle), FormatAge(*limits.max_idle))
                          : fmt::format("no verification block was ever saved (limit {})",
                                        FormatAge(*limits.max_idle))});
  }
  if (limits.max_silence) checks.push_back(silenceCheck(snap, *limits.max_silence));
  return checks;
}

// A path marks SQLite and gives "sqlite ./validator.db"; otherwise the text has the form
// "postgresql localhost:5432/validator as validator".
std::string storeText(const StoreLocation& store) {
  if (!store.path.empty()) return fmt::format("{} {}", store.provider, store.path);
  return fmt::format("{} {}:{}/{} as {}", store.provider, store.host, store.port, store.database,
                     store.user);
}

// Tells how far the newest record got, by which of its fields are filled: no hash means not sent,
// a hash without a block means still waiting, and both mean that a block is known.
std::string lastAnchoringText(const Snapshot& snap, const ChainFigures& chain) {
  if (!chain.last) return "never anchored";
  const auto& tx = *chain.last;
  std::string text = fmt::format("last #{} saved {} ({} ago), ", tx.Id, FormatTime(tx.SavedAt),
                                 FormatAge(snap.Since(tx.SavedAt)));
  if (tx.TransHash.empty()) return text + "not sent";
  text += "hash " + tx.TransHash + ", ";
  return text + (tx.BlockId.empty() ? "no block yet" : "block " + tx.BlockId);
}

// The heartbeat of each verifier: what its loop does, and since when.
template <typename Line>
void heartbeatLines(const Snapshot& snap, Line& line) {
  // No table and an empty table both end here, but with different texts: the first tells of the
  // store's age, the second of a loop that never ran.
  if (!snap.heartbeats || snap.heartbeats->empty()) {
    line("heartbeat:", snap.heartbeats ? "no heartbeat: no validator loop has run on this store"
                                       : "no heartbeat: the store was set up by an older version");
    return;
  }
  for (const auto& beat : *snap.heartbeats) {
    line("heartbeat:",
         fmt::format("verifier {}, version {}", beat.VerifierPublicKey, beat.Version));
    // The closing remark appears only for a row that is stale yet not marked stopped, the sign of
    // a loop that ended without saying so. A stopped loop is expected to be silent.
    line("", fmt::format("{}, written {} ({} ago){}", beat.State, FormatTime(beat.UpdatedAt),
                         FormatAge(snap.Since(beat.UpdatedAt)),
                         snap.Up(beat) || beat.State == database::types::kHeartbeatStopped
                             ? ""
                             : ": the loop no longer writes it"));
    line("", fmt::format("started {}, last exchange {}", FormatTime(beat.StartedAt),
                         beat.LastExchangeAt
                             ? fmt::format("{} ({} ago)", FormatTime(*beat.LastExchangeAt),
                                           FormatAge(snap.Since(*beat.LastExchangeAt)))
                             : "none"));
    line("", fmt::format("exchanges failed: {} in a row, {} since the start; saves failed: {}; "
                         "prime blocks received: {}",
                         beat.ExchangesFailedInARow, beat.ExchangesFailed, beat.SavesFailed,
                         beat.PrimeBlocksReceived));
  }
}

// Lays the snapshot out as labelled lines, with the checks last so that a failed threshold stands
// at the end of the screen.
std::string screen(const Snapshot& snap, const std::vector<Check>& checks) {
  const auto& s = snap.summary;
  std::string out;
  auto line = [&out](std::string_view label, const std::string& value) {
    // Labels are padded to 20 columns: "prime blocks:" has 13 characters and gets 7 spaces, plus
    // the one between the columns. A longer label is not cut; it pushes its value to the right.
    out += fmt::format("{:<20} {}\n", label, value);
  };
  line("store:", storeText(snap.store));
  // The received figure is not stored on its own: it is the sum of the verified and the not
  // verified blocks, so 90 and 10 show as 100.
  line("prime blocks:", fmt::format("{} received, {} verified, {} not verified",
                                    s.PrimeBlocksVerified + s.PrimeBlocksNotVerified,
                                    s.PrimeBlocksVerified, s.PrimeBlocksNotVerified));
  line("verification blocks:", fmt::format("{} issued, {} in the last hour, {} in the last day",
                                           s.ValidatorBlocks, s.SavedSinceHour, s.SavedSinceDay));
  line("last saved:", s.LatestSavedAt ? fmt::format("{} ({} ago)", FormatTime(*s.LatestSavedAt),
                                                    FormatAge(snap.Since(*s.LatestSavedAt)))
                                      : "never");
  // The oldest block's time decides the form of the line, so a count is printed only together with
  // an age.
  line("unanchored blocks:",
       s.OldestUnanchoredSavedAt
           ? fmt::format("{}, the oldest saved {} ({} ago)", s.UnanchoredBlocks,
                         FormatTime(*s.OldestUnanchoredSavedAt),
                         FormatAge(snap.Since(*s.OldestUnanchoredSavedAt)))
           : "0");
  line("anchoring:", snap.anchoring ? fmt::format("enabled on {}, every {}",
                                                  snap.testnet ? "test networks" : "main networks",
                                                  FormatAge(snap.interval))
                                    : "disabled");
  // Told apart from "disabled": anchoring is switched on, but there is no chain for it to use.
  if (snap.anchoring && snap.chains.empty()) line("", "no chain enabled");
  for (const ChainFigures& chain : snap.chains) {
    line(fmt::format("  {} ({}):", chain.name, chain.chain_id), lastAnchoringText(snap, chain));
    line("", fmt::format("{} waiting for a block number, {} in the last day",
                         chain.summary.AwaitingBlock,
                         Plural(chain.summary.FailedSends, "failed send", "failed sends")));
  }
  heartbeatLines(snap, line);
  for (const Check& c : checks) {
    line(fmt::format("check {}:", c.name), fmt::format("{}: {}", c.ok ? "ok" : "FAILED", c.text));
  }
  return out;
}

// Writes the key even without a time, with null as its value, so that readers of the JSON always
// find the member.
void optionalTime(json::Writer& w, std::string_view key,
                  const std::optional<timestamp::Time>& time) {
  w.Key(key);
  if (time) {
    w.String(Rfc3339(*time));
  } else {
    w.Null();
  }
}

// The age counterpart of optionalTime, in whole seconds since the snapshot's time. Null means that
// there is no such time, which 0 could not tell from an event of this very second.
void optionalAge(json::Writer& w, std::string_view key, const Snapshot& snap,
                 const std::optional<timestamp::Time>& time) {
  w.Key(key);
  if (time) {
    w.Int(seconds(snap.Since(*time)));
  } else {
    w.Null();
  }
}

// Writes the same figures as screen, but as data: times in RFC 3339, ages in whole seconds, and
// null where the screen uses words such as "never". The writer works in sequence, so each key has
// to be followed at once by its value.
std::string document(const Snapshot& snap, const std::vector<Check>& checks) {
  const auto& s = snap.summary;
  json::Writer w;
  auto number = [&w](std::string_view key, std::int64_t value) {
    w.Key(key);
    w.Int(value);
  };
  auto boolean = [&w](std::string_view key, bool value) {
    w.Key(key);
    w.Bool(value);
  };
  w.BeginObject();
  w.Member("time", Rfc3339(snap.now));
  w.Key("store");
  w.BeginObject();
  w.Member("provider", snap.store.provider);
  // The same test as in storeText, so the members present tell the kind of store: a path alone, or
  // host, port, database and user.
  if (!snap.store.path.empty()) {
    w.Member("path", snap.store.path);
  } else {
    w.Member("host", snap.store.host);
    number("port", snap.store.port);
    w.Member("database", snap.store.database);
    w.Member("user", snap.store.user);
  }
  w.EndObject();
  w.Key("prime_blocks");
  w.BeginObject();
  number("received", s.PrimeBlocksVerified + s.PrimeBlocksNotVerified);
  number("verified", s.PrimeBlocksVerified);
  number("not_verified", s.PrimeBlocksNotVerified);
  w.EndObject();
  w.Key("verification_blocks");
  w.BeginObject();
  number("issued", s.ValidatorBlocks);
  number("saved_last_hour", s.SavedSinceHour);
  number("saved_last_day", s.SavedSinceDay);
  optionalTime(w, "last_saved_at", s.LatestSavedAt);
  // Null for a store without verification blocks, while the max-idle check reports -1 for the same
  // state.
  optionalAge(w, "idle_seconds", snap, s.LatestSavedAt);
  w.EndObject();
  w.Key("unanchored_blocks");
  w.BeginObject();
  number("count", s.UnanchoredBlocks);
  optionalTime(w, "oldest_saved_at", s.OldestUnanchoredSavedAt);
  optionalAge(w, "oldest_age_seconds", snap, s.OldestUnanchoredSavedAt);
  w.EndObject();
  w.Key("anchoring");
  w.BeginObject();
  boolean("enabled", snap.anchoring);
  boolean("testnet", snap.testnet);
  w.Key("chains");
  w.BeginArray();
  for (const ChainFigures& chain : snap.chains) {
    w.BeginObject();
    w.Member("chain", chain.name);
    w.Member("chain_id", chain.chain_id);
    w.Key("last");
    // Null means never anchored. A record that exists but was not sent is an object with "sent"
    // false and an empty "trans_hash".
    if (chain.last) {
      w.BeginObject();
      number("id", chain.last->Id);
      w.Member("saved_at", Rfc3339(chain.last->SavedAt));
      number("age_seconds", seconds(snap.Since(chain.last->SavedAt)));
      boolean("sent", !chain.last->TransHash.empty());
      w.Member("trans_hash", chain.last->TransHash);
      w.Member("block_id", chain.last->BlockId);
      w.EndObject();
    } else {
      w.Null();
    }
    number("awaiting_block", chain.summary.AwaitingBlock);
    number("failed_sends_last_day", chain.summary.FailedSends);
    w.EndObject();
  }
  w.EndArray();
  w.EndObject();
  w.Key("heartbeats");
  // Null stands for a store without the heartbeat table, an empty array for a table without rows.
  if (snap.heartbeats) {
    w.BeginArray();
    for (const auto& beat : *snap.heartbeats) {
      w.BeginObject();
      w.Member("verifier_public_key", beat.VerifierPublicKey);
      w.Member("version", beat.Version);
      w.Member("state", beat.State);
      // Can be false while "state" still names a running loop, when the row has gone stale.
      // Readers should take this member as the answer to whether the loop runs.
      boolean("up", snap.Up(beat));
      w.Member("started_at", Rfc3339(beat.StartedAt));
      w.Member("updated_at", Rfc3339(beat.UpdatedAt));
      optionalAge(w, "updated_age_seconds", snap, beat.UpdatedAt);
      optionalTime(w, "last_exchange_at", beat.LastExchangeAt);
      // Always a number, even when "last_exchange_at" is null: the silence then counts from the
      // start of the process.
      number("silence_seconds", seconds(snap.Silence(beat)));
      number("exchanges_failed_in_a_row", beat.ExchangesFailedInARow);
      number("exchanges_failed", beat.ExchangesFailed);
      number("saves_failed", beat.SavesFailed);
      number("prime_blocks_received", beat.PrimeBlocksReceived);
      w.EndObject();
    }
    w.EndArray();
  } else {
    w.Null();
  }
  // Stays true when no threshold was given, which agrees with the exit status that runStatus
  // returns. One failed check makes it false for good, and the remaining checks are still written.
  bool ok = true;
  w.Key("checks");
  w.BeginArray();
  for (const Check& c : checks) {
    ok = ok && c.ok;
    w.BeginObject();
    w.Member("name", c.name);
    number("limit", c.limit);
    number("value", c.value);
    boolean("ok", c.ok);
    w.EndObject();
  }
  w.EndArray();
  boolean("ok", ok);
  w.EndObject();
  return w.Take() + "\n";
}

// Thresholds are taken as plain text and parsed in runStatus, which looks them up by these same
// names. A name changed here has to be changed there and in check.
void defineStatus(flag::FlagSet& flags) {
  flags.Bool("json", "Print one JSON object instead of the screen");
  flags.String("max-unanchored-age",
               "Fail (status 1) when the oldest unanchored block is older than this duration");
  flags.String("max-unconfirmed",
               "Fail when more than this many anchorings wait for a block number");
  flags.String("max-idle",
               "Fail when no verification block was saved for longer than this duration");
  flags.String("max-silence",
               "Fail when no exchange with the relay succeeded for longer than this duration");
}

// Settles the command line before touching the store, so a mistyped option gives a usage error
// without a connection. After that it takes one snapshot, measures it, prints it and turns the
// checks into the exit status.
Result<int> runStatus(Session& session) {
  Limits limits;
  std::string error;
  limits.max_unanchored_age = DurationOption(session, "max-unanchored-age", &error);
  // Each option is parsed only while no error is set, so the first faulty one is the one reported.
  if (error.empty()) limits.max_idle = DurationOption(session, "max-idle", &error);
  if (error.empty()) limits.max_silence = DurationOption(session, "max-silence", &error);
  // Asks whether the option was given, not whether it has text: an empty value is then parsed,
  // fails, and is reported instead of being taken as no threshold.
  if (error.empty() && session.options().values.contains("max-unconfirmed")) {
    const std::string text = session.options().Value("max-unconfirmed");
    std::int64_t n = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    // Three tests for one whole count: "abc" or a number beyond 64 bits sets ec, "5x" stops before
    // the end of the text, and "-1" parses but is negative. "0" is accepted and allows no waiting
    // anchoring.
    if (ec != std::errc() || end != text.data() + text.size() || n < 0) {
      error = fmt::format("invalid value \"{}\" for flag -max-unconfirmed: not a count", text);
    }
    limits.max_unconfirmed = n;
  }
  // Returns before the limits are used, so a value left by a failed parse is never compared with
  // anything.
  if (!error.empty()) return session.UsageError(error);
  if (!session.args().empty()) {
    return session.UsageError("status takes no arguments: " + session.args().front());
  }

  auto snap = TakeSnapshot(session);
  if (!snap) return Fail(std::move(snap.error()));
  const std::vector<Check> checks = check(*snap, limits);
  // Printed before the checks are turned into a status, so a failing health check still shows the
  // full report. Both forms come from the same snapshot and the same checks.
  session.Print(session.options().Bool("json") ? document(*snap, checks) : screen(*snap, checks));
  // A single failed check is enough. Without thresholds the list is empty and the status is
  // kExitOk, whatever the figures say.
  for (const Check& c : checks) {
    if (!c.ok) return kExitFailed;
  }
  return kExitOk;
}

}  // namespace

// Ties defineStatus to runStatus. The default timeout also reaches the store through the session,
// as the limit of each PostgreSQL statement.
Command StatusCommand() {
  return Command{
      .name = "status",
      .synopsis = "[options]",
      .summary = "Show the store, the blocks and the anchorings; a health check with thresholds",
      .description =
          "Shows the store, the prime blocks received, the verification blocks issued and\n"
          "saved in the last hour and day, the unanchored blocks and the age of the oldest,\n"
          "and for each enabled chain its last anchoring, the anchorings waiting for a block\n"
          "number and the failed sends of the last day, and the heartbeat of each verifier's\n"
          "loop (its state, its last successful exchange, its failures). Changes nothing.\n\n"
          "With thresholds it is a health check: status 1 when one is passed, 0 otherwise.\n"
          "-max-idle fails on a store that holds no verification block; -max-silence on one\n"
          "without a heartbeat, and when a verifier's loop has had no successful exchange\n"
          "with the relay for longer (a quiet relay still answers; a dead loop does not).",
      .define = defineStatus,
      .run = runStatus,
      .timeout = kDefaultTimeout,
  };
}

}  // namespace vd::validatorctl
