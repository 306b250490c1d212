#include "pkg/database/postgresql/arrays.h"

namespace vd::database::postgresql {
namespace {

// The wire's integers are four bytes, most significant first.
void appendInt32(std::string& out, std::uint32_t value) {
  out.push_back(static_cast<char>(value >> 24));
  out.push_back(static_cast<char>(value >> 16));
  out.push_back(static_cast<char>(value >> 8));
  out.push_back(static_cast<char>(value));
}

}  // namespace

void BinaryArray::Add(std::string_view value) {
  appendInt32(elements_, static_cast<std::uint32_t>(value.size()));
  elements_.append(value);
  ++count_;
}

void BinaryArray::AddNull() {
  appendInt32(elements_, static_cast<std::uint32_t>(-1));
  has_null_ = true;
  ++count_;
}

const std::string& BinaryArray::Encoded() {
  encoded_.clear();
  // An empty array has no dimension at all.
  const bool empty = count_ == 0;
  appendInt32(encoded_, empty ? 0 : 1);
  appendInt32(encoded_, has_null_ ? 1 : 0);
  appendInt32(encoded_, element_type_);
  if (!empty) {
    appendInt32(encoded_, static_cast<std::uint32_t>(count_));
    appendInt32(encoded_, 1);  // the lower bound
  }
  encoded_.append(elements_);
  return encoded_;
}

}  // namespace vd::database::postgresql
