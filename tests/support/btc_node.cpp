/*
 * Drives a fake Bitcoin node that runs as a Node.js child process. The constructor starts the
 * script, waits for its listening line and takes the port from it; every later call needs that
 * port. The other methods build a JSON body where they need one, POST it to a path under /control/
 * and turn the JSON answer into plain structs and strings. The chain, wallet, faults and request
 * log live in the child, so each getter fetches its answer anew.
 */
#include "tests/support/btc_node.h"

#include <signal.h>
#include <simdjson.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "platform/context/context.h"
#include "platform/json/writer.h"

namespace vd::tests {
namespace {

constexpr auto kStartTimeout = std::chrono::seconds(20);
// The port number must follow this prefix directly, because the constructor waits for the prefix
// and then parses what comes after it.
constexpr std::string_view kListening = "btc-node listening on 127.0.0.1:";

// The path of `program` in one of the directories of PATH.
std::string findInPath(std::string_view program) {
  const char* path = std::getenv("PATH");
  // The default directories serve only when PATH is unset; a PATH that is set but empty skips the
  // loop and throws.
  std::string_view dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  while (!dirs.empty()) {
    auto end = dirs.find(':');
    // With "/usr/bin:/bin", end is 8 and the first candidate is /usr/bin/node; the rest, "/bin",
    // has no colon, so substr takes all of it and the next step empties dirs. An empty entry gives
    // a relative path, that is, the current directory.
    std::filesystem::path candidate = std::filesystem::path(dirs.substr(0, end)) / program;
    if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
    dirs = end == std::string_view::npos ? std::string_view() : dirs.substr(end + 1);
  }
  throw std::runtime_error(std::string(program) + " not found in PATH");
}

// The returned element points into the parser's memory, not into the text: the caller must keep
// the parser alive while it reads the element and must not parse with it again meanwhile. The text
// itself may be a temporary.
simdjson::dom::element parse(simdjson::dom::parser& parser, const std::string& text) {
  simdjson::dom::element root;
  if (parser.parse(text).get(root) != simdjson::SUCCESS) {
    throw std::runtime_error("fake Bitcoin node: unreadable control answer: " + text);
  }
  return root;
}

// Copies the string out of the parser's memory, so the result outlives it. A value that is present
// but no string, such as null, gives an empty string; a missing key throws before the call, when
// the lookup's result is converted to an element.
std::string text(simdjson::dom::element value) {
  std::string_view out;
  return value.get_string().get(out) == simdjson::SUCCESS ? std::string(out) : std::string();
}

}  // namespace

FakeBitcoinNode::FakeBitcoinNode() : FakeBitcoinNode("vd-test", "fake-node-Pa55word") {}

FakeBitcoinNode::FakeBitcoinNode(std::string user, std::string password)
    : user_(std::move(user)), password_(std::move(password)), http_(std::chrono::seconds(30)) {
  const std::string peers = std::string(VD_SOURCE_DIR) + "/tests/peers";
  if (!std::filesystem::exists(peers + "/node_modules/@scure/btc-signer")) {
    throw std::runtime_error("fake Bitcoin node: run `npm ci --prefix tests/peers` first");
  }
  // Port 0 lets the system choose a free port at bind time, so no other process can take it first
  // and no retry is needed.
  process_ = std::make_unique<Process>(ProcessOptions{
      .program = findInPath("node"),
      .args = {peers + "/btc-node.mjs", "--port", "0", "--user", user_, "--password", password_},
      .cwd = peers,
      .kill_with_parent = true});
  if (!process_->WaitForStdout(kListening, kStartTimeout)) {
    throw std::runtime_error("fake Bitcoin node did not start: " + process_->Stdout() +
                             process_->Stderr());
  }
  std::string out = process_->Stdout();
  // atoi stops at the first character that is no digit, so output after the port does no harm.
  port_ = std::atoi(out.c_str() + out.find(kListening) + kListening.size());
}

FakeBitcoinNode::~FakeBitcoinNode() {
  process_->Signal(SIGTERM);
  // The Process destructor kills what is still running after this.
  (void)process_->Wait(std::chrono::seconds(5));
}

std::string FakeBitcoinNode::URL() const { return "http://127.0.0.1:" + std::to_string(port_); }

// Reads go through POST as well, with "{}" as the body when a command has no arguments. A
// transport failure and a status other than 200 both throw, so callers only ever parse the body of
// a successful answer.
std::string FakeBitcoinNode::control(std::string_view command, std::string body) {
  auto response =
      http_.Post(Context::Background(), {.url = URL() + "/control/" + std::string(command),
                                         .body = std::move(body),
                                         .headers = {{"Content-Type", "application/json"}}});
  if (!response) {
    throw std::runtime_error("fake Bitcoin node: " + response.error().message());
  }
  if (response->status != 200) {
    throw std::runtime_error("fake Bitcoin node refused " + std::string(command) + ": " +
                             response->body);
  }
  return response->body;
}

std::vector<std::string> FakeBitcoinNode::Mine(int blocks) {
  json::Writer body;
  body.BeginObject();
  body.Key("blocks");
  body.Int(blocks);
  body.EndObject();
  // Declared outside the loop because the hashes being iterated live in it.
  simdjson::dom::parser parser;
  std::vector<std::string> hashes;
  for (auto hash : parse(parser, control("mine", body.Take()))["hashes"]) {
    hashes.push_back(text(hash));
  }
  return hashes;
}

std::string FakeBitcoinNode::Conflict(const std::string& txid) {
  json::Writer body;
  body.BeginObject();
  body.Member("txid", txid);
  body.EndObject();
  simdjson::dom::parser parser;
  return text(parse(parser, control("conflict", body.Take()))["txid"]);
}

// Only the fields that are set enter the body, which is how the others stay unchanged in the node:
// setting just txindex to true sends {"txindex":true}.
void FakeBitcoinNode::Configure(const BtcNodeSettings& settings) {
  json::Writer body;
  body.BeginObject();
  if (settings.relayfee) body.Member("relayfee", *settings.relayfee);
  auto flag = [&](std::string_view key, const std::optional<bool>& value) {
    // Tests whether a value is present, not whether it is true, so an explicit false is still
    // sent.
    if (!value) return;
    body.Key(key);
    body.Bool(*value);
  };
  flag("txindex", settings.txindex);
  flag("canSign", settings.can_sign);
  flag("automine", settings.automine);
  if (settings.wallets) {
    body.Key("wallets");
    body.Int(*settings.wallets);
  }
  if (settings.network) body.Member("network", *settings.network);
  if (settings.fee_rate) {
    body.Key("feeRate");
    body.Int(*settings.fee_rate);
  }
  body.EndObject();
  control("config", body.Take());
}

void FakeBitcoinNode::InjectFault(const BtcFault& fault) {
  json::Writer body;
  body.BeginObject();
  body.Member("method", fault.method);
  body.Key("times");
  body.Int(fault.times);
  // The body travels only together with a status; without one, fault.body is ignored. A fault for
  // "*" with only a 200 ms pause sends method "*", times 1 and delayMs 200.
  if (fault.status) {
    body.Key("status");
    body.Int(*fault.status);
    body.Member("body", fault.body);
  }
  if (!fault.mode.empty()) body.Member("mode", fault.mode);
  if (fault.delay_ms > 0) {
    body.Key("delayMs");
    body.Int(fault.delay_ms);
  }
  body.EndObject();
  control("fault", body.Take());
}

std::vector<BtcRequest> FakeBitcoinNode::Requests() {
  simdjson::dom::parser parser;
  std::vector<BtcRequest> requests;
  for (auto entry : parse(parser, control("requests"))) {
    bool authorized = false;
    // A missing or non-boolean flag counts as not authorized.
    if (entry["authorized"].get(authorized) != simdjson::SUCCESS) authorized = false;
    requests.push_back({.path = text(entry["path"]),
                        .method = text(entry["method"]),
                        .params = text(entry["params"]),
                        .authorized = authorized});
  }
  return requests;
}

void FakeBitcoinNode::ClearRequests() { control("clear"); }

std::vector<BtcSentTx> FakeBitcoinNode::Sent() {
  simdjson::dom::parser parser;
  std::vector<BtcSentTx> sent;
  // Gives 0 for a value that is missing or no integer, so a 0 in the result may also mean that the
  // node reported nothing.
  auto number = [](simdjson::dom::element value) {
    int64_t n = 0;
    return value.get(n) == simdjson::SUCCESS ? n : 0;
  };
  for (auto entry : parse(parser, control("sent"))) {
    BtcSentTx tx{.txid = text(entry["txid"]),
                 .version = number(entry["version"]),
                 .locktime = static_cast<std::uint32_t>(number(entry["locktime"])),
                 .vsize = number(entry["vsize"]),
                 .fee = number(entry["fee"])};
    for (auto input : entry["inputs"]) {
      tx.inputs.push_back({.txid = text(input["txid"]),
                           .vout = static_cast<std::uint32_t>(number(input["vout"])),
                           .sequence = static_cast<std::uint32_t>(number(input["sequence"]))});
    }
    for (auto output : entry["outputs"]) {
      BtcSentTx::Output out{.amount = number(output["amount"]),
                            .script = text(output["script"]),
                            .type = text(output["type"]),
                            .address = text(output["address"])};
      // Null leaves data unset, which keeps an output without a push apart from one whose push is
      // the empty string.
      if (!output["data"].is_null()) out.data = text(output["data"]);
      tx.outputs.push_back(std::move(out));
    }
    sent.push_back(std::move(tx));
  }
  return sent;
}

std::uint64_t FakeBitcoinNode::Height() {
  simdjson::dom::parser parser;
  uint64_t height = 0;
  // An unreadable height is reported as 0; a refused control call still throws.
  if (parse(parser, control("state"))["height"].get(height) != simdjson::SUCCESS) height = 0;
  return height;
}

std::string FakeBitcoinNode::WalletAddress() {
  simdjson::dom::parser parser;
  return text(parse(parser, control("state"))["walletAddress"]);
}

}  // namespace vd::tests
