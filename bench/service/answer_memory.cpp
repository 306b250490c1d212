// Peak memory of the service for one large relay answer: build/bin/validator against a
// loopback relay of this program's own that hands out, once, five signed prime blocks whose
// transactions make an answer of about the given size, then nothing. Prints the service's
// peak resident memory (VmHWM) for that answer and for an answer of five small blocks.
//
//   vd_answer_bench [MiB]        (default 63, just under the relay client's limit of 64)
#include <signal.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

#include "bench/service/parts.h"
#include "pkg/relay/client.h"
#include "platform/http/testing/loopback_server.h"
#include "shared/models/json.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace vd::bench {
namespace {

using namespace std::chrono_literals;

constexpr char kUsage[] =
    "Usage: vd_answer_bench [MiB]\n\n"
    "Runs build/bin/validator (SQLite in a temporary folder) against a loopback relay that\n"
    "hands out one answer of five signed prime blocks of about MiB mebibytes in all (default\n"
    "63; the relay client refuses answers over 64), and prints the service's peak resident\n"
    "memory for it and for an answer of five small blocks.\n";

constexpr int kBlocks = 5;
constexpr std::size_t kTransactionSize = 128 * 1024;

// Five blocks whose transactions add up to about `bytes`, signed by their chains.
std::string answerOf(std::size_t bytes) {
  auto blocks = MakeSignedBlocks(kBlocks, kBlocks);
  const std::size_t per_block = bytes / kBlocks / kTransactionSize;
  std::string answer = "{\"primeBlocks\":[";
  for (int i = 0; i < kBlocks; ++i) {
    auto& block = blocks[static_cast<std::size_t>(i)];
    block.Transactions = std::vector<std::string>(per_block, std::string(kTransactionSize, 'x'));
    auto key = crypto::ParsePrivateKey(fmt::format("{:064x}", 0x5eed0000 + i), "hex");
    if (!key) throw std::runtime_error(key.error().message());
    block.Proof.Proof = crypto::SignDigest(key->Private, crypto::HashPrimeBlock(block));
    if (i > 0) answer += ",";
    answer += models::EncodePrimeBlock(block);
  }
  return answer + "]}";
}

// VmHWM of process `pid`, in kB.
long peakResidentKb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  }
  return -1;
}

// The service's peak resident memory once it has given its verdicts on `answer`.
long servicePeakKb(const std::string& answer) {
  tests::TempDir dir;
  http::testing::LoopbackServer relay;
  std::atomic<int> served{0};
  relay.server().Post(relay::kQueuePath, [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(served++ == 0 ? answer : std::string("{}"), "application/json");
  });
  const auto config =
      dir.Write("validator.yaml",
                fmt::format("validator:\n  privateKey: \"{:064x}\"\nrelay:\n  hosts: [\"{}\"]\n"
                            "database:\n  sqlite:\n    path: {}/validator.db\n",
                            0xa11ce, relay.url(), dir.str()));
  tests::Process service({.program = std::string(VD_BINARY_DIR) + "/bin/validator",
                          .args = {"-config", config.string()},
                          .cwd = dir.str()});
  for (int i = 0; i < 1200 && served < 2; ++i) std::this_thread::sleep_for(50ms);
  if (served < 2)
    throw std::runtime_error("the service did not finish the answer: " + service.Stderr());
  const std::string out = service.Stdout();
  const long peak = peakResidentKb(service.pid());
  service.Signal(SIGTERM);
  service.Wait(20s);
  std::size_t verdicts = 0;
  for (const auto& line : tests::Lines(out)) verdicts += line.ends_with(" Verified") ? 1 : 0;
  if (verdicts != kBlocks) throw std::runtime_error("not every block was verified: " + out);
  return peak;
}

}  // namespace
}  // namespace vd::bench

int main(int argc, char** argv) {
  long mib = 63;
  if (argc > 2) {
    std::fprintf(stderr, "vd_answer_bench: too many arguments\n%s", vd::bench::kUsage);
    return 2;
  }
  if (argc == 2) {
    const std::string_view arg = argv[1];
    if (arg == "-h" || arg == "-help" || arg == "--help") {
      std::fputs(vd::bench::kUsage, stdout);
      return 0;
    }
    const auto [end, ec] = std::from_chars(arg.data(), arg.data() + arg.size(), mib);
    if (ec != std::errc() || end != arg.data() + arg.size() || mib <= 0) {
      std::fprintf(stderr, "vd_answer_bench: not a size in MiB: %s\n%s", argv[1],
                   vd::bench::kUsage);
      return 2;
    }
  }
  try {
    const std::string large = vd::bench::answerOf(static_cast<std::size_t>(mib) << 20);
    const std::string small = vd::bench::answerOf(0);
    const long small_kb = vd::bench::servicePeakKb(small);
    const long large_kb = vd::bench::servicePeakKb(large);
    fmt::print("answer of {} bytes ({:.1f} MiB), five blocks\n", large.size(),
               static_cast<double>(large.size()) / (1 << 20));
    fmt::print("  service peak resident  {} kB ({:.1f} MiB)\n", large_kb,
               static_cast<double>(large_kb) / 1024);
    fmt::print("  with five small blocks {} kB ({:.1f} MiB)\n", small_kb,
               static_cast<double>(small_kb) / 1024);
    fmt::print("  difference             {:.2f} times the answer\n",
               static_cast<double>(large_kb - small_kb) * 1024 / static_cast<double>(large.size()));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vd_answer_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
