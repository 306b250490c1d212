/*
 * Wraps one SQLite connection and returns query results as strings. Rows and Lines both use
 * eachRow, which prepares a statement, steps through it and passes each row to a callback; Query
 * flattens what Lines returns. SQLite errors surface as std::runtime_error.
 */
#include "tests/support/sqlite_file.h"

#include <sqlite3.h>

#include <stdexcept>

namespace vd::tests {
namespace {

struct StatementCloser {
  void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementCloser>;

// Runs `sql` and hands each row to `take`.
template <typename Take>
void eachRow(sqlite3* db, const std::string& sql, Take take) {
  sqlite3_stmt* raw = nullptr;
  // The tail pointer is not requested, so only the first statement in the text is compiled and
  // run; Exec is the way to run several.
  const int prepared = sqlite3_prepare_v2(db, sql.c_str(), -1, &raw, nullptr);
  // Takes ownership before the check, so the statement is finalized on every way out, including an
  // exception from the callback.
  Statement stmt(raw);
  if (prepared != SQLITE_OK) throw std::runtime_error(sql + ": " + sqlite3_errmsg(db));
  int step;
  while ((step = sqlite3_step(stmt.get())) == SQLITE_ROW) take(stmt.get());
  // The loop also stops on errors such as a lock that outlasted the busy timeout, so anything but
  // SQLITE_DONE means the rows are incomplete.
  if (step != SQLITE_DONE) throw std::runtime_error(sql + ": " + sqlite3_errmsg(db));
}

}  // namespace

void SqliteFile::Closer::operator()(sqlite3* db) const { sqlite3_close_v2(db); }

SqliteFile::SqliteFile(const std::string& path, Mode mode) {
  sqlite3* raw = nullptr;
  int flags = SQLITE_OPEN_READWRITE;
  switch (mode) {
    case Mode::kReadWrite:
      break;
    case Mode::kReadOnly:
      flags = SQLITE_OPEN_READONLY;
      break;
    case Mode::kCreate:
      flags |= SQLITE_OPEN_CREATE;
      break;
  }
  const int opened = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
  // A failed open usually still yields a handle, which holds the message and must be closed;
  // owning it before the throw does that. It is null only when SQLite could not allocate it.
  db_.reset(raw);
  if (opened != SQLITE_OK) {
    throw std::runtime_error("open " + path + ": " + (raw ? sqlite3_errmsg(raw) : "no memory"));
  }
  sqlite3_busy_timeout(raw, 5000);
}

SqliteFile::~SqliteFile() = default;

void SqliteFile::Exec(const std::string& sql) {
  char* message = nullptr;
  if (sqlite3_exec(db_.get(), sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    // The message is copied first, because sqlite3_free releases the buffer before the exception
    // is built.
    const std::string text = message ? message : sqlite3_errmsg(db_.get());
    sqlite3_free(message);
    throw std::runtime_error(sql + ": " + text);
  }
}

std::vector<std::vector<std::string>> SqliteFile::Rows(const std::string& sql) {
  std::vector<std::vector<std::string>> rows;
  eachRow(db_.get(), sql, [&](sqlite3_stmt* stmt) {
    auto& row = rows.emplace_back();
    for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
      // The blob is fetched before its size because the fetch may convert the value: an integer 42
      // becomes the two bytes "42", and the size then counts those.
      const auto* bytes = static_cast<const char*>(sqlite3_column_blob(stmt, c));
      const auto size = static_cast<std::size_t>(sqlite3_column_bytes(stmt, c));
      row.emplace_back(bytes ? std::string(bytes, size) : std::string());
    }
  });
  return rows;
}

std::vector<std::string> SqliteFile::Lines(const std::string& sql) {
  std::vector<std::string> lines;
  eachRow(db_.get(), sql, [&](sqlite3_stmt* stmt) {
    std::string line;
    for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
      if (c > 0) line += "|";
      // The text is read up to its first NUL byte, unlike in Rows, which goes by size. A row of 1
      // and NULL becomes "1|NULL".
      const auto* text = sqlite3_column_text(stmt, c);
      line += text ? reinterpret_cast<const char*>(text) : "NULL";
    }
    lines.push_back(std::move(line));
  });
  return lines;
}

std::string SqliteFile::Query(const std::string& sql) {
  std::string joined;
  for (const std::string& line : Lines(sql)) {
    // Rows and columns share one separator: rows (1, 2) and (3, 4) give "1|2|3|4".
    if (!joined.empty()) joined += "|";
    joined += line;
  }
  return joined;
}

}  // namespace vd::tests
