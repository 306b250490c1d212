#ifndef VD_TESTS_SUPPORT_SQLITE_FILE_H_
#define VD_TESTS_SUPPORT_SQLITE_FILE_H_

// A plain connection of a test or benchmark to a SQLite file, apart from any store's pool:
// to look at what a store wrote and to plant what it never would.

#include <memory>
#include <string>
#include <vector>

struct sqlite3;

namespace vd::tests {

class SqliteFile {
 public:
  enum class Mode {
    kReadWrite,  // an existing file
    kReadOnly,   // an existing file, not to be written
    kCreate,     // made when it does not exist
  };

  // Opens the file, waiting up to 5 seconds for a lock that another connection holds. Every member
  // throws std::runtime_error with the statement and SQLite's message on a failure.
  explicit SqliteFile(const std::string& path, Mode mode = Mode::kReadWrite);
  ~SqliteFile();
  SqliteFile(const SqliteFile&) = delete;
  SqliteFile& operator=(const SqliteFile&) = delete;

  // Runs one or more statements.
  void Exec(const std::string& sql);

  // The rows of a query, each column's bytes as they are stored ("" for NULL).
  std::vector<std::vector<std::string>> Rows(const std::string& sql);

  // The rows of a query, the columns of each joined by "|", NULL written "NULL".
  std::vector<std::string> Lines(const std::string& sql);

  // Lines joined by "|": the one value of a query of one row and column.
  std::string Query(const std::string& sql);

  // The connection, for prepared statements of a test's own.
  sqlite3* get() const { return db_.get(); }

 private:
  struct Closer {
    void operator()(sqlite3* db) const;
  };
  std::unique_ptr<sqlite3, Closer> db_;
};

}  // namespace vd::tests

#endif  // VD_TESTS_SUPPORT_SQLITE_FILE_H_
