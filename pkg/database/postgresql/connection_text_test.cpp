#include "pkg/database/postgresql/connection_text.h"

#include <gtest/gtest.h>

#include "pkg/database/postgresql/messages.h"

namespace vd::database::postgresql {
namespace {

TEST(ConnectionTextTest, QuotesEveryValueButThePort) {
  EXPECT_EQ(ConnectionText("localhost", 5432, "validator", "", "validator", "disable"),
            "host='localhost' port=5432 user='validator' password='' dbname='validator' "
            "sslmode='disable'");
  EXPECT_EQ(
      ConnectionText("h", 1, "u s", R"(it's a \ test)", "d'b", "require"),
      R"(host='h' port=1 user='u s' password='it\'s a \\ test' dbname='d\'b' sslmode='require')");
}

TEST(OneLineTest, JoinsLinesAndDropsTheTrailingBreak) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"plain  text\n", "plain  text"},
      {"connection failed: refused\n\tIs the server running?\n",
       "connection failed: refused Is the server running?"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(OneLine(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace vd::database::postgresql
