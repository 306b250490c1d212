// The service as an operator runs it: build/bin/validator against build/bin/relay-sim on
// loopback, with a real SQLite file (and a real PostgreSQL server when the test script
// started one).
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <regex>
#include <set>

#include "tests/service/service_fixture.h"
#include "tests/support/notify_socket.h"

namespace vd::tests {
namespace {

using namespace std::chrono_literals;
using Lines_ = std::vector<std::string>;
using Rows = std::vector<std::vector<std::string>>;

Lines_ startLines(const std::string& relay_url) {
  return {VersionLine(),
          "[INFO] Database initialized: sqlite",
          "[INFO] Public Key: " + VerifierPublicKey(),
          "[INFO] Relay host: " + relay_url,
          "[INFO] Starting validator service...",
          "[INFO] Interchain service not enabled",
          "[INFO] Validator service started successfully"};
}

int count(const Lines_& lines, const std::regex& pattern) {
  return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
    return std::regex_match(l, pattern);
  }));
}

bool contains(const std::string& text, const std::string& line) {
  return text.find(line + "\n") != std::string::npos;
}

TEST_F(ServiceTest, ThreeBlocksTwoValidOneByAnotherKey) {
  StartRelay({"--blocks", "3", "--kinds", "valid,valid,wrong-key", "--exit-when-done"});
  auto service = StartService();
  // The simulator ends once the two answers came back with the next request.
  const std::string summary = FinishRelay(false);
  EXPECT_TRUE(contains(summary, "verification blocks received: 2")) << summary;
  EXPECT_TRUE(contains(summary, "verification blocks valid: 2")) << summary;
  EXPECT_TRUE(contains(summary, "mismatches: 0")) << summary;
  ASSERT_NO_FATAL_FAILURE(StopCleanly(*service));

  const Rows primes = QuerySqlite(
      DbPath(), "SELECT zr_id, block_id, verified FROM prime_block ORDER BY fetched_at");
  ASSERT_EQ(primes.size(), 3u);
  Lines_ expected = startLines(relay_url_);
  expected.push_back("[INFO] Processing 3 blocks");
  for (const auto& row : primes) {
    expected.push_back(fmt::format("[INFO] {}:{} {}", row[0], row[1],
                                   row[2] == "1" ? "Verified" : "Not Verified"));
  }
  expected.push_back("[INFO] Received signal: terminated");
  expected.push_back("[INFO] Shutdown requested...");
  expected.insert(expected.end(), StopLines().begin(), StopLines().end());
  // The loop runs as soon as its thread starts, so its lines may come before the main
  // thread's "started successfully", which still comes before the signal.
  Lines_ out = LogLines(service->Stdout());
  auto position = [&](const std::string& line) {
    return std::find(out.begin(), out.end(), line) - out.begin();
  };
  const std::string started = "[INFO] Validator service started successfully";
  EXPECT_LT(position("[INFO] Interchain service not enabled"), position(started));
  EXPECT_LT(position(started), position("[INFO] Received signal: terminated"));
  std::erase(out, started);
  std::erase(expected, started);
  EXPECT_EQ(out, expected);
  EXPECT_EQ(service->Stderr(), "");
  EXPECT_EQ((Lines_{primes[0][2], primes[1][2], primes[2][2]}), (Lines_{"1", "1", "0"}));

  const Rows answers = QuerySqlite(
      DbPath(),
      "SELECT version, prime_chain_id, prime_block_id, verifier_public_key, ic_trans_id IS NULL, "
      "length(verifier_signature) FROM validator_block ORDER BY prime_block_id");
  ASSERT_EQ(answers.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(answers[i][0], "1");
    EXPECT_EQ(answers[i][1], primes[i][0]);
    EXPECT_EQ(answers[i][2], primes[i][1]);
    EXPECT_EQ(answers[i][3], VerifierPublicKey());
    EXPECT_EQ(answers[i][4], "1") << "not anchored";
    // Base64 of a low-S DER signature: 70 or 71 bytes give 96 characters; 68 or 69, when r
    // or s begins with a zero byte (about one signature in a hundred), give 92.
    EXPECT_TRUE(answers[i][5] == "96" || answers[i][5] == "92") << answers[i][5];
  }
}

// Every kind of block the simulator makes, in turn: the log lines and their streams, the
// exact causes of the unreadable blocks, the rows, and the simulator's own checks.
TEST_F(ServiceTest, MixedRunOfEveryKind) {
  constexpr int kRounds = 40;  // each round: one block of each of the nine kinds
  StartRelay({"--blocks", std::to_string(9 * kRounds), "--kinds", "all", "--chains", "4",
              "--exit-when-done"});
  auto service = StartService();
  const std::string summary = FinishRelay(false);
  ASSERT_NO_FATAL_FAILURE(StopCleanly(*service));

  EXPECT_TRUE(contains(summary, fmt::format("blocks handed out: {}", 9 * kRounds))) << summary;
  EXPECT_TRUE(contains(summary, fmt::format("verification blocks valid: {}", 5 * kRounds)))
      << summary;
  EXPECT_TRUE(contains(summary, "mismatches: 0")) << summary;
  EXPECT_TRUE(contains(summary, "cycles not handed back: 0 (0 answers)")) << summary;

  const Lines_ out = LogLines(service->Stdout());
  const Lines_ err = LogLines(service->Stderr());
  // Standard output holds INFO lines only, standard error ERROR lines only.
  EXPECT_EQ(count(out, std::regex(R"(\[INFO\] .*)")), static_cast<int>(out.size()));
  EXPECT_EQ(count(err, std::regex(R"(\[ERROR\] .*)")), static_cast<int>(err.size()));

  const int verdicts = count(out, std::regex(R"(\[INFO\] [1-9A-HJ-NP-Za-km-z]+:.* Verified)"));
  const int refusals = count(out, std::regex(R"(\[INFO\] [1-9A-HJ-NP-Za-km-z]+:.* Not Verified)"));
  EXPECT_EQ(verdicts - refusals, 5 * kRounds);
  EXPECT_EQ(refusals, kRounds);
  int processed = 0;
  for (const auto& line : out) {
    if (line.starts_with("[INFO] Processing ")) processed += std::stoi(line.substr(18));
  }
  EXPECT_EQ(processed, 9 * kRounds);

  // The unreadable blocks, each with its whole cause chain. A bad proof is either a text that
  // is not Base64 or Base64 of bytes that are no signature.
  const std::string prefix = "[ERROR] Error processing block: ";
  const std::string bad_chain_id =
      prefix +
      "parse public key: error parsing public key: malformed public key: invalid length: 0";
  const std::string not_base64 =
      prefix + "verify prime block: error parsing signature: illegal base64 data at input byte 3";
  const std::string not_der =
      prefix +
      "verify prime block: error parsing signature: error parsing signature: malformed "
      "signature: no header magic";
  const std::string null_block = prefix + "prime block is null";
  std::map<std::string, int> errors;
  for (const auto& line : err) ++errors[line];
  EXPECT_EQ(errors[bad_chain_id], kRounds);
  EXPECT_EQ(errors[null_block], kRounds);
  EXPECT_EQ(errors[not_base64] + errors[not_der], kRounds);
  EXPECT_EQ(errors.size(), 4u) << "no other error line";

  EXPECT_EQ(QuerySqlite(DbPath(), "SELECT count(*), sum(verified) FROM prime_block"),
            (Rows{{std::to_string(6 * kRounds), std::to_string(5 * kRounds)}}));
  EXPECT_EQ(QuerySqlite(DbPath(),
                        "SELECT count(*), count(DISTINCT verifier_signature) FROM validator_block "
                        "JOIN prime_block ON zr_id = prime_chain_id AND block_id = prime_block_id "
                        "WHERE verified = 1 AND verifier_public_key = '" +
                            VerifierPublicKey() + "'"),
            (Rows{{std::to_string(5 * kRounds), std::to_string(5 * kRounds)}}));
  // The hostile block is stored in the wire form: web-safe escapes, no raw U+2028.
  const Rows hostile = QuerySqlite(
      DbPath(), "SELECT block_data FROM prime_block WHERE block_id LIKE '%<&>%' LIMIT 1");
  ASSERT_EQ(hostile.size(), 1u);
  EXPECT_NE(hostile[0][0].find(R"(\u003c\u0026\u003e\u2028\u2029)"), std::string::npos)
      << hostile[0][0];
}

TEST_F(ServiceTest, StopSignalsEndWithTheStopLinesAndStatusZero) {
  struct Case {
    int signal;
    const char* description;
    const char* notify_socket;  // nullptr: unset
  };
  // Nothing listens on the socket of the third case: a send that fails changes nothing.
  const std::string no_listener = dir_.str() + "/no-such-socket";
  for (const Case& c : {Case{SIGTERM, "terminated", nullptr}, Case{SIGINT, "interrupt", ""},
                        Case{SIGTERM, "terminated", no_listener.c_str()}}) {
    SCOPED_TRACE(fmt::format("{} NOTIFY_SOCKET={}", c.description,
                             c.notify_socket ? c.notify_socket : "(unset)"));
    StartRelay({});  // as fast as asked, so that the signal comes in the middle of the work
    std::vector<std::pair<std::string, std::string>> env;
    if (c.notify_socket) env.emplace_back("NOTIFY_SOCKET", c.notify_socket);
    auto service = StartService("", env);
    ASSERT_TRUE(service->WaitForStdout("Processing 5 blocks\n", 10s)) << service->Stderr();
    std::this_thread::sleep_for(200ms);
    ASSERT_NO_FATAL_FAILURE(StopCleanly(*service, c.signal));
    EXPECT_EQ(service->Stderr(), "");

    const bool notify = c.notify_socket && *c.notify_socket;
    Lines_ out = LifecycleLines(service->Stdout());
    Lines_ start = startLines(relay_url_);
    if (notify) start.push_back("[INFO] systemd notify: READY=1");
    EXPECT_EQ(Lines_(out.begin(), out.begin() + static_cast<long>(start.size())), start);

    Lines_ stop = {fmt::format("[INFO] Received signal: {}", c.description),
                   "[INFO] Shutdown requested..."};
    if (notify) stop.push_back("[INFO] systemd notify: STOPPING=1");
    stop.insert(stop.end(), StopLines().begin(), StopLines().end());
    EXPECT_EQ(Lines_(out.end() - static_cast<long>(stop.size()), out.end()), stop);
    EXPECT_TRUE(contains(FinishRelay(true), "mismatches: 0"));
  }
}

// Under systemd the service tells its notification socket READY=1 once started, WATCHDOG=1
// at least every half of the watchdog interval (here through the 10-second pause after an
// empty answer), and STOPPING=1 when it stops, in that order; SIGHUP changes nothing but a
// warning.
TEST_F(ServiceTest, TellsTheServiceManagerWhatItDoes) {
  NotifySocket manager;
  StartRelay({"--body", "empty-object"});
  auto service =
      StartService("", {{"NOTIFY_SOCKET", manager.Path()}, {"WATCHDOG_USEC", "1000000"}});
  std::vector<std::string> got;
  const auto receive = [&](std::chrono::milliseconds during) {
    const auto until = std::chrono::steady_clock::now() + during;
    while (std::chrono::steady_clock::now() < until) {
      if (auto message = manager.Receive(50ms)) got.push_back(*message);
    }
  };
  receive(1500ms);
  service->Signal(SIGHUP);
  receive(1500ms);
  ASSERT_NO_FATAL_FAILURE(StopCleanly(*service));
  receive(200ms);

  EXPECT_EQ(LogLines(service->Stderr()),
            Lines_{"[WARNING] Received signal: hangup; the configuration is read only at start"});
  const auto status =
      std::find(got.begin(), got.end(), "STATUS=Verifying the prime blocks of the relay");
  EXPECT_NE(status, got.end()) << fmt::format("{}", fmt::join(got, " | "));
  std::erase_if(got, [](const std::string& m) { return m.starts_with("STATUS="); });
  ASSERT_GE(got.size(), 2u);
  EXPECT_EQ(got.front(), "READY=1");
  EXPECT_EQ(got.back(), "STOPPING=1");
  const Lines_ pings(got.begin() + 1, got.end() - 1);
  EXPECT_GE(pings.size(), 4u) << "3 s at one every 0.5 s";
  EXPECT_EQ(std::count(pings.begin(), pings.end(), "WATCHDOG=1"), static_cast<long>(pings.size()))
      << fmt::format("{}", fmt::join(got, " | "));
  EXPECT_TRUE(contains(FinishRelay(true), "requests: 1"));
}

// A port on loopback that nothing listens on (for a moment, which a test needs).
int freeLoopbackPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  bind(fd, reinterpret_cast<sockaddr*>(&addr), len);
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

// A failed exchange is tried again, 1 s later and then at a doubling pause, with the same
// pending verification blocks, until the relay answers: every block reaches the relay, and
// a stop during the pause ends the service at once.
TEST_F(ServiceTest, FailedExchangesAreTriedAgainWithTheirPendingBlocks) {
  const struct Case {
    const char* name;
    std::vector<std::string> relay;  // relay-sim's options; empty: down at start
    const char* failure;             // the error line of each failed exchange
    int failures;
    const char* valid;  // the relay's summary
    const char* resent;
  } cases[] = {
      {"not listening at start",
       {},
       "fetch queue: enqueue request failed: ",
       2,
       "verification blocks valid: 10",
       "verification blocks re-sent: 0"},
      // Blocks 1-5, then 503 to the request that carries their answers and to the next two,
      // which carry them again, as does the fourth, answered at last.
      {"503",
       {"--status", "503", "--fault-from", "2", "--fault-count", "3"},
       "fetch queue: enqueue failed with status 503",
       3,
       "verification blocks valid: 10",
       "verification blocks re-sent: 15"},
      // The answer to the second request comes after the 10-second limit: the relay has the
      // answers to blocks 1-5 but the service does not know; it sends them again and never
      // sees blocks 6-10.
      {"past the time limit",
       {"--delay", "10500", "--fault-from", "2", "--fault-count", "1", "--blocks", "15"},
       "fetch queue: enqueue request failed: ",
       1,
       "verification blocks valid: 10",
       "verification blocks re-sent: 5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool down = c.relay.empty();
    if (down) relay_url_ = fmt::format("http://127.0.0.1:{}", freeLoopbackPort());
    std::vector<std::string> relay = {"--accept-resent", "--exit-when-done", "--blocks", "10"};
    relay.insert(relay.end(), c.relay.begin(), c.relay.end());
    if (!down) StartRelay(relay);
    const std::string db = fmt::format("{}/{}.db", dir_.str(), static_cast<const void*>(&c));
    auto service =
        StartService(fmt::format("database:\n  provider: sqlite\n  sqlite:\n    path: {}\n", db));
    if (down) {  // the relay comes up after the second failure, before the third try at 3 s
      const std::regex refused(R"(\[ERROR\] Validator error: fetch queue: enqueue request )"
                               R"(failed: POST http://127\.0\.0\.1:.*)");
      for (int i = 0; i < 100 && count(LogLines(service->Stderr()), refused) < 2; ++i) {
        std::this_thread::sleep_for(50ms);
      }
      ASSERT_EQ(count(LogLines(service->Stderr()), refused), 2) << service->Stderr();
      // The heartbeat says so from the first failure on.
      EXPECT_EQ(QuerySqlite(db,
                            "SELECT state, exchanges_failed_in_a_row > 0, last_exchange_at "
                            "IS NULL FROM validator_heartbeat"),
                (Rows{{"waiting", "1", "1"}}));
      relay.insert(relay.end(), {"--port", relay_url_.substr(relay_url_.rfind(':') + 1)});
      StartRelay(relay);
    }
    const std::string summary = FinishRelay(false);
    EXPECT_TRUE(contains(summary, "mismatches: 0")) << summary;
    EXPECT_TRUE(contains(summary, c.valid)) << summary;
    EXPECT_TRUE(contains(summary, c.resent)) << summary;
    ASSERT_TRUE(service->WaitForStdout("Relay answered again after ", 1s)) << service->Stdout();
    EXPECT_EQ(count(LogLines(service->Stdout()),
                    std::regex(fmt::format(R"(\[INFO\] Relay answered again after {} failed )"
                                           R"(exchanges over \d+s)",
                                           c.failures))),
              1)
        << service->Stdout();
    EXPECT_GE(count(LogLines(service->Stderr()),
                    std::regex(std::string(R"(\[ERROR\] Validator error: )") + c.failure + ".*")),
              c.failures)
        << service->Stderr();

    // The relay is gone now: the service waits between tries, and a stop cuts the wait short.
    std::this_thread::sleep_for(1500ms);
    const auto began = std::chrono::steady_clock::now();
    ASSERT_NO_FATAL_FAILURE(StopCleanly(*service));
    EXPECT_LT(std::chrono::steady_clock::now() - began, 2s);
    EXPECT_EQ(QuerySqlite(db, "SELECT count(*) FROM validator_block"), Rows{{"10"}});
    // The last heartbeat, written as the loop stopped, has every figure.
    EXPECT_EQ(QuerySqlite(db, fmt::format("SELECT state, exchanges_failed >= {}, "
                                          "prime_blocks_received, last_exchange_at IS NOT NULL "
                                          "FROM validator_heartbeat",
                                          c.failures)),
              (Rows{{"stopped", "1", "10", "1"}}));
  }
}

// An empty answer leads to the 10-second pause; a signal during it ends the process at once.
TEST_F(ServiceTest, SignalDuringThePauseEndsAtOnce) {
  StartRelay({"--body", "empty-object"});
  auto service = StartService();
  ASSERT_TRUE(service->WaitForStdout("Validator service started successfully\n", 10s));
  std::this_thread::sleep_for(500ms);  // the first exchange has come back empty by now
  const auto began = std::chrono::steady_clock::now();
  ASSERT_NO_FATAL_FAILURE(StopCleanly(*service));
  EXPECT_LT(std::chrono::steady_clock::now() - began, 2s);
  EXPECT_EQ(service->Stderr(), "");
  EXPECT_TRUE(contains(FinishRelay(true), "requests: 1"));
}

// Each failure on the start-up road: one ERROR line with the whole chain, status 1, and only
// the lines of the steps that succeeded before it.
TEST_F(ServiceTest, StartUpFailuresEndWithOneErrorLine) {
  struct Case {
    std::string yaml;
    std::vector<std::string> out;
    std::string error;
  };
  const std::string key = fmt::format("validator:\n  privateKey: \"{}\"\n", kVerifierKey);
  const std::string relay = "relay:\n  hosts: [\"http://127.0.0.1:1\"]\n";
  const Case cases[] = {
      {key + relay + "database:\n  provider: MongoDB\n",
       {},
       "init database: create database: unsupported database provider: mongodb"},
      {key + "relay:\n  hosts: []\n" + SqliteYaml(),
       {"[INFO] Database initialized: sqlite"},
       "get relay host: no relay hosts configured"},
      {relay + SqliteYaml(),
       {"[INFO] Database initialized: sqlite"},
       "create validator: parse private key: invalid private key: the key is zero"},
      {key + "  privateKeyFormat: HEX\n" + relay + SqliteYaml(),
       {"[INFO] Database initialized: sqlite"},
       "create validator: parse private key: unsupported encoding: HEX (supported: hex, base58, "
       "base64)"},
      {key + relay + SqliteYaml() +
           "interchain:\n  enabled: true\n  btc:\n    enabled: true\n    rpcUrl: "
           "http://127.0.0.1:1\n    username: anchor\n",
       {"[INFO] Database initialized: sqlite"},
       "init interchain: create interchain service: failed to initialize interchain client: "
       "invalid configuration: Bitcoin requires username and password"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    const auto config = dir_.Write("validator.yaml", c.yaml);
    Finished f = RunProcess({.program = std::string(VD_BINARY_DIR) + "/bin/validator",
                             .args = {"-config", config.string()},
                             .cwd = dir_.str()});
    ASSERT_TRUE(f.exit);
    EXPECT_EQ(f.exit->code, 1);
    std::vector<std::string> out = {VersionLine()};
    out.insert(out.end(), c.out.begin(), c.out.end());
    EXPECT_EQ(LogLines(f.out), out);
    EXPECT_EQ(LogLines(f.err), std::vector<std::string>{"[ERROR] Error: " + c.error});
  }
}

// Under journald (JOURNAL_STREAM naming the stream by device and inode) each line of that
// stream starts with its priority, which journald takes off; the other stream, and every
// stream without JOURNAL_STREAM, keeps the plain lines. Here the store cannot be opened:
// the version line on standard output, one ERROR line on standard error.
TEST_F(ServiceTest, LinesToTheJournalCarryTheirPriority) {
  const struct {
    const char* named;  // the stream JOURNAL_STREAM names: "", "1" or "2"
    const char* out;
    const char* err;
  } cases[] = {
      {"", "", ""},
      {"1", "<6>", ""},
      {"2", "", "<3>"},
  };
  relay_url_ = "http://127.0.0.1:1";
  const auto config = dir_.Write(
      "validator.yaml",
      fmt::format("validator:\n  privateKey: \"{}\"\n  privateKeyFormat: hex\nrelay:\n  hosts: "
                  "[\"{}\"]\ndatabase:\n  provider: sqlite\n  sqlite:\n    path: {}/no/such/dir/"
                  "v.db\n",
                  kVerifierKey, relay_url_, dir_.str()));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.named);
    // The shell names its own stream, which the service inherits.
    const std::string named =
        *c.named ? fmt::format("JOURNAL_STREAM=$(stat -L -c %d:%i /proc/$$/fd/{}) ", c.named)
                 : "";
    Process service(
        ProcessOptions{.program = "/bin/sh",
                       .args = {"-c", fmt::format("{}exec {}/bin/validator -config {}", named,
                                                  VD_BINARY_DIR, config.string())},
                       .unset_env = {"JOURNAL_STREAM"}});
    auto exit = service.Wait(10s);
    ASSERT_TRUE(exit);
    EXPECT_EQ(exit->code, 1);
    const Lines_ out = Lines(service.Stdout()), err = Lines(service.Stderr());
    ASSERT_EQ(out.size(), 1u) << service.Stdout();
    ASSERT_EQ(err.size(), 1u) << service.Stderr();
    EXPECT_TRUE(out[0].starts_with(std::string(c.out) + "20")) << out[0];
    EXPECT_TRUE(err[0].starts_with(std::string(c.err) + "20")) << err[0];
    EXPECT_TRUE(out[0].ends_with("[INFO] " + VersionLine().substr(7))) << out[0];
    EXPECT_NE(err[0].find("[ERROR] Error: init database: "), std::string::npos) << err[0];
  }
}

// Until the application has started, SIGTERM keeps its default effect: here the store's
// server accepts the connection but never answers, and the signal ends start-up at once.
TEST_F(ServiceTest, SignalDuringStartUpEndsTheProcessAtOnce) {
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), len), 0);
  ASSERT_EQ(listen(listener, 4), 0);
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);

  relay_url_ = "http://127.0.0.1:1";
  auto service = StartService(fmt::format(
      "database:\n  provider: postgresql\n  postgresql:\n    host: 127.0.0.1\n    port: {}\n",
      ntohs(addr.sin_port)));
  std::this_thread::sleep_for(500ms);
  EXPECT_FALSE(service->Wait(0ms)) << "start-up should still wait for the server";
  service->Signal(SIGTERM);
  auto exit = service->Wait(5s);
  close(listener);
  ASSERT_TRUE(exit);
  EXPECT_EQ(exit->signal, SIGTERM);
  EXPECT_EQ(LogLines(service->Stdout()), Lines_{VersionLine()});
}

// SIGKILL in the middle of a run, then a start on the same file: the file is intact, nothing
// recorded is lost, and the run goes on.
TEST_F(ServiceTest, KilledMidRunThenRestartedOnTheSameDatabase) {
  StartRelay({});
  auto first = StartService();
  ASSERT_TRUE(first->WaitForStdout("Processing 5 blocks\n", 10s)) << first->Stderr();
  std::this_thread::sleep_for(700ms);
  first->Signal(SIGKILL);
  auto killed = first->Wait(10s);
  ASSERT_TRUE(killed);
  EXPECT_EQ(killed->signal, SIGKILL);

  EXPECT_EQ(QuerySqlite(DbPath(), "PRAGMA integrity_check"), (Rows{{"ok"}}));
  const auto counted = [&] {
    auto rows = QuerySqlite(DbPath(),
                            "SELECT (SELECT count(*) FROM prime_block), "
                            "(SELECT count(*) FROM validator_block)");
    return std::pair{std::stol(rows[0][0]), std::stol(rows[0][1])};
  };
  const auto [primes_before, answers_before] = counted();
  EXPECT_GT(primes_before, 0);

  auto second = StartService();
  ASSERT_TRUE(second->WaitForStdout("Verified\n", 10s)) << second->Stderr();
  std::this_thread::sleep_for(500ms);
  ASSERT_NO_FATAL_FAILURE(StopCleanly(*second));
  EXPECT_EQ(second->Stderr(), "");
  EXPECT_EQ(QuerySqlite(DbPath(), "PRAGMA integrity_check"), (Rows{{"ok"}}));
  const auto [primes_after, answers_after] = counted();
  EXPECT_GT(primes_after, primes_before);
  EXPECT_GT(answers_after, answers_before);

  // The killed verifier handed back nothing for its last answer; nothing else went wrong.
  const std::string summary = FinishRelay(true);
  EXPECT_TRUE(contains(summary, "mismatches: 0")) << summary;
}

}  // namespace
}  // namespace vd::tests
