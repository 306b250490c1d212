#ifndef VD_SHARED_MODELS_RELAXED_BODY_H_
#define VD_SHARED_MODELS_RELAXED_BODY_H_

#include <string>
#include <string_view>

namespace vd::models {

// A copy of a JSON body that simdjson can read where the network's lenient decoders read
// the original: every invalid UTF-8 byte and every unpaired UTF-16 surrogate escape
// becomes U+FFFD, and every well-formed number becomes 0, since a number that is too large
// for a double stops simdjson although our records read no numbers (a number where a text
// belongs is still a number). Malformed JSON stays malformed.
std::string RelaxedBody(std::string_view body);

}  // namespace vd::models

#endif  // VD_SHARED_MODELS_RELAXED_BODY_H_
