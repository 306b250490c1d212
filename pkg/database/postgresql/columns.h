#ifndef VD_PKG_DATABASE_POSTGRESQL_COLUMNS_H_
#define VD_PKG_DATABASE_POSTGRESQL_COLUMNS_H_

#include <cstdint>
#include <optional>
#include <string>

#include "platform/errors/error.h"
#include "platform/timestamp/time.h"

struct pg_result;

namespace vd::database::postgresql {

// Readers of one value of a result in binary form. Each checks the column's type, so a
// table made by hand with other types fails clearly instead of being misread, and fails on
// NULL unless it returns an optional.

// TEXT, VARCHAR or CHAR: the bytes as stored.
[[nodiscard]] Result<std::string> TextAt(const pg_result* result, int row, int column);

// SMALLINT, INTEGER or BIGINT; nullopt for NULL.
[[nodiscard]] Result<std::optional<std::int64_t>> IntegerAt(const pg_result* result, int row,
                                                            int column);

// TIMESTAMP: the stored date and time read on the host's wall clock (timestamp::
// FromLocalWallClock), to the microsecond. TIMESTAMP WITH TIME ZONE: its instant, in the
// host's zone.
[[nodiscard]] Result<timestamp::Time> TimeAt(const pg_result* result, int row, int column);

}  // namespace vd::database::postgresql

#endif  // VD_PKG_DATABASE_POSTGRESQL_COLUMNS_H_
