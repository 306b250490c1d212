#include "pkg/database/postgresql/connection_text.h"

#include <fmt/format.h>

namespace vd::database::postgresql {
namespace {

std::string quoted(std::string_view value) {
  std::string out = "'";
  for (char c : value) {
    if (c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  out += '\'';
  return out;
}

}  // namespace

std::string ConnectionText(std::string_view host, std::int64_t port, std::string_view user,
                           std::string_view password, std::string_view dbname,
                           std::string_view sslmode) {
  return fmt::format("host={} port={} user={} password={} dbname={} sslmode={}", quoted(host), port,
                     quoted(user), quoted(password), quoted(dbname), quoted(sslmode));
}

}  // namespace vd::database::postgresql
