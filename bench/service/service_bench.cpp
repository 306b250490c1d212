// End-to-end benchmark of the service: build/bin/validator against build/bin/relay-sim on
// loopback, SQLite in a temporary folder or PostgreSQL on the test server, N blocks handed
// out as fast as they are asked for.
// Prints blocks per second end to end, the per-block cost of the service's parts timed
// in-process in the same run with the same libraries, and the service's peak resident
// memory.
//
//   vd_service_bench [--postgresql] [N ...]        (default: 10000 100000)
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/service/parts.h"
#include "pkg/database/postgresql/testing/test_server.h"
#include "pkg/database/sqlite/sqlite_db.h"
#include "platform/hex/hex.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

extern char** environ;

namespace vd::bench {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
namespace pgtesting = database::postgresql::testing;

constexpr char kUsage[] =
    "Usage: vd_service_bench [--postgresql] [N ...]\n\n"
    "Runs build/bin/validator against build/bin/relay-sim on loopback once for each block\n"
    "count N (default: 10000 100000), and prints the blocks per second end to end, the\n"
    "per-block cost of each part and the peak memory. The store is SQLite in a temporary\n"
    "folder; with --postgresql, databases of their own on the test server of\n"
    "scripts/pg-test-server.sh (eval \"$(scripts/pg-test-server.sh start)\" first).\n";

// A block count: a whole decimal number greater than zero.
std::optional<long> parseCount(std::string_view text) {
  long n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || end != text.data() + text.size() || n <= 0) return std::nullopt;
  return n;
}

const std::string kBin = std::string(VD_BINARY_DIR) + "/bin/";

// relay-sim with `count` valid blocks of several chains made before it listens, handed out
// as fast as they are asked for, on a free loopback port.
std::unique_ptr<tests::Process> startRelay(long count, std::string& base_url) {
  auto relay = std::make_unique<tests::Process>(tests::ProcessOptions{
      .program = kBin + "relay-sim",
      .args = {"--port", "0", "--blocks", std::to_string(count), "--chains", "8", "--bench"}});
  if (!relay->WaitForStdout("\n", 300s)) throw std::runtime_error("relay-sim did not start");
  const std::string first = tests::Lines(relay->Stdout()).front();
  base_url = "http://127.0.0.1:" + first.substr(first.find_last_of(':') + 1);
  return relay;
}

// The service with its standard output on a pipe that this process reads line by line,
// as a log collector would.
class Service {
 public:
  Service(const std::string& config, const std::string& cwd) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, (cwd + "/stderr.log").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    const std::string program = kBin + "validator";
    std::vector<char*> argv = {const_cast<char*>(program.c_str()), const_cast<char*>("-config"),
                               const_cast<char*>(config.c_str()), nullptr};
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
      throw std::runtime_error("cannot start the validator");
    }
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    out_ = fdopen(fds[0], "r");
  }
  ~Service() {
    if (out_) fclose(out_);
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  // Reads the log until `verified` blocks were reported verified; returns the time of the
  // first "Processing" line and of the last "Verified" line.
  std::pair<Clock::time_point, Clock::time_point> awaitVerified(long verified) {
    Clock::time_point first{}, last{};
    long seen = 0;
    char* line = nullptr;
    size_t cap = 0;
    ssize_t n;
    while (seen < verified && (n = getline(&line, &cap, out_)) > 0) {
      std::string_view text(line, static_cast<size_t>(n));
      if (first == Clock::time_point{} && text.find("] Processing ") != text.npos) {
        first = Clock::now();
      }
      if (text.ends_with(" Verified\n")) {
        ++seen;
        last = Clock::now();
      }
    }
    free(line);
    if (seen < verified) throw std::runtime_error("the validator stopped before the end");
    return {first, last};
  }

  // VmHWM of the running service, in kB.
  long peakResidentKb() const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    for (std::string line; std::getline(status, line);) {
      if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
    }
    return -1;
  }

  int stop() {
    kill(pid_, SIGTERM);
    // Drain the remaining log so the service never blocks on a full pipe while stopping.
    for (int c; (c = fgetc(out_)) != EOF;) {
    }
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  pid_t pid_ = -1;
  FILE* out_ = nullptr;
};

// Where the store lives: a file in the run's folder, or a database of its own on the
// PostgreSQL test server; each store, the one timed alone and the service's, starts empty.
struct StoreSite {
  std::string provider;
  std::function<std::unique_ptr<database::types::Database>()> open;  // initialised
  std::function<std::string()> service_yaml;                         // the database section
};

template <typename T>
T orThrow(Result<T> r, const std::string& what) {
  if (!r) throw std::runtime_error(what + ": " + r.error().message());
  return std::move(*r);
}

std::unique_ptr<database::types::Database> initialised(
    std::unique_ptr<database::types::Database> db) {
  if (Status s = db->Initialize(Context::Background()); !s) {
    throw std::runtime_error("initialize store: " + s.error().message());
  }
  return db;
}

StoreSite sqliteSite(const tests::TempDir& dir) {
  return {.provider = "sqlite",
          .open =
              [&dir] {
                return initialised(orThrow<std::unique_ptr<database::types::Database>>(
                    database::sqlite::SQLiteDB::New(dir.str() + "/parts.db"), "open store"));
              },
          .service_yaml =
              [&dir] {
                return fmt::format(
                    "database:\n  provider: sqlite\n  sqlite:\n    path: {}/service.db\n",
                    dir.str());
              }};
}

// The scratch databases live as long as the site; the password reaches the service through
// its environment, not the file.
StoreSite postgresqlSite(const pgtesting::TestServer& server,
                         std::vector<std::unique_ptr<pgtesting::ScratchDatabase>>& scratches) {
  auto scratch = [&server, &scratches]() -> const pgtesting::ScratchDatabase& {
    scratches.push_back(orThrow(pgtesting::ScratchDatabase::Create(server), "scratch database"));
    return *scratches.back();
  };
  return {.provider = "postgresql",
          .open =
              [scratch] {
                return initialised(orThrow<std::unique_ptr<database::types::Database>>(
                    scratch().Open(), "open store"));
              },
          .service_yaml =
              [scratch, server] {
                setenv("VALIDATOR_DATABASE_POSTGRESQL_PASSWORD", server.password.c_str(), 1);
                return fmt::format(
                    "database:\n  provider: postgresql\n  postgresql:\n    host: {}\n"
                    "    port: {}\n    user: {}\n    database: {}\n",
                    server.host, server.port, server.user, scratch().name());
              }};
}

// Each part is timed over the same number of blocks as the run, so that the store works on a
// table of the same size.
PartCosts measureParts(long n, const StoreSite& site, const crypto::KeyPair& verifier) {
  PartCosts costs;
  const auto blocks = MakeSignedBlocks(static_cast<int>(n), 8);
  std::vector<models::VerificationBlock> answers;
  costs.crypto_us = TimeCrypto(blocks, verifier, answers);
  costs.store_us = TimeStore(*site.open(), blocks, answers);
  std::string base_url;
  auto relay = startRelay(n, base_url);
  costs.exchange_us =
      TimeExchange(base_url, crypto::PublicKeyHex(verifier.Public), static_cast<int>(n), answers);
  relay->Signal(SIGTERM);
  relay->Wait(10s);
  return costs;
}

void runOnce(long n, bool postgresql) {
  tests::TempDir dir;
  std::vector<std::unique_ptr<pgtesting::ScratchDatabase>> scratches;
  std::optional<pgtesting::TestServer> server;
  if (postgresql) {
    server = pgtesting::TestServer::FromEnvironment();
    if (!server) throw std::runtime_error(pgtesting::kNoServer);
  }
  const StoreSite site = postgresql ? postgresqlSite(*server, scratches) : sqliteSite(dir);
  auto verifier = crypto::ParsePrivateKey(
      "5eedbeefcafe00000000000000000000000000000000000000000000000000a1", "hex");
  if (!verifier) throw std::runtime_error(verifier.error().message());
  const PartCosts parts = measureParts(n, site, *verifier);

  std::string base_url;
  auto relay = startRelay(n, base_url);
  const auto config =
      dir.Write("validator.yaml",
                fmt::format("validator:\n  privateKey: \"{}\"\n  privateKeyFormat: hex\n"
                            "relay:\n  hosts: [\"{}\"]\n{}",
                            hex::Encode(verifier->Private.bytes()), base_url, site.service_yaml()));
  Service service(config.string(), dir.str());
  const auto [first, last] = service.awaitVerified(n);
  const long peak_kb = service.peakResidentKb();
  const int status = service.stop();
  relay->Signal(SIGTERM);
  relay->Wait(10s);

  const double seconds = std::chrono::duration<double>(last - first).count();
  const double rate = static_cast<double>(n) / seconds;
  const double bound = 1e6 / parts.Sum();
  fmt::print("N = {}, {}\n", n, site.provider);
  fmt::print(
      "  end to end        {:9.0f} blocks/s  ({:.2f} s from the first batch to the last verdict)\n",
      rate, seconds);
  fmt::print(
      "  parts, per block  exchange {:.1f} us + verify and sign {:.1f} us + two store "
      "writes {:.1f} us = {:.1f} us\n",
      parts.exchange_us, parts.crypto_us, parts.store_us, parts.Sum());
  fmt::print("  bound of parts    {:9.0f} blocks/s; end to end reaches {:.0f}% of it\n", bound,
             100.0 * rate / bound);
  fmt::print("  peak resident     {} kB (VmHWM of the service)\n", peak_kb);
  fmt::print("  service exit      {}\n", status);
  const std::string sim = relay->Stdout();
  for (const auto& line :
       tests::Lines(sim.substr(std::min(sim.find("relay-sim summary"), sim.size())))) {
    fmt::print("  {}\n", line);
  }
}

}  // namespace
}  // namespace vd::bench

int main(int argc, char** argv) {
  std::vector<long> counts;
  bool postgresql = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "-h" || arg == "-help" || arg == "--help") {
      std::fputs(vd::bench::kUsage, stdout);
      return 0;
    }
    if (arg == "--postgresql") {
      postgresql = true;
      continue;
    }
    const auto count = vd::bench::parseCount(arg);
    if (!count) {
      fmt::print(stderr, "vd_service_bench: not a block count: {}\n{}", arg, vd::bench::kUsage);
      return 2;
    }
    counts.push_back(*count);
  }
  if (counts.empty()) counts = {10'000, 100'000};
  try {
    for (long n : counts) vd::bench::runOnce(n, postgresql);
  } catch (const std::exception& e) {
    std::cerr << "vd_service_bench: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
