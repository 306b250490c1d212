#ifndef VD_PLATFORM_CONFIGLOADER_QUOTE_H_
#define VD_PLATFORM_CONFIGLOADER_QUOTE_H_

#include <string>
#include <string_view>

namespace vd::configloader {

// `text` in double quotes, as people expect a quoted value in a message: a backslash
// before '"' and '\\'; \a \b \f \n \r \t \v for those controls; \xNN (lower-case hex) for
// other control bytes, DEL and bytes that are not valid UTF-8; \uNNNN for the C1 controls
// and for Unicode spaces, separators and format characters that would not show.
// Everything else, including printable non-ASCII letters and code points that Unicode
// has not assigned yet, is kept as it is.
std::string Quote(std::string_view text);

}  // namespace vd::configloader

#endif  // VD_PLATFORM_CONFIGLOADER_QUOTE_H_
