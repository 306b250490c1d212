#ifndef VD_PKG_DATABASE_POSTGRESQL_CONNECTION_TEXT_H_
#define VD_PKG_DATABASE_POSTGRESQL_CONNECTION_TEXT_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace vd::database::postgresql {

// The key/value connection text of libpq:
//   host='h' port=5432 user='u' password='p' dbname='d' sslmode='disable'
// Every value but the port is quoted (a backslash before each ' and \), so blanks, quotes
// and backslashes reach the server unchanged. The text holds the password: never log it.
std::string ConnectionText(std::string_view host, std::int64_t port, std::string_view user,
                           std::string_view password, std::string_view dbname,
                           std::string_view sslmode);

}  // namespace vd::database::postgresql

#endif  // VD_PKG_DATABASE_POSTGRESQL_CONNECTION_TEXT_H_
