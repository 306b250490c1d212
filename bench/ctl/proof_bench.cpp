// How much time and memory `validatorctl verify-proof` takes on the proof of one block in a
// stretch of N blocks: writes such a proof (the block really signed, the stretch of
// well-formed signature texts whose digest is the anchored one), then runs the built
// build/bin/validatorctl on it and prints the file's size, the wall-clock time and the
// process's peak resident memory (getrusage of the child), which must stay flat as N grows.
//
//   vd_ctl_proof_bench [N]        (default: 1000000)
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/ctl/ctl_runs.h"
#include "pkg/audit/proof.h"
#include "shared/crypto/crypto.h"
#include "shared/crypto/encoding.h"
#include "tests/support/temp_dir.h"

namespace vd::bench {
namespace {

constexpr char kKey[] = "c9afa9d845ba75166b5c215767b1d6934e50c3db36e89b127b8a622b120f6721";

std::string proofText(std::int64_t n) {
  auto keys = crypto::ParsePrivateKey(kKey, "hex");
  if (!keys) throw std::runtime_error(keys.error().message());
  // A few distinct signature texts, repeated: the check reads each one as it comes.
  std::vector<std::string> texts;
  for (int i = 0; i < 16; ++i) {
    crypto::Digest d{};
    d[0] = static_cast<std::uint8_t>(i + 1);
    texts.push_back(crypto::SignDigest(keys->Private, d));
  }
  const auto compressed = keys->Public.Compressed();
  audit::Proof proof;
  proof.Block = {"1",
                 crypto::EncodeBase58(compressed),
                 "block-bench",
                 texts[0],
                 "1767000000",
                 crypto::PublicKeyHex(keys->Public),
                 ""};
  if (!crypto::SignVerificationBlock(keys->Private, proof.Block)) {
    throw std::runtime_error("cannot sign");
  }
  proof.VerifierPublicKey = proof.Block.VerifierPublicKey;
  for (std::int64_t i = 0; i + 1 < n; ++i) {
    (i < n / 2 ? proof.Before : proof.After).push_back(texts[i % texts.size()]);
  }
  proof.Anchor = {"eth", "1", "0x" + std::string(64, 'a'), "1",
                  audit::StretchDigest(proof.Before, proof.Block.VerifierSignature, proof.After)};
  return audit::EncodeProof(proof);
}

struct Run {
  double seconds;
  long max_rss_kib;
  int status;
};

Run verify(const std::string& path) {
  const std::string program = std::string(VD_BINARY_DIR) + "/bin/validatorctl";
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // Only the figures are printed; the verdict is the exit status.
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, STDOUT_FILENO);
    execl(program.c_str(), program.c_str(), "verify-proof", path.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) throw std::runtime_error("wait4 failed");
  return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
          usage.ru_maxrss, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

}  // namespace
}  // namespace vd::bench

int main(int argc, char** argv) {
  int exit = 0;
  const auto n = vd::bench::BlockCount(argc, argv, "vd_ctl_proof_bench", &exit);
  if (!n) return exit;
  vd::tests::TempDir dir;
  const std::string path = (dir.path() / "stretch.proof").string();
  // Written by a child of its own, so that this process stays small: the runs below are its
  // children, and a child's peak counts the pages it shared with its parent before exec.
  const pid_t writer = fork();
  if (writer == 0) {
    std::ofstream out(path, std::ios::binary);
    out << vd::bench::proofText(*n);
    out.close();
    _exit(out ? 0 : 1);
  }
  int written = 0;
  if (writer < 0 || waitpid(writer, &written, 0) != writer || written != 0) {
    std::cerr << "vd_ctl_proof_bench: cannot write the proof\n";
    return 1;
  }
  std::cout << fmt::format("proof of one block in a stretch of {} blocks: {:.1f} MB\n", *n,
                           static_cast<double>(std::filesystem::file_size(path)) / 1e6);
  for (int i = 0; i < 3; ++i) {
    const vd::bench::Run run = vd::bench::verify(path);
    if (run.status != 0) {
      std::cerr << "validatorctl verify-proof ended with status " << run.status << "\n";
      return 1;
    }
    std::cout << fmt::format("  validatorctl verify-proof: {:.2f} s, peak resident {:.1f} MB\n",
                             run.seconds, static_cast<double>(run.max_rss_kib) / 1024.0);
  }
  return 0;
}
