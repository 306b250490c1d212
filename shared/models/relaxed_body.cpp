/*
 * Rewrites a JSON body in a single pass, after the invalid UTF-8 has been replaced. The loop keeps
 * one flag, whether it is inside a string: outside, it collapses well-formed numbers; inside, it
 * checks surrogate escapes. The helpers only measure or decode what starts at an index, and the
 * loop does the advancing. Nothing is rejected here: bytes that fit no rule are copied, so broken
 * syntax still reaches the parser.
 */
#include "shared/models/relaxed_body.h"

#include <optional>

#include "platform/hex/hex.h"
#include "platform/json/utf8.h"

namespace vd::models {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The code unit of the escape "\uXXXX" starting at text[i], if there is one.
std::optional<unsigned> unicodeEscape(std::string_view text, std::size_t i) {
  // An i equal to the size is fine, but a larger one would wrap the unsigned subtraction around.
  if (text.size() - i < 6 || text[i] != '\\' || text[i + 1] != 'u') return std::nullopt;
  unsigned value = 0;
  for (std::size_t k = i + 2; k < i + 6; ++k) {
    const int digit = hex::DigitValue(text[k]);
    if (digit < 0) return std::nullopt;
    value = value * 16 + static_cast<unsigned>(digit);
  }
  return value;
}

// The length of the JSON number starting at text[i]: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?
// [0-9]+)?, or 0 when none starts there.
std::size_t numberLength(std::string_view text, std::size_t i) {
  const std::size_t start = i;
  const auto digits = [&] {
    const std::size_t from = i;
    while (i < text.size() && isDigit(text[i])) ++i;
    return i > from;
  };
  if (i < text.size() && text[i] == '-') ++i;
  // A leading zero ends the integer part, so 012 counts as two numbers and becomes 00, still
  // malformed.
  if (i < text.size() && text[i] == '0') {
    ++i;
  } else if (!digits()) {
    return 0;
  }
  if (i < text.size() && text[i] == '.') {
    ++i;
    if (!digits()) return 0;
  }
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (!digits()) return 0;
  }
  return i - start;
}

}  // namespace

std::string RelaxedBody(std::string_view body) {
  const std::string text = json::ReplaceInvalidUtf8(body);
  std::string out;
  out.reserve(text.size());
  bool in_string = false;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (!in_string) {
      if (c == '-' || isDigit(c)) {
        if (const std::size_t length = numberLength(text, i); length > 0) {
          out += '0';
          i += length;
          continue;
        }
      }
      in_string = c == '"';
      out += text[i++];
      continue;
    }
    if (c == '"') {
      in_string = false;
    } else if (const auto unit = unicodeEscape(text, i);
               unit && *unit >= 0xD800 && *unit <= 0xDFFF) {
      const auto low = unicodeEscape(text, i + 6);
      if (*unit <= 0xDBFF && low && *low >= 0xDC00 && *low <= 0xDFFF) {
        out.append(text, i, 12);  // a proper pair
        i += 12;
      } else {
        // Only this escape is consumed, since the next one may begin a proper pair of its own.
        out += "\\ufffd";
        i += 6;
      }
      continue;
    } else if (c == '\\' && i + 1 < text.size()) {
      // An escaped backslash is also taken whole, so a "ud800" that follows it stays plain text.
      out.append(text, i, 2);  // keeps an escaped quote inside the string
      i += 2;
      continue;
    }
    out += text[i++];
  }
  return out;
}

}  // namespace vd::models
