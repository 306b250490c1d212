#include <fmt/format.h>
#include <yaml-cpp/yaml.h>

#include <cctype>
#include <map>
#include <vector>

#include "platform/configloader/loader.h"
#include "platform/text/quote.h"

namespace vd::configloader {
namespace {

// A configuration nests a few levels; aliases can multiply a small document's size, so
// the tree that expanding them builds is capped in nodes and in the bytes of its texts
// (beyond what the document itself holds, which needs no aliases to be read whole).
constexpr int kMaxDepth = 64;
constexpr size_t kMaxNodes = 100000;
constexpr size_t kMaxExpandedBytes = 16 * 1024 * 1024;

class Converter {
 public:
  explicit Converter(size_t document_size) : bytes_left_(document_size + kMaxExpandedBytes) {}

  Result<Node> convert(const YAML::Node& in, int depth) {
    if (depth > kMaxDepth) return Fail("While parsing config: the document nests too deeply");
    if (++nodes_ > kMaxNodes) return tooLarge();
    Node out;
    switch (in.Type()) {
      case YAML::NodeType::Scalar:
        if (!take(in.Scalar().size())) return tooLarge();
        out.kind = Node::Kind::kText;
        out.text = in.Scalar();
        break;
      case YAML::NodeType::Sequence:
        out.kind = Node::Kind::kList;
        for (const YAML::Node& item : in) {
          auto converted = convert(item, depth + 1);
          if (!converted) return converted;
          out.items.push_back(std::move(*converted));
        }
        break;
      case YAML::NodeType::Map: {
        out.kind = Node::Kind::kMap;
        std::vector<YAML::Node> merges;
        std::map<std::string, YAML::Mark> seen;  // lower-case key -> where it stands
        for (const auto& entry : in) {
          if (!entry.first.IsScalar()) continue;
          if (isMergeKey(entry.first)) {
            merges.push_back(entry.second);
            continue;
          }
          if (!take(entry.first.Scalar().size())) return tooLarge();
          std::string key = entry.first.Scalar();
          for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
          if (auto [first, fresh] = seen.try_emplace(key, entry.first.Mark()); !fresh) {
            return duplicateKey(entry.first, first->second);
          }
          auto converted = convert(entry.second, depth + 1);
          if (!converted) return converted;
          out.members.insert_or_assign(std::move(key), std::move(*converted));
        }
        for (const YAML::Node& merge : merges) {
          if (Status merged = mergeInto(out, merge, depth); !merged) return Fail(merged.error());
        }
        break;
      }
      case YAML::NodeType::Null:
      case YAML::NodeType::Undefined:
        break;
    }
    return out;
  }

 private:
  // A plain "<<" key; quoted, it is an ordinary key.
  static bool isMergeKey(const YAML::Node& key) {
    return key.Scalar() == "<<" && (key.Tag() == "?" || key.Tag() == "tag:yaml.org,2002:merge");
  }

  // "<<: *base" or "<<: [*first, *second]": the members of those mappings that `out` does
  // not set itself, those of an earlier mapping before those of a later one.
  Status mergeInto(Node& out, const YAML::Node& value, int depth) {
    std::vector<YAML::Node> sources;
    if (value.IsSequence()) {
      for (const YAML::Node& item : value) sources.push_back(item);
    } else {
      sources.push_back(value);
    }
    for (const YAML::Node& source : sources) {
      if (!source.IsMap()) {
        return Fail("While parsing config: a merge key needs a mapping or a list of mappings");
      }
      auto converted = convert(source, depth + 1);
      if (!converted) return Fail(std::move(converted.error()));
      for (auto& [key, member] : converted->members)
        out.members.try_emplace(key, std::move(member));
    }
    return {};
  }

  // YAML forbids a key twice in one mapping; keys match here without regard to case.
  static std::unexpected<Error> duplicateKey(const YAML::Node& key, const YAML::Mark& first) {
    const YAML::Mark& at = key.Mark();
    return Fail(fmt::format(
        "While parsing config: line {}, column {}: duplicate key {} (first at line {}, column {})",
        at.line + 1, at.column + 1, text::Quote(key.Scalar()), first.line + 1, first.column + 1));
  }
  static std::unexpected<Error> tooLarge() {
    return Fail("While parsing config: the document is too large once its aliases are expanded");
  }
  bool take(size_t bytes) {
    if (bytes > bytes_left_) return false;
    bytes_left_ -= bytes;
    return true;
  }

  size_t nodes_ = 0;
  size_t bytes_left_;
};

}  // namespace

Result<Node> ParseYaml(std::string_view document) {
  try {
    YAML::Node root = YAML::Load(std::string(document));
    if (root.IsNull()) return Node(Node::Kind::kMap);
    if (!root.IsMap()) return Fail("While parsing config: the document is not a mapping of keys");
    return Converter(document.size()).convert(root, 0);
  } catch (const YAML::Exception& e) {
    return Fail(std::string("While parsing config: ") + e.what());
  }
}

}  // namespace vd::configloader
