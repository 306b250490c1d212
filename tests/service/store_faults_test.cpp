// The service and a store that fails while it runs at a steady rate: a PostgreSQL server
// that is down for a while and a SQLite file that another process holds locked are waited
// for, so that every verification block the relay received is in the store; a damaged
// SQLite file stops the service.
#include <fmt/format.h>
#include <libpq-fe.h>
#include <signal.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "pkg/database/postgresql/testing/test_server.h"
#include "tests/service/service_fixture.h"

namespace vd::tests {
namespace {

using namespace std::chrono_literals;
namespace pgtest = database::postgresql::testing;

// The ERROR lines of a stream (the heartbeat's WARNING lines of a failing store aside).
std::vector<std::string> errorLines(const std::string& stream) {
  std::vector<std::string> errors;
  for (const std::string& line : LogLines(stream)) {
    if (line.starts_with("[ERROR] ")) errors.push_back(line);
  }
  return errors;
}

// The number after "name: " in relay-sim's summary.
long summaryFigure(const std::string& summary, const std::string& name) {
  const auto at = summary.find("\n" + name + ": ");
  if (at == std::string::npos) return -1;
  return std::stol(summary.substr(at + name.size() + 3));
}

class StoreFaultTest : public ServiceTest {
 protected:
  // Runs the service against a relay handing out 40 blocks a second, makes the store fail
  // with `fault` once the first blocks are verified, waits until the service saved again
  // after trying, and stops it; `stored` counts the verification blocks in the store.
  void RunThrough(const std::string& database_yaml,
                  std::vector<std::pair<std::string, std::string>> env,
                  const std::function<void()>& fault, const std::function<long()>& stored) {
    StartRelay({"--rate", "40"});
    auto service = StartService(database_yaml, std::move(env));
    ASSERT_TRUE(service->WaitForStdout(" Verified\n", 20s)) << service->Stderr();
    fault();
    ASSERT_TRUE(service->WaitForStdout(" failed tries over ", 70s))
        << service->Stdout() << service->Stderr();
    std::this_thread::sleep_for(1s);  // the loop at its pace again
    ASSERT_NO_FATAL_FAILURE(StopCleanly(*service));
    const std::string summary = FinishRelay(true);
    EXPECT_NE(summary.find("\nmismatches: 0\n"), std::string::npos) << summary;

    // No failure reached the log: each save waited for the store, and logged once it was in.
    EXPECT_EQ(errorLines(service->Stderr()), std::vector<std::string>{});
    const std::regex waited(
        R"(\[INFO\] (Saved (prime|validator) block to|Saved the records of \d+ blocks to|)"
        R"(Read validator blocks? from) database )"
        R"(after \d+ failed tries over \d+s)");
    int waits = 0;
    for (const std::string& line : LogLines(service->Stdout())) {
      if (std::regex_match(line, waited)) ++waits;
    }
    EXPECT_EQ(waits, 1) << service->Stdout();
    const long received = summaryFigure(summary, "verification blocks received");
    EXPECT_GT(received, 40);
    EXPECT_GE(stored(), received) << summary;
  }
};

// Another process takes the file's write lock for 25 s, five times the busy time-out.
TEST_F(StoreFaultTest, ASqliteFileLockedByAnotherProcessIsWaitedFor) {
  sqlite3* raw = nullptr;
  std::unique_ptr<sqlite3, decltype(&sqlite3_close)> other(nullptr, sqlite3_close);
  std::jthread holder;
  RunThrough(
      SqliteYaml(), {},
      [&] {
        ASSERT_EQ(sqlite3_open(DbPath().c_str(), &raw), SQLITE_OK);
        other.reset(raw);
        sqlite3_busy_timeout(other.get(), 5000);
        ASSERT_EQ(sqlite3_exec(other.get(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr),
                  SQLITE_OK);
        holder = std::jthread([&] {
          std::this_thread::sleep_for(25s);
          sqlite3_exec(other.get(), "COMMIT", nullptr, nullptr, nullptr);
        });
      },
      [&] {
        return std::stol(QuerySqlite(DbPath(), "SELECT count(*) FROM validator_block")[0][0]);
      });
}

// The server is stopped (a fast shutdown) and started again 12 s later.
TEST_F(StoreFaultTest, APostgresqlServerDownForTwelveSecondsIsWaitedFor) {
  pgtest::OwnServer own;
  ASSERT_TRUE(own.address.has_value()) << "the test server script failed";
  const pgtest::TestServer& s = *own.address;
  std::jthread restart;
  RunThrough(
      fmt::format("database:\n  provider: postgresql\n  postgresql:\n    host: {}\n"
                  "    port: {}\n    user: {}\n    database: {}\n    sslMode: disable\n",
                  s.host, s.port, s.user, s.database),
      {{"VALIDATOR_DATABASE_POSTGRESQL_PASSWORD", s.password}},
      [&] {
        ASSERT_TRUE(own.Control("down"));
        restart = std::jthread([&] {
          std::this_thread::sleep_for(12s);
          EXPECT_TRUE(own.Control("up"));
        });
      },
      [&] {
        auto count = s.Run(s.database, "SELECT count(*)::text FROM validator_block");
        EXPECT_TRUE(count.has_value()) << count.error().message();
        return count ? std::stol(PQgetvalue(count->get(), 0, 0)) : -1;
      });
}

// A copy of a store whose pages (all but the first, which holds the schema) are overwritten:
// the service starts, meets the damage at its first block and stops with one ERROR line
// that names the file and what SQLite said, status 1, without handing over an answer.
TEST_F(StoreFaultTest, ADamagedSqliteFileStopsTheService) {
  StartRelay({"--blocks", "20", "--exit-when-done"});
  auto first = StartService();
  FinishRelay(false);
  ASSERT_NO_FATAL_FAILURE(StopCleanly(*first));

  const std::string copy = dir_.str() + "/damaged.db";
  std::filesystem::copy_file(DbPath(), copy);
  {
    const auto size = std::filesystem::file_size(copy);
    ASSERT_GT(size, 4096u);
    std::fstream file(copy, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(4096);
    const std::string junk(size - 4096, '\x5a');
    file.write(junk.data(), static_cast<std::streamsize>(junk.size()));
  }
  StartRelay({});
  auto service =
      StartService(fmt::format("database:\n  provider: sqlite\n  sqlite:\n    path: {}\n", copy));
  auto exit = service->Wait(30s);
  ASSERT_TRUE(exit) << "the service did not stop";
  EXPECT_EQ(exit->code, 1);
  const auto errors = errorLines(service->Stderr());
  ASSERT_EQ(errors.size(), 1u) << service->Stderr();
  EXPECT_TRUE(std::regex_match(
      errors[0], std::regex(R"(\[ERROR\] Error: store unusable: failed to \w+ \w+ blocks?: )"
                            R"(damaged database file )" +
                            std::regex_replace(copy, std::regex(R"([.])"), R"(\.)") +
                            ": database disk image is malformed")))
      << errors[0];
  const std::string summary = FinishRelay(true);
  EXPECT_EQ(summaryFigure(summary, "verification blocks received"), 0) << summary;
}

}  // namespace
}  // namespace vd::tests
