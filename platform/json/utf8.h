#ifndef VD_PLATFORM_JSON_UTF8_H_
#define VD_PLATFORM_JSON_UTF8_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace vd::json {

// The length (2 to 4) of the valid UTF-8 sequence that starts with the non-ASCII byte
// text[i], or 0 when none starts there: overlong forms, UTF-16 surrogates, code points past
// U+10FFFF and sequences cut short are invalid.
std::size_t Utf8SequenceLength(std::string_view text, std::size_t i);

// `text` with every byte that is not part of a valid UTF-8 sequence replaced by U+FFFD, one
// replacement per byte, as lenient JSON decoders of the network read such text.
std::string ReplaceInvalidUtf8(std::string_view text);

}  // namespace vd::json

#endif  // VD_PLATFORM_JSON_UTF8_H_
