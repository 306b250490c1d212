#ifndef VD_TESTS_CTL_SERVICE_STORE_H_
#define VD_TESTS_CTL_SERVICE_STORE_H_

#include <memory>
#include <string>
#include <vector>

#include "tests/ctl/ctl_fixture.h"

namespace vd::tests {

using Rows = std::vector<std::vector<std::string>>;

// A store for the service and validatorctl to share, and plain SQL on it by the test's own
// means (to plant history and to count what validatorctl should report).
class ServiceStore {
 public:
  virtual ~ServiceStore() = default;
  // The database section of a configuration naming this store (without the password).
  virtual std::string DatabaseYaml() const = 0;
  // The environment that carries the password, if any.
  virtual Env Secrets() const = 0;
  // Runs one statement; every column the statement yields must be text (cast it).
  virtual Rows Sql(const std::string& sql) const = 0;

  // The single text value of a one-row, one-column query.
  std::string Value(const std::string& sql) const;
  std::int64_t Count(const std::string& sql) const { return std::stoll(Value(sql)); }
};

// A SQLite file at `path` (made by the service).
std::unique_ptr<ServiceStore> SqliteStore(const std::string& path);

// A scratch database on the PostgreSQL test server; nullptr when no server is configured.
std::unique_ptr<ServiceStore> PostgresqlStore();

}  // namespace vd::tests

#endif  // VD_TESTS_CTL_SERVICE_STORE_H_
