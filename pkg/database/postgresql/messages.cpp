/*
 * Turns libpq's failures into Error values with a one-line text and a kind that tells whether a
 * later try may help. ConnectionError reads the connection's message, while ResultError reads the
 * fields of a failed result and asks TransientState about its code. Both pass libpq's text through
 * OneLine.
 */
#include "pkg/database/postgresql/messages.h"

#include <fmt/format.h>
#include <libpq-fe.h>

namespace vd::database::postgresql {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

std::string OneLine(std::string_view text) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    if (!isBlank(text[i])) {
      out += text[i++];
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && isBlank(text[end])) ++end;
    // A run that reaches the end is dropped whole, while one at the start is kept or shortened
    // like any other.
    if (end == text.size()) break;
    const std::string_view run = text.substr(i, end - i);
    if (run.find_first_of("\r\n") != std::string_view::npos) {
      out += ' ';
    } else {
      out += run;
    }
    i = end;
  }
  return out;
}

bool TransientState(std::string_view sqlstate) {
  static constexpr std::string_view kTransient[] = {"57P01", "57P02", "57P03",
                                                    "25006", "40001", "40P01"};
  // A prefix match takes in the whole class, such as 08006; the codes in the list must match in
  // full.
  if (sqlstate.starts_with("08")) return true;
  for (std::string_view code : kTransient) {
    if (sqlstate == code) return true;
  }
  return false;
}

Error ConnectionError(const pg_conn* conn) {
  const char* message = PQerrorMessage(conn);
  std::string text = OneLine(message != nullptr ? message : "");
  return Error(text.empty() ? "connection to the server failed" : text, ErrorKind::kUnavailable);
}

Error ResultError(const pg_result* result) {
  const char* code = PQresultErrorField(result, PG_DIAG_SQLSTATE);
  const ErrorKind kind =
      code != nullptr && TransientState(code) ? ErrorKind::kUnavailable : ErrorKind::kUnknown;
  const char* primary = PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY);
  // Without a primary message there is nothing to put into the format below, so libpq's complete
  // message serves instead.
  if (primary == nullptr) return Error(OneLine(PQresultErrorMessage(result)), kind);
  const char* severity = PQresultErrorField(result, PG_DIAG_SEVERITY_NONLOCALIZED);
  return Error(fmt::format("{}: {} (SQLSTATE {})", severity != nullptr ? severity : "ERROR",
                           OneLine(primary), code != nullptr ? code : "?"),
               kind);
}

}  // namespace vd::database::postgresql
