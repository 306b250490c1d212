#include <yaml-cpp/yaml.h>

#include <cctype>

#include "platform/configloader/loader.h"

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
      case YAML::NodeType::Map:
        out.kind = Node::Kind::kMap;
        for (const auto& entry : in) {
          if (!entry.first.IsScalar()) continue;
          if (!take(entry.first.Scalar().size())) return tooLarge();
          std::string key = entry.first.Scalar();
          for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
          auto converted = convert(entry.second, depth + 1);
          if (!converted) return converted;
          out.members.insert_or_assign(std::move(key), std::move(*converted));
        }
        break;
      case YAML::NodeType::Null:
      case YAML::NodeType::Undefined:
        break;
    }
    return out;
  }

 private:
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
