#ifndef VD_PLATFORM_JSON_MEMBER_H_
#define VD_PLATFORM_JSON_MEMBER_H_

// What our strict JSON decoders share: the names of the JSON kinds, the path that names a
// member for people, the error "<path>: want <kind>, got <kind>", and a reader of the
// members of a parsed document (simdjson's DOM) that gives those errors.
//
//   constexpr json::DomReader kReader(json::NumberKinds::kOne);
//   const json::Path path("result");
//   auto status = kReader.ForEachMember(root, path, [&](std::string_view key, element v) {
//     if (!json::EqualFoldKey(key, "hex")) return Status{};
//     auto hex = kReader.Text(v, path.Member("hex"));  // "result.hex: want a string, got ..."
//     if (!hex) return Status(std::unexpected(std::move(hex.error())));
//     out.Hex = *hex;
//     return Status{};
//   });
//
// A decoder on simdjson's On-Demand API reads its values itself and forms its errors with
// KindOf and WrongKind.

#include <simdjson.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/errors/error.h"
#include "platform/json/fold.h"

namespace vd::json {

// The kinds of a JSON value as error texts name them. A number is kNumber to a decoder
// that does not tell whole numbers from others, else kInteger or kFraction.
enum class Kind { kObject, kArray, kString, kBoolean, kNull, kNumber, kInteger, kFraction };

// "an object", "an array", "a string", "a boolean", "null", "a number", "an integer",
// "a fractional number".
std::string_view KindName(Kind kind);

// The kind of an On-Demand value's type; a number is kNumber.
Kind KindOf(simdjson::ondemand::json_type type);

// "<path>: want <want>, got <the name of got>", as in
// "primeBlocks[2].header.blockId: want a string, got a number".
Error WrongKind(std::string_view path, std::string_view want, Kind got);

// Names a value of a document for people: "primeBlocks[2].header.blockId". A decoder makes
// the path of each value on the stack as it walks down, and the text is written only for
// an error, so a well-formed document costs no text. A path made by Member or Index refers
// to the one it came from, which must outlive it (so neither is called on a temporary).
class Path {
 public:
  // The path of one name, such as "result" or "primeBlocks".
  explicit constexpr Path(std::string_view name) : name_(name) {}

  // "<this>.<name>"; `name` must outlive the path made.
  Path Member(std::string_view name) const& { return Path(this, name, kNoIndex); }
  // "<this>[<index>]".
  Path Index(std::size_t index) const& { return Path(this, {}, index); }
  Path Member(std::string_view name) const&& = delete;
  Path Index(std::size_t index) const&& = delete;

  std::string Text() const;

 private:
  static constexpr std::size_t kNoIndex = static_cast<std::size_t>(-1);

  constexpr Path(const Path* parent, std::string_view name, std::size_t index)
      : parent_(parent), name_(name), index_(index) {}
  void appendTo(std::string& out) const;

  const Path* parent_ = nullptr;
  std::string_view name_;
  std::size_t index_ = kNoIndex;
};

// A decoder's own name for a fault of the text that simdjson found, such as
// {simdjson::NUMBER_ERROR, "bad number"}.
struct ParseFault {
  simdjson::error_code code;
  std::string_view text;
};

// Why a document did not parse, for an error text: "empty body" for a text without a
// value, "malformed JSON: nested too deeply" past the parser's depth, "malformed JSON:
// <text>" for a code that `own` names, and "malformed JSON" for any other.
std::string ParseFailure(simdjson::error_code code, std::span<const ParseFault> own);

// A text member of a record that DomReader::TextRecord reads: its name, matched as
// EqualFoldKey does, and the field that takes it.
template <typename Record>
struct TextMember {
  std::string_view name;
  std::string Record::*field;
};

// Whether a DOM reader's errors name a number as kNumber, or as kInteger and kFraction.
enum class NumberKinds { kOne, kWholeAndFractional };

// The kind of a DOM value: a number as `numbers` says (one written with a fraction or an
// exponent, 2.0 or 1e3, is kFraction: simdjson reads it into a double).
Kind KindOf(simdjson::dom::element value, NumberKinds numbers);

// Reads the values of a parsed DOM document, each as the kind that its field wants, with
// null as the empty value of that kind; a value of another kind fails with WrongKind at
// its path. Texts and arrays live as long as the document. Stateless, so one constant
// reader serves every thread.
class DomReader {
 public:
  explicit constexpr DomReader(NumberKinds numbers) : numbers_(numbers) {}

  Error WrongKind(const Path& path, std::string_view want, simdjson::dom::element value) const;

  // A string; null is the empty text.
  [[nodiscard]] Result<std::string_view> Text(simdjson::dom::element value, const Path& path) const;
  // An integer that fits 64 signed bits; null is 0. A larger positive one fails with
  // "<path>: integer out of range".
  [[nodiscard]] Result<std::int64_t> Integer(simdjson::dom::element value, const Path& path) const;
  // An array; none for null.
  [[nodiscard]] Result<std::optional<simdjson::dom::array>> Array(simdjson::dom::element value,
                                                                  const Path& path) const;
  // Hands each member of an object to `member(key, value)`, which returns a Status, in
  // document order until one fails; null has no members.
  template <typename OnMember>
  [[nodiscard]] Status ForEachMember(simdjson::dom::element value, const Path& path,
                                     OnMember member) const {
    if (value.is_null()) return {};
    simdjson::dom::object members;
    if (value.get_object().get(members) != simdjson::SUCCESS) {
      return std::unexpected(WrongKind(path, "an object", value));
    }
    for (const auto field : members) {
      if (Status status = member(field.key, field.value); !status) return status;
    }
    return {};
  }
  // An object of text members into a fresh record: a member that one of `members` names
  // is read as Text at "<path>.<name>" (the first such name), the others are ignored; null
  // is the empty record.
  template <typename Record, std::size_t N>
  [[nodiscard]] Result<Record> TextRecord(simdjson::dom::element value, const Path& path,
                                          const TextMember<Record> (&members)[N]) const {
    Record record;
    auto status = ForEachMember(value, path, [&](std::string_view key, simdjson::dom::element v) {
      for (const TextMember<Record>& member : members) {
        if (!EqualFoldKey(key, member.name)) continue;
        auto text = Text(v, path.Member(member.name));
        if (!text) return Status(std::unexpected(std::move(text.error())));
        (record.*member.field).assign(*text);
        break;
      }
      return Status{};
    });
    if (!status) return std::unexpected(std::move(status.error()));
    return record;
  }

 private:
  NumberKinds numbers_;
};

}  // namespace vd::json

#endif  // VD_PLATFORM_JSON_MEMBER_H_
