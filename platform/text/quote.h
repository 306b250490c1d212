#ifndef VD_PLATFORM_TEXT_QUOTE_H_
#define VD_PLATFORM_TEXT_QUOTE_H_

#include <string>
#include <string_view>

namespace vd::text {

// `text` in double quotes, as people expect a quoted value in a message: a backslash
// before '"' and '\\'; \a \b \f \n \r \t \v for those controls; \xNN (lower-case hex) for
// other control bytes, DEL and bytes that are not valid UTF-8; \uNNNN for the C1 controls
// and for Unicode spaces, separators and format characters that would not show.
// Everything else, including printable non-ASCII letters and code points that Unicode
// has not assigned yet, is kept as it is.
std::string Quote(std::string_view text);

// `text` with its control characters escaped as Quote escapes them (C0 and DEL, the C1
// controls U+0080 to U+009F, and bytes that are not valid UTF-8), and everything else as it
// is: quotes, backslashes and printable text of any script. Outside text (a peer's answer,
// an id from a block) passed through it can neither start a line of its own in a log nor
// send commands to a terminal.
std::string EscapeControls(std::string_view text);

}  // namespace vd::text

#endif  // VD_PLATFORM_TEXT_QUOTE_H_
