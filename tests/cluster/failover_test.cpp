// The service at its full rate on a highly available PostgreSQL cluster while the primary
// goes away: a primary with a streaming standby made with pg_basebackup
// (scripts/pg-test-server.sh), whose primary stops fast or at once before the standby is
// promoted 3 s later; and Patroni with a one-node etcd (scripts/patroni-test-cluster.sh)
// through a switchover and a crash of the leader, reached both through the host list and
// through HAProxy. Each run: the process stays up, every
// verification block that the relay received is on the primary of the end, and the gaps in
// the saves are reported. The Patroni runs skip, with a NOTE, where Patroni, etcd or HAProxy
// is not installed.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <thread>

#include "tests/cluster/verifier.h"

namespace vd::tests {
namespace {

using namespace std::chrono_literals;
namespace pgtest = database::postgresql::testing;

using Vars = std::map<std::string, std::string>;

// Runs one of the scripts; its "export NAME=value" lines, or nullopt (with its output in
// `failure`) when it fails.
std::optional<Vars> runScript(const std::string& script, const std::vector<std::string>& args,
                              std::string* failure) {
  const Finished done = RunProcess(
      {.program = std::string(VD_SOURCE_DIR) + "/scripts/" + script, .args = args}, 240s);
  if (!done.exit || done.exit->code != 0) {
    *failure = fmt::format("{} {}{}: {}{}", script, args.front(),
                           done.exit ? "" : " (still running after 240 s)", done.out, done.err);
    return std::nullopt;
  }
  Vars vars;
  for (const std::string& line : Lines(done.out)) {
    if (!line.starts_with("export ")) continue;
    const auto eq = line.find('=');
    vars[line.substr(7, eq - 7)] = line.substr(eq + 1);
  }
  return vars;
}

// A cluster of the test's own, removed when it goes.
class Cluster {
 public:
  virtual ~Cluster() = default;
  // Empty once the cluster runs; else what went wrong.
  const std::string& failure() const { return failure_; }
  // The service's ways to the cluster, each with its name: every node in the host list
  // (read-write sessions only), and whatever else leads to the primary.
  virtual std::vector<std::pair<std::string, StoreAddress>> Ways() const = 0;
  // The node that is the primary now.
  virtual pgtest::TestServer Primary() = 0;

 protected:
  // Runs the cluster's script; false (with the reason in failure()) when it fails.
  bool run(const std::string& script, const std::vector<std::string>& args, Vars* vars = nullptr) {
    auto out = runScript(script, args, &failure_);
    if (out && vars != nullptr) *vars = std::move(*out);
    return out.has_value();
  }
  pgtest::TestServer node(std::int64_t port) const {
    return {.host = "127.0.0.1",
            .port = port,
            .user = user_,
            .password = password_,
            .database = database_,
            .data = ""};
  }
  // The host list of every node.
  StoreAddress hostList(const std::vector<std::int64_t>& ports) const {
    return {.host = "127.0.0.1,127.0.0.1",
            .ports = fmt::format("[{}, {}]", ports[0], ports[1]),
            .user = user_,
            .password = password_,
            .database = database_,
            .extra = "    connectTimeout: 2s\n"};
  }

  std::string failure_;
  std::string user_, password_, database_;
};

// A primary and its synchronous standby (scripts/pg-test-server.sh).
class StandbyPair : public Cluster {
 public:
  StandbyPair() {
    Vars primary, standby;
    if (!run(kScript, {"start"}, &primary)) return;
    primary_data_ = primary["VD_TEST_PG_DATA"];
    primary_port_ = std::stoll(primary["VD_TEST_PG_PORT"]);
    user_ = primary["VD_TEST_PG_USER"];
    password_ = primary["VD_TEST_PG_PASSWORD"];
    database_ = primary["VD_TEST_PG_DB"];
    if (!run(kScript, {"standby", primary_data_}, &standby)) return;
    standby_data_ = standby["VD_TEST_PG_STANDBY_DATA"];
    standby_port_ = std::stoll(standby["VD_TEST_PG_STANDBY_PORT"]);
  }
  ~StandbyPair() override {
    if (!primary_data_.empty()) run(kScript, {"stop", primary_data_});
    if (!standby_data_.empty()) run(kScript, {"stop", standby_data_});
  }
  std::vector<std::pair<std::string, StoreAddress>> Ways() const override {
    return {{"the host list", hostList({primary_port_, standby_port_})}};
  }
  pgtest::TestServer Primary() override { return node(promoted_ ? standby_port_ : primary_port_); }

  // `command` ("down": a fast stop, "crash": an immediate one) on the primary.
  bool StopPrimary(const std::string& command) { return run(kScript, {command, primary_data_}); }
  bool Promote() { return promoted_ = run(kScript, {"promote", standby_data_}); }

 private:
  static constexpr const char* kScript = "pg-test-server.sh";
  std::string primary_data_, standby_data_;
  std::int64_t primary_port_ = 0, standby_port_ = 0;
  bool promoted_ = false;
};

// Two Patroni nodes in synchronous mode, a one-node etcd and HAProxy in front of the nodes
// (scripts/patroni-test-cluster.sh).
class PatroniCluster : public Cluster {
 public:
  // Whether Debian's patroni, etcd-server and haproxy are installed.
  static bool Installed() {
    return std::filesystem::exists("/usr/bin/patroni") &&
           std::filesystem::exists("/usr/bin/etcd") && std::filesystem::exists("/usr/sbin/haproxy");
  }

  PatroniCluster() {
    Vars vars;
    if (!run(kScript, {"start"}, &vars)) return;
    dir_ = vars["VD_TEST_PATRONI_DIR"];
    const std::string ports = vars["VD_TEST_PATRONI_PORTS"];
    ports_ = {std::stoll(ports.substr(0, ports.find(','))),
              std::stoll(ports.substr(ports.find(',') + 1))};
    haproxy_port_ = std::stoll(vars["VD_TEST_PATRONI_HAPROXY_PORT"]);
    user_ = vars["VD_TEST_PATRONI_USER"];
    password_ = vars["VD_TEST_PATRONI_PASSWORD"];
    database_ = vars["VD_TEST_PATRONI_DB"];
  }
  ~PatroniCluster() override {
    if (!dir_.empty()) run(kScript, {"stop", dir_});
  }
  std::vector<std::pair<std::string, StoreAddress>> Ways() const override {
    StoreAddress haproxy = hostList(ports_);
    haproxy.host = "127.0.0.1";
    haproxy.ports = std::to_string(haproxy_port_);
    return {{"the host list", hostList(ports_)}, {"HAProxy", haproxy}};
  }
  // Once a leader leads again (within 60 s).
  pgtest::TestServer Primary() override {
    for (int i = 0; i < 300; ++i) {
      const Finished done =
          RunProcess({.program = std::string(VD_SOURCE_DIR) + "/scripts/" + kScript,
                      .args = {"leader", dir_}});
      if (done.exit && done.exit->code == 0)
        return node(done.out == "node1\n" ? ports_[0] : ports_[1]);
      std::this_thread::sleep_for(200ms);
    }
    return node(0);
  }

  bool Switchover() { return run(kScript, {"switchover", dir_}); }
  bool CrashLeader() { return run(kScript, {"crash", dir_}); }

 private:
  static constexpr const char* kScript = "patroni-test-cluster.sh";
  std::string dir_;
  std::vector<std::int64_t> ports_;
  std::int64_t haproxy_port_ = 0;
};

// What befalls the cluster during a run: after `pause`, `act` (false when it failed).
struct Event {
  const char* name;
  std::chrono::seconds pause;
  std::function<bool()> act;
};

// How long the service works before the first event, and once the cluster has a primary
// again after the last one.
constexpr auto kCalmBefore = 4s;
constexpr auto kCalmAfter = 5s;

// The service takes blocks as fast as it can all through `events` (relay-sim hands them
// out as fast as they are asked for, so that the service never waits for an empty queue),
// then the relay stops. One verifier runs on each of the cluster's ways in. Every
// verification block that its relay received, and those of the last answer that the relay
// waits for, must then be on the cluster's primary.
void runThrough(Cluster& cluster, const std::vector<Event>& events) {
  const auto ways = cluster.Ways();
  std::vector<std::unique_ptr<Verifier>> verifiers;
  for (const auto& [way, store] : ways) {
    verifiers.push_back(std::make_unique<Verifier>(static_cast<int>(verifiers.size())));
    ASSERT_NO_FATAL_FAILURE(verifiers.back()->Start({"--blocks", "0"}, store));
  }
  std::this_thread::sleep_for(kCalmBefore);
  std::string what;
  for (const Event& event : events) {
    std::this_thread::sleep_for(event.pause);
    ASSERT_TRUE(event.act()) << event.name << ": " << cluster.failure();
    what += (what.empty() ? "" : ", then ") + std::string(event.name);
  }
  // Once the cluster has a primary again, the services have a while to show that they use it.
  const pgtest::TestServer primary = cluster.Primary();
  std::this_thread::sleep_for(kCalmAfter);
  for (std::size_t i = 0; i < ways.size(); ++i) {
    SCOPED_TRACE(ways[i].first);
    Verifier& verifier = *verifiers[i];
    const std::string summary = verifier.StopRelay();
    // The service has answered its last blocks once it finds the relay gone.
    EXPECT_TRUE(verifier.service().WaitForStderr("Validator error: fetch queue", 60s));
    ASSERT_TRUE(verifier.StillRunning()) << verifier.service().Stderr();
    ASSERT_NO_FATAL_FAILURE(verifier.StopCleanly());

    const long received = SummaryCount(summary, "verification blocks valid");
    const long awaited = SummaryCount(summary, "answers awaited at exit");
    ASSERT_GT(received, 0) << summary;
    EXPECT_EQ(SummaryCount(summary, "mismatches"), 0) << summary;
    const std::string mine =
        fmt::format("FROM validator_block WHERE verifier_public_key = '{}'", verifier.public_key());
    const long stored = CountOn(primary, primary.database, "SELECT count(*) " + mine);
    const std::string gaps = TextOn(
        primary, primary.database,
        "SELECT coalesce(string_agg(to_char(extract(epoch FROM gap), 'FM990.00') || ' s', ', ' "
        "ORDER BY at), 'none') FROM (SELECT saved_at AS at, saved_at - lag(saved_at) OVER "
        "(ORDER BY saved_at) AS gap " +
            mine + ") g WHERE gap > interval '1 second'");
    std::printf(
        "NOTE: %s, through %s: gaps between saves over 1 s: %s; %ld of %ld verification blocks "
        "that the relay received or awaited are not on the primary\n",
        what.c_str(), ways[i].first.c_str(), gaps.c_str(), received + awaited - stored,
        received + awaited);
    EXPECT_EQ(stored, received + awaited) << verifier.service().Stderr().substr(0, 3000);
  }
}

TEST(FailoverTest, StandbyPromotedAfterThePrimaryStops) {
  for (const char* stop : {"down", "crash"}) {
    SCOPED_TRACE(stop);
    StandbyPair pair;
    ASSERT_EQ(pair.failure(), "");
    const std::string name = std::string(stop) == "down" ? "a fast stop of the primary"
                                                         : "an immediate stop of the primary";
    runThrough(pair, {{name.c_str(), 0s, [&] { return pair.StopPrimary(stop); }},
                      {"the standby promoted 3 s later", 3s, [&] { return pair.Promote(); }}});
  }
}

TEST(FailoverTest, PatroniSwitchoverAndLeaderCrash) {
  if (!PatroniCluster::Installed()) {
    GTEST_SKIP() << "NOTE: Patroni, etcd-server or HAProxy is not installed "
                    "(scripts/install-deps.sh installs them), so the service was not run through "
                    "a Patroni failover";
  }
  PatroniCluster cluster;
  ASSERT_EQ(cluster.failure(), "");
  runThrough(cluster, {{"a Patroni switchover", 0s, [&] { return cluster.Switchover(); }},
                       {"a crash of the new leader", 3s, [&] { return cluster.CrashLeader(); }}});
}

}  // namespace
}  // namespace vd::tests
