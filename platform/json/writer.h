#ifndef VD_PLATFORM_JSON_WRITER_H_
#define VD_PLATFORM_JSON_WRITER_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace vd::json {

// Appends `text` to `out` as a JSON string, quotes included, escaped the way web services
// escape it: `"` and `\` with a backslash; \n, \r and \t as short escapes; every other
// control character as \u00XX (lower-case hex); `<`, `>` and `&` as \u003c, \u003e and
// \u0026; U+2028 and U+2029 as \u2028 and \u2029; and each byte that is not part of a
// valid UTF-8 sequence as \ufffd. Everything else is copied as it is.
void AppendQuoted(std::string& out, std::string_view text);

// A compact JSON writer: no blanks or line breaks between tokens. The caller writes the
// tokens in a valid order (a Key before each member value, every Begin closed by its
// End); the writer only inserts the commas. Not thread-safe; one writer per document.
class Writer {
 public:
  Writer() = default;

  void BeginObject();
  void EndObject();
  void BeginArray();
  void EndArray();

  // The key of the next object member, escaped like a string value.
  void Key(std::string_view key);

  void String(std::string_view value);
  void Int(std::int64_t value);
  void Bool(bool value);
  void Null();

  // Key(key) then String(value): the common case of a text member.
  void Member(std::string_view key, std::string_view value) {
    Key(key);
    String(value);
  }

  // The document written so far; Take() moves it out and leaves the writer empty.
  const std::string& str() const { return out_; }
  std::string Take();

 private:
  void separate();
  void open(char bracket);
  void close(char bracket);

  std::string out_;
  bool need_comma_ = false;
};

}  // namespace vd::json

#endif  // VD_PLATFORM_JSON_WRITER_H_
