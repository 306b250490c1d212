/*
 * Checks Quote and EscapeControls, each against a table of inputs and exact outputs. Both escape
 * controls and bytes that are not UTF-8; they differ on quotes, backslashes and the no-break
 * space, which Quote escapes and EscapeControls keeps.
 */
#include "platform/text/quote.h"

#include <gtest/gtest.h>

namespace vd::text {
namespace {

TEST(Quote, EscapesLikeAQuotedValue) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", R"("")"},
      {"validator.yaml", R"("validator.yaml")"},
      {"[/srv/validator /opt/quorvex/validator/config]",
       R"("[/srv/validator /opt/quorvex/validator/config]")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {std::string_view("\x00\x1f\x7f", 3), R"("\x00\x1f\x7f")"},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
       "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
      {"\xff\xc3", R"("\xff\xc3")"},              // not UTF-8
      {"\xc0\x80", R"("\xc0\x80")"},              // overlong form
      {"\xed\xa0\x80", R"("\xed\xa0\x80")"},      // a surrogate
      {"\xc2\x85\xc2\xa0", R"("\u0085\u00a0")"},  // C1 control, no-break space
      {"\xe2\x80\xa8\xef\xbb\xbf", R"("\u2028\ufeff")"},
      {"\xf3\xa0\x80\x81", R"("\U000e0001")"},
      {"\xe0\xa2\x90\xf0\x9d\x85\xb3", R"("\u0890\U0001d173")"},  // format characters
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(Quote(in), want) << in;
}

TEST(EscapeControls, EscapesControlsAndKeepsPrintableText) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},
      {"block-7 \"quoted\" back\\slash", "block-7 \"quoted\" back\\slash"},
      {"x\n2025/03/01 09:05:07 [INFO] forged", R"(x\n2025/03/01 09:05:07 [INFO] forged)"},
      {"\x1b[31mred\x1b[0m", R"(\x1b[31mred\x1b[0m)"},
      {std::string_view("a\0b", 3), R"(a\x00b)"},
      {"line\r\tend\x7f", R"(line\r\tend\x7f)"},
      {"\xc2\x85\xc2\x9b\xc2\xa0", "\\u0085\\u009b\xc2\xa0"},  // C1 escaped, no-break space kept
      {"\xd0\xb6 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80",
       "\xd0\xb6 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80"},
      {"\x9b\xff", R"(\x9b\xff)"},  // not UTF-8
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(EscapeControls(in), want) << in;
}

}  // namespace
}  // namespace vd::text
