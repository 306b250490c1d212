#ifndef VD_TOOLS_RELAY_SIM_REQUEST_READER_H_
#define VD_TOOLS_RELAY_SIM_REQUEST_READER_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/errors/error.h"
#include "shared/models/models.h"

namespace vd::relaysim {

// A queue request as the simulator received it, with what was wrong with its form.
struct ReceivedRequest {
  std::string verifier_id;
  std::int64_t count = 0;
  std::vector<models::VerificationBlock> blocks;
  // Deviations from the exact wire form that still let the request be read: members
  // missing, extra or out of their order, a null list or element. One text each.
  std::vector<std::string> problems{};
};

// Reads a request body strictly: members are matched by their exact keys, and their order
// in the raw JSON is checked against {"verifierId","count","verificationBlocks"} and the
// seven members of a verification block. Fails, as a relay answering 400 would, on
// malformed JSON, values of the wrong kind, an empty "verifierId" or a "count" outside
// 1..256.
[[nodiscard]] Result<ReceivedRequest> ReadQueueRequest(std::string_view body);

}  // namespace vd::relaysim

#endif  // VD_TOOLS_RELAY_SIM_REQUEST_READER_H_
