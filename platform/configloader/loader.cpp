/*
 * Finds one configuration file, keeps its parsed tree and answers typed questions about dotted
 * keys from environment variables, that tree and registered defaults. Search directories must be
 * added before ReadInConfig, which fills file_ on success. The getters share lookup, which chooses
 * one source per key at the time of the call, and then convert the Node it gives. A key without a
 * value in any source is no error: it reads as empty text, false, 0 or an empty list.
 */
#include "platform/configloader/loader.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>
#include <type_traits>

#include "platform/configloader/paths.h"
#include "platform/text/quote.h"

namespace vd::configloader {
namespace {

// The order is the precedence within one directory. The extension only helps to find the file:
// whichever matches, the content goes through ParseYaml.
constexpr std::string_view kExtensions[] = {"json",       "toml",   "yaml", "yml",
                                            "properties", "props",  "prop", "hcl",
                                            "tfvars",     "dotenv", "env",  "ini"};

std::string lower(std::string_view s) {
  std::string out(s);
  // The cast to unsigned char is needed because std::tolower is undefined for negative char
  // values, which bytes above 127 can be.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::string replaceAll(std::string s, std::string_view from, std::string_view to) {
  // An empty `from` would match at every position, so the loop below would never end.
  if (from.empty()) return s;
  // The search resumes behind the inserted text, so a `to` that contains `from` is not replaced
  // again.
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
    s.replace(at, from.size(), to);
  }
  return s;
}

std::string joinPath(const std::string& dir, const std::string& name) {
  return dir.ends_with('/') ? dir + name : dir + "/" + name;
}

bool isFile(const std::string& path) {
  struct stat st;
  // Anything that exists and is no directory counts, and stat follows symbolic links. A path that
  // stat cannot reach counts as absent, so the search moves on.
  return stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

std::string systemReason(int error) {
  std::string reason = std::generic_category().message(error);
  if (!reason.empty()) reason[0] = static_cast<char>(std::tolower(reason[0]));
  return reason;
}

Result<std::string> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Fail(fmt::format("open {}: {}", path, systemReason(errno)));
  std::ostringstream content;
  // Inserting an empty file's buffer sets the fail bit of `content`, not of `in`, so an empty file
  // reads as an empty string.
  content << in.rdbuf();
  if (in.bad()) return Fail(fmt::format("read {}: {}", path, systemReason(errno)));
  return content.str();
}

const char* kindName(Node::Kind kind) {
  switch (kind) {
    case Node::Kind::kList:
      return "a list";
    case Node::Kind::kMap:
      return "a mapping";
    // A null would be called "a text" too, but the callers deal with nulls before they ask for a
    // name.
    default:
      return "a text";
  }
}

}  // namespace

// The value is a copy of the node, so a getter may move the text out of it without changing file_
// or defaults_.
struct Loader::Found {
  std::optional<Node> value;  // nullopt when no source has the key
  std::string origin;         // " (from VAR)" for an environment value, else empty
};

void Loader::AddConfigPath(std::string_view dir) {
  std::string normalized = NormalizeDir(dir);
  if (normalized.empty()) return;
  // A directory added twice keeps its first place, since the order of paths_ decides which file
  // wins.
  if (std::find(paths_.begin(), paths_.end(), normalized) == paths_.end()) {
    paths_.push_back(std::move(normalized));
  }
}

void Loader::SetEnvKeyReplacer(std::string from, std::string to) {
  env_from_ = std::move(from);
  env_to_ = std::move(to);
}

std::string Loader::EnvName(std::string_view key) const {
  std::string name = env_prefix_.empty() ? std::string(key) : env_prefix_ + "_" + std::string(key);
  // The replacer runs after upper-casing and over the prefix too, so lower-case letters in `from`
  // match nothing. With prefix "APP" and "." replaced by "_", "db.port" becomes "APP_DB_PORT".
  return replaceAll(upper(name), env_from_, env_to_);
}

void Loader::SetDefault(std::string_view key, std::string value) {
  setDefault(key, Node::Text(std::move(value)));
}

void Loader::SetDefault(std::string_view key, std::vector<std::string> value) {
  Node node(Node::Kind::kList);
  for (std::string& item : value) node.items.push_back(Node::Text(std::move(item)));
  setDefault(key, std::move(node));
}

void Loader::setDefault(std::string_view key, Node value) {
  std::string k = lower(key);
  // Must come before the insertion, which would make the key look known. Setting a default again
  // changes its value but not its place in the order.
  if (!defaults_.contains(k)) default_order_.push_back(k);
  defaults_.insert_or_assign(std::move(k), std::move(value));
}

Status Loader::ReadInConfig() {
  // Directories take precedence over extensions: every candidate of the first directory is tried
  // before the second directory is looked at.
  for (const std::string& dir : paths_) {
    std::vector<std::string> candidates;
    for (std::string_view ext : kExtensions) {
      candidates.push_back(joinPath(dir, name_ + "." + std::string(ext)));
    }
    // The bare name, without an extension, comes last in each directory.
    candidates.push_back(joinPath(dir, name_));
    for (const std::string& candidate : candidates) {
      if (!isFile(candidate)) continue;
      auto content = readFile(candidate);
      // The first file that exists decides. If it cannot be read or parsed the call fails instead
      // of trying the next candidate, and file_ keeps its former content.
      if (!content) return Fail(std::move(content.error()));
      auto tree = ParseYaml(*content);
      if (!tree) return Fail(std::move(tree.error()));
      file_ = std::move(*tree);
      file_used_ = candidate;
      return {};
    }
  }
  std::string locations = "[";
  for (size_t i = 0; i < paths_.size(); ++i) {
    locations += (i == 0 ? "" : " ") + paths_[i];
  }
  locations += "]";
  // The kNotFound kind lets a caller tell a missing file from a broken one.
  return Fail(Error(
      fmt::format("Config File {} Not Found in {}", text::Quote(name_), text::Quote(locations)),
      ErrorKind::kNotFound));
}

// Looks at the file alone: names that exist only as defaults or environment variables are not
// listed. A missing key, or one that is no mapping, gives an empty list.
std::vector<std::string> Loader::FileMapKeys(std::string_view key) const {
  const std::string k = lower(key);
  const Node* node = &file_;
  // After the last segment `start` is k.size() + 1, which ends the loop: for "a.b" it goes 0, 2,
  // 4.
  for (size_t start = 0; node != nullptr && start <= k.size();) {
    const size_t dot = k.find('.', start);
    const size_t end = dot == std::string::npos ? k.size() : dot;
    if (node->kind != Node::Kind::kMap) return {};
    auto it = node->members.find(k.substr(start, end - start));
    node = it == node->members.end() ? nullptr : &it->second;
    start = end + 1;
  }
  std::vector<std::string> names;
  if (node == nullptr || node->kind != Node::Kind::kMap) return names;
  for (const auto& [name, member] : node->members) names.push_back(name);
  return names;
}

// The order of precedence is environment, file, default. The path in the file is walked first, so
// a text or list in the middle of it fails the lookup even when the environment has a value.
Result<Loader::Found> Loader::lookup(std::string_view key) const {
  std::string k = lower(key);
  // The file's node at `k`, walking its mappings; a null on the way means absent.
  const Node* in_file = &file_;
  for (size_t start = 0; in_file != nullptr;) {
    size_t dot = k.find('.', start);
    std::string segment =
        k.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    if (in_file->kind != Node::Kind::kMap) {
      if (in_file->kind == Node::Kind::kNull) {
        in_file = nullptr;
        break;
      }
      // `start` - 1 cuts off the dot and what follows: for "db.port" with `db: 5` in the file,
      // `start` is 3 and the message names "db".
      return Fail(fmt::format("cannot decode {}: {} in the file is {}, not a mapping", key,
                              k.substr(0, start - 1), kindName(in_file->kind)));
    }
    auto it = in_file->members.find(segment);
    in_file = it == in_file->members.end() ? nullptr : &it->second;
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  auto by_default = defaults_.find(k);

  // The environment can only override a key that the file or the defaults know; a variable for any
  // other key is ignored. A null in the file is enough to make the key known.
  if (in_file != nullptr || by_default != defaults_.end()) {
    std::string env_name = EnvName(k);
    const char* env = std::getenv(env_name.c_str());
    // A variable set to the empty text counts as unset, so it cannot blank out a value from the
    // file.
    if (env != nullptr && *env != '\0') {
      return Found{Node::Text(env), fmt::format(" (from {})", env_name)};
    }
  }
  // A null in the file gives way to the default instead of hiding it.
  if (in_file != nullptr && in_file->kind != Node::Kind::kNull) return Found{*in_file, ""};
  if (by_default != defaults_.end()) return Found{by_default->second, ""};
  return Found{};
}

Result<Loader::Found> Loader::lookupText(std::string_view key, std::string_view kind) const {
  auto found = lookup(key);
  if (!found) return found;
  // An absent key becomes the empty text, which GetBool reads as false and integerText as 0.
  if (!found->value) found->value = Node::Text("");
  if (found->value->kind != Node::Kind::kText) {
    return Fail(decodeError(
        key, *found, fmt::format("expected {}, found {}", kind, kindName(found->value->kind))));
  }
  return found;
}

Error Loader::decodeError(std::string_view key, const Found& found, std::string_view problem) {
  // For a value from the environment the origin names the variable, as in "cannot decode port
  // (from APP_PORT): expected a boolean". The messages describe the problem without quoting the
  // value.
  return Error(fmt::format("cannot decode {}{}: {}", key, found.origin, problem));
}

Result<std::string> Loader::GetString(std::string_view key) const {
  auto found = lookupText(key, "a text");
  if (!found) return Fail(std::move(found.error()));
  return std::move(found->value->text);
}

Result<bool> Loader::GetBool(std::string_view key) const {
  auto found = lookupText(key, "a boolean");
  if (!found) return Fail(std::move(found.error()));
  static constexpr std::string_view kTrue[] = {"1", "t", "T", "TRUE", "true", "True"};
  static constexpr std::string_view kFalse[] = {"", "0", "f", "F", "FALSE", "false", "False"};
  const std::string& text = found->value->text;
  // Only the listed spellings match, so "yes" or "tRUE" is an error.
  if (std::find(std::begin(kTrue), std::end(kTrue), text) != std::end(kTrue)) return true;
  if (std::find(std::begin(kFalse), std::end(kFalse), text) != std::end(kFalse)) return false;
  return Fail(decodeError(key, *found, "expected a boolean"));
}

namespace {

// Decimal digits with an optional sign ('-' only for a signed T); the empty text is 0. Fails
// with "expected KIND" or "out of range for KIND".
template <typename T>
Result<T> integerText(std::string_view text, std::string_view kind) {
  if (text.empty()) return T{0};
  bool plus = text.starts_with('+');
  if (plus) text.remove_prefix(1);
  // std::from_chars takes no '+', so one was removed above; this refuses a second sign, as in
  // "++5" or "+-5", and a minus for an unsigned type.
  if (text.starts_with('+') || (text.starts_with('-') && (plus || std::is_unsigned_v<T>))) {
    return Fail(fmt::format("expected {}", kind));
  }
  T value{};
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be consumed: "12x" parses as 12 but stops early and is refused as
  // "expected", while 9223372036854775808 for int64_t is "out of range for".
  if (ec == std::errc() && end == text.data() + text.size()) return value;
  std::string_view problem = ec == std::errc::result_out_of_range ? "out of range for" : "expected";
  return Fail(fmt::format("{} {}", problem, kind));
}

}  // namespace

template <typename T>
Result<T> Loader::integer(std::string_view key, std::string_view kind) const {
  auto found = lookupText(key, kind);
  if (!found) return Fail(std::move(found.error()));
  auto value = integerText<T>(found->value->text, kind);
  // integerText knows neither key nor source, so its message is wrapped here to name both.
  if (!value) return Fail(decodeError(key, *found, value.error().message()));
  return value;
}

Result<int64_t> Loader::GetInt64(std::string_view key) const {
  return integer<int64_t>(key, "a signed 64-bit integer");
}

Result<uint64_t> Loader::GetUint64(std::string_view key) const {
  return integer<uint64_t>(key, "an unsigned 64-bit integer");
}

Result<std::vector<std::string>> Loader::GetStringList(std::string_view key) const {
  auto found = lookup(key);
  if (!found) return Fail(std::move(found.error()));
  return listItems(key, *found, "texts");
}

Result<std::vector<int64_t>> Loader::GetInt64List(std::string_view key) const {
  constexpr std::string_view kKind = "signed 64-bit integers";
  auto found = lookup(key);
  if (!found) return Fail(std::move(found.error()));
  auto items = listItems(key, *found, kKind);
  if (!items) return Fail(std::move(items.error()));
  std::vector<int64_t> list;
  for (const std::string& item : *items) {
    // An empty item is no integer here: "5432," is a slip, not a port 0.
    auto value = integerText<int64_t>(item, kKind);
    // Every bad item, one out of range included, gives the same message, and one bad item fails
    // the whole list.
    if (item.empty() || !value) {
      return Fail(decodeError(key, *found, fmt::format("expected a list of {}", kKind)));
    }
    list.push_back(*value);
  }
  return list;
}

// Accepts a list node or a comma-separated text, which is how an environment variable can carry a
// list. Absent or empty gives an empty list.
Result<std::vector<std::string>> Loader::listItems(std::string_view key, const Found& found,
                                                   std::string_view kind) {
  std::vector<std::string> list;
  if (!found.value) return list;
  const Node& value = *found.value;
  if (value.kind == Node::Kind::kText) {
    if (value.text.empty()) return list;
    for (size_t start = 0;;) {
      size_t comma = value.text.find(',', start);
      // Without a further comma the length is huge and substr stops at the end of the text.
      // "5432,5433" gives "5432" and "5433"; "a," gives "a" and an empty item. Spaces are kept, so
      // "1, 2" fails as an integer list.
      list.push_back(value.text.substr(start, comma - start));
      if (comma == std::string::npos) return list;
      start = comma + 1;
    }
  }
  if (value.kind == Node::Kind::kList) {
    for (const Node& item : value.items) {
      // Only nested lists and mappings are refused; other items are taken by their text.
      if (item.kind == Node::Kind::kList || item.kind == Node::Kind::kMap) {
        return Fail(decodeError(
            key, found,
            fmt::format("expected a list of {}, found {} in it", kind, kindName(item.kind))));
      }
      list.push_back(item.text);
    }
    return list;
  }
  return Fail(decodeError(key, found, fmt::format("expected a list of {}, found a mapping", kind)));
}

}  // namespace vd::configloader
