/*
 * Checks the exact text that AppendQuoted and Writer produce. A table drives the escaping through
 * quotedText, and one nested document drives the placing of commas.
 */
#include "platform/json/writer.h"

#include <gtest/gtest.h>

#include <string>

namespace vd::json {
namespace {

std::string quotedText(std::string_view text) {
  std::string out;
  AppendQuoted(out, text);
  return out;
}

TEST(AppendQuotedTest, EscapesLikeWebServices) {
  struct Case {
    std::string name;
    // A std::string can hold a NUL; the case that has one passes its length, 5, as the text would
    // otherwise end at the first byte.
    std::string input;
    std::string want;
  };
  const Case cases[] = {
      {"plain", "abc 123 ~", R"("abc 123 ~")"},
      {"quote and backslash", "a\"b\\c", R"("a\"b\\c")"},
      {"short escapes", "\n\r\t", R"("\n\r\t")"},
      {"other controls in lower-case hex", std::string("\x00\x01\x08\x0c\x1f", 5),
       R"("\u0000\u0001\u0008\u000c\u001f")"},
      {"delete is copied", "\x7f", "\"\x7f\""},
      {"html characters", "<a href=\"x\">&amp;</a>",
       R"("\u003ca href=\"x\"\u003e\u0026amp;\u003c/a\u003e")"},
      {"line and paragraph separators", "a\u2028b\u2029c", R"("a\u2028b\u2029c")"},
      {"valid multibyte is copied", "\u00e9\u20ac\U0001F600\u2027\u202a",
       "\"\u00e9\u20ac\U0001F600\u2027\u202a\""},
      {"lone continuation byte", "a\x80z", R"("a\ufffdz")"},
      {"truncated sequence, each byte replaced", "\xe2\x82", R"("\ufffd\ufffd")"},
      {"truncated at the end after valid text", "ok\xf0\x9f\x98", R"("ok\ufffd\ufffd\ufffd")"},
      {"overlong form", "\xc0\xaf", R"("\ufffd\ufffd")"},
      {"overlong three-byte form", "\xe0\x80\xaf", R"("\ufffd\ufffd\ufffd")"},
      {"utf-16 surrogate", "\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},
      {"beyond U+10FFFF", "\xf4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},
      {"invalid lead bytes", "\xf5\xff", R"("\ufffd\ufffd")"},
      {"largest code point", "\xf4\x8f\xbf\xbf", "\"\xf4\x8f\xbf\xbf\""},
      {"empty", "", R"("")"},
  };
  for (const auto& c : cases) EXPECT_EQ(quotedText(c.input), c.want) << c.name;
}

// The empty array and the empty object check that a closing bracket sets the comma flag which the
// opening one cleared; the value after each must be preceded by a comma.
TEST(WriterTest, InsertsCommasOnlyBetweenValues) {
  Writer w;
  w.BeginObject();
  w.Key("a");
  w.String("x");
  w.Key("n");
  w.Int(-5);
  w.Key("empty");
  w.BeginArray();
  w.EndArray();
  w.Key("list");
  w.BeginArray();
  w.BeginObject();
  w.EndObject();
  w.Null();
  w.Int(0);
  w.Bool(true);
  w.Bool(false);
  w.EndArray();
  w.Key("k<");
  w.Null();
  w.EndObject();
  EXPECT_EQ(w.Take(),
            R"({"a":"x","n":-5,"empty":[],"list":[{},null,0,true,false],"k\u003c":null})");
  EXPECT_EQ(w.str(), "");
  // A second document on the same writer shows that Take also reset the comma flag; otherwise this
  // would read ",1".
  w.Int(1);
  EXPECT_EQ(w.str(), "1");
}

}  // namespace
}  // namespace vd::json
