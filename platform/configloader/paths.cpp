/*
 * Turns configured directory text into absolute, cleaned paths. NormalizeDir runs the chain: it
 * replaces a leading "$HOME", passes the result through ExpandEnv, prefixes the working directory
 * if the text is still relative, and ends with CleanPath. Expansion must come before the check for
 * a leading slash, because a variable may itself hold an absolute path.
 */
#include "platform/configloader/paths.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <vector>

namespace vd::configloader {
namespace {

bool isNameChar(char c) {
  return c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isSpecialVar(char c) {
  switch (c) {
    case '*':
    case '#':
    case '$':
    case '@':
    case '!':
    case '?':
    case '-':
      return true;
  }
  return c >= '0' && c <= '9';
}

// The variable name after a '$' in `s`, and how many bytes it takes. An empty name with
// a non-zero width is malformed syntax whose bytes are dropped.
std::pair<std::string_view, size_t> shellName(std::string_view s) {
  // Reads s[0] unchecked, so `s` must not be empty; ExpandEnv copies a '$' at the very end itself
  // and never calls this for it.
  if (s[0] == '{') {
    if (s.size() > 2 && isSpecialVar(s[1]) && s[2] == '}') return {s.substr(1, 1), 3};
    for (size_t i = 1; i < s.size(); ++i) {
      if (s[i] == '}') {
        if (i == 1) return {{}, 2};
        return {s.substr(1, i - 1), i + 1};
      }
    }
    // Without a closing brace just the '{' is consumed, and the text after it is copied as
    // ordinary characters.
    return {{}, 1};
  }
  // A special character is a whole name: "$12" looks up "1" and leaves "2" as text.
  if (isSpecialVar(s[0])) return {s.substr(0, 1), 1};
  size_t i = 0;
  while (i < s.size() && isNameChar(s[i])) ++i;
  return {s.substr(0, i), i};
}

std::string getenvOrEmpty(std::string_view name) {
  // getenv needs a terminated string, which a view into a longer text is not.
  const char* value = std::getenv(std::string(name).c_str());
  return value == nullptr ? std::string() : std::string(value);
}

}  // namespace

std::string ExpandEnv(std::string_view text) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '$' || i + 1 == text.size()) {
      out += text[i++];
      continue;
    }
    auto [name, width] = shellName(text.substr(i + 1));
    if (name.empty() && width == 0) {
      out += '$';
    } else if (!name.empty()) {
      out += getenvOrEmpty(name);
    }
    // Moves past the '$' and the name in the input. The inserted value is not scanned again, so a
    // '$' inside it stays.
    i += 1 + width;
  }
  return out;
}

std::string CleanPath(std::string_view path) {
  bool absolute = !path.empty() && path[0] == '/';
  std::vector<std::string_view> parts;
  size_t start = 0;
  // The bound is inclusive so that an empty path and the empty piece after a trailing slash pass
  // through the loop too; `end` is then the size, and the next start ends it.
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(start, end - start);
    if (part == "..") {
      // A kept ".." cannot be cancelled by another: "a/../.." pops "a", then keeps the second ".."
      // as the result.
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!absolute) {
        parts.push_back(part);
      }
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string out = absolute ? "/" : "";
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += '/';
    out += parts[i];
  }
  return out.empty() ? "." : out;
}

Result<std::string> WorkingDirectory() {
  std::vector<char> buffer(4096);
  // ERANGE means the buffer was too small, so it doubles and tries again; other errors end the
  // loop.
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) {
      std::string reason = std::generic_category().message(errno);
      if (!reason.empty()) reason[0] = static_cast<char>(std::tolower(reason[0]));
      return Fail(reason);
    }
    buffer.resize(buffer.size() * 2);
  }
  return std::string(buffer.data());
}

std::string NormalizeDir(std::string_view dir) {
  if (dir.empty()) return {};
  std::string path(dir);
  // 5 is the length of "$HOME". With HOME unset, "$HOME/x" becomes "/x", and "$HOME" alone becomes
  // the working directory.
  if (dir == "$HOME" || dir.starts_with("$HOME/")) path = getenvOrEmpty("HOME") + path.substr(5);
  path = ExpandEnv(path);
  if (!path.starts_with('/')) {
    auto cwd = WorkingDirectory();
    if (!cwd) return {};
    path = *cwd + "/" + path;
  }
  return CleanPath(path);
}

}  // namespace vd::configloader
