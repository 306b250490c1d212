#ifndef VD_PKG_DATABASE_POSTGRESQL_CONNECTION_TEXT_H_
#define VD_PKG_DATABASE_POSTGRESQL_CONNECTION_TEXT_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/database/types/types.h"

namespace vd::database::postgresql {

// The key/value connection text of libpq:
//   host='h' port=5432 user='u' password='p' dbname='d' sslmode='disable'
// Every value but the port is quoted (a backslash before each ' and \), so blanks, quotes
// and backslashes reach the server unchanged. The text holds the password: never log it.
std::string ConnectionText(std::string_view host, std::int64_t port, std::string_view user,
                           std::string_view password, std::string_view dbname,
                           std::string_view sslmode);

// One server to try: where it is (for messages) and the connection text that reaches it.
struct Endpoint {
  std::string host;
  std::int64_t port = 0;
  std::string text;  // holds the password: never log it
};

// The servers that `settings` names, in the order to try them: one per host of the
// comma-separated `Host`, each with its port (`Ports` holds one port for every host, or
// one per host; 0 means 5432), user, password, database and sslmode, and the
// target_session_attrs to ask of it. An empty TargetSessionAttrs is "read-write" for several
// hosts and libpq's own default ("any") for one. "prefer-standby" is two rounds: every host
// as a standby, then every host as any server, as libpq tries them. Errors (kind
// kInvalidConfiguration): "invalid port N: must be between 1 and 65535",
// "N hosts but M ports: give one port for every host, or one per host" ("1 host" for one).
[[nodiscard]] Result<std::vector<Endpoint>> Endpoints(const types::PostgresqlConfig& settings);

}  // namespace vd::database::postgresql

#endif  // VD_PKG_DATABASE_POSTGRESQL_CONNECTION_TEXT_H_
