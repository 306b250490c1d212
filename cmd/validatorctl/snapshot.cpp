/*
 * Gathers into one value what the reporting commands show, so that they print from a fixed picture
 * and do not query again. TakeSnapshot fixes the current time once, then reads the store's totals,
 * each enabled chain and the heartbeats. The Snapshot methods measure ages against that same time.
 * The first failing read fails the whole snapshot, so no half-filled one is returned.
 */
#include "cmd/validatorctl/snapshot.h"

#include <algorithm>
#include <cctype>

#include "cmd/validatorctl/chains.h"

namespace vd::validatorctl {
namespace {

// The LL suffix makes the product 64-bit: 3,600,000,000,000 does not fit in 32 bits.
constexpr std::int64_t kNanosPerHour = 3600LL * 1'000'000'000;

// The same local zone as `now`: the bounds are compared with stored local times.
timestamp::Time before(const timestamp::Time& now, std::int64_t hours) {
  return timestamp::Time(now.UnixNanos() - hours * kNanosPerHour, now.OffsetSeconds());
}

// Describes the store for people. Only the SQLite branch fills `path`, and readers of
// StoreLocation tell the two kinds apart by whether it is empty.
StoreLocation locate(const config::DatabaseConfig& db) {
  StoreLocation where;
  where.provider = db.Provider;
  // tolower is undefined for negative values, so each character goes through unsigned char.
  std::transform(where.provider.begin(), where.provider.end(), where.provider.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // Two spellings become one: "Postgres" is lowered to "postgres" and then shown as "postgresql".
  if (where.provider == "postgres") where.provider = "postgresql";
  if (where.provider == "sqlite" && db.Sqlite) {
    where.path = db.Sqlite->Path.empty() ? "./validator.db" : db.Sqlite->Path;
  } else if (db.Postgresql) {
    // The factory's defaults, so that the text names what was reached.
    const config::DatabasePostgresqlConfig& pg = *db.Postgresql;
    where.host = pg.Host.empty() ? "localhost" : pg.Host;
    // The first host's port: the one that a single host, the usual case, is reached on.
    where.port = pg.Ports.empty() || pg.Ports[0] == 0 ? 5432 : pg.Ports[0];
    where.database = pg.Database.empty() ? "validator" : pg.Database;
    where.user = pg.User.empty() ? "validator" : pg.User;
  }
  return where;
}

}  // namespace

std::chrono::nanoseconds Snapshot::Since(const timestamp::Time& then) const {
  // A row may be written after `now` was taken, or by a clock that runs ahead. With now at 100 s
  // and a stored time of 103 s the result is 0, not -3 s.
  return std::chrono::nanoseconds(std::max<std::int64_t>(0, now.UnixNanos() - then.UnixNanos()));
}

std::int64_t Snapshot::AwaitingBlock() const {
  std::int64_t total = 0;
  for (const ChainFigures& chain : chains) total += chain.summary.AwaitingBlock;
  return total;
}

// The limit is inclusive: a row written exactly 30 seconds ago still counts as up. A stopped loop
// is down however fresh its row is.
bool Snapshot::Up(const database::types::Heartbeat& beat) const {
  return beat.State != database::types::kHeartbeatStopped &&
         Since(beat.UpdatedAt) <= kHeartbeatFresh;
}

std::chrono::nanoseconds Snapshot::Silence(const database::types::Heartbeat& beat) const {
  return Since(beat.LastExchangeAt.value_or(beat.StartedAt));
}

Result<Snapshot> TakeSnapshot(Session& session) {
  auto cfg = session.Config();
  if (!cfg) return Fail(std::move(cfg.error()));
  auto store = session.Store();
  if (!store) return Fail(std::move(store.error()));
  database::types::Database& db = **store;

  Snapshot snap;
  // Taken once, after the store is open, so that all ages and the one-hour and 24-hour bounds
  // share one reference and the time spent opening is not counted.
  snap.now = timestamp::Time::Now();
  snap.store = locate((*cfg)->Database);
  const config::Interchain& interchain = (*cfg)->Interchain;
  snap.anchoring = interchain.Enabled;
  snap.testnet = interchain.Testnet;
  snap.interval = interchain.InterchainInterval;

  auto summary = db.GetStoreSummary(session.ctx(), before(snap.now, 1), before(snap.now, 24));
  if (!summary) return Fail("read the store", std::move(summary.error()));
  snap.summary = *summary;
  for (const AnchoringChain& chain : EnabledChains(interchain)) {
    // `last` and `summary` start empty and are filled by the two reads that follow.
    ChainFigures figures{.name = chain.name, .chain_id = chain.chain_id, .last = {}, .summary = {}};
    auto last = db.GetLatestInterchainTransactionByChainId(session.ctx(), chain.chain_id);
    if (!last) return Fail("read the anchorings of " + chain.name, std::move(last.error()));
    figures.last = std::move(*last);
    auto anchorings = db.GetAnchoringSummary(session.ctx(), chain.chain_id, before(snap.now, 24));
    if (!anchorings) {
      return Fail("read the anchorings of " + chain.name, std::move(anchorings.error()));
    }
    figures.summary = *anchorings;
    snap.chains.push_back(std::move(figures));
  }
  // An absent list inside a successful result is no failure: it passes through as nullopt and
  // stays distinct from an empty list.
  auto heartbeats = db.GetHeartbeats(session.ctx());
  if (!heartbeats) return Fail("read the heartbeats", std::move(heartbeats.error()));
  snap.heartbeats = std::move(*heartbeats);
  return snap;
}

}  // namespace vd::validatorctl
