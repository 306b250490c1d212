/*
 * Turns one field of a binary-format libpq result into a C++ value. The three readers share a
 * path: the column's type oid is checked first, then NULL, then, for fixed-width values, the byte
 * length, and only after that are the bytes decoded. Integers and times both go through bigEndian;
 * times are then moved from the server's epoch to Unix nanoseconds. No state is kept between
 * calls, and failures come back as errors naming the column.
 */
#include "pkg/database/postgresql/columns.h"

#include <fmt/format.h>
#include <libpq-fe.h>

namespace vd::database::postgresql {
namespace {

// Type oids fixed by the server's catalog.
constexpr Oid kInt8 = 20;
constexpr Oid kInt2 = 21;
constexpr Oid kInt4 = 23;
constexpr Oid kText = 25;
constexpr Oid kBpchar = 1042;
constexpr Oid kVarchar = 1043;
constexpr Oid kTimestamp = 1114;
constexpr Oid kTimestampTz = 1184;

// Microseconds from the Unix epoch to the server's epoch, 2000-01-01 00:00:00.
constexpr std::int64_t kServerEpochMicros = 946'684'800'000'000;

Error wrongType(const pg_result* result, int column, std::string_view wanted) {
  return Error(fmt::format("column {} has type oid {}, not {}", PQfname(result, column),
                           PQftype(result, column), wanted));
}

Error unexpectedNull(const pg_result* result, int column) {
  return Error(fmt::format("column {} is NULL", PQfname(result, column)));
}

// The big-endian signed integer of `size` bytes at `data`.
std::int64_t bigEndian(const char* data, int size) {
  // Starting from all ones when the top bit is set extends the sign of narrow values: the two
  // bytes FF FE give -2, not 65534. For eight bytes the starting value is shifted out entirely.
  std::uint64_t value = static_cast<unsigned char>(data[0]) & 0x80 ? ~std::uint64_t{0} : 0;
  for (int i = 0; i < size; ++i) value = value << 8 | static_cast<unsigned char>(data[i]);
  return static_cast<std::int64_t>(value);
}

}  // namespace

Result<std::string> TextAt(const pg_result* result, int row, int column) {
  const Oid type = PQftype(result, column);
  if (type != kText && type != kVarchar && type != kBpchar) {
    return Fail(wrongType(result, column, "a text"));
  }
  // libpq returns an empty string for a NULL field, so without this check NULL would read as empty
  // text.
  if (PQgetisnull(result, row, column)) return Fail(unexpectedNull(result, column));
  return std::string(PQgetvalue(result, row, column), PQgetlength(result, row, column));
}

Result<std::optional<std::int64_t>> IntegerAt(const pg_result* result, int row, int column) {
  const Oid type = PQftype(result, column);
  const int size = type == kInt2 ? 2 : type == kInt4 ? 4 : type == kInt8 ? 8 : 0;
  // Size 0 marks a type outside the three integers. This test precedes the NULL test, so a wrong
  // column type fails even on rows that hold NULL.
  if (size == 0) return Fail(wrongType(result, column, "an integer"));
  if (PQgetisnull(result, row, column)) return std::nullopt;
  // bigEndian reads exactly `size` bytes, so the length must match before it runs.
  if (PQgetlength(result, row, column) != size) {
    return Fail(Error(fmt::format("column {} holds a malformed integer", PQfname(result, column))));
  }
  return bigEndian(PQgetvalue(result, row, column), size);
}

Result<timestamp::Time> TimeAt(const pg_result* result, int row, int column) {
  const Oid type = PQftype(result, column);
  if (type != kTimestamp && type != kTimestampTz) {
    return Fail(wrongType(result, column, "a timestamp"));
  }
  if (PQgetisnull(result, row, column)) return Fail(unexpectedNull(result, column));
  if (PQgetlength(result, row, column) != 8) {
    return Fail(Error(fmt::format("column {} holds a malformed time", PQfname(result, column))));
  }
  // The server counts microseconds from 2000, so a stored 0 becomes 946684800000000 Unix
  // microseconds. Nanoseconds in 64 bits reach only to the year 2262, so later dates the server
  // accepts fail below.
  const std::int64_t server_micros = bigEndian(PQgetvalue(result, row, column), 8);
  std::int64_t unix_micros = 0;
  std::int64_t unix_nanos = 0;
  // Also catches 'infinity' and '-infinity', stored as the largest and smallest values.
  if (__builtin_add_overflow(server_micros, kServerEpochMicros, &unix_micros) ||
      __builtin_mul_overflow(unix_micros, std::int64_t{1000}, &unix_nanos)) {
    return Fail(Error(fmt::format("column {} holds a time out of range", PQfname(result, column))));
  }
  // A timestamp without a zone holds a wall-clock reading, one with a zone an instant.
  return type == kTimestamp ? timestamp::FromLocalWallClock(unix_nanos)
                            : timestamp::InLocalZone(unix_nanos);
}

}  // namespace vd::database::postgresql
