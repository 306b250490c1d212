#include "platform/ethtx/rlp.h"

#include <gtest/gtest.h>

#include "platform/ethtx/testing/rlp_decode.h"
#include "platform/ethtx/testing/vectors.h"

namespace vd::ethtx {
namespace {

using testing::Hex;
using testing::RlpDecode;

TEST(Rlp, IntegersAreMinimalBigEndian) {
  EXPECT_EQ(hex::Encode(RlpUint(0)), "80");
  EXPECT_EQ(hex::Encode(RlpUint(0x7f)), "7f");
  EXPECT_EQ(hex::Encode(RlpUint(0x80)), "8180");
  EXPECT_EQ(hex::Encode(RlpUint(0x0100)), "820100");
  EXPECT_EQ(hex::Encode(RlpUint(BigInt(1) << 256)),
            "a1" + std::string("01") + std::string(64, '0'));
  EXPECT_EQ(hex::Encode(RlpUint(229)), "81e5");  // v of chain id 97, which needs the prefix
}

// What the published invalid cases do not cover: items that end inside their list but past
// its end, and nesting deep enough to exhaust a recursive reader.
TEST(Rlp, DecoderKeepsItemsInsideTheirList) {
  struct Case {
    std::string hex;
    std::string error;  // empty: accepted
  };
  const Case cases[] = {
      {"c3826162", ""},
      {"c2826162", "rlp: item at offset 1 runs past the end"},
      {"c0c0", "rlp: 1 bytes after the item"},
      {"c1c0", ""},
      {"b8", "rlp: length at offset 0 is cut off"},
  };
  for (const Case& c : cases) {
    auto item = RlpDecode(Hex(c.hex));
    if (c.error.empty()) {
      EXPECT_TRUE(item) << c.hex << ": " << item.error().message();
    } else {
      ASSERT_FALSE(item) << c.hex;
      EXPECT_EQ(item.error().message(), c.error) << c.hex;
    }
  }

  // Lists nested 2000 deep: the reader stops at its depth limit instead of exhausting the
  // stack.
  Bytes deep = {0xc0};
  for (int i = 0; i < 2000; ++i) {
    Bytes wrapped = RlpList(std::vector<Bytes>{deep});
    deep.swap(wrapped);
  }
  auto item = RlpDecode(deep);
  ASSERT_FALSE(item);
  EXPECT_EQ(item.error().message(), "rlp: nested too deeply");
}

}  // namespace
}  // namespace vd::ethtx
