/*
 * Turns the raw body of a queue request into a ReceivedRequest and sorts what is wrong with it
 * into two grades. Errors that leave the request unusable return a failure at once, while
 * deviations of form are collected as texts in problems and reading goes on. Member order is
 * checked on the parsed object first, then the values are looked up by key, so misplaced members
 * are still read.
 */
#include "tools/relay-sim/request_reader.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <simdjson.h>

#include <array>

namespace vd::relaysim {

namespace {

using simdjson::dom::element;
using simdjson::dom::object;

constexpr std::array<std::string_view, 3> kRequestKeys = {"verifierId", "count",
                                                          "verificationBlocks"};
// The order counts twice: it is the wire order that checkMembers wants, and readBlock fills the
// fields of VerificationBlock by these positions.
constexpr std::array<std::string_view, 7> kBlockKeys = {
    "version",   "primeChainId",      "primeBlockId",     "zrId",
    "timestamp", "verifierPublicKey", "verifierSignature"};

// Notes a problem when the members of `obj` are not exactly `want`, in that order.
template <std::size_t N>
void checkMembers(object obj, const std::array<std::string_view, N>& want, std::string_view what,
                  std::vector<std::string>& problems) {
  std::vector<std::string_view> keys;
  for (auto field : obj) keys.push_back(field.key);
  // The four-iterator form also compares lengths, so a missing, extra or repeated member shows up
  // as well as a misplaced one.
  if (!std::equal(keys.begin(), keys.end(), want.begin(), want.end())) {
    problems.push_back(fmt::format("{} members are [{}], want [{}]", what, fmt::join(keys, " "),
                                   fmt::join(want, " ")));
  }
}

// The string member `key` of `obj`; empty when it is missing.
Result<std::string> stringMember(object obj, std::string_view key, std::string_view what) {
  element value;
  // A missing member is no failure here, as checkMembers has already noted it. A null is present
  // but not a string, so it fails below.
  if (obj.at_key(key).get(value) != simdjson::SUCCESS) return std::string();
  std::string_view text;
  if (value.get_string().get(text) != simdjson::SUCCESS)
    return Fail(fmt::format("{}.{} is not a string", what, key));
  return std::string(text);
}

Result<models::VerificationBlock> readBlock(object obj, std::string_view what,
                                            std::vector<std::string>& problems) {
  checkMembers(obj, kBlockKeys, what, problems);
  std::array<std::string, 7> texts;
  for (std::size_t i = 0; i < kBlockKeys.size(); ++i) {
    auto text = stringMember(obj, kBlockKeys[i], what);
    if (!text) return Fail(std::move(text.error()));
    texts[i] = std::move(*text);
  }
  return models::VerificationBlock{texts[0], texts[1], texts[2], texts[3],
                                   texts[4], texts[5], texts[6]};
}

}  // namespace

Result<ReceivedRequest> ReadQueueRequest(std::string_view body) {
  simdjson::dom::parser parser;
  // simdjson may read past the end of its input, so the body is copied into a buffer with the
  // padding it needs.
  const simdjson::padded_string padded(body);
  element root;
  if (auto err = parser.parse(padded).get(root); err != simdjson::SUCCESS) {
    return Fail(fmt::format("request is not JSON: {}", simdjson::error_message(err)));
  }
  object obj;
  if (root.get_object().get(obj) != simdjson::SUCCESS) return Fail("request is not a JSON object");

  ReceivedRequest request;
  checkMembers(obj, kRequestKeys, "request", request.problems);
  auto verifier = stringMember(obj, "verifierId", "request");
  if (!verifier) return Fail(std::move(verifier.error()));
  // Catches a missing verifierId too, since stringMember gives an empty string for it.
  if (verifier->empty()) return Fail("request has no verifierId");
  request.verifier_id = std::move(*verifier);

  if (obj.at_key("count").get_int64().get(request.count) != simdjson::SUCCESS) {
    return Fail("request.count is not an integer");
  }
  // The server casts count to an unsigned size when it takes blocks, so a negative value must not
  // get through.
  if (request.count < 1 || request.count > 256) {
    return Fail(fmt::format("request.count {} lies outside 1..256", request.count));
  }

  element list;
  if (obj.at_key("verificationBlocks").get(list) != simdjson::SUCCESS || list.is_null()) {
    request.problems.push_back("request.verificationBlocks is missing or null, want an array");
    return request;
  }
  simdjson::dom::array blocks;
  if (list.get_array().get(blocks) != simdjson::SUCCESS)
    return Fail("request.verificationBlocks is not an array");
  std::size_t index = 0;
  for (element item : blocks) {
    const std::string what = fmt::format("verificationBlocks[{}]", index++);
    object block;
    if (item.get_object().get(block) != simdjson::SUCCESS) {
      // The index has already advanced, so later texts keep their wire positions: in [null, {...}]
      // the object is verificationBlocks[1], though it becomes blocks[0].
      request.problems.push_back(fmt::format("{} is not an object", what));
      continue;
    }
    auto read = readBlock(block, what, request.problems);
    if (!read) return Fail(std::move(read.error()));
    request.blocks.push_back(std::move(*read));
  }
  return request;
}

}  // namespace vd::relaysim
