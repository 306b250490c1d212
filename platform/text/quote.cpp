#include "platform/text/quote.h"

#include <fmt/format.h>

namespace vd::text {
namespace {

// Decodes the UTF-8 sequence at the front of `s`; returns its length, or 0 when the
// bytes are not a valid, shortest-form encoding of a scalar value.
size_t decodeUtf8(std::string_view s, char32_t& rune) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char b0 = byte(0);
  size_t len = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC0 ? 2 : 0;
  if (len == 0 || b0 > 0xF4 || s.size() < len) return 0;
  char32_t r = b0 & (0x7F >> len);
  for (size_t i = 1; i < len; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    r = (r << 6) | (byte(i) & 0x3F);
  }
  static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (r < kMin[len] || r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) return 0;
  rune = r;
  return len;
}

// Non-ASCII code points that do not show as a glyph: C1 controls, spaces other than
// U+0020, line and paragraph separators, format characters, private use, non-characters.
bool invisible(char32_t r) {
  struct Range {
    char32_t first, last;
  };
  static constexpr Range kRanges[] = {
      {0x80, 0xA0},       {0xAD, 0xAD},        {0x600, 0x605},     {0x61C, 0x61C},
      {0x6DD, 0x6DD},     {0x70F, 0x70F},      {0x890, 0x891},     {0x8E2, 0x8E2},
      {0x1680, 0x1680},   {0x180E, 0x180E},    {0x2000, 0x200F},   {0x2028, 0x202F},
      {0x205F, 0x2064},   {0x2066, 0x206F},    {0x3000, 0x3000},   {0xE000, 0xF8FF},
      {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},    {0xFFFE, 0xFFFF},   {0x110BD, 0x110BD},
      {0x110CD, 0x110CD}, {0x13430, 0x1343F},  {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A},
      {0xE0000, 0xE007F}, {0xF0000, 0x10FFFF},
  };
  for (const Range& range : kRanges) {
    if (r >= range.first && r <= range.last) return true;
  }
  return false;
}

// Appends `text` to `out` with its control characters (C0, DEL, C1) and the bytes that are
// not UTF-8 escaped; `quoting` also escapes '"' and '\\' and the invisible code points.
void appendEscaped(std::string& out, std::string_view text, bool quoting) {
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      ++i;
      switch (c) {
        case '"':
          out += quoting ? "\\\"" : "\"";
          continue;
        case '\\':
          out += quoting ? "\\\\" : "\\";
          continue;
        case '\a':
          out += "\\a";
          continue;
        case '\b':
          out += "\\b";
          continue;
        case '\f':
          out += "\\f";
          continue;
        case '\n':
          out += "\\n";
          continue;
        case '\r':
          out += "\\r";
          continue;
        case '\t':
          out += "\\t";
          continue;
        case '\v':
          out += "\\v";
          continue;
      }
      if (c < 0x20 || c == 0x7F) {
        out += fmt::format("\\x{:02x}", c);
      } else {
        out += static_cast<char>(c);
      }
      continue;
    }
    char32_t rune = 0;
    size_t len = decodeUtf8(text.substr(i), rune);
    if (len == 0) {
      out += fmt::format("\\x{:02x}", c);
      ++i;
    } else if (quoting ? invisible(rune) : rune <= 0x9F) {
      out += rune < 0x10000 ? fmt::format("\\u{:04x}", static_cast<uint32_t>(rune))
                            : fmt::format("\\U{:08x}", static_cast<uint32_t>(rune));
      i += len;
    } else {
      out += text.substr(i, len);
      i += len;
    }
  }
}

}  // namespace

std::string Quote(std::string_view text) {
  std::string out = "\"";
  appendEscaped(out, text, true);
  return out + "\"";
}

std::string EscapeControls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  appendEscaped(out, text, false);
  return out;
}

}  // namespace vd::text
