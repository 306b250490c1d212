/*
 * Builds compact JSON in one growing string. Keys, values and opening brackets first call
 * separate(), which writes a comma when need_comma_ is set; a value or a closing bracket sets the
 * flag, and a key or an opening bracket clears it. One flag does without a stack of levels,
 * because a closed container is itself a finished value of its parent. Keys and strings pass
 * through AppendQuoted, which copies runs of unescaped bytes whole.
 */
#include "platform/json/writer.h"

#include <fmt/format.h>

#include <utility>

#include "platform/json/utf8.h"

namespace vd::json {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// Bytes copied without escaping: printable ASCII except `"`, `\`, `<`, `>`, `&`.
constexpr bool isPlain(unsigned char c) {
  return c >= 0x20 && c < 0x80 && c != '"' && c != '\\' && c != '<' && c != '>' && c != '&';
}

void appendEscapedAscii(std::string& out, unsigned char c) {
  switch (c) {
    case '"':
      out += "\\\"";
      return;
    case '\\':
      out += "\\\\";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    default:
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
  }
}

}  // namespace

void AppendQuoted(std::string& out, std::string_view text) {
  out.reserve(out.size() + text.size() + 2);
  out += '"';
  std::size_t plain_start = 0;
  std::size_t i = 0;
  // Copies the pending run from plain_start up to i. It has to run before an escape is appended,
  // and plain_start must then move past the escaped bytes, or they would be copied as well.
  const auto flush = [&] { out.append(text.substr(plain_start, i - plain_start)); };
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (isPlain(c)) {
      ++i;
      continue;
    }
    if (c < 0x80) {
      flush();
      appendEscapedAscii(out, c);
      plain_start = ++i;
      continue;
    }
    const std::size_t length = Utf8SequenceLength(text, i);
    if (length == 0) {
      flush();
      out += "\\ufffd";
      plain_start = ++i;
      continue;
    }
    // U+2028 and U+2029 (E2 80 A8 / E2 80 A9) end lines in JavaScript source.
    if (length == 3 && c == 0xE2 && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xA8) {
      flush();
      out += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      plain_start = i += 3;
      continue;
    }
    // A valid sequence joins the pending run and is copied by a later flush.
    i += length;
  }
  flush();
  out += '"';
}

void Writer::separate() {
  if (need_comma_) out_ += ',';
}

void Writer::open(char bracket) {
  separate();
  out_ += bracket;
  need_comma_ = false;
}

void Writer::close(char bracket) {
  // No separate() here, since it would leave a comma before the bracket.
  out_ += bracket;
  need_comma_ = true;
}

void Writer::BeginObject() { open('{'); }
void Writer::EndObject() { close('}'); }
void Writer::BeginArray() { open('['); }
void Writer::EndArray() { close(']'); }

void Writer::Key(std::string_view key) {
  separate();
  AppendQuoted(out_, key);
  out_ += ':';
  need_comma_ = false;
}

void Writer::String(std::string_view value) {
  separate();
  AppendQuoted(out_, value);
  need_comma_ = true;
}

void Writer::Int(std::int64_t value) {
  separate();
  fmt::format_to(std::back_inserter(out_), "{}", value);
  need_comma_ = true;
}

void Writer::Bool(bool value) {
  separate();
  out_ += value ? "true" : "false";
  need_comma_ = true;
}

void Writer::Null() {
  separate();
  out_ += "null";
  need_comma_ = true;
}

std::string Writer::Take() {
  // Otherwise the next document would begin with a comma.
  need_comma_ = false;
  return std::exchange(out_, {});
}

}  // namespace vd::json
