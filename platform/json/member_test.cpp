/*
 * Checks paths, DomReader and the error texts, mostly with tables that pair a piece of JSON with
 * the exact string expected. Success and failure are both reduced to one string, so a single
 * comparison covers the value read and the wording of the error. simdjson parses the input in the
 * DOM tests, which ties the expectations to the types and error codes it really gives.
 */
#include "platform/json/member.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>

namespace vd::json {
namespace {

using simdjson::dom::element;

// Every step that gets a child has a variable of its own, because a child points to its parent and
// Member and Index are deleted for temporaries.
TEST(PathTest, NamesMembersAndElements) {
  const Path root("primeBlocks");
  const Path block = root.Index(2);
  const Path header = block.Member("header");
  const Path id = header.Member("blockId");
  EXPECT_EQ(root.Text(), "primeBlocks");
  EXPECT_EQ(id.Text(), "primeBlocks[2].header.blockId");
  // A second branch from `block`: making a child leaves the parent unchanged, so siblings can
  // share it.
  const Path transactions = block.Member("transactions");
  EXPECT_EQ(transactions.Index(0).Text(), "primeBlocks[2].transactions[0]");
  // A name is copied out as it stands, so a dot inside it is no separate step.
  EXPECT_EQ(Path("error.code").Text(), "error.code");
}

// What a DomReader read from the value at `root.v`: the text of the value, or the error.
enum class Read { kText, kInteger, kArray, kObject };

// Reads the value the way `read` asks and flattens the outcome to one string. Texts get quotes, so
// an empty text shows as "" in the result and can't be mistaken for no output.
std::string readValue(const DomReader& reader, Read read, element value) {
  const Path root("root");
  const Path path = root.Member("v");
  switch (read) {
    case Read::kText: {
      auto text = reader.Text(value, path);
      return text ? fmt::format("\"{}\"", *text) : text.error().message();
    }
    case Read::kInteger: {
      auto number = reader.Integer(value, path);
      return number ? std::to_string(*number) : number.error().message();
    }
    case Read::kArray: {
      auto items = reader.Array(value, path);
      if (!items) return items.error().message();
      // Two layers are checked: the Result above for an error, then the optional inside it for
      // null.
      return *items ? fmt::format("{} items", (*items)->size()) : "none";
    }
    case Read::kObject: {
      std::string keys;
      auto status = reader.ForEachMember(value, path, [&](std::string_view key, element) {
        // Brackets around each key make order and repeats visible, as in "<b><a><b>".
        keys += fmt::format("<{}>", key);
        return Status{};
      });
      return status ? keys : status.error().message();
    }
  }
  return "";
}

TEST(DomReaderTest, ReadsEachKindOrNamesTheWrongOne) {
  constexpr auto kOne = NumberKinds::kOne;
  constexpr auto kApart = NumberKinds::kWholeAndFractional;
  struct Case {
    const char* value;
    Read read;
    NumberKinds numbers;
    const char* want;
  };
  // The integer rows sit on the edges of the signed 64-bit range: -9223372036854775808 is its
  // minimum and still reads, while 9223372036854775808 is one past its maximum. 2.0 is refused
  // though its value is whole, since its spelling makes it a double. The object row repeats "b" to
  // show that duplicates are handed on and not merged.
  const Case cases[] = {
      {R"("a\u0041")", Read::kText, kOne, R"("aA")"},
      {"null", Read::kText, kOne, R"("")"},
      {"12", Read::kText, kOne, "root.v: want a string, got a number"},
      {"12", Read::kText, kApart, "root.v: want a string, got an integer"},
      {"1.5", Read::kText, kOne, "root.v: want a string, got a number"},
      {"1.5", Read::kText, kApart, "root.v: want a string, got a fractional number"},
      {"1e3", Read::kText, kApart, "root.v: want a string, got a fractional number"},
      {"true", Read::kText, kOne, "root.v: want a string, got a boolean"},
      {"{}", Read::kText, kOne, "root.v: want a string, got an object"},
      {"[]", Read::kText, kOne, "root.v: want a string, got an array"},
      {"-9223372036854775808", Read::kInteger, kApart, "-9223372036854775808"},
      {"null", Read::kInteger, kApart, "0"},
      {"9223372036854775808", Read::kInteger, kApart, "root.v: integer out of range"},
      {"2.0", Read::kInteger, kApart, "root.v: want an integer, got a fractional number"},
      {R"("7")", Read::kInteger, kApart, "root.v: want an integer, got a string"},
      {"[1,null,3]", Read::kArray, kOne, "3 items"},
      {"null", Read::kArray, kOne, "none"},
      {"{}", Read::kArray, kOne, "root.v: want an array, got an object"},
      {R"({"b":1,"a":2,"b":3})", Read::kObject, kOne, "<b><a><b>"},
      {"null", Read::kObject, kOne, ""},
      {"[]", Read::kObject, kOne, "root.v: want an object, got an array"},
      {"false", Read::kObject, kApart, "root.v: want an object, got a boolean"},
  };
  // The parser owns the document and the next parse replaces it, so each element is used up within
  // its own round.
  simdjson::dom::parser parser;
  for (const auto& c : cases) {
    element value;
    ASSERT_EQ(parser.parse(std::string(c.value)).get(value), simdjson::SUCCESS) << c.value;
    EXPECT_EQ(readValue(DomReader(c.numbers), c.read, value), c.want) << c.value;
  }
}

// The callback fails at "b", so "c" must not be visited and the callback's own error must come
// back unchanged.
TEST(DomReaderTest, StopsAtTheFirstFailingMember) {
  simdjson::dom::parser parser;
  element value;
  ASSERT_EQ(parser.parse(std::string(R"({"a":1,"b":2,"c":3})")).get(value), simdjson::SUCCESS);
  std::string seen;
  auto status = DomReader(NumberKinds::kOne)
                    .ForEachMember(value, Path("root"), [&](std::string_view key, element) {
                      seen += key;
                      return key == "b" ? Fail("stop") : Status{};
                    });
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().message(), "stop");
  EXPECT_EQ(seen, "ab");
}

TEST(DomReaderTest, TextRecordReadsTheMembersItNames) {
  struct Pair {
    std::string Alpha;
    std::string Beta;
  };
  // Static storage lets the array be constexpr inside the function and still be passed by
  // reference as a constant table.
  static constexpr TextMember<Pair> kMembers[] = {{"alpha", &Pair::Alpha}, {"beta", &Pair::Beta}};
  struct Case {
    const char* value;
    const char* want;
  };
  // In the first row "gamma" holds a number but is ignored, as no member names it, and the null
  // "beta" reads as empty. In the second, "alpha" and "Alpha" match the same member, so the later
  // one overwrites "a" with "b". The "Beta" row fails at "root.beta": the path takes the member's
  // spelling, not the key's.
  const Case cases[] = {
      {R"({"ALPHA":"x","beta":null,"gamma":1})", "x|"},
      {R"({"alpha":"a","Alpha":"b","beta":"c"})", "b|c"},
      {"null", "|"},
      {R"({"gamma":{},"Beta":1})", "root.beta: want a string, got a number"},
      {R"(["alpha"])", "root: want an object, got an array"},
  };
  simdjson::dom::parser parser;
  for (const auto& c : cases) {
    element value;
    ASSERT_EQ(parser.parse(std::string(c.value)).get(value), simdjson::SUCCESS) << c.value;
    auto pair = DomReader(NumberKinds::kOne).TextRecord(value, Path("root"), kMembers);
    EXPECT_EQ(pair ? pair->Alpha + "|" + pair->Beta : pair.error().message(), c.want) << c.value;
  }
}

TEST(ParseFailureTest, NamesTheCommonFaultsAndTheDecodersOwn) {
  // Naming just this code leaves the unclosed array and the invalid UTF-8 byte with the general
  // text.
  constexpr ParseFault kOwn[] = {{simdjson::NUMBER_ERROR, "bad number"}};
  struct Case {
    const char* body;
    const char* want;
  };
  const Case cases[] = {
      {"", "empty body"},
      {"  ", "empty body"},
      {"[1,2", "malformed JSON"},
      {"[01]", "malformed JSON: bad number"},
      {"[\"\xff\"]", "malformed JSON"},
      {"[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]",
       "malformed JSON: nested too deeply"},
  };
  simdjson::dom::parser parser(simdjson::SIMDJSON_MAXSIZE_BYTES);
  // Allocating ahead sets the depth limit to 32, which the nested brackets exceed; 1024 bytes hold
  // each body, so parsing need not allocate again.
  ASSERT_EQ(parser.allocate(1024, 32), simdjson::SUCCESS);
  for (const auto& c : cases) {
    element root;
    const auto code = parser.parse(std::string(c.body)).get(root);
    ASSERT_NE(code, simdjson::SUCCESS) << c.body;
    EXPECT_EQ(ParseFailure(code, kOwn), c.want) << c.body;
  }
}

TEST(KindTest, OnDemandTypesAndErrorText) {
  using simdjson::ondemand::json_type;
  // The On-Demand overload takes no NumberKinds, so a number can't come out as kInteger or
  // kFraction.
  EXPECT_EQ(KindOf(json_type::number), Kind::kNumber);
  EXPECT_EQ(KindOf(json_type::null), Kind::kNull);
  // The free WrongKind takes the path as finished text, so the quotes around "hex" pass through
  // untouched.
  EXPECT_EQ(WrongKind("\"hex\"", "a string", KindOf(json_type::boolean)).message(),
            "\"hex\": want a string, got a boolean");
}

}  // namespace
}  // namespace vd::json
