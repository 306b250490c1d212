#ifndef VD_PKG_DATABASE_SQLITE_CONNECTION_H_
#define VD_PKG_DATABASE_SQLITE_CONNECTION_H_

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/context/context.h"
#include "platform/errors/error.h"

struct sqlite3;
struct sqlite3_stmt;

namespace vd::database::sqlite {

// How long a statement waits for another connection's write lock before it fails.
inline constexpr std::chrono::milliseconds kBusyTimeout{5000};

// The size in bytes to which the write-ahead log is cut back at the first commit after all
// of it was copied into the database file.
inline constexpr std::uintmax_t kJournalSizeLimit = 4 * 1024 * 1024;

struct SqliteCloser {
  void operator()(sqlite3* db) const;
};
using SqliteHandle = std::unique_ptr<sqlite3, SqliteCloser>;

struct StatementFinalizer {
  void operator()(sqlite3_stmt* stmt) const;
};
using StatementHandle = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

class Statement;

// One connection to the database file, used by one thread at a time (the pool hands it to
// one caller). It keeps its prepared statements, turns foreign keys on, uses the WAL
// journal with synchronous NORMAL, and ties its waits to the caller's context: a busy wait
// gives up when the context ends or after kBusyTimeout, and a running statement is
// interrupted once the context is done.
class Connection {
 public:
  // Opens `path` read-write, creating the file when missing. Fails with the engine's text,
  // e.g. "unable to open database file: No such file or directory".
  [[nodiscard]] static Result<std::unique_ptr<Connection>> Open(const std::string& path,
                                                                const Context& ctx);

  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  // Runs one or more statements that return nothing worth reading, under `ctx`.
  [[nodiscard]] Status Exec(const Context& ctx, const char* sql);

  // The cached prepared form of `sql`, ready to bind and step under `ctx`, which must
  // outlive the Statement. `sql` must outlive the connection (a string literal), as it is
  // the cache key.
  [[nodiscard]] Result<Statement> Prepare(const Context& ctx, const char* sql);

  // True when SQLite opened the file read-only, as it does when it may not write it.
  bool ReadOnly() const;

  // The row id of the last row this connection inserted.
  std::int64_t LastInsertRowId() const;
  // The rows that this connection's last INSERT, UPDATE or DELETE changed.
  std::int64_t Changes() const;

 private:
  friend class Statement;
  explicit Connection(SqliteHandle db) : db_(std::move(db)) {}

  // The error of the call that just failed with `rc`: the context's error when the context
  // ended (an interrupted statement, a busy wait cut short), else the engine's message.
  Error lastError(const Context& ctx, int rc) const;

  // sqlite3_exec under `ctx`; the engine's result code.
  int exec(const Context& ctx, const char* sql);

  static int onBusy(void* self, int attempts);
  static int onProgress(void* self);

  // Done-context checks read the context of the call in progress; null between calls.
  const Context* active_ = nullptr;
  std::chrono::steady_clock::time_point busy_since_{};
  // Declared in dependency order: statements are finalised before the handle closes.
  SqliteHandle db_;
  std::vector<std::pair<const char*, StatementHandle>> cache_;
};

// A prepared statement in use: binds parameters (1-based), steps, reads columns (0-based).
// Destroying it resets the statement and clears its bindings, which closes its cursor on
// every path. Bound texts and blobs are not copied: they must stay alive until the last
// Step. Move-only; lives for one call of the connection's owner.
class Statement {
 public:
  Statement(Statement&& other) noexcept
      : conn_(other.conn_),
        ctx_(other.ctx_),
        stmt_(std::exchange(other.stmt_, nullptr)),
        bind_rc_(other.bind_rc_) {}
  Statement& operator=(Statement&&) = delete;
  ~Statement();

  void BindText(int index, std::string_view value);
  void BindBlob(int index, std::string_view bytes);  // empty bytes are a zero-length BLOB
  void BindInt64(int index, std::int64_t value);
  void BindNull(int index);

  // Advances the cursor: true when a row is ready, false when the statement is done.
  [[nodiscard]] Result<bool> Step();

  bool IsNull(int column) const;
  bool IsText(int column) const;
  std::int64_t Int64(int column) const;
  std::string Text(int column) const;  // also the bytes of a BLOB column

 private:
  friend class Connection;
  Statement(Connection& conn, const Context& ctx, sqlite3_stmt* stmt)
      : conn_(&conn), ctx_(&ctx), stmt_(stmt) {}
  void keep(int rc);

  Connection* conn_;
  const Context* ctx_;
  sqlite3_stmt* stmt_;  // owned by the connection's cache
  int bind_rc_ = 0;     // the first failed bind, reported by Step
};

}  // namespace vd::database::sqlite

#endif  // VD_PKG_DATABASE_SQLITE_CONNECTION_H_
