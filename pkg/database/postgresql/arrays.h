#ifndef VD_PKG_DATABASE_POSTGRESQL_ARRAYS_H_
#define VD_PKG_DATABASE_POSTGRESQL_ARRAYS_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace vd::database::postgresql {

// A one-dimensional array in the server's binary form, as a parameter of format 1, so that one
// statement can carry a field of many rows (`unnest($1::text[], $2::bytea[])`) without the
// quoting rules of an array literal.
class BinaryArray {
 public:
  // The element types' object ids, fixed in the server's catalogue.
  static constexpr std::uint32_t kText = 25;
  static constexpr std::uint32_t kBytea = 17;

  explicit BinaryArray(std::uint32_t element_type) : element_type_(element_type) {}

  void Add(std::string_view value);
  void AddNull();

  // The encoded array; valid until the next Add.
  const std::string& Encoded();

 private:
  std::uint32_t element_type_;
  std::int32_t count_ = 0;
  bool has_null_ = false;
  std::string elements_;  // each one's length (-1: NULL), then its bytes
  std::string encoded_;
};

}  // namespace vd::database::postgresql

#endif  // VD_PKG_DATABASE_POSTGRESQL_ARRAYS_H_
