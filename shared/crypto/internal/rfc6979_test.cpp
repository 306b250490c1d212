#include "shared/crypto/internal/rfc6979.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "platform/hex/hex.h"
#include "shared/crypto/encoding.h"

namespace vd::crypto::internal {
namespace {

// The first three candidates for this key and an all-ff digest (at or above n, so seeded
// unreduced), computed independently with Python's hmac module. The first is the nonce of
// the shared signing vector for the same key and digest; the others are what signing takes
// when a nonce gives r = 0 or s = 0.
TEST(Rfc6979NonceTest, LaterAttemptsTakeTheNextCandidatesOfOneGenerator) {
  const Bytes key =
      *hex::Decode("a2a976fcc375086558c21d4944c20f78d3bc0cc5591399167eefc3d65f6aae5c");
  std::array<std::uint8_t, 32> digest;
  digest.fill(0xff);
  const std::string want[] = {
      "7bcf44c06d13332593c31416da9c17d3d8e22376145a255daea801238a5fe153",
      "e60c6c3741c32b51ed47f8c50c04b5b44b5d76912dbc3098dda60839487e15ee",
      "1142058b7f0dded9f3b63a7ea719e72124adbede01021540142b4c62cc8d9a15",
  };
  const std::span<const std::uint8_t, 32> key32(key.data(), 32);
  std::array<std::uint8_t, 32> nonce;

  Rfc6979Nonce generator(key32, digest);
  for (unsigned attempt = 0; attempt < 3; ++attempt) {
    ASSERT_TRUE(generator.Candidate(attempt, nonce));
    EXPECT_EQ(hex::Encode(nonce), want[attempt]) << attempt;
  }
  EXPECT_FALSE(generator.Candidate(0, nonce));  // attempts only go forward

  Rfc6979Nonce skipping(key32, digest);
  ASSERT_TRUE(skipping.Candidate(2, nonce));
  EXPECT_EQ(hex::Encode(nonce), want[2]);
}

}  // namespace
}  // namespace vd::crypto::internal
