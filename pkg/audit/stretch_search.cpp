#include "pkg/audit/stretch_search.h"

#include <numeric>

#include "platform/hex/hex.h"
#include "shared/crypto/crypto.h"

namespace vd::audit {
namespace {

// Prefix states are kept for the one-block search only up to this many blocks (128 bytes
// each); longer stretches are searched for a missing end alone.
constexpr std::size_t kMaxPrefixStates = 200'000;

crypto::Digest finishCopy(const crypto::Sha256& state) {
  crypto::Sha256 copy = state;
  return copy.Finish();
}

std::vector<std::size_t> range(std::size_t from, std::size_t to) {
  std::vector<std::size_t> out(to - from);
  std::iota(out.begin(), out.end(), from);
  return out;
}

}  // namespace

std::optional<std::vector<std::size_t>> FindUncovered(const std::vector<std::string>& signatures,
                                                      std::string_view digest_hex,
                                                      std::int64_t& budget) {
  auto want = hex::Decode(digest_hex);
  if (!want || want->size() != 32) return std::nullopt;
  const crypto::Digest target = [&] {
    crypto::Digest d;
    std::copy(want->begin(), want->end(), d.begin());
    return d;
  }();
  const std::size_t n = signatures.size();
  const bool keep = n <= kMaxPrefixStates;
  std::vector<crypto::Sha256> prefix;  // prefix[i]: the state after the first i signatures
  if (keep) prefix.reserve(n);
  crypto::Sha256 state;
  // A missing end: the first i blocks alone (i >= 1; the full set was tried by the caller).
  for (std::size_t i = 0; i < n; ++i) {
    if (keep) prefix.push_back(state);
    if (i > 0 && finishCopy(state) == target) return range(i, n);
    state.Add(signatures[i]);
  }
  budget -= static_cast<std::int64_t>(n);
  if (!keep) return std::nullopt;
  // One block j left out, with or without an end after some m: newest candidates first.
  for (std::size_t j = n; j-- > 0;) {
    if (budget <= 0) return std::nullopt;
    crypto::Sha256 s = prefix[j];
    for (std::size_t m = j + 1; m < n; ++m) {
      s.Add(signatures[m]);
      if (finishCopy(s) == target) {
        std::vector<std::size_t> out{j};
        for (std::size_t k : range(m + 1, n)) out.push_back(k);
        return out;
      }
    }
    budget -= static_cast<std::int64_t>(n - j);
  }
  return std::nullopt;
}

std::string DigestWithInserted(const std::vector<std::string>& signatures, std::size_t at,
                               std::string_view extra) {
  crypto::Sha256 hash;
  for (std::size_t i = 0; i < signatures.size(); ++i) {
    if (i == at) hash.Add(extra);
    hash.Add(signatures[i]);
  }
  if (at >= signatures.size()) hash.Add(extra);
  return hex::Encode(hash.Finish());
}

}  // namespace vd::audit
