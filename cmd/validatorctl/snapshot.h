#ifndef VD_CMD_VALIDATORCTL_SNAPSHOT_H_
#define VD_CMD_VALIDATORCTL_SNAPSHOT_H_

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "cmd/validatorctl/command.h"
#include "pkg/database/types/types.h"
#include "platform/timestamp/time.h"

namespace vd::validatorctl {

// Where the store is, as an operator names it; never the password.
struct StoreLocation {
  std::string provider;  // "sqlite" or "postgresql"
  std::string path;      // SQLite: the file as configured (or ./validator.db)
  std::string host;      // PostgreSQL: host, port, database and user
  std::int64_t port = 0;
  std::string database;
  std::string user;
};

// A heartbeat row older than this tells of a loop that no longer writes it (the loop
// writes it at least every 5 seconds).
inline constexpr std::chrono::seconds kHeartbeatFresh{30};

// The figures of one anchoring chain.
struct ChainFigures {
  std::string name;
  std::string chain_id;
  std::optional<database::types::InterchainTransaction> last;  // none: never anchored
  database::types::AnchoringSummary summary;                   // failed sends: last 24 hours
};

// Everything that status and metrics report, read at one moment.
struct Snapshot {
  timestamp::Time now;
  StoreLocation store;
  database::types::StoreSummary summary;  // saved since: the last hour and the last day
  bool anchoring = false;                 // interchain.enabled
  bool testnet = false;
  std::chrono::nanoseconds interval{0};  // interchain.interchainInterval
  std::vector<ChainFigures> chains;      // the enabled ones, in the service's order
  // What each verifier's loop last wrote of itself; nullopt for a store that an older
  // service set up, which has no heartbeat table.
  std::optional<std::vector<database::types::Heartbeat>> heartbeats;

  // Time since a stored time, as the store reads it back (never negative).
  std::chrono::nanoseconds Since(const timestamp::Time& then) const;
  // The sum of the chains' records waiting for a block number.
  std::int64_t AwaitingBlock() const;
  // True when `beat` says its loop runs: not stopped, and written within kHeartbeatFresh.
  bool Up(const database::types::Heartbeat& beat) const;
  // How long `beat`'s loop has had no successful exchange: since the last one, or since
  // the process started when there was none.
  std::chrono::nanoseconds Silence(const database::types::Heartbeat& beat) const;
};

// Reads the snapshot from the session's configuration and store.
[[nodiscard]] Result<Snapshot> TakeSnapshot(Session& session);

}  // namespace vd::validatorctl

#endif  // VD_CMD_VALIDATORCTL_SNAPSHOT_H_
