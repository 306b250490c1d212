#ifndef VD_TESTS_SERVICE_SERVICE_FIXTURE_H_
#define VD_TESTS_SERVICE_SERVICE_FIXTURE_H_

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace vd::tests {

// The verifier's key in these tests and its public key text.
inline constexpr char kVerifierKey[] =
    "8c1d6a4f0e3b2a19d7c5e4f3a2b1c0d9e8f7a6b5c4d3e2f1a0b9c8d7e6f5a4b3";

// The log lines of one stream without their time stamps.
std::vector<std::string> LogLines(const std::string& stream);
// The same without the lines of the validator loop's work ("Processing %d blocks" and the
// verdicts), which come from another thread and may fall between the stop lines.
std::vector<std::string> LifecycleLines(const std::string& stream);

// A relay simulator and the service in a fresh folder, as an operator runs them.
class ServiceTest : public ::testing::Test {
 protected:
  // Starts build/bin/relay-sim on a free loopback port with `args`.
  void StartRelay(std::vector<std::string> args);
  // Waits for the simulator to end by itself (--exit-when-done), or stops it with SIGTERM
  // when `stop`; returns its summary ("name: value" lines after "relay-sim summary").
  std::string FinishRelay(bool stop);

  // Writes validator.yaml (the verifier key, the relay, the database section `database`)
  // into the folder and starts build/bin/validator there.
  std::unique_ptr<Process> StartService(const std::string& database_yaml = "",
                                        std::vector<std::pair<std::string, std::string>> env = {});
  // The database section of a SQLite store in the folder.
  std::string SqliteYaml() const;
  std::string DbPath() const { return dir_.str() + "/validator.db"; }

  // Sends `signal`, waits for the end and expects a clean stop: status 0, and the stop
  // lines as the last lines of standard output (`service` keeps its output for more checks).
  void StopCleanly(Process& service, int signal = SIGTERM);

  TempDir dir_;
  std::unique_ptr<Process> relay_;
  std::string relay_url_;
};

// The public key text of kVerifierKey, as the service logs it.
std::string VerifierPublicKey();

// The first line of a run that loaded its configuration: the version of the build.
std::string VersionLine();

// The application's stop lines, the last lines of a clean stop.
const std::vector<std::string>& StopLines();

// Rows of the SQLite file at `path`, each column as text, for one query.
std::vector<std::vector<std::string>> QuerySqlite(const std::string& path, const std::string& sql);

}  // namespace vd::tests

#endif  // VD_TESTS_SERVICE_SERVICE_FIXTURE_H_
