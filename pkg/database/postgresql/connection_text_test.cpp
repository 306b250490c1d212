/*
 * Tests the connection texts, the endpoint list and the one-line form of messages, all without a
 * server. The endpoint cases are rows of a table: each fills a settings object, calls Endpoints,
 * and compares either the error or the shortened form that where() gives of every endpoint. The
 * order of the endpoints is part of what is compared.
 */
#include "pkg/database/postgresql/connection_text.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "pkg/database/postgresql/messages.h"

namespace vd::database::postgresql {
namespace {

// Checks whole texts, so the order of the keywords counts too. The first call shows that an empty
// password is still written, as '', and the second that blanks stay as they are while quotes and
// backslashes gain a backslash.
TEST(ConnectionTextTest, QuotesEveryValueButThePort) {
  EXPECT_EQ(ConnectionText("localhost", 5432, "validator", "", "validator", "disable"),
            "host='localhost' port=5432 user='validator' password='' dbname='validator' "
            "sslmode='disable'");
  EXPECT_EQ(
      ConnectionText("h", 1, "u s", R"(it's a \ test)", "d'b", "require"),
      R"(host='h' port=1 user='u s' password='it\'s a \\ test' dbname='d\'b' sslmode='require')");
}

// Where each endpoint leads, with the parts of the text that differ between them.
std::string where(const Endpoint& e) {
  // Must match the values that the endpoint test sets and the order in which ConnectionText writes
  // them. If they differ, nothing is replaced, and the full text shows up in the failed
  // comparison.
  const std::string common = "user='u' password='p' dbname='d' sslmode='disable'";
  std::string text = e.text;
  const auto at = text.find(common);
  if (at != std::string::npos) text.replace(at, common.size(), "...");
  return fmt::format("{}:{} {}", e.host, e.port, text);
}

TEST(EndpointsTest, OneForEachHostInOrderWithItsPortAndTarget) {
  struct Case {
    const char* name;
    std::string host;
    std::vector<std::int64_t> ports;
    std::string target;
    std::vector<std::string> want;  // or the error
    // Empty means that the row expects success and that want counts; otherwise want is ignored.
    std::string error = "";
  } cases[] = {
      {"one host, libpq's default target", "h", {}, "", {"h:5432 host='h' port=5432 ..."}},
      {"port 0 is 5432", "h", {0}, "", {"h:5432 host='h' port=5432 ..."}},
      {"several hosts read-write by default, one port for all",
       "a,b",
       {6432},
       "",
       {"a:6432 host='a' port=6432 ... target_session_attrs='read-write'",
        "b:6432 host='b' port=6432 ... target_session_attrs='read-write'"}},
      {"one port per host, the target as given",
       "a,b,c",
       {1, 2, 3},
       "any",
       {"a:1 host='a' port=1 ... target_session_attrs='any'",
        "b:2 host='b' port=2 ... target_session_attrs='any'",
        "c:3 host='c' port=3 ... target_session_attrs='any'"}},
      {"one host with a target",
       "h",
       {5432},
       "primary",
       {"h:5432 host='h' port=5432 ... target_session_attrs='primary'"}},
      {"prefer-standby: standbys first, then any",
       "a,b",
       {},
       "prefer-standby",
       {"a:5432 host='a' port=5432 ... target_session_attrs='standby'",
        "b:5432 host='b' port=5432 ... target_session_attrs='standby'",
        "a:5432 host='a' port=5432 ... target_session_attrs='any'",
        "b:5432 host='b' port=5432 ... target_session_attrs='any'"}},
      {"fewer ports than hosts",
       "a,b,c",
       {1, 2},
       "",
       {},
       "3 hosts but 2 ports: give one port for every host, or one per host"},
      {"more ports than hosts",
       "a",
       {1, 2},
       "",
       {},
       "1 host but 2 ports: give one port for every host, or one per host"},
      {"a port out of range",
       "a,b",
       {5432, 65536},
       "",
       {},
       "invalid port 65536: must be between 1 and 65535"},
      {"a negative port", "a", {-1}, "", {}, "invalid port -1: must be between 1 and 65535"},
  };
  for (const Case& c : cases) {
    // Adds the row's name to any failure below, since all rows share the same assertions.
    SCOPED_TRACE(c.name);
    types::PostgresqlConfig settings;
    settings.Host = c.host;
    settings.Ports = c.ports;
    settings.User = "u";
    settings.Password = "p";
    settings.Database = "d";
    settings.SSLMode = "disable";
    settings.TargetSessionAttrs = c.target;
    auto endpoints = Endpoints(settings);
    if (!c.error.empty()) {
      // An ASSERT, since error() is read next and needs a failed result; it leaves the whole test,
      // so later rows do not run.
      ASSERT_FALSE(endpoints.has_value());
      EXPECT_EQ(endpoints.error().message(), c.error);
      EXPECT_TRUE(endpoints.error().Is(ErrorKind::kInvalidConfiguration));
      continue;
    }
    ASSERT_TRUE(endpoints.has_value()) << endpoints.error().message();
    std::vector<std::string> got;
    for (const Endpoint& e : *endpoints) got.push_back(where(e));
    // Compares whole vectors, so a missing, extra or misplaced endpoint fails as well as a wrong
    // text.
    EXPECT_EQ(got, c.want);
  }
}

// The first row keeps its two inner blanks, because that run holds no line break; in the second,
// "\n\t" shrinks to one blank.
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
