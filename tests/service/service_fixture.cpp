/*
 * Runs the relay simulator and the validator as child processes for the service tests and reads
 * back their logs and rows. StartRelay comes first, unless a test sets relay_url_ itself, because
 * StartService writes that address into the configuration. FinishRelay and StopCleanly then wait
 * for the two processes with a time limit and check how they ended. The log helpers drop what
 * varies between runs, so that tests can compare whole lines.
 */
#include "tests/service/service_fixture.h"

#include <fmt/format.h>
#include <signal.h>

#include <stdexcept>

#include "shared/crypto/keys.h"
#include "tests/support/build_version.h"
#include "tests/support/sqlite_file.h"

namespace vd::tests {
namespace {

using namespace std::chrono_literals;
const std::string kBin = std::string(VD_BINARY_DIR) + "/bin/";

}  // namespace

std::vector<std::string> LogLines(const std::string& stream) {
  std::vector<std::string> lines;
  for (const auto& line : Lines(stream)) lines.push_back(WithoutTimestamp(line));
  return lines;
}

std::vector<std::string> LifecycleLines(const std::string& stream) {
  std::vector<std::string> lines = LogLines(stream);
  std::erase_if(lines, [](const std::string& l) {
    // "Not Verified" also ends with " Verified", so this one test drops both verdicts.
    return l.starts_with("[INFO] Processing ") || l.ends_with(" Verified");
  });
  return lines;
}

std::string VerifierPublicKey() {
  auto keys = crypto::ParsePrivateKey(kVerifierKey, "hex");
  if (!keys) throw std::runtime_error(keys.error().message());
  return crypto::PublicKeyHex(keys->Public);
}

std::string VersionLine() { return "[INFO] Validator version: " + BuildVersion(); }

const std::vector<std::string>& StopLines() {
  static const std::vector<std::string> lines = {
      "[INFO] Stopping validator service...",
      "[INFO] All application tasks stopped cleanly",
      "[INFO] Database closed",
      "[INFO] Validator service stopped successfully",
  };
  return lines;
}

void ServiceTest::StartRelay(std::vector<std::string> args) {
  // Port 0 lets the system pick a free port. It goes in front, so a caller's own --port comes
  // after it.
  args.insert(args.begin(), {"--port", "0"});
  relay_ = std::make_unique<Process>(ProcessOptions{.program = kBin + "relay-sim", .args = args});
  // The newline shows that the first line is complete, so front() below exists and its port is not
  // cut short.
  ASSERT_TRUE(relay_->WaitForStdout("\n", 30s)) << relay_->Stderr();
  const std::string first = Lines(relay_->Stdout()).front();
  ASSERT_TRUE(first.starts_with("listening on 127.0.0.1:")) << first;
  relay_url_ = "http://127.0.0.1:" + first.substr(first.rfind(':') + 1);
}

std::string ServiceTest::FinishRelay(bool stop) {
  if (stop) relay_->Signal(SIGTERM);
  auto exit = relay_->Wait(30s);
  EXPECT_TRUE(exit) << "relay-sim did not end";
  const std::string out = relay_->Stdout();
  const auto at = out.find("relay-sim summary\n");
  EXPECT_NE(at, std::string::npos) << out;
  // 18 is the length of "relay-sim summary\n", so the result starts at the first "name: value"
  // line.
  return at == std::string::npos ? "" : out.substr(at + 18);
}

std::string ServiceTest::SqliteYaml() const {
  return fmt::format("database:\n  provider: sqlite\n  sqlite:\n    path: {}\n", DbPath());
}

std::unique_ptr<Process> ServiceTest::StartService(
    const std::string& database_yaml, std::vector<std::pair<std::string, std::string>> env) {
  const auto config = dir_.Write(
      "validator.yaml",
      fmt::format("validator:\n  privateKey: \"{}\"\n  privateKeyFormat: hex\n"
                  "relay:\n  hosts: [\"{}\"]\n{}",
                  kVerifierKey, relay_url_, database_yaml.empty() ? SqliteYaml() : database_yaml));
  // A NOTIFY_SOCKET inherited from the test runner would add notify lines to the log; a test that
  // wants one passes it in `env`.
  return std::make_unique<Process>(ProcessOptions{.program = kBin + "validator",
                                                  .args = {"-config", config.string()},
                                                  .cwd = dir_.str(),
                                                  .unset_env = {"NOTIFY_SOCKET"},
                                                  .env = std::move(env)});
}

void ServiceTest::StopCleanly(Process& service, int signal) {
  service.Signal(signal);
  auto exit = service.Wait(20s);
  ASSERT_TRUE(exit) << "the service did not stop";
  EXPECT_TRUE(exit->exited());
  EXPECT_EQ(exit->code, 0) << service.Stderr();
  const auto out = LifecycleLines(service.Stdout());
  // With fewer lines than this, the subtraction below would step before begin().
  ASSERT_GE(out.size(), StopLines().size());
  EXPECT_EQ(std::vector<std::string>(out.end() - static_cast<long>(StopLines().size()), out.end()),
            StopLines());
}

std::vector<std::vector<std::string>> QuerySqlite(const std::string& path, const std::string& sql) {
  return SqliteFile(path, SqliteFile::Mode::kReadOnly).Rows(sql);
}

}  // namespace vd::tests
