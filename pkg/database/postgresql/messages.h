#ifndef VD_PKG_DATABASE_POSTGRESQL_MESSAGES_H_
#define VD_PKG_DATABASE_POSTGRESQL_MESSAGES_H_

#include <string>
#include <string_view>

#include "platform/errors/error.h"

struct pg_conn;
struct pg_result;

namespace vd::database::postgresql {

// libpq's message about the state of `conn` (a failed connection, a lost server), on one
// line: "connection to server at "127.0.0.1", port 5432 failed: Connection refused ...".
Error ConnectionError(const pg_conn* conn);

// The server's error of a failed statement: "ERROR: <message> (SQLSTATE <code>)".
Error ResultError(const pg_result* result);

// `text` on one line: each run of blanks that holds a line break becomes one blank, and
// trailing blanks go.
std::string OneLine(std::string_view text);

}  // namespace vd::database::postgresql

#endif  // VD_PKG_DATABASE_POSTGRESQL_MESSAGES_H_
