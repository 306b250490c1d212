#ifndef VD_PLATFORM_CONFIGLOADER_PATHS_H_
#define VD_PLATFORM_CONFIGLOADER_PATHS_H_

#include <string>
#include <string_view>

#include "platform/errors/error.h"

namespace vd::configloader {

// Replaces $NAME and ${NAME} with the value of the environment variable NAME (the empty
// text when unset). NAME is letters, digits and '_', or one of the shell's special
// characters (*#$@!?- and digits) alone. A '$' followed by anything else is kept; a
// malformed "${...}" is dropped.
std::string ExpandEnv(std::string_view text);

// The shortest lexical form of `path`: no "." elements, no doubled or trailing slash,
// ".." resolved against the element before it (and dropped at the root of an absolute
// path). The empty path cleans to ".".
std::string CleanPath(std::string_view path);

// The working directory of the process; fails with the system's reason, for example
// "no such file or directory" when it was removed.
[[nodiscard]] Result<std::string> WorkingDirectory();

// A search directory as the loader keeps it: a leading "$HOME" (alone or before a slash)
// replaced by the home directory, then ExpandEnv, then made absolute against the working
// directory and cleaned. Returns the empty text for an empty `dir`, or when `dir` is
// relative and the working directory cannot be read.
std::string NormalizeDir(std::string_view dir);

}  // namespace vd::configloader

#endif  // VD_PLATFORM_CONFIGLOADER_PATHS_H_
