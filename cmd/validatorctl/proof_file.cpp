/*
 * Checks a proof file in two passes over one seekable descriptor, holding one chunk of raw input
 * at a time. Input that is not a regular file is first spooled into a temporary copy, since a pipe
 * cannot be rewound. Both passes feed one running SHA-256 in a fixed order: the texts before the
 * block, the block's signature, then the texts after it. A fault in the document ends up in the
 * verdict, while a fault in reading the file is returned as an Error.
 */
#include "cmd/validatorctl/proof_file.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>

#include "pkg/audit/proof_reader.h"
#include "platform/hex/hex.h"
#include "shared/crypto/digest.h"

namespace vd::validatorctl {
namespace {

constexpr std::size_t kChunk = 1 << 16;

// Closes a descriptor it owns when it goes.
struct FdCloser {
  FdCloser(int d, bool own) : fd(d), owned(own) {}
  ~FdCloser() {
    if (owned && fd >= 0) close(fd);
  }
  // A copy would close the same descriptor number twice, and by the second time that number may
  // belong to another file.
  FdCloser(const FdCloser&) = delete;
  FdCloser& operator=(const FdCloser&) = delete;
  int fd;
  bool owned;
};

// Reads errno, so it has to be called right after the failing system call, before anything else
// can change it.
std::string readError(const std::string& name) {
  return fmt::format("cannot read {}: {}", name, std::strerror(errno));
}

// The shift turns bytes into MiB: 2^30 >> 20 is 1024.
std::string tooLarge(const std::string& name) {
  return fmt::format("{} is larger than {} MiB, more than any proof", name,
                     kMaxProofFileSize >> 20);
}

// Calls `each` with the file's bytes from its start, chunk by chunk.
Status readFrom(int fd, const std::string& name,
                const std::function<Status(std::string_view)>& each) {
  // Rewinding here lets the same descriptor serve both passes, and also skips back over a spooled
  // copy whose offset stands at its end after writing.
  if (lseek(fd, 0, SEEK_SET) < 0) return Fail(readError(name));
  std::unique_ptr<char[]> buffer(new char[kChunk]);
  while (true) {
    const ssize_t n = read(fd, buffer.get(), kChunk);
    // A signal interrupted the call before any byte arrived, so it is simply repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Fail(readError(name));
    if (n == 0) return {};
    if (auto st = each(std::string_view(buffer.get(), static_cast<std::size_t>(n))); !st) {
      return st;
    }
  }
}

// A copy of what `fd` gives into an unnamed temporary file, which can be read twice.
Result<int> spooled(int fd, const std::string& name) {
  std::FILE* temp = std::tmpfile();
  if (temp == nullptr) return Fail(fmt::format("cannot copy {}: {}", name, std::strerror(errno)));
  // tmpfile's file vanishes once nothing holds it open. The duplicate keeps it alive after fclose
  // and leaves the caller one plain descriptor to own and close.
  const int copy = dup(fileno(temp));
  std::fclose(temp);
  if (copy < 0) return Fail(fmt::format("cannot copy {}: {}", name, std::strerror(errno)));
  std::unique_ptr<char[]> buffer(new char[kChunk]);
  std::int64_t total = 0;
  while (true) {
    const ssize_t n = read(fd, buffer.get(), kChunk);
    if (n < 0 && errno == EINTR) continue;
    std::string failure;
    if (n < 0) failure = readError(name);
    // A pipe has no size to check beforehand, so bytes are counted as they arrive. Exactly 2^30
    // bytes still pass; one more fails before its chunk is written.
    if (n > 0 && (total += n) > kMaxProofFileSize) failure = tooLarge(name);
    // write may take fewer bytes than asked, so the loop goes on from `done` until the chunk is
    // out or a failure is set.
    for (ssize_t done = 0; failure.empty() && done < n;) {
      const ssize_t w = write(copy, buffer.get() + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) failure = fmt::format("cannot copy {}: {}", name, std::strerror(errno));
      done += w;
    }
    if (!failure.empty()) {
      close(copy);
      return Fail(failure);
    }
    if (n == 0) return copy;
  }
}

}  // namespace

Result<ProofFileVerdict> CheckProofFile(const std::string& path) {
  const bool standard_input = path == "-";
  const std::string name = standard_input ? "standard input" : path;
  // Standard input is borrowed and left open; an opened file is closed on every return path.
  FdCloser given(standard_input ? STDIN_FILENO : open(path.c_str(), O_RDONLY | O_CLOEXEC),
                 !standard_input);
  if (given.fd < 0) return Fail(readError(name));
  struct stat info {};
  if (fstat(given.fd, &info) != 0) return Fail(readError(name));
  if (S_ISDIR(info.st_mode)) return Fail(fmt::format("{} is a folder, not a proof file", name));
  if (S_ISREG(info.st_mode) && info.st_size > kMaxProofFileSize) return Fail(tooLarge(name));
  int fd = given.fd;
  // Declared at function level so that the temporary copy stays open through both passes.
  std::optional<FdCloser> copy;
  if (!S_ISREG(info.st_mode)) {
    auto spool = spooled(given.fd, name);
    if (!spool) return Fail(std::move(spool.error()));
    copy.emplace(*spool, true);
    fd = *spool;
  }

  // First pass: every member, the shapes, and the digest as far as stretch.before.
  crypto::Sha256 hash;
  audit::StretchShapes shapes;
  // The first pass checks the shape of the texts on both sides but hashes only those before the
  // block. The signature has to come next in the digest and may not have been read yet.
  audit::ProofReader first([&](audit::StretchSide side, std::size_t index, std::string_view text) {
    shapes.Check(side, index, text);
    if (side == audit::StretchSide::kBefore) hash.Add(text);
  });
  ProofFileVerdict verdict;
  std::optional<Error> malformed;  // the document's fault, as against the file's
  auto fed = readFrom(fd, name, [&](std::string_view chunk) -> Status {
    auto read = first.Feed(chunk);
    if (!read) malformed = read.error();
    return read;
  });
  // A failed pass without `malformed` means that reading itself failed. With it, the document is
  // at fault and the reason goes into the verdict instead.
  if (!fed && !malformed) return Fail(std::move(fed.error()));
  Result<audit::Proof> proof = malformed ? Result<audit::Proof>(Fail(*malformed)) : first.Finish();
  if (!proof) {
    verdict.failures.push_back(proof.error().message());
    return verdict;
  }
  verdict.decoded = true;
  verdict.proof = std::move(*proof);

  // Second pass: the block's signature, then stretch.after.
  hash.Add(verdict.proof.Block.VerifierSignature);
  // Shapes were checked in the first pass, so this one only picks out the texts after the block
  // and adds them to the hash.
  audit::ProofReader second([&](audit::StretchSide side, std::size_t, std::string_view text) {
    if (side == audit::StretchSide::kAfter) hash.Add(text);
  });
  if (auto again = readFrom(fd, name, [&](std::string_view chunk) { return second.Feed(chunk); });
      !again) {
    return Fail(std::move(again.error()));
  }
  verdict.failures =
      audit::CheckProof(verdict.proof, hex::Encode(hash.Finish()), shapes.Failures());
  return verdict;
}

}  // namespace vd::validatorctl
