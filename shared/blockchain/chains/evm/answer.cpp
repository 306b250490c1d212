#include "shared/blockchain/chains/evm/answer.h"

#include <fmt/format.h>
#include <simdjson.h>

#include <cstdint>

#include "platform/json/fold.h"

namespace vd::blockchain::evm {
namespace {

using simdjson::dom::element;
using simdjson::dom::element_type;

std::string_view kindName(element value) {
  switch (value.type()) {
    case element_type::OBJECT:
      return "an object";
    case element_type::ARRAY:
      return "an array";
    case element_type::STRING:
      return "a string";
    case element_type::BOOL:
      return "a boolean";
    case element_type::NULL_VALUE:
      return "null";
    case element_type::INT64:
    case element_type::UINT64:
      return "an integer";
    default:
      return "a fractional number";
  }
}

Error wrongKind(std::string_view path, std::string_view want, element value) {
  return Error(fmt::format("{}: want {}, got {}", path, want, kindName(value)));
}

// A text member: a string, or null for the empty text.
Result<std::string> readText(element value, std::string_view path) {
  if (value.is_null()) return std::string();
  std::string_view text;
  if (value.get_string().get(text) != simdjson::SUCCESS) {
    return std::unexpected(wrongKind(path, "a string", value));
  }
  return std::string(text);
}

// An integer member that must fit a signed 64-bit value; null is zero.
Result<std::int64_t> readInteger(element value, std::string_view path) {
  if (value.is_null()) return 0;
  std::int64_t number = 0;
  if (value.type() == element_type::UINT64) {
    return std::unexpected(Error(fmt::format("{}: integer out of range", path)));
  }
  if (value.get_int64().get(number) != simdjson::SUCCESS) {
    return std::unexpected(wrongKind(path, "an integer", value));
  }
  return number;
}

// Hands each member of an object to `member(key, value)`, in document order.
template <typename OnMember>
Status forEachMember(element value, std::string_view path, OnMember member) {
  simdjson::dom::object members;
  if (value.get_object().get(members) != simdjson::SUCCESS) {
    return std::unexpected(wrongKind(path, "an object", value));
  }
  for (const auto field : members) {
    if (auto status = member(field.key, field.value); !status) return status;
  }
  return {};
}

struct RpcError {
  std::int64_t code = 0;
  std::string message;
};

struct Envelope {
  std::optional<element> result;  // present, null included
  std::optional<RpcError> error;  // a non-null error object
};

Status readError(element value, std::optional<RpcError>& out) {
  if (value.is_null()) {
    out.reset();
    return {};
  }
  // A second "error" object fills the first one's members again, as later members do.
  RpcError& error = out ? *out : out.emplace();
  return forEachMember(value, "error", [&](std::string_view key, element member) -> Status {
    if (json::EqualFoldKey(key, "code")) {
      auto code = readInteger(member, "error.code");
      if (!code) return std::unexpected(std::move(code.error()));
      error.code = *code;
    } else if (json::EqualFoldKey(key, "message")) {
      auto message = readText(member, "error.message");
      if (!message) return std::unexpected(std::move(message.error()));
      error.message = std::move(*message);
    }
    return {};
  });
}

Result<Envelope> readEnvelope(element root) {
  Envelope envelope;
  if (root.is_null()) return envelope;
  auto status = forEachMember(root, "answer", [&](std::string_view key, element member) -> Status {
    if (json::EqualFoldKey(key, "result")) {
      envelope.result = member;
    } else if (json::EqualFoldKey(key, "error")) {
      return readError(member, envelope.error);
    } else if (json::EqualFoldKey(key, "jsonrpc")) {
      if (auto text = readText(member, "jsonrpc"); !text) {
        return std::unexpected(std::move(text.error()));
      }
    } else if (json::EqualFoldKey(key, "id")) {
      if (auto id = readInteger(member, "id"); !id) return std::unexpected(std::move(id.error()));
    }
    return {};
  });
  if (!status) return std::unexpected(std::move(status.error()));
  return envelope;
}

std::string parseFailure(simdjson::error_code code) {
  switch (code) {
    case simdjson::EMPTY:
      return "empty body";
    case simdjson::DEPTH_ERROR:
      return "malformed JSON: nested too deeply";
    case simdjson::NUMBER_ERROR:
      return "malformed JSON: bad or oversized number";
    case simdjson::UTF8_ERROR:
      return "malformed JSON: invalid UTF-8";
    default:
      return "malformed JSON";
  }
}

// Steps 1 and 2 of the answer, then `decode(result)` when a result is present.
template <typename T, typename Decode>
Result<T> decodeAnswer(std::string_view body, T missing, Decode decode) {
  simdjson::dom::parser parser;
  element root;
  if (auto code = parser.parse(body.data(), body.size()).get(root); code != simdjson::SUCCESS) {
    return Fail("failed to unmarshal response", Error(parseFailure(code)));
  }
  auto envelope = readEnvelope(root);
  if (!envelope) return Fail("failed to unmarshal response", std::move(envelope.error()));
  if (envelope->error) {
    return Fail("rpc error", Error(fmt::format("rpc error {}: {}", envelope->error->code,
                                               envelope->error->message),
                                   ErrorKind::kRejected));
  }
  if (!envelope->result) return missing;
  auto value = decode(*envelope->result);
  if (!value) return Fail("failed to unmarshal result", std::move(value.error()));
  return value;
}

}  // namespace

Result<std::string> DecodeTextAnswer(std::string_view body) {
  return decodeAnswer<std::string>(body, std::string(),
                                   [](element result) { return readText(result, "result"); });
}

Result<std::optional<Receipt>> DecodeReceiptAnswer(std::string_view body) {
  return decodeAnswer<std::optional<Receipt>>(
      body, std::nullopt, [](element result) -> Result<std::optional<Receipt>> {
        if (result.is_null()) return std::nullopt;
        Receipt receipt;
        auto status =
            forEachMember(result, "result", [&](std::string_view key, element member) -> Status {
              std::string* field = nullptr;
              std::string_view path;
              if (json::EqualFoldKey(key, "status")) {
                field = &receipt.Status;
                path = "result.status";
              } else if (json::EqualFoldKey(key, "blockNumber")) {
                field = &receipt.BlockNumber;
                path = "result.blockNumber";
              } else {
                return {};
              }
              auto text = readText(member, path);
              if (!text) return std::unexpected(std::move(text.error()));
              *field = std::move(*text);
              return {};
            });
        if (!status) return std::unexpected(std::move(status.error()));
        return receipt;
      });
}

Result<bool> DecodePresenceAnswer(std::string_view body) {
  return decodeAnswer<bool>(body, false,
                            [](element result) -> Result<bool> { return !result.is_null(); });
}

}  // namespace vd::blockchain::evm
