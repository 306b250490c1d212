#include "shared/crypto/encoding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "shared/crypto/keys.h"

namespace vd::crypto {
namespace {

// Short texts take the schoolbook loop, long ones GMP; both must agree with the encoder
// around the switch and far past it, leading zero bytes included.
TEST(Base58Test, RoundTripsAcrossBothDecoders) {
  std::mt19937 random(58);
  for (std::size_t size : {0, 1, 31, 33, 65, 150, 187, 188, 189, 190, 200, 400, 1500}) {
    for (std::size_t zeros : {0, 1, 3}) {
      Bytes bytes(zeros, 0);
      for (std::size_t i = 0; i < size; ++i) bytes.push_back(static_cast<std::uint8_t>(random()));
      if (size > 0) bytes[zeros] |= 1;  // the number itself has no further leading zero
      const std::string text = EncodeBase58(bytes);
      EXPECT_EQ(DecodeBase58(text), bytes) << "size " << size << ", zeros " << zeros;
    }
  }
  EXPECT_TRUE(DecodeBase58(std::string(300, 'z') + "0").empty());  // not Base58: no bytes
}

// A hostile chain id of a megabyte is read, and refused for its length, at once rather than
// after minutes of quadratic arithmetic. "z" is digit 57, so the text is 58^N - 1.
TEST(Base58Test, MegabyteChainIdIsRefusedForItsLength) {
  constexpr std::size_t kDigits = 1'000'000;
  const auto bits = static_cast<std::size_t>(std::floor(kDigits * std::log2(58.0L))) + 1;
  auto key = ParsePublicKey(std::string(kDigits, 'z'));
  ASSERT_FALSE(key);
  EXPECT_EQ(key.error().message(),
            "error parsing public key: malformed public key: invalid length: " +
                std::to_string((bits + 7) / 8));
}

}  // namespace
}  // namespace vd::crypto
