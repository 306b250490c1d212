/*
 * Turns simdjson's types and error codes into the words of error texts, and reads DOM values under
 * those rules. Text, Integer and Array test for null first, then ask simdjson for the wanted type;
 * a mismatch goes to DomReader::WrongKind, which writes out the path and names the kind found.
 */
#include "platform/json/member.h"

#include <fmt/format.h>

namespace vd::json {

using simdjson::dom::element;
using simdjson::dom::element_type;

std::string_view KindName(Kind kind) {
  switch (kind) {
    case Kind::kObject:
      return "an object";
    case Kind::kArray:
      return "an array";
    case Kind::kString:
      return "a string";
    case Kind::kBoolean:
      return "a boolean";
    case Kind::kNull:
      return "null";
    case Kind::kNumber:
      return "a number";
    case Kind::kInteger:
      return "an integer";
    case Kind::kFraction:
      return "a fractional number";
  }
  // Reached by a value outside the enumerators; with no default label, a compiler can warn when a
  // new kind lacks its case.
  return "a number";
}

Kind KindOf(simdjson::ondemand::json_type type) {
  switch (type) {
    case simdjson::ondemand::json_type::object:
      return Kind::kObject;
    case simdjson::ondemand::json_type::array:
      return Kind::kArray;
    case simdjson::ondemand::json_type::string:
      return Kind::kString;
    case simdjson::ondemand::json_type::boolean:
      return Kind::kBoolean;
    case simdjson::ondemand::json_type::null:
      return Kind::kNull;
    case simdjson::ondemand::json_type::number:
      break;
  }
  return Kind::kNumber;
}

Error WrongKind(std::string_view path, std::string_view want, Kind got) {
  return Error(fmt::format("{}: want {}, got {}", path, want, KindName(got)));
}

std::string ParseFailure(simdjson::error_code code, std::span<const ParseFault> own) {
  // These two codes are settled before `own` is searched, so an entry for either in a decoder's
  // list has no effect.
  if (code == simdjson::EMPTY) return "empty body";
  if (code == simdjson::DEPTH_ERROR) return "malformed JSON: nested too deeply";
  for (const auto& fault : own) {
    if (fault.code == code) return fmt::format("malformed JSON: {}", fault.text);
  }
  return "malformed JSON";
}

std::string Path::Text() const {
  std::string text;
  appendTo(text);
  return text;
}

void Path::appendTo(std::string& out) const {
  // The parent writes first, so the text grows from the root down: "primeBlocks", then "[2]", then
  // ".header".
  if (parent_ != nullptr) parent_->appendTo(out);
  if (index_ != kNoIndex) {
    fmt::format_to(std::back_inserter(out), "[{}]", index_);
  } else {
    if (parent_ != nullptr) out.push_back('.');
    out.append(name_);
  }
}

Kind KindOf(element value, NumberKinds numbers) {
  switch (value.type()) {
    case element_type::OBJECT:
      return Kind::kObject;
    case element_type::ARRAY:
      return Kind::kArray;
    case element_type::STRING:
      return Kind::kString;
    case element_type::BOOL:
      return Kind::kBoolean;
    case element_type::NULL_VALUE:
      return Kind::kNull;
    // simdjson gives UINT64 to whole numbers above the signed 64-bit maximum, so both types are
    // integers.
    case element_type::INT64:
    case element_type::UINT64:
      return numbers == NumberKinds::kOne ? Kind::kNumber : Kind::kInteger;
    case element_type::DOUBLE:
      break;
  }
  return numbers == NumberKinds::kOne ? Kind::kNumber : Kind::kFraction;
}

Error DomReader::WrongKind(const Path& path, std::string_view want, element value) const {
  return json::WrongKind(path.Text(), want, KindOf(value, numbers_));
}

Result<std::string_view> DomReader::Text(element value, const Path& path) const {
  if (value.is_null()) return std::string_view();
  std::string_view text;
  if (value.get_string().get(text) != simdjson::SUCCESS) {
    return std::unexpected(WrongKind(path, "a string", value));
  }
  return text;
}

Result<std::int64_t> DomReader::Integer(element value, const Path& path) const {
  if (value.is_null()) return 0;
  // Must precede get_int64, which also fails for such a number: 9223372036854775808 would then be
  // reported as "want an integer, got an integer" by a reader that tells number kinds apart.
  if (value.type() == element_type::UINT64) {
    return std::unexpected(Error(fmt::format("{}: integer out of range", path.Text())));
  }
  std::int64_t number = 0;
  if (value.get_int64().get(number) != simdjson::SUCCESS) {
    return std::unexpected(WrongKind(path, "an integer", value));
  }
  return number;
}

Result<std::optional<simdjson::dom::array>> DomReader::Array(element value,
                                                             const Path& path) const {
  // nullopt keeps null apart from [], which gives an array of no items.
  if (value.is_null()) return std::nullopt;
  simdjson::dom::array items;
  if (value.get_array().get(items) != simdjson::SUCCESS) {
    return std::unexpected(WrongKind(path, "an array", value));
  }
  return items;
}

}  // namespace vd::json
