#include <arpa/inet.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

#include "pkg/database/postgresql/connection_text.h"
#include "pkg/database/postgresql/postgresql.h"
#include "pkg/database/postgresql/testing/test_server.h"
#include "pkg/database/types/testing/assert_ok.h"

namespace vd::database::postgresql {
namespace {

using namespace std::chrono_literals;

using testing::ScratchDatabase;
using testing::TestServer;

const TestServer& server() {
  static const TestServer s = *TestServer::FromEnvironment();
  return s;
}

types::ValidatorBlock block(int n) {
  return types::ValidatorBlock{.Version = "1",
                               .PrimeChainId = "chain",
                               .PrimeBlockId = std::to_string(n),
                               .PrimeBlockProof = "proof",
                               .Timestamp = "1740830400",
                               .VerifierPublicKey = "02ab",
                               .VerifierSignature = "sig",
                               .SavedAt = timestamp::Time(1740830400LL * 1'000'000'000, 0)};
}

TEST(PostgreSQLConnectionTest, RoleAndDatabaseNamesAndPasswordWithQuoteBackslashAndBlank) {
  const std::string role = fmt::format("vd role's \\ {}", getpid());
  const std::string database = fmt::format("vd db's \\ {}", getpid());
  const std::string password = R"(it's a \ "test")";
  // Identifiers in double quotes; the literal with standard_conforming_strings (the
  // default): only the quote is doubled.
  ASSERT_OK(
      server().Run(server().database,
                   fmt::format(R"(CREATE ROLE "{}" LOGIN PASSWORD 'it''s a \ "test"')", role)));
  ASSERT_OK(
      server().Run(server().database, fmt::format(R"(GRANT "{}" TO {})", role, server().user)));
  ASSERT_OK(server().Run(server().database,
                         fmt::format(R"(CREATE DATABASE "{}" OWNER "{}")", database, role)));

  types::PostgresqlConfig settings = server().Settings(database);
  settings.User = role;
  settings.Password = password;
  auto db = PostgreSQLDB::New(settings);
  ASSERT_TRUE(db.has_value()) << db.error().message();
  ASSERT_OK((*db)->Initialize(Context::Background()));
  ASSERT_OK((*db)->Close());

  (void)server().Run(server().database,
                     fmt::format(R"(DROP DATABASE "{}" WITH (FORCE))", database));
  (void)server().Run(server().database, fmt::format(R"(DROP ROLE "{}")", role));
}

// A loopback port with nothing listening on it (bound once, then let go).
std::int64_t closedPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

TEST(PostgreSQLConnectionTest, FailuresAtOpenNameTheCauseButNeverThePassword) {
  const std::string wrong = "wrong-secret-4711";
  struct Case {
    const char* name;
    std::int64_t port;
    std::string password;
    std::string sslmode;
    const char* cause;
  } cases[] = {
      {"wrong password", server().port, wrong, "disable", "password authentication failed"},
      {"nothing listening", closedPort(), wrong, "disable", "Connection refused"},
      {"unknown sslmode", server().port, wrong, "sometimes", "sslmode"},
      {"encryption the server lacks", server().port, wrong, "require", "SSL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    types::PostgresqlConfig settings = server().Settings(server().database);
    settings.Ports = {c.port};
    settings.Password = c.password;
    settings.SSLMode = c.sslmode;
    auto db = PostgreSQLDB::New(settings);
    ASSERT_FALSE(db.has_value());
    const std::string& message = db.error().message();
    EXPECT_TRUE(message.starts_with("failed to ping postgresql database: ")) << message;
    EXPECT_NE(message.find(c.cause), std::string::npos) << message;
    EXPECT_EQ(message.find(wrong), std::string::npos) << message;
    EXPECT_EQ(message.find("password="), std::string::npos) << message;
    EXPECT_EQ(message.find('\n'), std::string::npos) << message;
  }
}

// A loopback port that accepts connections and never says a word: a host that has gone
// quiet, whose kernel still answers.
class SilentPort {
 public:
  SilentPort() : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    listen(fd_, 16);
    getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
  }
  ~SilentPort() { close(fd_); }
  std::int64_t port() const { return port_; }

 private:
  int fd_;
  std::int64_t port_ = 0;
};

// The hosts of a cluster are tried in order, each for at most connectTimeout, and the first
// that takes the session wanted serves; when none does, the error names each one's reason.
TEST(PostgreSQLConnectionTest, HostsAreTriedInOrderEachWithinTheConnectTimeout) {
  const SilentPort silent;
  const std::int64_t closed = closedPort();
  const std::string read_only = fmt::format("vd_read_only_{}", getpid());
  ASSERT_OK(server().Run(server().database, fmt::format("CREATE ROLE {} LOGIN PASSWORD '{}'",
                                                        read_only, server().password)));
  ASSERT_OK(
      server().Run(server().database,
                   fmt::format("ALTER ROLE {} SET default_transaction_read_only = on", read_only)));
  struct Case {
    const char* name;
    std::vector<std::int64_t> ports;  // on 127.0.0.1 each
    std::string user;
    std::string target;
    std::vector<std::string> reasons;  // empty: connects
  } cases[] = {
      {"a quiet host, then the server", {silent.port(), server().port}, server().user, "", {}},
      {"a host that refuses, then the server", {closed, server().port}, server().user, "", {}},
      {"nothing anywhere",
       {closed, silent.port()},
       server().user,
       "",
       {"Connection refused", "timed out after 1 s"}},
      // Each session of this role is read-only, as on a standby.
      {"several hosts want a session that can write",
       {server().port, server().port},
       read_only,
       "",
       {"session is read-only", "session is read-only"}},
      {"unless told otherwise", {server().port, server().port}, read_only, "any", {}},
      {"one host takes any session", {server().port}, read_only, "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    types::PostgresqlConfig settings = server().Settings(server().database);
    settings.Host = "127.0.0.1";
    for (std::size_t i = 1; i < c.ports.size(); ++i) settings.Host += ",127.0.0.1";
    settings.Ports = c.ports;
    settings.User = c.user;
    settings.TargetSessionAttrs = c.target;
    settings.ConnectTimeout = 1s;
    auto db = PostgreSQLDB::New(settings);
    if (c.reasons.empty()) {
      ASSERT_TRUE(db.has_value()) << db.error().message();
      ASSERT_OK((*db)->Close());
      continue;
    }
    ASSERT_FALSE(db.has_value());
    const std::string& message = db.error().message();
    EXPECT_TRUE(message.starts_with("failed to ping postgresql database: ")) << message;
    // In order, one for each host.
    std::size_t at = 0;
    for (const std::string& reason : c.reasons) {
      at = message.find(reason, at);
      ASSERT_NE(at, std::string::npos) << reason << " in " << message;
      ++at;
    }
    EXPECT_EQ(message.find(server().password), std::string::npos) << message;
  }
  (void)server().Run(server().database, fmt::format("DROP ROLE {}", read_only));
}

TEST(PostgreSQLConnectionTest, AServerThatGoesAwayAndComesBackIsUsedAgain) {
  testing::OwnServer own;
  ASSERT_TRUE(own.address.has_value()) << "the test server script failed";
  const TestServer& s = *own.address;
  auto opened = PostgreSQLDB::New(s.Settings(s.database));
  ASSERT_TRUE(opened.has_value()) << opened.error().message();
  auto& db = **opened;
  const Context ctx = Context::Background();
  ASSERT_OK(db.Initialize(ctx));
  ASSERT_OK(db.SaveValidatorBlock(ctx, block(1)));

  ASSERT_TRUE(own.Control("down"));
  for (int i = 0; i < 2; ++i) {
    auto saved = db.SaveValidatorBlock(ctx, block(2));
    ASSERT_FALSE(saved.has_value());
    EXPECT_TRUE(saved.error().message().starts_with("failed to save validator block: "))
        << saved.error().message();
    EXPECT_NE(saved.error().message().find("Connection refused"), std::string::npos)
        << saved.error().message();
    EXPECT_TRUE(saved.error().Is(ErrorKind::kUnavailable)) << saved.error().message();
  }

  ASSERT_TRUE(own.Control("up"));
  ASSERT_OK(db.SaveValidatorBlock(ctx, block(2)));
  auto blocks = db.GetValidatorBlocksWithoutInterchainIdPaged(ctx, 10, 0);
  ASSERT_TRUE(blocks.has_value()) << blocks.error().message();
  EXPECT_EQ(blocks->size(), 2u);
  ASSERT_OK(db.Close());
}

// A session of the test's own that holds the validator blocks' table locked until it goes.
class TableLock {
 public:
  explicit TableLock(const std::string& dbname)
      : conn_(PQconnectdb(ConnectionText(server().host, server().port, server().user,
                                         server().password, dbname, "disable")
                              .c_str())) {
    ResultHandle locked(
        PQexec(conn_.get(), "BEGIN; LOCK TABLE validator_block IN ACCESS EXCLUSIVE MODE"));
    ok = PQresultStatus(locked.get()) == PGRES_COMMAND_OK;
  }
  bool ok = false;

 private:
  ConnectionHandle conn_;
};

// Each failure says whether the same call may succeed later; after one that may, the
// connection is not used again, so the next call reaches the server as it is by then.
TEST(PostgreSQLConnectionTest, FailuresThatMayPassAreMarkedAndTheirConnectionIsDropped) {
  auto scratch = ScratchDatabase::Create(server());
  ASSERT_TRUE(scratch.has_value()) << scratch.error().message();
  const std::string& name = (*scratch)->name();
  const Context ctx = Context::Background();
  {
    auto setup = (*scratch)->Open();
    ASSERT_TRUE(setup.has_value()) << setup.error().message();
    ASSERT_OK((*setup)->Initialize(ctx));
    ASSERT_OK((*setup)->Close());
  }

  // A standby, or a primary demoted by a failover, takes no writes (25006). The store's
  // connection keeps the setting it started with: a store that kept it would fail again.
  ASSERT_OK(
      server().Run(server().database,
                   fmt::format("ALTER DATABASE {} SET default_transaction_read_only = on", name)));
  auto opened = (*scratch)->Open();
  ASSERT_TRUE(opened.has_value()) << opened.error().message();
  auto& db = **opened;
  Status read_only = db.SaveValidatorBlock(ctx, block(1));
  ASSERT_FALSE(read_only.has_value());
  EXPECT_NE(read_only.error().message().find("25006"), std::string::npos)
      << read_only.error().message();
  EXPECT_TRUE(read_only.error().Is(ErrorKind::kUnavailable)) << read_only.error().message();
  ASSERT_OK(
      server().Run(server().database,
                   fmt::format("ALTER DATABASE {} RESET default_transaction_read_only", name)));
  ASSERT_OK(db.SaveValidatorBlock(ctx, block(1)));

  // A server shutting down ends the statements that run (57P01, as an administrator's
  // termination gives it); the statement here waits for a lock, so that it runs.
  {
    TableLock lock(name);
    ASSERT_TRUE(lock.ok);
    auto saving = std::async(std::launch::async,
                             [&db, &ctx] { return db.SaveValidatorBlock(ctx, block(2)); });
    for (int tries = 0; tries < 500; ++tries) {
      auto ended = (*scratch)->Run(
          "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = "
          "current_database() AND wait_event_type = 'Lock'");
      ASSERT_TRUE(ended.has_value()) << ended.error().message();
      if (PQntuples(ended->get()) > 0) break;
      std::this_thread::sleep_for(10ms);
    }
    const Status terminated = saving.get();
    ASSERT_FALSE(terminated.has_value());
    EXPECT_NE(terminated.error().message().find("57P01"), std::string::npos)
        << terminated.error().message();
    EXPECT_TRUE(terminated.error().Is(ErrorKind::kUnavailable)) << terminated.error().message();
  }
  ASSERT_OK(db.SaveValidatorBlock(ctx, block(2)));

  // A statement the server refuses for good: a reference to an anchoring that is not there.
  types::ValidatorBlock dangling = block(3);
  dangling.InterchainTransId = 7;
  Status refused = db.SaveValidatorBlock(ctx, dangling);
  ASSERT_FALSE(refused.has_value());
  EXPECT_NE(refused.error().message().find("23503"), std::string::npos)
      << refused.error().message();
  EXPECT_FALSE(refused.error().Is(ErrorKind::kUnavailable)) << refused.error().message();
  ASSERT_OK(db.Close());
}

// Stops (SIGSTOP) or resumes (SIGCONT) every process of the server with data folder `data`:
// the postmaster first when stopping, so that it starts no new backend meanwhile.
void freezeServer(const std::string& data, bool freeze) {
  std::ifstream pid_file(data + "/postmaster.pid");
  pid_t postmaster = 0;
  pid_file >> postmaster;
  ASSERT_GT(postmaster, 0);
  std::vector<pid_t> pids{postmaster};
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // "pid (name) state ppid ...": the name may hold blanks, so read after its ")".
    std::istringstream rest(line.substr(line.rfind(')') + 1));
    char state = 0;
    pid_t parent = 0;
    if (rest >> state >> parent && parent == postmaster) {
      pids.push_back(std::stoi(entry.path().filename().string()));
    }
  }
  if (!freeze) std::reverse(pids.begin(), pids.end());
  for (pid_t pid : pids) kill(pid, freeze ? SIGSTOP : SIGCONT);
}

// A server that stops answering (SIGSTOP) cannot hold a call past its context: the call
// ends soon after the context with the context's error, although the server never takes
// the cancellation either, and the store works again once the server is back.
TEST(PostgreSQLConnectionTest, AFrozenServerCannotHoldACallPastItsContext) {
  testing::OwnServer own;
  ASSERT_TRUE(own.address.has_value()) << "the test server script failed";
  const TestServer& s = *own.address;
  auto opened = PostgreSQLDB::New(s.Settings(s.database));
  ASSERT_TRUE(opened.has_value()) << opened.error().message();
  auto& db = **opened;
  ASSERT_OK(db.Initialize(Context::Background()));

  ASSERT_NO_FATAL_FAILURE(freezeServer(s.data, true));
  const auto started = std::chrono::steady_clock::now();
  auto saving = std::async(std::launch::async, [&db] {
    return db.SaveValidatorBlock(Context::WithTimeout(Context::Background(), 200ms), block(1));
  });
  const bool ended = saving.wait_for(10s) == std::future_status::ready;
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_NO_FATAL_FAILURE(freezeServer(s.data, false));  // also frees a call that hung
  const Status saved = saving.get();
  ASSERT_TRUE(ended) << "the call did not end while the server was stopped";
  EXPECT_LT(took, 5s);
  ASSERT_FALSE(saved.has_value());
  EXPECT_TRUE(saved.error().Is(ErrorKind::kDeadlineExceeded)) << saved.error().message();

  // The server, once back, may still run the statement it had received (as with any call
  // that ends with its context); what matters is that the store goes on.
  ASSERT_OK(db.SaveValidatorBlock(Context::Background(), block(2)));
  auto blocks = db.GetValidatorBlocksWithoutInterchainIdPaged(Context::Background(), 10, 0);
  ASSERT_TRUE(blocks.has_value()) << blocks.error().message();
  EXPECT_TRUE(std::any_of(blocks->begin(), blocks->end(),
                          [](const types::ValidatorBlock& b) { return b.PrimeBlockId == "2"; }));
  ASSERT_OK(db.Close());
}

}  // namespace
}  // namespace vd::database::postgresql
