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
// Of kind kUnavailable: a server that cannot be reached now may be reached later.
Error ConnectionError(const pg_conn* conn);

// The server's error of a failed statement: "ERROR: <message> (SQLSTATE <code>)", of kind
// kUnavailable when TransientState says so of its code.
Error ResultError(const pg_result* result);

// True for the SQLSTATE codes after which the same statement may succeed when run again,
// on this server or on the one that took its place: the connection failed (class 08), the
// server is shutting down, crashed or is starting (57P01, 57P02, 57P03), it is a standby
// that takes no writes (25006, the old primary after a failover), or the transaction lost
// a race with another one (40001, 40P01).
bool TransientState(std::string_view sqlstate);

// `text` on one line: each run of blanks that holds a line break becomes one blank, and
// trailing blanks go.
std::string OneLine(std::string_view text);

}  // namespace vd::database::postgresql

#endif  // VD_PKG_DATABASE_POSTGRESQL_MESSAGES_H_
