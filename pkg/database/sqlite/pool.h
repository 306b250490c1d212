#ifndef VD_PKG_DATABASE_SQLITE_POOL_H_
#define VD_PKG_DATABASE_SQLITE_POOL_H_

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "pkg/database/sqlite/connection.h"
#include "platform/context/context.h"
#include "platform/errors/error.h"

namespace vd::database::sqlite {

// A small pool of connections to one database file. Connections open lazily, on the first
// Acquire that finds none idle, up to `max_open`; so a path that cannot be opened shows
// up at the first statement, not here. Safe for use from any number of threads.
class Pool {
 public:
  // A connection lent to one caller, given back when the Lease is destroyed. The pool must
  // outlive its leases.
  class Lease {
   public:
    Lease(Lease&& other) noexcept = default;
    Lease& operator=(Lease&&) = delete;
    ~Lease();
    Connection& operator*() const { return *conn_; }
    Connection* operator->() const { return conn_.get(); }

   private:
    friend class Pool;
    Lease(Pool& pool, std::unique_ptr<Connection> conn) : pool_(&pool), conn_(std::move(conn)) {}
    Pool* pool_;
    std::unique_ptr<Connection> conn_;
  };

  Pool(std::string path, std::size_t max_open) : path_(std::move(path)), max_open_(max_open) {}
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  // An idle connection, a new one, or the next one given back when all `max_open` are
  // lent. Fails with the context's error when `ctx` is done (also while waiting), with
  // "database is closed" after Close, or with the engine's error when opening fails.
  [[nodiscard]] Result<Lease> Acquire(const Context& ctx);

  // Closes the idle connections at once and the lent ones as they come back; later
  // Acquires fail. A second Close does nothing.
  [[nodiscard]] Status Close();

 private:
  void giveBack(std::unique_ptr<Connection> conn);

  const std::string path_;
  const std::size_t max_open_;
  std::mutex mu_;
  std::condition_variable returned_;  // signalled when a connection comes back or closes
  std::vector<std::unique_ptr<Connection>> idle_;  // guarded by mu_
  std::size_t open_ = 0;                           // guarded by mu_: idle and lent ones
  bool closed_ = false;                            // guarded by mu_
};

}  // namespace vd::database::sqlite

#endif  // VD_PKG_DATABASE_SQLITE_POOL_H_
