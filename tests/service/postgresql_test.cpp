// The service on the PostgreSQL store of the throwaway test server: the same run as on
// SQLite gives the same rows. Skipped, saying why, when no test server is configured.
#include <fmt/format.h>
#include <libpq-fe.h>
#include <signal.h>

#include "pkg/database/postgresql/testing/test_server.h"
#include "tests/service/service_fixture.h"

namespace vd::tests {
namespace {

using Rows = std::vector<std::vector<std::string>>;
namespace pgtest = database::postgresql::testing;

// Every column of the queries below is text, so the binary form is the text itself.
Rows rowsOf(const pg_result* result) {
  Rows rows;
  for (int r = 0; r < PQntuples(result); ++r) {
    auto& row = rows.emplace_back();
    for (int c = 0; c < PQnfields(result); ++c) {
      row.emplace_back(PQgetvalue(result, r, c), static_cast<size_t>(PQgetlength(result, r, c)));
    }
  }
  return rows;
}

// Both queries read the same in the dialects of both stores.
constexpr char kPrimeRows[] =
    "SELECT zr_id, block_id, CASE WHEN verified THEN 'yes' ELSE 'no' END FROM prime_block "
    "ORDER BY zr_id, block_id";
constexpr char kAnswerRows[] =
    "SELECT version, prime_chain_id, prime_block_id, verifier_public_key, "
    "CASE WHEN ic_trans_id IS NULL THEN 'unanchored' ELSE 'anchored' END FROM validator_block "
    "ORDER BY prime_chain_id, prime_block_id";

class PostgresqlServiceTest : public ServiceTest {
 protected:
  // One run of 36 blocks of every kind on the store that `database_yaml` names.
  void runMixed(const std::string& database_yaml,
                std::vector<std::pair<std::string, std::string>> env = {}) {
    StartRelay({"--blocks", "36", "--kinds", "all", "--exit-when-done"});
    auto service = StartService(database_yaml, std::move(env));
    const std::string summary = FinishRelay(false);
    EXPECT_NE(summary.find("mismatches: 0\n"), std::string::npos) << summary;
    ASSERT_NO_FATAL_FAILURE(StopCleanly(*service));
    stdout_ = LogLines(service->Stdout());
  }
  std::vector<std::string> stdout_;
};

TEST_F(PostgresqlServiceTest, SameRowsAsSqlite) {
  const auto server = pgtest::TestServer::FromEnvironment();
  if (!server) GTEST_SKIP() << pgtest::kNoServer;
  auto scratch = pgtest::ScratchDatabase::Create(*server);
  ASSERT_TRUE(scratch) << scratch.error().message();

  ASSERT_NO_FATAL_FAILURE(runMixed(SqliteYaml()));
  const Rows sqlite_primes = QuerySqlite(DbPath(), kPrimeRows);
  const Rows sqlite_answers = QuerySqlite(DbPath(), kAnswerRows);
  ASSERT_EQ(sqlite_primes.size(), 24u);
  ASSERT_EQ(sqlite_answers.size(), 20u);

  // The password comes from the environment, as an operator keeps it out of the file.
  ASSERT_NO_FATAL_FAILURE(
      runMixed(fmt::format("database:\n  provider: postgresql\n  postgresql:\n    host: {}\n"
                           "    port: {}\n    user: {}\n    database: {}\n    sslMode: disable\n",
                           server->host, server->port, server->user, (*scratch)->name()),
               {{"VALIDATOR_DATABASE_POSTGRESQL_PASSWORD", server->password}}));
  ASSERT_GE(stdout_.size(), 2u);
  EXPECT_EQ(std::vector<std::string>(stdout_.begin(), stdout_.begin() + 2),
            (std::vector<std::string>{VersionLine(), "[INFO] Database initialized: postgresql"}));

  auto primes = (*scratch)->Run(kPrimeRows);
  ASSERT_TRUE(primes) << primes.error().message();
  auto answers = (*scratch)->Run(kAnswerRows);
  ASSERT_TRUE(answers) << answers.error().message();
  EXPECT_EQ(rowsOf(primes->get()), sqlite_primes);
  EXPECT_EQ(rowsOf(answers->get()), sqlite_answers);
}

}  // namespace
}  // namespace vd::tests
