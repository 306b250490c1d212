#include <fmt/format.h>
#include <simdjson.h>

#include <string>

#include "platform/json/fold.h"
#include "platform/json/member.h"
#include "shared/models/json.h"
#include "shared/models/relaxed_body.h"

namespace vd::models {
namespace {

using json::Path;
using simdjson::dom::element;

// A relay answer's error texts call every number "a number".
constexpr json::DomReader kReader(json::NumberKinds::kOne);

// A text member: a string, or null for the empty text.
[[nodiscard]] Status readText(element value, std::string& out, const Path& path) {
  auto text = kReader.Text(value, path);
  if (!text) return std::unexpected(std::move(text.error()));
  out.assign(*text);
  return {};
}

constexpr json::TextMember<PrimeBlockHeader> kHeaderFields[] = {
    {"blockId", &PrimeBlockHeader::BlockId},     {"zrId", &PrimeBlockHeader::ZrId},
    {"prevId", &PrimeBlockHeader::PrevId},       {"prevProof", &PrimeBlockHeader::PrevProof},
    {"timestamp", &PrimeBlockHeader::Timestamp},
};
constexpr json::TextMember<PrimeProof> kProofFields[] = {{"proof", &PrimeProof::Proof}};

// "transactions": null leaves the list missing; a null element is the empty text.
[[nodiscard]] Status readTransactions(element value, std::optional<std::vector<std::string>>& out,
                                      const Path& path) {
  out.reset();
  auto items = kReader.Array(value, path);
  if (!items) return std::unexpected(std::move(items.error()));
  if (!*items) return {};
  auto& list = out.emplace();
  list.reserve((*items)->size());
  for (const auto item : **items) {
    const Path item_path = path.Index(list.size());
    if (auto status = readText(item, list.emplace_back(), item_path); !status) return status;
  }
  return {};
}

[[nodiscard]] Result<PrimeBlock> readPrimeBlock(element value, const Path& path) {
  PrimeBlock block;
  auto status =
      kReader.ForEachMember(value, path, [&](std::string_view key, element member) -> Status {
        if (json::EqualFoldKey(key, "header")) {
          auto header = kReader.TextRecord(member, path.Member("header"), kHeaderFields);
          if (!header) return std::unexpected(std::move(header.error()));
          block.Header = std::move(*header);
        } else if (json::EqualFoldKey(key, "proof")) {
          auto proof = kReader.TextRecord(member, path.Member("proof"), kProofFields);
          if (!proof) return std::unexpected(std::move(proof.error()));
          block.Proof = std::move(*proof);
        } else if (json::EqualFoldKey(key, "transactions")) {
          return readTransactions(member, block.Transactions, path.Member("transactions"));
        } else if (json::EqualFoldKey(key, "version")) {
          return readText(member, block.Version, path.Member("version"));
        }
        return {};
      });
  if (!status) return std::unexpected(std::move(status.error()));
  return block;
}

// "primeBlocks": null is the empty list; a null element stays a missing block.
[[nodiscard]] Status readPrimeBlocks(element value, std::vector<std::optional<PrimeBlock>>& out) {
  out.clear();
  const Path path("primeBlocks");
  auto items = kReader.Array(value, path);
  if (!items) return std::unexpected(std::move(items.error()));
  if (!*items) return {};
  out.reserve((*items)->size());
  for (const auto item : **items) {
    if (item.is_null()) {
      out.emplace_back();
      continue;
    }
    auto block = readPrimeBlock(item, path.Index(out.size()));
    if (!block) return std::unexpected(std::move(block.error()));
    out.emplace_back(std::move(*block));
  }
  return {};
}

// The faults left once a relaxed copy was tried (see parse below).
constexpr json::ParseFault kParseFaults[] = {
    {simdjson::NUMBER_ERROR, "bad number"},
    {simdjson::STRING_ERROR, "bad string"},
    {simdjson::UNCLOSED_STRING, "bad string"},
    {simdjson::UNESCAPED_CHARS, "bad string"},
};

// Parses `body` into `root`; `padded`: SIMDJSON_PADDING bytes after the body may be read,
// so it is parsed where it is rather than copied.
simdjson::error_code parse(simdjson::dom::parser& parser, std::string_view body, bool padded,
                           element& root) {
  auto code = parser.parse(body.data(), body.size(), !padded).get(root);
  if (code == simdjson::UTF8_ERROR || code == simdjson::STRING_ERROR ||
      code == simdjson::NUMBER_ERROR) {
    // Invalid UTF-8, an unpaired surrogate or a huge number: the network's decoders read
    // such bodies, so read a relaxed copy instead of failing (rare, so only then).
    const std::string relaxed = RelaxedBody(body);
    code = parser.parse(relaxed).get(root);
  }
  return code;
}

Result<QueueResponse> readResponse(element root) {
  QueueResponse response;
  auto status =
      kReader.ForEachMember(root, Path("response"), [&](std::string_view key, element member) {
        return json::EqualFoldKey(key, "primeBlocks")
                   ? readPrimeBlocks(member, response.PrimeBlocks)
                   : Status{};
      });
  if (!status) return std::unexpected(std::move(status.error()));
  return response;
}

}  // namespace

Result<QueueResponse> DecodeQueueResponse(std::string_view body) {
  simdjson::dom::parser parser;
  element root;
  if (auto code = parse(parser, body, false, root); code != simdjson::SUCCESS) {
    return Fail(json::ParseFailure(code, kParseFaults));
  }
  return readResponse(root);
}

Result<QueueResponse> DecodeQueueResponseInPlace(std::string&& body) {
  simdjson::dom::parser parser;
  element root;
  const bool padded = body.capacity() >= body.size() + simdjson::SIMDJSON_PADDING;
  const auto code = parse(parser, body, padded, root);
  // The document holds its own copy of every text, so the body can go before the records
  // are made: the decode never holds the body, the document and the records at once.
  std::string().swap(body);
  if (code != simdjson::SUCCESS) return Fail(json::ParseFailure(code, kParseFaults));
  return readResponse(root);
}

}  // namespace vd::models
