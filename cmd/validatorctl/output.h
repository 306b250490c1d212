#ifndef VD_CMD_VALIDATORCTL_OUTPUT_H_
#define VD_CMD_VALIDATORCTL_OUTPUT_H_

#include <string_view>

namespace vd::validatorctl {

// Write `text` whole to standard output / standard error, unbuffered, so that the order of
// the two streams is the order of the calls.
void WriteOut(std::string_view text);
void WriteErr(std::string_view text);

}  // namespace vd::validatorctl

#endif  // VD_CMD_VALIDATORCTL_OUTPUT_H_
