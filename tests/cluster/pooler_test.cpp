// Four verifiers through pgbouncer (Debian's) on the PostgreSQL server of scripts/test.sh,
// in transaction and in session mode: no error, every verification block saved. Skipped,
// saying why, without the server or without pgbouncer.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "pkg/database/postgresql/testing/test_server.h"
#include "tests/cluster/verifier.h"
#include "tests/support/pgbouncer.h"

namespace vd::tests {
namespace {

using namespace std::chrono_literals;
namespace pgtest = database::postgresql::testing;

constexpr int kVerifiers = 4;
constexpr int kBlocks = 3000;  // each, as fast as the verifier takes them

TEST(PoolerTest, FourVerifiersThroughPgbouncerSaveEveryBlockWithoutAnError) {
  const auto server = pgtest::TestServer::FromEnvironment();
  if (!server) GTEST_SKIP() << pgtest::kNoServer;
  if (!Pgbouncer::Installed()) {
    GTEST_SKIP() << "NOTE: pgbouncer is not installed (scripts/install-deps.sh installs it), so "
                    "the service was not run through a pooler";
  }
  struct Case {
    const char* mode;
    const char* pooler;  // the service's pooler setting
  } cases[] = {
      // The service finds out that a pooler mixes up its connections.
      {"transaction", "false"},
      {"transaction", "true"},
      {"session", "false"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("pool_mode {}, pooler: {}", c.mode, c.pooler));
    auto scratch = pgtest::ScratchDatabase::Create(*server);
    ASSERT_TRUE(scratch) << scratch.error().message();
    // Fewer server connections than the verifiers' own, so that they share them.
    Pgbouncer bouncer({.pool_mode = c.mode,
                       .server_port = static_cast<int>(server->port),
                       .user = server->user,
                       .password = server->password,
                       .pool_size = 6});
    const StoreAddress store{.host = "127.0.0.1",
                             .ports = std::to_string(bouncer.port()),
                             .user = server->user,
                             .password = server->password,
                             .database = (*scratch)->name(),
                             .extra = fmt::format("    pooler: {}\n", c.pooler)};
    std::vector<std::unique_ptr<Verifier>> verifiers;
    for (int n = 0; n < kVerifiers; ++n) {
      verifiers.push_back(std::make_unique<Verifier>(n));
      ASSERT_NO_FATAL_FAILURE(verifiers.back()->Start(
          {"--blocks", std::to_string(kBlocks), "--exit-when-done"}, store));
    }
    for (auto& v : verifiers) {
      const std::string summary = v->FinishRelay(120s);
      EXPECT_EQ(SummaryCount(summary, "mismatches"), 0) << summary;
      EXPECT_EQ(SummaryCount(summary, "verification blocks valid"), kBlocks) << summary;
      ASSERT_TRUE(v->StillRunning()) << v->service().Stderr();
      ASSERT_NO_FATAL_FAILURE(v->StopCleanly());
      EXPECT_EQ(ErrorLines(v->service()), std::vector<std::string>{});
      EXPECT_EQ(CountOn(*server, (*scratch)->name(),
                        fmt::format("SELECT count(*) FROM validator_block WHERE "
                                    "verifier_public_key = '{}'",
                                    v->public_key())),
                kBlocks);
    }
  }
}

}  // namespace
}  // namespace vd::tests
