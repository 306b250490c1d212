#include "pkg/database/sqlite/connection.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace vd::database::sqlite {
namespace {

// Virtual machine steps between two looks at the context: frequent enough to stop a long
// scan within a millisecond or so, rare enough to cost nothing measurable.
constexpr int kProgressSteps = 1000;

// The pause before each retry of a busy wait, as SQLite's own busy time-out spaces them.
constexpr std::array<std::chrono::milliseconds, 12> kBusyDelays = {
    std::chrono::milliseconds(1),  std::chrono::milliseconds(2),  std::chrono::milliseconds(5),
    std::chrono::milliseconds(10), std::chrono::milliseconds(15), std::chrono::milliseconds(20),
    std::chrono::milliseconds(25), std::chrono::milliseconds(25), std::chrono::milliseconds(25),
    std::chrono::milliseconds(50), std::chrono::milliseconds(50), std::chrono::milliseconds(100)};

// The connection's settings, run on every connection as it opens: foreign keys are a
// per-connection switch, and synchronous NORMAL is what makes WAL commits cheap (see the
// README, "Storage"). WAL itself is a property of the file and sticks once set. The store's
// checkpointer copies the log in the background; the automatic checkpoint stays, ten times
// further out than SQLite's default, only as the bound should that thread fall behind. The
// log file keeps the largest size it ever reached unless a size limit cuts it back.
const std::string& connectionSetup() {
  static const std::string setup = fmt::format(
      "PRAGMA foreign_keys = ON; PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; "
      "PRAGMA wal_autocheckpoint = 10000; PRAGMA journal_size_limit = {};",
      kJournalSizeLimit);
  return setup;
}

// What a caller can do about a failure: wait for a lock that another writer holds past the
// busy time-out, or give up on a damaged file.
ErrorKind kindOf(int rc) {
  switch (rc & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return ErrorKind::kUnavailable;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      return ErrorKind::kDataLoss;
    default:
      return ErrorKind::kUnknown;
  }
}

Error engineError(sqlite3* db, int rc) {
  if (db == nullptr) return Error(sqlite3_errstr(rc), kindOf(rc));
  std::string message = sqlite3_errmsg(db);
  if ((rc & 0xff) == SQLITE_CANTOPEN && sqlite3_system_errno(db) != 0) {
    message += ": ";
    message += std::strerror(sqlite3_system_errno(db));
  }
  const ErrorKind kind = kindOf(rc);
  // The operator has to find the file: a damaged one is named.
  if (kind == ErrorKind::kDataLoss) {
    const char* file = sqlite3_db_filename(db, "main");
    message = fmt::format("damaged database file {}: {}", file != nullptr ? file : "", message);
  }
  return Error(std::move(message), kind);
}

}  // namespace

void SqliteCloser::operator()(sqlite3* db) const { sqlite3_close(db); }
void StatementFinalizer::operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }

Result<std::unique_ptr<Connection>> Connection::Open(const std::string& path, const Context& ctx) {
  sqlite3* raw = nullptr;
  const int rc =
      sqlite3_open_v2(path.c_str(), &raw,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  SqliteHandle db(raw);  // owned before the check, so a failed open is closed too
  if (rc != SQLITE_OK) return Fail(engineError(db.get(), rc));

  std::unique_ptr<Connection> conn(new Connection(std::move(db)));
  sqlite3_busy_handler(conn->db_.get(), &Connection::onBusy, conn.get());
  sqlite3_progress_handler(conn->db_.get(), kProgressSteps, &Connection::onProgress, conn.get());
  // Turning a new file to WAL takes the write lock while holding a read lock; when another
  // connection does the same at that moment, SQLite answers SQLITE_BUSY at once rather
  // than call the busy handler (waiting there could deadlock). So the setup, which may be
  // run again, is retried here at the busy handler's pace and within its time-out.
  for (int attempt = 0;; ++attempt) {
    if (auto err = ctx.Err()) return Fail(*err);
    const int setup = conn->exec(ctx, connectionSetup().c_str());
    if (setup == SQLITE_OK) return conn;
    if ((setup & 0xff) != SQLITE_BUSY || onBusy(conn.get(), attempt) == 0) {
      return Fail(conn->lastError(ctx, setup));
    }
  }
}

Connection::~Connection() {
  // The cache goes first: a connection with live statements would not close.
  cache_.clear();
}

Status Connection::Exec(const Context& ctx, const char* sql) {
  if (auto err = ctx.Err()) return Fail(*err);
  if (const int rc = exec(ctx, sql); rc != SQLITE_OK) return Fail(lastError(ctx, rc));
  return {};
}

int Connection::exec(const Context& ctx, const char* sql) {
  active_ = &ctx;
  const int rc = sqlite3_exec(db_.get(), sql, nullptr, nullptr, nullptr);
  active_ = nullptr;
  return rc;
}

Result<Statement> Connection::Prepare(const Context& ctx, const char* sql) {
  auto cached = std::find_if(cache_.begin(), cache_.end(),
                             [sql](const auto& entry) { return entry.first == sql; });
  if (cached != cache_.end()) return Statement(*this, ctx, cached->second.get());

  sqlite3_stmt* raw = nullptr;
  const int rc = sqlite3_prepare_v3(db_.get(), sql, -1, SQLITE_PREPARE_PERSISTENT, &raw, nullptr);
  StatementHandle stmt(raw);
  if (rc != SQLITE_OK) return Fail(lastError(ctx, rc));
  cache_.emplace_back(sql, std::move(stmt));
  return Statement(*this, ctx, raw);
}

bool Connection::ReadOnly() const { return sqlite3_db_readonly(db_.get(), "main") == 1; }

std::int64_t Connection::LastInsertRowId() const { return sqlite3_last_insert_rowid(db_.get()); }
std::int64_t Connection::Changes() const { return sqlite3_changes64(db_.get()); }

Error Connection::lastError(const Context& ctx, int rc) const {
  if (auto err = ctx.Err()) return *err;
  return engineError(db_.get(), rc);
}

int Connection::onBusy(void* self, int attempts) {
  auto* conn = static_cast<Connection*>(self);
  const auto now = std::chrono::steady_clock::now();
  if (attempts == 0) conn->busy_since_ = now;
  const auto left = kBusyTimeout - (now - conn->busy_since_);
  if (left <= decltype(left)::zero()) return 0;
  const auto delay = std::min<std::chrono::steady_clock::duration>(
      kBusyDelays[std::min<std::size_t>(attempts, kBusyDelays.size() - 1)], left);
  if (conn->active_ == nullptr) {
    Context::Background().WaitFor(delay);
    return 1;
  }
  // WaitFor returns true when the context ended: give up, and the call reports its error.
  return conn->active_->WaitFor(delay) ? 0 : 1;
}

int Connection::onProgress(void* self) {
  const Context* ctx = static_cast<Connection*>(self)->active_;
  return ctx != nullptr && ctx->Done() ? 1 : 0;
}

Statement::~Statement() {
  if (stmt_ == nullptr) return;
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

void Statement::keep(int rc) {
  if (rc != SQLITE_OK && bind_rc_ == SQLITE_OK) bind_rc_ = rc;
}

void Statement::BindText(int index, std::string_view value) {
  // A null pointer would bind NULL, and an empty view may carry one.
  const char* data = value.empty() ? "" : value.data();
  keep(sqlite3_bind_text64(stmt_, index, data, value.size(), SQLITE_STATIC, SQLITE_UTF8));
}

void Statement::BindBlob(int index, std::string_view bytes) {
  // A null pointer would bind NULL; an empty list is a zero-length BLOB.
  keep(bytes.empty()
           ? sqlite3_bind_zeroblob(stmt_, index, 0)
           : sqlite3_bind_blob64(stmt_, index, bytes.data(), bytes.size(), SQLITE_STATIC));
}

void Statement::BindInt64(int index, std::int64_t value) {
  keep(sqlite3_bind_int64(stmt_, index, value));
}

void Statement::BindNull(int index) { keep(sqlite3_bind_null(stmt_, index)); }

Result<bool> Statement::Step() {
  if (bind_rc_ != SQLITE_OK) return Fail(Error(sqlite3_errstr(bind_rc_)));
  if (auto err = ctx_->Err()) return Fail(*err);
  conn_->active_ = ctx_;
  const int rc = sqlite3_step(stmt_);
  conn_->active_ = nullptr;
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return Fail(conn_->lastError(*ctx_, rc));
}

bool Statement::IsNull(int column) const {
  return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}
bool Statement::IsText(int column) const {
  return sqlite3_column_type(stmt_, column) == SQLITE_TEXT;
}

std::int64_t Statement::Int64(int column) const { return sqlite3_column_int64(stmt_, column); }

std::string Statement::Text(int column) const {
  const void* data = sqlite3_column_blob(stmt_, column);
  const int size = sqlite3_column_bytes(stmt_, column);
  if (data == nullptr) return {};
  return std::string(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

}  // namespace vd::database::sqlite
