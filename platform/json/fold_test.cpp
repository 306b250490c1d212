/*
 * Runs a table of key and name pairs through EqualFoldKey, with keys too short, too long and
 * holding non-ASCII signs.
 */
#include "platform/json/fold.h"

#include <gtest/gtest.h>

namespace vd::json {
namespace {

TEST(EqualFoldKeyTest, MatchesWithoutRegardToCase) {
  struct Case {
    const char* key;
    const char* name;
    bool want;
  };
  // The long s literal is split because \xBF would otherwise take the "a" of "actions" as another
  // hex digit.
  const Case cases[] = {
      {"blockId", "blockId", true},
      {"BLOCKID", "blockId", true},
      {"bLoCkiD", "blockId", true},
      {"bloc\xE2\x84\xAAId", "blockId", true},  // Kelvin sign
      {"tran\xC5\xBF"
       "actions",
       "transactions", true},  // long s
      {"blockI", "blockId", false},
      {"blockIdx", "blockId", false},
      {"block_Id", "blockId", false},
      {"", "blockId", false},
      {"", "", true},
      {"\xE2\x84\xAA", "s", false},
  };
  for (const auto& c : cases) EXPECT_EQ(EqualFoldKey(c.key, c.name), c.want) << c.key;
}

}  // namespace
}  // namespace vd::json
