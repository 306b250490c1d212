/*
 * Decodes a Bitcoin node's JSON-RPC answers into plain records. DecodeEnvelope splits an answer
 * into its error and the raw JSON text of its result, the form that the other Decode functions
 * take. They run through readDocument, which parses the text, and hand the members of an object to
 * a callback that reads the wanted ones and passes the rest to skipValue. simdjson's on-demand
 * parser checks only what is visited, so a member must be read or skipped, not ignored. The first
 * failure ends the decoding and no partly filled record is returned.
 */
#include "shared/blockchain/chains/btc/answers.h"

#include <fmt/format.h>
#include <simdjson.h>

#include <algorithm>
#include <charconv>
#include <initializer_list>
#include <utility>

#include "platform/json/fold.h"
#include "platform/json/member.h"

namespace vd::blockchain::btc {
namespace {

namespace od = simdjson::ondemand;

// Bounds the recursion of skipValue, so that a deeply nested answer ends in an error and not in an
// exhausted stack.
constexpr int kMaxDepth = 256;
// The longest token that an error message repeats in full; a longer one is cut to this many
// characters and gets "..." after it.
constexpr std::size_t kMaxQuoted = 40;

std::unexpected<Error> malformed() { return Fail("malformed JSON"); }

// A member is named by itself in quotes, as in: "hex": want a string, got a boolean
std::unexpected<Error> wrongKind(std::string_view name, std::string_view want, od::json_type got) {
  return Fail(json::WrongKind(fmt::format("\"{}\"", name), want, json::KindOf(got)));
}

// The kind of the value that starts here; fails for a byte that starts no JSON value.
Result<od::json_type> kindOf(od::value& value) {
  od::json_type type;
  // simdjson judges the type by the first byte alone: a token such as nope counts as null here, so
  // whoever accepts a null must still check it with is_null.
  if (value.type().get(type) != simdjson::SUCCESS) return malformed();
  return type;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A scalar's token as simdjson hands it out runs up to the next structural character.
std::string_view scalarToken(od::value& value) {
  // In [1.5 , 2] the first token arrives as "1.5 " with its blank, which would make readInteger's
  // check for the end of the token fail on a valid integer. The view points into the parsed text
  // and must not outlive it.
  std::string_view token = value.raw_json_token();
  while (!token.empty() && isBlank(token.back())) token.remove_suffix(1);
  return token;
}

std::string quoted(std::string_view token) {
  if (token.size() <= kMaxQuoted) return std::string(token);
  return fmt::format("{}...", token.substr(0, kMaxQuoted));
}

// Hands each member of the object that starts here to `member(key, value)`, in document
// order until one fails.
template <typename OnMember>
[[nodiscard]] Status forEachMember(od::value& value, OnMember member) {
  od::object members;
  if (value.get_object().get(members) != simdjson::SUCCESS) return malformed();
  for (auto entry : members) {
    od::field field;
    std::string_view key;
    if (std::move(entry).get(field) != simdjson::SUCCESS ||
        field.unescaped_key().get(key) != simdjson::SUCCESS) {
      return malformed();
    }
    if (auto status = member(key, field.value()); !status) return status;
  }
  return {};
}

// Reads and checks the value that starts here, whatever its kind, so that an answer is
// well-formed also where nothing is read from it.
[[nodiscard]] Status skipValue(od::value value, int depth) {
  // Callers pass the depth at which the value stands, counted from 1 for the outermost one, so 256
  // levels pass and the 257th fails.
  if (depth > kMaxDepth) return Fail("malformed JSON: nested too deeply");
  auto type = kindOf(value);
  if (!type) return std::unexpected(std::move(type.error()));
  switch (*type) {
    case od::json_type::object:
      return forEachMember(value, [depth](std::string_view, od::value member) {
        return skipValue(member, depth + 1);
      });
    case od::json_type::array: {
      od::array items;
      if (value.get_array().get(items) != simdjson::SUCCESS) return malformed();
      // The elements are visited one by one because a mistake inside an element shows up only when
      // that element is read.
      for (auto item : items) {
        od::value element;
        if (item.get(element) != simdjson::SUCCESS) return malformed();
        if (auto status = skipValue(element, depth + 1); !status) return status;
      }
      return {};
    }
    case od::json_type::string: {
      // The text is thrown away; unescaping it is what finds a bad escape sequence.
      std::string_view text;
      if (value.get_string().get(text) != simdjson::SUCCESS) return malformed();
      return {};
    }
    case od::json_type::number:
      // Checked as text and not converted, so a skipped number may be larger than an integer or a
      // double can hold.
      if (!decimal::IsNumberText(scalarToken(value))) return malformed();
      return {};
    case od::json_type::boolean: {
      bool flag;
      if (value.get_bool().get(flag) != simdjson::SUCCESS) return malformed();
      return {};
    }
    case od::json_type::null:
      break;
  }
  // Reached for null, as the cases above return. A token that merely starts with n, such as nope,
  // is refused here.
  bool is_null = false;
  if (value.is_null().get(is_null) != simdjson::SUCCESS || !is_null) return malformed();
  return {};
}

// Parses `text` as exactly one JSON value and hands it to `read`. The text is wrapped in
// brackets, so that a scalar at the root reads like any other value.
template <typename Read>
[[nodiscard]] Status readDocument(std::string_view text, Read read) {
  // The brackets also decide the odd inputs: an empty text becomes [] and has no value, "1,2"
  // becomes an array of two and fails on the count, and "1] [2" closes the array early and fails
  // on the check for the end of the text.
  std::string wrapped;
  wrapped.reserve(text.size() + 2);
  wrapped.append("[").append(text).append("]");
  // simdjson may read past the end of its input, so it needs a copy with padding. This copy, the
  // parser and the document end with this function, so `read` must copy whatever it wants to keep.
  simdjson::padded_string padded(wrapped);
  od::parser parser;
  od::document doc;
  od::array items;
  if (parser.iterate(padded).get(doc) != simdjson::SUCCESS ||
      doc.get_array().get(items) != simdjson::SUCCESS) {
    return malformed();
  }
  int count = 0;
  for (auto item : items) {
    od::value value;
    // A second value is noticed only after `read` has run for the first, so on failure the output
    // may already be filled and callers must drop it.
    if (item.get(value) != simdjson::SUCCESS || ++count > 1) return malformed();
    if (auto status = read(value); !status) return status;
  }
  if (count == 0) return Fail("malformed JSON: no value");
  // Only the end of the text may follow the value.
  if (doc.current_location().error() != simdjson::OUT_OF_BOUNDS) return malformed();
  return {};
}

// Reads a member that is null, which leaves its field as it was, or of one of `kinds`,
// which `read(kind)` reads; a member of any other kind is not `want`.
template <typename Read>
[[nodiscard]] Status readAs(od::value& value, std::string_view name, std::string_view want,
                            std::initializer_list<od::json_type> kinds, Read read) {
  auto type = kindOf(value);
  if (!type) return std::unexpected(std::move(type.error()));
  // Tested before `kinds`, so null is accepted for a member of whatever wanted kind. The field
  // then keeps its default or, when the key occurs twice, the value read earlier.
  if (*type == od::json_type::null) {
    bool is_null = false;
    if (value.is_null().get(is_null) != simdjson::SUCCESS || !is_null) return malformed();
    return {};
  }
  if (std::find(kinds.begin(), kinds.end(), *type) == kinds.end()) {
    return wrongKind(name, want, *type);
  }
  // The kind is passed on because a reader may accept more than one, as readDecimal does.
  return read(*type);
}

[[nodiscard]] Status readText(od::value value, std::string_view name, std::string& out) {
  return readAs(value, name, "a string", {od::json_type::string}, [&](od::json_type) -> Status {
    std::string_view text;
    if (value.get_string().get(text) != simdjson::SUCCESS) return malformed();
    // Copied, since the view ends with the parser.
    out.assign(text);
    return {};
  });
}

[[nodiscard]] Status readBool(od::value value, std::string_view name, bool& out) {
  return readAs(value, name, "a boolean", {od::json_type::boolean}, [&](od::json_type) -> Status {
    if (value.get_bool().get(out) != simdjson::SUCCESS) return malformed();
    return {};
  });
}

// An integer member, read from its own digits: no fraction, no exponent, and no sign for
// an unsigned one.
template <typename Integer>
[[nodiscard]] Status readInteger(od::value value, std::string_view name, Integer& out) {
  constexpr bool kSigned = std::is_signed_v<Integer>;
  constexpr std::string_view kWant = kSigned ? "an integer" : "an unsigned integer";
  return readAs(value, name, kWant, {od::json_type::number}, [&](od::json_type) -> Status {
    std::string_view token = scalarToken(value);
    if (!decimal::IsNumberText(token)) return malformed();
    // from_chars stops at the first character it cannot use: for 1.0 or 1e3 it would return 1 and
    // leave `end` short of the token's end. A value out of range, such as 9223372036854775808 for
    // a signed field, is reported through `code`. token[0] exists because a number's token starts
    // with a digit or a minus.
    bool plain =
        token.find_first_of(".eE") == std::string_view::npos && (kSigned || token[0] != '-');
    Integer parsed{};
    auto [end, code] = std::from_chars(token.data(), token.data() + token.size(), parsed);
    if (!plain || code != std::errc() || end != token.data() + token.size()) {
      return Fail(fmt::format("\"{}\": {} is not {} of 64 bits", name, quoted(token), kWant));
    }
    // Assigned only after the checks, so a failed read leaves the field untouched.
    out = parsed;
    return {};
  });
}

template <typename Integer>
[[nodiscard]] Status readOptionalInteger(od::value value, std::string_view name,
                                         std::optional<Integer>& out) {
  Integer parsed{};
  // The kind is noted beforehand because readInteger succeeds for null too and leaves `parsed` at
  // 0. Without it, "blockheight": null would be stored as height 0 and not as no height.
  auto type = kindOf(value);
  if (!type) return std::unexpected(std::move(type.error()));
  bool was_null = *type == od::json_type::null;
  if (auto status = readInteger(value, name, parsed); !status) return status;
  if (!was_null) out = parsed;
  return {};
}

// A decimal member: a JSON number or a string holding one, read from its digits.
[[nodiscard]] Status readDecimal(od::value value, std::string_view name, decimal::Decimal& out) {
  const auto kinds = {od::json_type::number, od::json_type::string};
  return readAs(value, name, "a number", kinds, [&](od::json_type type) -> Status {
    std::string_view text;
    // Both forms reach Parse as text: 0.1 is not turned into a double first, which could not hold
    // it exactly.
    if (type == od::json_type::number) {
      text = scalarToken(value);
    } else if (value.get_string().get(text) != simdjson::SUCCESS) {
      return malformed();
    }
    auto parsed = decimal::Decimal::Parse(text);
    if (!parsed) {
      return Fail(fmt::format("\"{}\": {}: {}", name, quoted(text), parsed.error().message()));
    }
    out = std::move(*parsed);
    return {};
  });
}

// The members of an object, in document order, each handed to `member(key, value)`,
// which reads or skips it. Null is an object without members.
template <typename OnMember>
[[nodiscard]] Status readMembers(od::value value, std::string_view name, OnMember member) {
  return readAs(value, name, "an object", {od::json_type::object},
                [&](od::json_type) { return forEachMember(value, member); });
}

// Decodes a result object into a fresh record.
template <typename Record, typename OnMember>
[[nodiscard]] Result<Record> decodeRecord(std::string_view raw, OnMember member) {
  // Members that are missing or null keep the record's defaults, and so does the whole record when
  // the result itself is null: that is a success, not an error. Any kind other than object or null
  // fails.
  Record record;
  auto status = readDocument(raw, [&](od::value value) {
    return readMembers(value, "result", [&](std::string_view key, od::value field) {
      return member(record, key, field);
    });
  });
  if (!status) return std::unexpected(std::move(status.error()));
  return record;
}

// The raw JSON of a value, which is then checked on its own.
[[nodiscard]] Result<std::string> rawValue(od::value value) {
  auto type = kindOf(value);
  if (!type) return std::unexpected(std::move(type.error()));
  std::string_view raw;
  // For an object or array, raw_json finds the matching end and yields the text between. A scalar
  // has no such call and is taken as its token; a string keeps its quotes and escapes, so
  // DecodeText can parse it again.
  if (*type == od::json_type::object) {
    od::object object;
    if (value.get_object().get(object) != simdjson::SUCCESS ||
        object.raw_json().get(raw) != simdjson::SUCCESS) {
      return malformed();
    }
  } else if (*type == od::json_type::array) {
    od::array array;
    if (value.get_array().get(array) != simdjson::SUCCESS ||
        array.raw_json().get(raw) != simdjson::SUCCESS) {
      return malformed();
    }
  } else {
    raw = scalarToken(value);
  }
  while (!raw.empty() && isBlank(raw.back())) raw.remove_suffix(1);
  // raw_json does not check what lies inside, and the value has been consumed by now, so the copy
  // is parsed once more from the start. The copy owns its text and can outlive the answer's body.
  std::string copy(raw);
  if (auto status = readDocument(copy, [](od::value v) { return skipValue(v, 1); }); !status) {
    return std::unexpected(std::move(status.error()));
  }
  return copy;
}

[[nodiscard]] Status readRpcError(od::value value, std::optional<RpcError>& out) {
  auto type = kindOf(value);
  if (!type) return std::unexpected(std::move(type.error()));
  if (*type == od::json_type::null) {
    // A null error means no error, and it also clears one read from an earlier "error" member.
    // skipValue then makes sure that the token really is null.
    out.reset();
    return skipValue(value, 1);
  }
  // Filled apart from `out`, which is set only on success. An empty object still counts as an
  // error, with the default code and message.
  RpcError error;
  auto status = readMembers(value, "error", [&](std::string_view key, od::value field) {
    if (json::EqualFoldKey(key, "code")) return readInteger(field, "code", error.Code);
    if (json::EqualFoldKey(key, "message")) return readText(field, "message", error.Message);
    return skipValue(field, 2);
  });
  if (!status) return status;
  out = std::move(error);
  return {};
}

// The members that both transaction answers share; only the sign of their
// "confirmations" differs.
template <typename Record>
[[nodiscard]] Status readTxMember(Record& r, std::string_view key, od::value v) {
  if (json::EqualFoldKey(key, "confirmations")) {
    // The field's type selects the rule in readInteger: -1 is read into a signed field and fails
    // for an unsigned one.
    return readInteger(v, "confirmations", r.Confirmations);
  }
  if (json::EqualFoldKey(key, "blockheight")) {
    return readOptionalInteger(v, "blockheight", r.BlockHeight);
  }
  if (json::EqualFoldKey(key, "blockhash")) return readText(v, "blockhash", r.BlockHash);
  return skipValue(v, 2);
}

}  // namespace

std::string RpcError::Text() const { return fmt::format("rpc error {}: {}", Code, Message); }

Result<Envelope> DecodeEnvelope(std::string_view body) {
  Envelope envelope;
  auto status = readDocument(body, [&](od::value root) {
    // "result" and "error" are read independently and may both be present; the caller has to weigh
    // them. A null result is kept as the text null, not as a missing one. The return type is
    // spelled out because the branches return different types that convert to Status.
    return readMembers(root, "answer", [&](std::string_view key, od::value field) -> Status {
      if (json::EqualFoldKey(key, "result")) {
        auto raw = rawValue(field);
        if (!raw) return std::unexpected(std::move(raw.error()));
        envelope.Result = std::move(*raw);
        return {};
      }
      if (json::EqualFoldKey(key, "error")) return readRpcError(field, envelope.Error);
      return skipValue(field, 1);
    });
  });
  if (!status) return std::unexpected(std::move(status.error()));
  return envelope;
}

Result<std::string> DecodeText(std::string_view raw) {
  std::string text;
  // A null result succeeds and gives an empty text; a number or an object fails as the wrong kind.
  auto status = readDocument(raw, [&](od::value value) { return readText(value, "result", text); });
  if (!status) return std::unexpected(std::move(status.error()));
  return text;
}

Result<NetworkInfo> DecodeNetworkInfo(std::string_view raw) {
  return decodeRecord<NetworkInfo>(raw, [](NetworkInfo& r, std::string_view key, od::value v) {
    if (json::EqualFoldKey(key, "relayfee")) return readDecimal(v, "relayfee", r.RelayFee);
    return skipValue(v, 2);
  });
}

Result<Balances> DecodeBalances(std::string_view raw) {
  return decodeRecord<Balances>(raw, [](Balances& r, std::string_view key, od::value v) -> Status {
    // Only the "mine" group is decoded. Other groups are still checked for form, at depth 2, and
    // unknown members inside "mine" at depth 3.
    if (!json::EqualFoldKey(key, "mine")) return skipValue(v, 2);
    return readMembers(v, "mine", [&r](std::string_view name, od::value amount) -> Status {
      if (json::EqualFoldKey(name, "trusted")) return readDecimal(amount, "trusted", r.Trusted);
      if (json::EqualFoldKey(name, "untrusted_pending")) {
        return readDecimal(amount, "untrusted_pending", r.UntrustedPending);
      }
      if (json::EqualFoldKey(name, "immature")) return readDecimal(amount, "immature", r.Immature);
      return skipValue(amount, 3);
    });
  });
}

Result<AddrInfo> DecodeAddrInfo(std::string_view raw) {
  return decodeRecord<AddrInfo>(raw, [](AddrInfo& r, std::string_view key, od::value v) {
    // Taken as the node sends it, without a check against the names that AddressTypeOfScript
    // knows.
    if (json::EqualFoldKey(key, "script")) return readText(v, "script", r.Script);
    return skipValue(v, 2);
  });
}

Result<FundResult> DecodeFundResult(std::string_view raw) {
  return decodeRecord<FundResult>(raw, [](FundResult& r, std::string_view key, od::value v) {
    if (json::EqualFoldKey(key, "hex")) return readText(v, "hex", r.Hex);
    return skipValue(v, 2);
  });
}

Result<SignResult> DecodeSignResult(std::string_view raw) {
  return decodeRecord<SignResult>(raw, [](SignResult& r, std::string_view key, od::value v) {
    if (json::EqualFoldKey(key, "hex")) return readText(v, "hex", r.Hex);
    // Read independently of "hex": an answer with "complete": false still decodes and fills Hex,
    // so success here does not mean that the signing is complete.
    if (json::EqualFoldKey(key, "complete")) return readBool(v, "complete", r.Complete);
    return skipValue(v, 2);
  });
}

Result<RawTxResult> DecodeRawTxResult(std::string_view raw) {
  // readTxMember already has the shape of a member callback, so it is passed directly, with the
  // record type choosing the type of its confirmations.
  return decodeRecord<RawTxResult>(raw, readTxMember<RawTxResult>);
}

Result<WalletTxResult> DecodeWalletTxResult(std::string_view raw) {
  return decodeRecord<WalletTxResult>(raw, readTxMember<WalletTxResult>);
}

Result<TxContent> DecodeTxContent(std::string_view raw) {
  // "confirmations" is not read here but skipped, so a string in its place passes, although
  // DecodeRawTxResult would refuse it.
  return decodeRecord<TxContent>(raw, [](TxContent& r, std::string_view key, od::value v) {
    if (json::EqualFoldKey(key, "hex")) return readText(v, "hex", r.Hex);
    if (json::EqualFoldKey(key, "blockhash")) return readText(v, "blockhash", r.BlockHash);
    if (json::EqualFoldKey(key, "blockheight")) {
      return readOptionalInteger(v, "blockheight", r.BlockHeight);
    }
    return skipValue(v, 2);
  });
}

Result<BlockchainInfo> DecodeBlockchainInfo(std::string_view raw) {
  return decodeRecord<BlockchainInfo>(raw,
                                      [](BlockchainInfo& r, std::string_view key, od::value v) {
                                        if (json::EqualFoldKey(key, "chain")) {
                                          return readText(v, "chain", r.Chain);
                                        }
                                        return skipValue(v, 2);
                                      });
}

Result<BlockHeader> DecodeBlockHeader(std::string_view raw) {
  return decodeRecord<BlockHeader>(raw, [](BlockHeader& r, std::string_view key, od::value v) {
    // Height is a plain integer, so a missing or null height leaves the default, where
    // readOptionalInteger would leave an empty optional.
    if (json::EqualFoldKey(key, "height")) return readInteger(v, "height", r.Height);
    return skipValue(v, 2);
  });
}

}  // namespace vd::blockchain::btc
