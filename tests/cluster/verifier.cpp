/*
 * Runs one validator against its own relay-sim and a given PostgreSQL store, and offers helpers
 * that read the results back. Start must come first, since the other methods use the two processes
 * that it creates. A test then ends the relay, takes the counts from its printed summary, stops
 * the service and compares those counts with the rows saved under this verifier's public key.
 */
#include "tests/cluster/verifier.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <signal.h>

#include <stdexcept>

#include "shared/crypto/keys.h"

namespace vd::tests {
namespace {

using namespace std::chrono_literals;
const std::string kBin = std::string(VD_BINARY_DIR) + "/bin/";

// Valid secp256k1 keys, one per verifier: a fixed stem and the verifier's number.
std::string keyOf(int n) {
  // The stem has 62 hex digits and the number adds two, which makes the 64 of a 32-byte key. So n
  // may run from 0 to 254; 255 would add a third digit.
  return fmt::format("8c1d6a4f0e3b2a19d7c5e4f3a2b1c0d9e8f7a6b5c4d3e2f1a0b9c8d7e6f5a4{:02x}", n + 1);
}

}  // namespace

Verifier::Verifier(int n) : key_(keyOf(n)) {
  auto keys = crypto::ParsePrivateKey(key_, "hex");
  if (!keys) throw std::runtime_error(keys.error().message());
  public_key_ = crypto::PublicKeyHex(keys->Public);
}

void Verifier::Start(std::vector<std::string> relay_args, const StoreAddress& store) {
  // With port 0 the system picks a free port, so several relays can run side by side; the real one
  // is read from the relay's first line.
  relay_args.insert(relay_args.begin(), {"--port", "0"});
  relay_ = std::make_unique<Process>(
      ProcessOptions{.program = kBin + "relay-sim", .args = std::move(relay_args)});
  // Waiting for the line break ensures that the port number is complete before it is parsed.
  ASSERT_TRUE(relay_->WaitForStdout("\n", 30s)) << relay_->Stderr();
  const std::string first = Lines(relay_->Stdout()).front();
  ASSERT_TRUE(first.starts_with("listening on 127.0.0.1:")) << first;
  const std::string relay_url = "http://127.0.0.1:" + first.substr(first.rfind(':') + 1);
  // The ports go in unquoted, so "[5432, 5433]" is read as a YAML list. The extra text comes right
  // after the database line and must bring its own indentation and line break.
  const auto config =
      dir_.Write("validator.yaml",
                 fmt::format("validator:\n  privateKey: \"{}\"\nrelay:\n  hosts: [\"{}\"]\n"
                             "database:\n  provider: postgresql\n  postgresql:\n    host: \"{}\"\n"
                             "    port: {}\n    user: {}\n    database: {}\n{}",
                             key_, relay_url, store.host, store.ports, store.user, store.database,
                             store.extra));
  service_ = std::make_unique<Process>(
      ProcessOptions{.program = kBin + "validator",
                     .args = {"-config", config.string()},
                     .cwd = dir_.str(),
                     .unset_env = {"NOTIFY_SOCKET"},
                     .env = {{"VALIDATOR_DATABASE_POSTGRESQL_PASSWORD", store.password}}});
}

std::string Verifier::FinishRelay(std::chrono::seconds timeout) {
  // A relay that overruns is stopped and its summary dropped; SummaryCount then gives -1 for each
  // name.
  if (!relay_->Wait(timeout)) {
    relay_->Signal(SIGTERM);
    relay_->Wait(10s);
    return "";
  }
  const std::string out = relay_->Stdout();
  const auto at = out.find("relay-sim summary\n");
  return at == std::string::npos ? "" : out.substr(at);
}

std::string Verifier::StopRelay() {
  relay_->Signal(SIGTERM);
  return FinishRelay(30s);
}

// A wait of zero only polls.
bool Verifier::StillRunning() { return !service_->Wait(0ms).has_value(); }

void Verifier::StopCleanly() {
  service_->Signal(SIGTERM);
  auto exit = service_->Wait(30s);
  ASSERT_TRUE(exit) << "the service did not stop";
  EXPECT_TRUE(exit->exited() && exit->code == 0) << service_->Stderr();
}

long SummaryCount(const std::string& summary, const std::string& name) {
  for (const std::string& line : Lines(summary)) {
    // For "mismatches: 0" the name has 10 characters, so the number starts at 12.
    if (line.starts_with(name + ": ")) return std::stol(line.substr(name.size() + 2));
  }
  return -1;
}

std::vector<std::string> ErrorLines(Process& service) {
  std::vector<std::string> errors;
  for (const std::string& line : Lines(service.Stderr())) {
    const std::string text = WithoutTimestamp(line);
    if (text.starts_with("[ERROR]")) errors.push_back(text);
  }
  return errors;
}

std::string TextOn(const database::postgresql::testing::TestServer& server,
                   const std::string& database, const std::string& sql) {
  auto result = server.Run(database, sql);
  if (!result) throw std::runtime_error(result.error().message());
  // The length is passed because binary values may contain zero bytes. The query must return at
  // least one row.
  return std::string(PQgetvalue(result->get(), 0, 0),
                     static_cast<std::size_t>(PQgetlength(result->get(), 0, 0)));
}

long CountOn(const database::postgresql::testing::TestServer& server, const std::string& database,
             const std::string& sql) {
  // Binary form: a bigint is 8 bytes in network order.
  const std::string bytes = TextOn(server, database, sql);
  if (bytes.size() != 8) throw std::runtime_error("not a bigint: " + sql);
  long value = 0;
  // The bytes 0B B8 at the end give 11 * 256 + 184 = 3000. Without the cast, a signed char such as
  // B8 would extend its sign over the higher bits.
  for (const char byte : bytes) value = (value << 8) | static_cast<unsigned char>(byte);
  return value;
}

}  // namespace vd::tests
