#ifndef VD_PLATFORM_JSON_FOLD_H_
#define VD_PLATFORM_JSON_FOLD_H_

#include <string_view>

namespace vd::json {

// True when the object key `key` names the field `name` without regard to letter case,
// the fallback rule of our decoders after an exact match. `name` is ASCII. Case folding
// follows Unicode simple folding, so besides ASCII letters the Kelvin sign (U+212A) matches
// "k" and the long s (U+017F) matches "s", as other decoders of the network match them.
bool EqualFoldKey(std::string_view key, std::string_view name);

}  // namespace vd::json

#endif  // VD_PLATFORM_JSON_FOLD_H_
