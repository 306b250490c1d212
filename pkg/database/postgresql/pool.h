#ifndef VD_PKG_DATABASE_POSTGRESQL_POOL_H_
#define VD_PKG_DATABASE_POSTGRESQL_POOL_H_

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "pkg/database/postgresql/connection_text.h"
#include "platform/context/context.h"
#include "platform/errors/error.h"

// libpq's handle types, kept out of this header (libpq-fe.h stays in the .cpp files).
struct pg_conn;
struct pg_result;

namespace vd::database::postgresql {

struct ConnectionCloser {
  void operator()(pg_conn* conn) const;
};
using ConnectionHandle = std::unique_ptr<pg_conn, ConnectionCloser>;

struct ResultCloser {
  void operator()(pg_result* result) const;
};
using ResultHandle = std::unique_ptr<pg_result, ResultCloser>;

// One statement parameter. Texts go in text form, and the server reads them as the type
// that the statement gives the parameter (a time for a TIMESTAMP column, say); bytes go in
// binary form, for BYTEA. The parameter points into the caller's string, which must outlive
// the statement.
struct Param {
  const char* data = nullptr;  // nullptr is SQL NULL
  std::size_t length = 0;
  int format = 0;  // 0 text, 1 binary

  static Param Text(const std::string& text);
  static Param Bytes(const std::string& bytes);
  static Param Null() { return {}; }
};

// How a pool reaches its server, and how it talks to it.
struct PoolSettings {
  // Tried in order for every new connection, until one accepts: the hosts of a cluster, of
  // which the target_session_attrs of each text picks the one wanted.
  std::vector<Endpoint> endpoints;
  // How long one endpoint may take to accept a connection before the next is tried (libpq's
  // own connect_timeout does not apply to the asynchronous connections used here); 0: no
  // limit.
  std::chrono::nanoseconds connect_timeout{0};
  // Send every statement unnamed, with its text, never preparing it by name: a pooler in
  // transaction mode hands each statement to any of its server connections, where the
  // names prepared on another are unknown.
  bool unnamed_statements = false;
  std::size_t max_connections = 4;
};

// A small pool of connections to one PostgreSQL server, safe for use from several threads
// at once: each statement holds a connection of its own for its length, and at most
// `max_connections` are open; a statement beyond that waits for a free one.
//
// Statements run asynchronously, so the caller's context can end them: when it is done
// before the server has answered, the statement is cancelled on the server and the call
// fails with the context's error, at the latest 2 seconds after the context ended even when
// the server answers nothing at all (its connection is then dropped). A connection that broke (a
// server that restarted, say) or that failed in a way that may pass (a server shutting down,
// a standby that takes no writes after a failover: errors of kind kUnavailable) is dropped
// from the pool, and the next statement opens a fresh one, so the pool works again as soon
// as the server, or the one that took its place, is back.
//
// Error texts hold libpq's and the server's own messages, on one line; they never hold the
// connection text.
class Pool {
 public:
  // Keeps the settings (whose texts hold the password) and opens no connection yet. Every
  // connection uses the client encoding UTF8, whatever the environment says. A connection
  // that no endpoint accepted fails with each endpoint's reason, in order, joined by "; "
  // ("connection to server at "10.0.0.1", port 5432 timed out after 5 s; ...").
  explicit Pool(PoolSettings settings);
  ~Pool();
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  // Opens a connection now, bound to no cancellation, and keeps it in the pool.
  [[nodiscard]] Status Ping();

  // Runs one statement with positional parameters ($1, $2, ...) and returns its result,
  // whose values come in binary form. Fails with the server's error, a connection error, the
  // context's error, or "database is closed" after Close. Each connection prepares a
  // statement text once, at its first use there, under a name made from the text (so that
  // a name means the same statement on every connection, in every process), and runs the
  // prepared form from then on; when it no longer fits the tables (their columns changed),
  // it is prepared again and run once more. A failure that shows a pooler between us and the
  // server, which discards the names or hands them to another server connection (the name is
  // unknown, already there, or names a statement of other parameters), turns the pool to
  // unnamed statements for good, and the statement is run once more that way. Unnamed
  // statements (PoolSettings) are sent with their text every time.
  [[nodiscard]] Result<ResultHandle> Query(const Context& ctx, const char* sql,
                                           std::span<const Param> params);

  // Runs a parameterless text of one or more statements, stopping at the first failure.
  [[nodiscard]] Status Execute(const Context& ctx, const char* script);

  // A connection of its own, outside the pool, made as the pool makes its own: for a
  // session that must outlive single statements (a session-level advisory lock). Fails as
  // connecting does for the pool.
  [[nodiscard]] Result<ConnectionHandle> OpenSession(const Context& ctx) const {
    return connect(ctx);
  }

  // Closes the idle connections at once and each leased one when its statement ends; later
  // statements fail. Safe to call more than once.
  [[nodiscard]] Status Close();

 private:
  struct Connection;  // a connection with the statements it has prepared
  class Lease;        // a connection taken from the pool, given back when it ends

  [[nodiscard]] Result<Lease> acquire(const Context& ctx);
  void release(std::unique_ptr<Connection> conn);
  [[nodiscard]] Result<ConnectionHandle> connect(const Context& ctx) const;
  [[nodiscard]] Result<ConnectionHandle> connectTo(const Context& ctx,
                                                   const Endpoint& endpoint) const;
  [[nodiscard]] Result<ResultHandle> queryOn(const Context& ctx, Lease& lease, const char* sql,
                                             std::span<const Param> params);
  [[nodiscard]] Status executeOn(const Context& ctx, Lease& lease, const char* script);
  [[nodiscard]] Result<ResultHandle> runNamed(const Context& ctx, Connection& conn, const char* sql,
                                              std::span<const Param> params,
                                              const std::vector<const char*>& values,
                                              const std::vector<int>& lengths,
                                              const std::vector<int>& formats,
                                              std::string& sqlstate);

  const PoolSettings settings_;
  // Set once a pooler showed itself (or by the settings); read without the lock.
  std::atomic<bool> unnamed_;

  std::mutex mu_;
  std::condition_variable released_;
  std::vector<std::unique_ptr<Connection>> idle_;  // guarded by mu_
  std::size_t open_ = 0;                           // guarded by mu_: idle ones and leased ones
  bool closed_ = false;                            // guarded by mu_
};

}  // namespace vd::database::postgresql

#endif  // VD_PKG_DATABASE_POSTGRESQL_POOL_H_
