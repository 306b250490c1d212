#ifndef VD_PLATFORM_CONFIGLOADER_LOADER_H_
#define VD_PLATFORM_CONFIGLOADER_LOADER_H_

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/errors/error.h"

namespace vd::configloader {

// A configuration value: nothing, a text (every YAML scalar is kept as the text written),
// a list, or a mapping whose keys are in lower case.
struct Node {
  enum class Kind { kNull, kText, kList, kMap };

  Node() = default;
  explicit Node(Kind k) : kind(k) {}
  static Node Text(std::string t) {
    Node node(Kind::kText);
    node.text = std::move(t);
    return node;
  }

  Kind kind = Kind::kNull;
  std::string text;
  std::vector<Node> items;
  std::map<std::string, Node> members;
};

// Reads a YAML document into a Node tree. An empty document (or one holding only
// comments or null) gives an empty mapping. Keys are matched without regard to case:
// they are stored in lower case, and a mapping that holds a key twice (in any spelling)
// is an error, as YAML forbids it. Entries whose key is not a scalar are dropped. A plain "<<" key
// merges the mapping, or the list of mappings, that it names: their members fill in the keys that
// the mapping does not set itself, an earlier mapping before a later one (anything else after
// "<<" is an error). Aliases are expanded within a budget (100000 nodes, and 16 MiB of
// text beyond the document's own size), so that a small hostile document cannot grow
// without bound. Errors: "While parsing config: <reason>" for invalid YAML, a duplicate
// key (with its line and column, and those of its first place), a document that is not
// a mapping, a bad merge, or one that nests or expands too far.
[[nodiscard]] Result<Node> ParseYaml(std::string_view document);

// Finds, reads and decodes one configuration file, with defaults and environment
// overrides, by dotted key names ("database.postgresql.port") matched without regard to
// case. A value is looked up in this order, and the first source that has it wins:
//   1. the environment variable PREFIX_KEY (the key in upper case, with the key
//      replacer applied), but only for keys that have a default or appear in the file;
//      a variable set to the empty text counts as unset;
//   2. the file;
//   3. the default.
// The getters decode with weak typing: text becomes a boolean ("1", "t", "T", "TRUE",
// "true", "True" and "0", "f", "F", "FALSE", "false", "False") or a decimal integer
// (optionally signed); a single text for a list is split at every comma, without
// trimming (the empty text gives an empty list). A key that no source has, and the empty
// text for a boolean or an integer, give the zero value. Decoding errors name the key and the
// expected kind, never the value, so that secrets stay out of messages.
//
// One Loader serves one load on one thread; it is not safe for concurrent use.
class Loader {
 public:
  // The file's base name; the candidates are NAME.EXT for the extensions "json",
  // "toml", "yaml", "yml", "properties", "props", "prop", "hcl", "tfvars", "dotenv",
  // "env", "ini" in this order, then NAME itself. Every candidate is read as YAML.
  void SetConfigName(std::string name) { name_ = std::move(name); }

  // Adds a search directory after those added before, normalised by NormalizeDir().
  // An empty directory is skipped; one already in the list is not added again.
  void AddConfigPath(std::string_view dir);

  // The environment variable for a key is PREFIX + "_" + KEY in upper case, with every
  // occurrence of `from` turned into `to` (for example "." into "_").
  void SetEnvPrefix(std::string prefix) { env_prefix_ = std::move(prefix); }
  void SetEnvKeyReplacer(std::string from, std::string to);
  // The variable consulted for `key`, e.g. "VALIDATOR_RELAY_HOSTS" for relay.hosts.
  std::string EnvName(std::string_view key) const;

  // Registers the default of `key`; a later call for the same key replaces it.
  void SetDefault(std::string_view key, std::string value);
  void SetDefault(std::string_view key, std::vector<std::string> value);
  // The keys with a default, in lower case, in the order of first registration.
  const std::vector<std::string>& DefaultKeys() const { return default_order_; }

  // Searches the directories in order (the candidates of SetConfigName within each),
  // takes the first candidate that exists and is not a directory (one that cannot be
  // looked at counts as absent), reads it and parses it with ParseYaml. Errors:
  //   kNotFound: "Config File "NAME" Not Found in "[DIR1 DIR2]"" (both texts quoted
  //              with Quote());
  //   otherwise: "open PATH: <reason>" when the file cannot be read, or ParseYaml's.
  [[nodiscard]] Status ReadInConfig();
  // The file that ReadInConfig() read; empty before.
  const std::string& ConfigFileUsed() const { return file_used_; }

  // The names of the members of the file's mapping at `key`, in lower case and in order;
  // none where the file has no mapping there.
  std::vector<std::string> FileMapKeys(std::string_view key) const;

  [[nodiscard]] Result<std::string> GetString(std::string_view key) const;
  [[nodiscard]] Result<bool> GetBool(std::string_view key) const;
  [[nodiscard]] Result<int64_t> GetInt64(std::string_view key) const;
  [[nodiscard]] Result<uint64_t> GetUint64(std::string_view key) const;
  [[nodiscard]] Result<std::vector<std::string>> GetStringList(std::string_view key) const;
  // A list of integers, split and read as GetStringList does, each item as GetInt64 reads a
  // text, except that an empty item is an error. A single integer gives a list of one.
  [[nodiscard]] Result<std::vector<int64_t>> GetInt64List(std::string_view key) const;

 private:
  struct Found;

  void setDefault(std::string_view key, Node value);
  [[nodiscard]] Result<Found> lookup(std::string_view key) const;
  // lookup() narrowed to a text (the empty text when no source has the key).
  [[nodiscard]] Result<Found> lookupText(std::string_view key, std::string_view kind) const;
  template <typename T>
  [[nodiscard]] Result<T> integer(std::string_view key, std::string_view kind) const;
  // The items of `found`'s list, or its text split at every comma; `kind` names what the
  // items should be, for the error.
  [[nodiscard]] static Result<std::vector<std::string>> listItems(std::string_view key,
                                                                  const Found& found,
                                                                  std::string_view kind);
  static Error decodeError(std::string_view key, const Found& found, std::string_view problem);

  std::string name_;
  std::vector<std::string> paths_;
  std::string env_prefix_;
  std::string env_from_;
  std::string env_to_;
  std::map<std::string, Node> defaults_;
  std::vector<std::string> default_order_;
  Node file_{Node::Kind::kMap};
  std::string file_used_;
};

}  // namespace vd::configloader

#endif  // VD_PLATFORM_CONFIGLOADER_LOADER_H_
