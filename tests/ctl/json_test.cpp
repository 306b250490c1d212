// --json of every command that prints a result: one document on one line, whose member
// names all follow one style (snake_case), whatever the command and whether it succeeds.
#include <fmt/format.h>
#include <simdjson.h>

#include <regex>

#include "tests/ctl/planted_store.h"

namespace vd::tests {
namespace {

// Every member name of `value`, at any depth, that is not snake_case.
void offStyle(simdjson::dom::element value, const std::string& path,
              std::vector<std::string>& out) {
  static const std::regex kSnake("[a-z][a-z0-9]*(_[a-z0-9]+)*");
  if (value.is_object()) {
    for (auto [key, member] : value.get_object()) {
      const std::string name(key);
      if (!std::regex_match(name, kSnake)) out.push_back(path + "." + name);
      offStyle(member, path + "." + name, out);
    }
  } else if (value.is_array()) {
    for (simdjson::dom::element item : value.get_array()) offStyle(item, path + "[]", out);
  }
}

TEST_P(PlantedStoreTest, EveryJsonDocumentNamesItsMembersInOneStyle) {
  dir_.Write("not-a-proof", "{\"format\":\"validator-proof/1\"}");
  struct Case {
    std::vector<std::string> args;
    int status;
  };
  const Case cases[] = {
      {{"status", "--json"}, 0},
      {{"status", "--json", "--max-unconfirmed", "0"}, 1},
      {{"pending", "--json"}, 0},
      {{"pending", "--check", "--json"}, 1},  // eth has no rpcUrl
      {{"keys", "--json"}, 1},                // nor a key
      {{"audit", "--json"}, 1},
      {{"check-config", "--json"}, 1},
      {{"verify-proof", "--json", dir_.str() + "/not-a-proof"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const Finished f = Ctl(c.args);
    ASSERT_TRUE(f.exit);
    EXPECT_EQ(f.exit->code, c.status) << f.out << f.err;
    EXPECT_EQ(f.err, "");
    ASSERT_EQ(Lines(f.out).size(), 1u) << f.out;
    simdjson::dom::parser parser;
    simdjson::dom::element doc;
    ASSERT_EQ(parser.parse(f.out).get(doc), simdjson::SUCCESS) << f.out;
    ASSERT_TRUE(doc.is_object());
    std::vector<std::string> names;
    offStyle(doc, "", names);
    EXPECT_TRUE(names.empty()) << ::testing::PrintToString(names);
    // A document that judges says so in "ok", in step with the status.
    bool ok = true;
    if (doc["ok"].get(ok) == simdjson::SUCCESS) {
      EXPECT_EQ(ok, c.status == 0);
    }
  }
}

}  // namespace
}  // namespace vd::tests
