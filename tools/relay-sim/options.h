#ifndef VD_TOOLS_RELAY_SIM_OPTIONS_H_
#define VD_TOOLS_RELAY_SIM_OPTIONS_H_

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/errors/error.h"
#include "tools/relay-sim/block_kind.h"

namespace vd::relaysim {

// What the body of a faulty answer holds.
enum class FaultBody {
  kNone,         // the usual answer with prime blocks (or the status text, see Options)
  kEmpty,        // no body at all
  kEmptyObject,  // {}
  kMalformed,    // {"primeBlocks":[ and nothing more
  kBadEscape,    // a block id with the invalid escape \x and a lone surrogate \ud800
  kWrongKind,    // a block whose header blockId is a number
  kText,         // Options::fault_text as it is
};

struct Options {
  std::string host = "127.0.0.1";
  int port = 0;              // 0: a free port, printed on the first line
  std::uint64_t blocks = 0;  // prime blocks to hand out in all; 0: no end
  double rate = 0;           // prime blocks made per second from the first request; 0: as asked
  int chains = 3;
  std::vector<BlockKind> kinds = {BlockKind::kValid};  // taken in turn, block by block
  int batch = 0;                                       // blocks per answer; 0: the request's count
  int status = 200;                                    // the status of faulty answers
  FaultBody fault_body = FaultBody::kNone;
  std::string fault_text;
  std::chrono::milliseconds delay{0};  // before every faulty answer
  std::uint64_t fault_from = 1;        // the first request (counted from 1) that is faulty
  std::uint64_t fault_count = 0;       // faulty requests from fault_from on; 0: all of them
  bool accept_resent = false;          // see Checker
  // --hand-out-again: every block of --blocks a second time, this long after the first round.
  std::optional<std::chrono::milliseconds> hand_out_again;
  bool exit_when_done = false;
  std::chrono::milliseconds exit_after{0};  // 0: no limit
  bool bench = false;
  bool help = false;

  // True when some option asks for faulty answers.
  bool Faulty() const {
    return status != 200 || fault_body != FaultBody::kNone || delay.count() > 0;
  }
  // True when the `n`th request (counted from 1) gets a faulty answer.
  bool FaultyRequest(std::uint64_t n) const {
    return Faulty() && n >= fault_from && (fault_count == 0 || n - fault_from < fault_count);
  }
};

// Reads the command line (argv[1..]). Options take the forms --name value and --name=value.
// Errors name the option: "--port: not a number: x".
[[nodiscard]] Result<Options> ParseOptions(const std::vector<std::string>& args);

// The text of --help: every option, its default, the summary and the exit statuses.
std::string HelpText();

}  // namespace vd::relaysim

#endif  // VD_TOOLS_RELAY_SIM_OPTIONS_H_
