/*
 * Turns the body of a JSON-RPC answer into a typed value or an error. Each public decoder hands
 * decodeAnswer a value for a missing result and a function for a present one. decodeAnswer parses
 * the body, has readEnvelope walk the whole top-level object, and looks at the result only once
 * the error is ruled out. The parsed elements point into a parser local to decodeAnswer, so what a
 * decode function returns must own its data.
 */
#include "shared/blockchain/chains/evm/answer.h"

#include <fmt/format.h>
#include <simdjson.h>

#include <cstdint>

#include "platform/json/fold.h"
#include "platform/json/member.h"

namespace vd::blockchain::evm {
namespace {

using simdjson::dom::element;

// The answers' error texts tell an integer from a fractional number.
constexpr json::DomReader kReader(json::NumberKinds::kWholeAndFractional);

// A text member: a string, or null for the empty text.
Result<std::string> readText(element value, const json::Path& path) {
  // The text is copied because simdjson keeps strings in the parser, which is gone once
  // decodeAnswer returns.
  auto text = kReader.Text(value, path);
  if (!text) return std::unexpected(std::move(text.error()));
  return std::string(*text);
}

// The defaults stand for members the node left out: an empty error object still fails the answer,
// as "rpc error 0: ".
struct RpcError {
  std::int64_t code = 0;
  std::string message;
};

// The optional around the result tells a missing member from a null one: null still goes to the
// decode function, a missing one does not.
struct Envelope {
  std::optional<element> result;  // present, null included
  std::optional<RpcError> error;  // a non-null error object
};

Status readError(element value, std::optional<RpcError>& out) {
  // A null clears what an earlier "error" member set, so the last duplicate decides whether the
  // answer counts as an error.
  if (value.is_null()) {
    out.reset();
    return {};
  }
  // A second "error" object fills the first one's members again, as later members do.
  RpcError& error = out ? *out : out.emplace();
  const json::Path path("error");
  return kReader.ForEachMember(value, path, [&](std::string_view key, element member) -> Status {
    if (json::EqualFoldKey(key, "code")) {
      auto code = kReader.Integer(member, path.Member("code"));
      if (!code) return std::unexpected(std::move(code.error()));
      error.code = *code;
    } else if (json::EqualFoldKey(key, "message")) {
      auto message = readText(member, path.Member("message"));
      if (!message) return std::unexpected(std::move(message.error()));
      error.message = std::move(*message);
    }
    return {};
  });
}

Result<Envelope> readEnvelope(element root) {
  Envelope envelope;
  if (root.is_null()) return envelope;
  const json::Path path("answer");
  auto status =
      kReader.ForEachMember(root, path, [&](std::string_view key, element member) -> Status {
        // The result is only kept here, not decoded, since an "error" member may still follow; an
        // error wins whatever the order of the two.
        if (json::EqualFoldKey(key, "result")) {
          envelope.result = member;
        } else if (json::EqualFoldKey(key, "error")) {
          return readError(member, envelope.error);
        } else if (json::EqualFoldKey(key, "jsonrpc")) {
          // For "jsonrpc" and "id" only the JSON kind matters; their values are not kept.
          if (auto text = kReader.Text(member, json::Path("jsonrpc")); !text) {
            return std::unexpected(std::move(text.error()));
          }
        } else if (json::EqualFoldKey(key, "id")) {
          if (auto id = kReader.Integer(member, json::Path("id")); !id) {
            return std::unexpected(std::move(id.error()));
          }
        }
        return {};
      });
  if (!status) return std::unexpected(std::move(status.error()));
  return envelope;
}

constexpr json::ParseFault kParseFaults[] = {
    {simdjson::NUMBER_ERROR, "bad or oversized number"},
    {simdjson::UTF8_ERROR, "invalid UTF-8"},
};

// Steps 1 and 2 of the answer, then `decode(result)` when a result is present.
template <typename T, typename Decode>
Result<T> decodeAnswer(std::string_view body, T missing, Decode decode) {
  // Owns the document behind every element below, so it must outlive the call to decode.
  simdjson::dom::parser parser;
  element root;
  // The body needs no padding of its own: simdjson copies it into a padded buffer when it has to.
  if (auto code = parser.parse(body.data(), body.size()).get(root); code != simdjson::SUCCESS) {
    return Fail("failed to unmarshal response", Error(json::ParseFailure(code, kParseFaults)));
  }
  auto envelope = readEnvelope(root);
  if (!envelope) return Fail("failed to unmarshal response", std::move(envelope.error()));
  if (envelope->error) {
    // The kind kRejected sets a node's refusal apart from an answer that could not be read. Code
    // -32000 with message "nonce too low" reads "rpc error: rpc error -32000: nonce too low".
    return Fail("rpc error", Error(fmt::format("rpc error {}: {}", envelope->error->code,
                                               envelope->error->message),
                                   ErrorKind::kRejected));
  }
  if (!envelope->result) return missing;
  auto value = decode(*envelope->result);
  if (!value) return Fail("failed to unmarshal result", std::move(value.error()));
  return value;
}

// An answer whose result is null or an object of which only text members are read.
template <typename Record, std::size_t N>
Result<std::optional<Record>> decodeTexts(std::string_view body,
                                          const json::TextMember<Record> (&members)[N]) {
  return decodeAnswer<std::optional<Record>>(
      body, std::nullopt, [&members](element result) -> Result<std::optional<Record>> {
        // An empty optional is a success here: the node answered that it has no such record.
        if (result.is_null()) return std::nullopt;
        auto record = kReader.TextRecord(result, json::Path("result"), members);
        if (!record) return std::unexpected(std::move(record.error()));
        return std::move(*record);
      });
}

}  // namespace

// A null or missing result gives the empty text as a success, so callers that need a number leave
// it to their quantity parser.
Result<std::string> DecodeTextAnswer(std::string_view body) {
  return decodeAnswer<std::string>(
      body, std::string(), [](element result) { return readText(result, json::Path("result")); });
}

Result<std::optional<Receipt>> DecodeReceiptAnswer(std::string_view body) {
  return decodeTexts<Receipt>(
      body, {{"status", &Receipt::Status}, {"blockNumber", &Receipt::BlockNumber}});
}

Result<std::optional<Transaction>> DecodeTransactionAnswer(std::string_view body) {
  return decodeTexts<Transaction>(body, {{"input", &Transaction::Input},
                                         {"to", &Transaction::To},
                                         {"blockNumber", &Transaction::BlockNumber}});
}

// Looks at nothing inside the result, so a transaction whose members have unexpected kinds still
// counts as present.
Result<bool> DecodePresenceAnswer(std::string_view body) {
  return decodeAnswer<bool>(body, false,
                            [](element result) -> Result<bool> { return !result.is_null(); });
}

}  // namespace vd::blockchain::evm
