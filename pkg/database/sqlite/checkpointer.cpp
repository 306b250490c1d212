#include "pkg/database/sqlite/checkpointer.h"

#include <memory>

#include "pkg/database/sqlite/connection.h"
#include "platform/worker/worker.h"

namespace vd::database::sqlite {

Checkpointer::Checkpointer(std::string path)
    : path_(std::move(path)), thread_(worker::StartWorker([this] { run(); })) {}

Checkpointer::~Checkpointer() { Stop(); }

void Checkpointer::Stop() {
  // One caller ends and joins the thread; the others wait in call_once until it has.
  std::call_once(stopped_, [this] {
    {
      std::lock_guard lock(mu_);
      stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
  });
}

void Checkpointer::run() {
  const Context background = Context::Background();
  std::unique_ptr<Connection> conn;
  std::unique_lock lock(mu_);
  while (!wake_.wait_for(lock, kInterval, [this] { return stopping_; })) {
    if (!pending_.exchange(false, std::memory_order_acq_rel)) continue;
    lock.unlock();
    if (!conn) {
      auto opened = Connection::Open(path_, background);
      if (opened) conn = std::move(*opened);
    }
    // A failed copy is no loss: the log keeps every commit, and the next round, or the
    // writers' own fallback, copies it.
    if (!conn || !conn->Exec(background, "PRAGMA wal_checkpoint(PASSIVE);")) Wrote();
    lock.lock();
  }
}

}  // namespace vd::database::sqlite
