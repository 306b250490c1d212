#include "pkg/database/postgresql/pool.h"

#include <fmt/format.h>
#include <libpq-fe.h>
#include <poll.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <string_view>
#include <unordered_set>

#include "pkg/database/postgresql/messages.h"
#include "platform/worker/worker.h"

namespace vd::database::postgresql {
namespace {

using Clock = std::chrono::steady_clock;

// How often a wait looks at the caller's context.
constexpr int kPollMillis = 20;
// How long a cancelled statement may take to end before its connection is dropped instead.
constexpr auto kCancelGrace = std::chrono::seconds(2);

void ignoreNotice(void*, const char*) {}

// Waits up to kPollMillis for the connection's socket; > 0 when it is ready.
int waitSocket(PGconn* conn, bool for_write) {
  pollfd fd{PQsocket(conn), static_cast<short>(for_write ? POLLOUT : POLLIN), 0};
  if (fd.fd < 0) return 1;  // no socket: let libpq report the state
  const int n = poll(&fd, 1, kPollMillis);
  return n < 0 && errno != EINTR ? 1 : n;
}

// Asks the server to stop the statement that runs on `conn`, without waiting for it. Best
// effort: the statement's own end tells whether it worked. PQcancel opens a connection of
// its own and waits for the server to close it, which a server that has stopped answering
// never does, so it runs on a thread of its own that nobody waits for; such a thread ends
// when the server answers or closes its sockets, or with the process.
void cancelStatement(PGconn* conn) {
  PGcancel* cancel = PQgetCancel(conn);
  if (cancel == nullptr) return;
  worker::StartWorker([cancel] {
    char unused[256];
    PQcancel(cancel, unused, sizeof unused);
    PQfreeCancel(cancel);
  }).detach();
}

// An idle connection stays usable unless the server has closed it meanwhile: a server that
// stops sends a last message, then closes the socket, and only the read after the message
// sees the end.
bool stillUsable(PGconn* conn) {
  for (int reads = 0; reads < 4 && PQstatus(conn) == CONNECTION_OK; ++reads) {
    pollfd fd{PQsocket(conn), POLLIN, 0};
    if (poll(&fd, 1, 0) <= 0) break;
    if (PQconsumeInput(conn) == 0) return false;
  }
  return PQstatus(conn) == CONNECTION_OK;
}

bool succeeded(const PGresult* result) {
  const ExecStatusType status = PQresultStatus(result);
  return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
}

// A change of the tables' columns no longer fits a prepared statement's plan ("cached plan
// must not change result type"); it is prepared again and run once more, since none of it
// ran.
bool needsPreparingAgain(std::string_view sqlstate) { return sqlstate == "0A000"; }

// The failures of a named statement that a pooler between us and the server causes when it
// hands our statements to any of its server connections: the name is unknown there (26000),
// was prepared there already by another client (42P05), or names a statement of other
// parameters there ("bind message supplies 5 parameters, but prepared statement ... requires
// 9", 08P01). None of them has run the statement.
bool showsPooler(std::string_view sqlstate) {
  return sqlstate == "26000" || sqlstate == "42P05" || sqlstate == "08P01";
}

// The name of a statement text, the same on every connection and in every process of this
// build, so that a pooler that mixes up connections can never run another statement under
// it: the worst it can do is not to have it.
std::string statementName(std::string_view sql) {
  return fmt::format("vd_{:016x}", std::hash<std::string_view>{}(sql));
}

std::string secondsText(std::chrono::nanoseconds d) {
  return fmt::format("{:g} s", std::chrono::duration<double>(d).count());
}

// Reads every result of the statement sent on `conn`, keeping the last one. When `ctx` ends
// first, the statement is cancelled and the context's error returned. `sqlstate`, when
// given, receives the code of a failure that the server reported.
Result<ResultHandle> collect(const Context& ctx, PGconn* conn, std::string* sqlstate = nullptr) {
  ResultHandle kept;
  std::optional<Error> failure;
  std::optional<Clock::time_point> give_up;
  for (;;) {
    while (PQisBusy(conn)) {
      if (!give_up && ctx.Done()) {
        cancelStatement(conn);
        give_up = Clock::now() + kCancelGrace;
      }
      // The connection is still busy, so its lease drops it.
      if (give_up && Clock::now() > *give_up) return Fail(*ctx.Err());
      // A broken connection: the results that libpq makes of it say why, the server's
      // last message first.
      if (waitSocket(conn, false) > 0 && PQconsumeInput(conn) == 0) break;
    }
    ResultHandle result(PQgetResult(conn));
    if (!result) break;
    if (!succeeded(result.get())) {
      if (!failure) {
        failure = ResultError(result.get());
        const char* code = PQresultErrorField(result.get(), PG_DIAG_SQLSTATE);
        if (sqlstate != nullptr && code != nullptr) *sqlstate = code;
      }
    } else if (!failure) {
      kept = std::move(result);
    }
  }
  // A statement that finished before the cancel reached the server did its work.
  if (give_up && failure) return Fail(*ctx.Err());
  // libpq reports a connection lost in the middle as a result without a code.
  if (failure && PQstatus(conn) == CONNECTION_BAD) {
    return Fail(Error(failure->message(), ErrorKind::kUnavailable));
  }
  if (failure) return Fail(*failure);
  if (!kept) return Fail(ConnectionError(conn));
  return kept;
}

}  // namespace

void ConnectionCloser::operator()(pg_conn* conn) const { PQfinish(conn); }
void ResultCloser::operator()(pg_result* result) const { PQclear(result); }

Param Param::Text(const std::string& text) { return {text.c_str(), text.size(), 0}; }
Param Param::Bytes(const std::string& bytes) { return {bytes.data(), bytes.size(), 1}; }

struct Pool::Connection {
  ConnectionHandle handle;
  // The statement texts prepared here, each under statementName().
  std::unordered_set<std::string> prepared{};
  // Set after a failure that may pass: the connection is not given out again, so that the
  // next statement connects afresh and reaches the server that is the primary by then
  // (this one may have become a standby that takes no writes).
  bool discard = false;

  // The results of the statement sent on this connection (collect above).
  Result<ResultHandle> Collect(const Context& ctx, std::string* sqlstate = nullptr) {
    auto result = collect(ctx, handle.get(), sqlstate);
    if (!result && result.error().Is(ErrorKind::kUnavailable)) discard = true;
    return result;
  }
};

// A connection taken from the pool for one statement; gives it back when it goes.
class Pool::Lease {
 public:
  Lease(Pool* pool, std::unique_ptr<Connection> conn) : pool_(pool), conn_(std::move(conn)) {}
  Lease(Lease&&) = default;
  Lease& operator=(Lease&&) = delete;
  ~Lease() {
    if (conn_) pool_->release(std::move(conn_));
  }
  PGconn* get() const { return conn_->handle.get(); }
  Connection& connection() const { return *conn_; }

 private:
  Pool* pool_;
  std::unique_ptr<Connection> conn_;
};

// The service's texts are UTF-8. Named in the connection text, the client encoding wins
// over libpq's default (PGCLIENTENCODING, else the database's own), so the server converts
// every text to the database's encoding, or refuses one that the database cannot hold,
// instead of storing UTF-8 bytes read as characters of another encoding.
Pool::Pool(PoolSettings settings)
    : settings_(std::move(settings)), unnamed_(settings_.unnamed_statements) {}

Pool::~Pool() { (void)Close(); }

Result<ConnectionHandle> Pool::connect(const Context& ctx) const {
  std::string reasons;
  for (const Endpoint& endpoint : settings_.endpoints) {
    auto conn = connectTo(ctx, endpoint);
    if (conn) return conn;
    if (auto err = ctx.Err()) return Fail(*err);
    reasons += (reasons.empty() ? "" : "; ") + conn.error().message();
  }
  return Fail(
      Error(reasons.empty() ? "no server to connect to" : reasons, ErrorKind::kUnavailable));
}

Result<ConnectionHandle> Pool::connectTo(const Context& ctx, const Endpoint& endpoint) const {
  const std::string text = endpoint.text + " client_encoding='UTF8'";
  ConnectionHandle conn(PQconnectStart(text.c_str()));
  if (!conn) return Fail("out of memory");
  if (PQstatus(conn.get()) == CONNECTION_BAD) return Fail(ConnectionError(conn.get()));
  PQsetNoticeProcessor(conn.get(), ignoreNotice, nullptr);
  const auto timeout = settings_.connect_timeout;
  const auto give_up = Clock::now() + timeout;
  PostgresPollingStatusType state = PGRES_POLLING_WRITING;
  while (state != PGRES_POLLING_OK) {
    if (state == PGRES_POLLING_FAILED) return Fail(ConnectionError(conn.get()));
    if (auto err = ctx.Err()) return Fail(*err);
    // A host that takes no packets at all would keep us for minutes: the kernel's own
    // patience with a connection that is never answered.
    if (timeout > std::chrono::nanoseconds::zero() && Clock::now() >= give_up) {
      return Fail(Error(fmt::format("connection to server at \"{}\", port {} timed out after {}",
                                    endpoint.host, endpoint.port, secondsText(timeout)),
                        ErrorKind::kUnavailable));
    }
    if (waitSocket(conn.get(), state == PGRES_POLLING_WRITING) > 0) {
      state = PQconnectPoll(conn.get());
    }
  }
  return conn;
}

Result<Pool::Lease> Pool::acquire(const Context& ctx) {
  std::unique_lock lock(mu_);
  for (;;) {
    if (closed_) return Fail("database is closed");
    if (auto err = ctx.Err()) return Fail(*err);
    while (!idle_.empty()) {
      std::unique_ptr<Connection> conn = std::move(idle_.back());
      idle_.pop_back();
      if (stillUsable(conn->handle.get())) return Lease(this, std::move(conn));
      --open_;
    }
    if (open_ < settings_.max_connections) break;
    released_.wait_for(lock, std::chrono::milliseconds(kPollMillis));
  }
  ++open_;
  lock.unlock();
  auto conn = connect(ctx);
  if (!conn) {
    {
      std::lock_guard relock(mu_);
      --open_;
    }
    released_.notify_one();
    return Fail(std::move(conn.error()));
  }
  return Lease(this, std::make_unique<Connection>(Connection{.handle = std::move(*conn)}));
}

void Pool::release(std::unique_ptr<Connection> conn) {
  PGconn* handle = conn->handle.get();
  const bool reusable = !conn->discard && PQstatus(handle) == CONNECTION_OK &&
                        PQtransactionStatus(handle) == PQTRANS_IDLE;
  {
    std::lock_guard lock(mu_);
    if (reusable && !closed_) {
      idle_.push_back(std::move(conn));
    } else {
      --open_;
    }
  }
  released_.notify_one();
  // A connection that is not kept closes here, outside the lock.
}

Status Pool::Ping() {
  auto lease = acquire(Context::Background());
  if (!lease) return Fail(std::move(lease.error()));
  return {};
}

Result<ResultHandle> Pool::Query(const Context& ctx, const char* sql,
                                 std::span<const Param> params) {
  auto lease = acquire(ctx);
  if (!lease) return Fail(std::move(lease.error()));
  return queryOn(ctx, *lease, sql, params);
}

Result<ResultHandle> Pool::queryOn(const Context& ctx, Lease& lease, const char* sql,
                                   std::span<const Param> params) {
  std::vector<const char*> values;
  std::vector<int> lengths;
  std::vector<int> formats;
  for (const Param& p : params) {
    // A text goes as a C string; one with a NUL inside would reach the server cut short.
    if (p.format == 0 && p.data != nullptr && std::strlen(p.data) != p.length) {
      return Fail("text value contains a NUL byte");
    }
    // The server takes at most 1 GB a value anyway.
    if (p.length > std::size_t{std::numeric_limits<int>::max()}) return Fail("value too large");
    values.push_back(p.data);
    lengths.push_back(static_cast<int>(p.length));
    formats.push_back(p.format);
  }
  Connection& conn = lease.connection();
  PGconn* handle = lease.get();
  for (int attempt = 0;; ++attempt) {
    const bool named = !unnamed_.load();
    std::string sqlstate;
    Result<ResultHandle> result;
    if (named) {
      result = runNamed(ctx, conn, sql, params, values, lengths, formats, sqlstate);
    } else if (PQsendQueryParams(handle, sql, static_cast<int>(params.size()), nullptr,
                                 values.data(), lengths.data(), formats.data(), 1) == 0) {
      result = Fail(ConnectionError(handle));
    } else {
      result = conn.Collect(ctx, &sqlstate);
    }
    if (result || attempt > 0 || !named) return result;
    if (showsPooler(sqlstate)) {
      unnamed_.store(true);
      continue;
    }
    if (!needsPreparingAgain(sqlstate)) return result;
    // Its name stays taken on the server until it is let go.
    const std::string deallocate = "DEALLOCATE " + statementName(sql);
    if (PQsendQuery(handle, deallocate.c_str()) == 0) return Fail(ConnectionError(handle));
    if (auto done = conn.Collect(ctx); !done) return Fail(std::move(done.error()));
    conn.prepared.erase(sql);
  }
}

// Preparing saves the server parsing and planning the statement at every call.
Result<ResultHandle> Pool::runNamed(const Context& ctx, Connection& conn, const char* sql,
                                    std::span<const Param> params,
                                    const std::vector<const char*>& values,
                                    const std::vector<int>& lengths,
                                    const std::vector<int>& formats, std::string& sqlstate) {
  PGconn* handle = conn.handle.get();
  const std::string name = statementName(sql);
  if (!conn.prepared.contains(sql)) {
    if (PQsendPrepare(handle, name.c_str(), sql, static_cast<int>(params.size()), nullptr) == 0) {
      return Fail(ConnectionError(handle));
    }
    if (auto prepared = conn.Collect(ctx, &sqlstate); !prepared) {
      return Fail(std::move(prepared.error()));
    }
    conn.prepared.insert(sql);
  }
  if (PQsendQueryPrepared(handle, name.c_str(), static_cast<int>(params.size()), values.data(),
                          lengths.data(), formats.data(), 1) == 0) {
    return Fail(ConnectionError(handle));
  }
  return conn.Collect(ctx, &sqlstate);
}

Status Pool::Execute(const Context& ctx, const char* script) {
  auto lease = acquire(ctx);
  if (!lease) return Fail(std::move(lease.error()));
  return executeOn(ctx, *lease, script);
}

Status Pool::executeOn(const Context& ctx, Lease& lease, const char* script) {
  if (PQsendQuery(lease.get(), script) == 0) return Fail(ConnectionError(lease.get()));
  auto result = lease.connection().Collect(ctx);
  if (!result) return Fail(std::move(result.error()));
  return {};
}

Status Pool::Close() {
  std::vector<std::unique_ptr<Connection>> idle;
  {
    std::lock_guard lock(mu_);
    closed_ = true;
    open_ -= idle_.size();
    idle.swap(idle_);
  }
  released_.notify_all();
  return {};
}

}  // namespace vd::database::postgresql
