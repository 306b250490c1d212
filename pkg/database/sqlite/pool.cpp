/*
 * Lends connections and takes them back when a Lease is destroyed, so a caller returns one by
 * letting its Lease go. open_ counts idle and lent connections together, so a slot is claimed
 * before a connection opens outside the lock, and is freed again if opening fails. After Close
 * nothing is lent, and a connection still out is destroyed on its return.
 */
#include "pkg/database/sqlite/pool.h"

#include <chrono>

namespace vd::database::sqlite {
namespace {

// How often a caller waiting for a connection looks at its context.
constexpr std::chrono::milliseconds kWaitSlice{10};

}  // namespace

Pool::Lease::~Lease() {
  if (conn_) pool_->giveBack(std::move(conn_));
}

Result<Pool::Lease> Pool::Acquire(const Context& ctx) {
  std::unique_lock lock(mu_);
  while (true) {
    if (closed_) return Fail(Error("database is closed"));
    if (auto err = ctx.Err()) return Fail(*err);
    if (!idle_.empty()) {
      std::unique_ptr<Connection> conn = std::move(idle_.back());
      idle_.pop_back();
      return Lease(*this, std::move(conn));
    }
    if (open_ < max_open_) break;
    // A context that ends signals nothing here, so the wait is cut into slices of 10 ms.
    returned_.wait_for(lock, kWaitSlice);
  }
  ++open_;
  lock.unlock();

  auto conn = Connection::Open(path_, ctx);
  if (!conn) {
    lock.lock();
    --open_;
    returned_.notify_one();
    return Fail(std::move(conn.error()));
  }
  return Lease(*this, std::move(*conn));
}

void Pool::giveBack(std::unique_ptr<Connection> conn) {
  std::unique_lock lock(mu_);
  if (closed_) {
    --open_;
    lock.unlock();
    conn.reset();
    return;
  }
  idle_.push_back(std::move(conn));
  returned_.notify_one();
}

Status Pool::Close() {
  std::vector<std::unique_ptr<Connection>> idle;
  {
    std::lock_guard lock(mu_);
    if (closed_) return {};
    closed_ = true;
    idle.swap(idle_);
    open_ -= idle.size();
  }
  returned_.notify_all();
  // Statements are finalised with their connection, so closing cannot find one busy.
  idle.clear();
  return {};
}

}  // namespace vd::database::sqlite
