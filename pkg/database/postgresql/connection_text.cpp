/*
 * Turns database settings into the libpq connection texts to try, in order. Endpoints splits the
 * hosts, settles the ports and then the session target, and returns at the first error, before it
 * has built a text. It then walks the hosts once per round, building each text with ConnectionText
 * and appending the target. Nothing here opens a connection or keeps state between calls.
 */
#include "pkg/database/postgresql/connection_text.h"

#include <fmt/format.h>

namespace vd::database::postgresql {
namespace {

constexpr std::int64_t kDefaultPort = 5432;

std::string quoted(std::string_view value) {
  std::string out = "'";
  for (char c : value) {
    // Without the backslash, a quote inside a password would end the value early and libpq would
    // read the rest as further keywords.
    if (c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  out += '\'';
  return out;
}

// libpq splits a host list at every comma, without trimming; so do we.
std::vector<std::string> hostsOf(std::string_view list) {
  std::vector<std::string> hosts;
  for (std::size_t start = 0;;) {
    const std::size_t comma = list.find(',', start);
    // At the last host comma is npos, and npos - start still covers the rest of the list. "a,,b"
    // gives "a", "" and "b"; an empty list gives one empty host, so the result is never empty.
    hosts.emplace_back(list.substr(start, comma - start));
    if (comma == std::string_view::npos) return hosts;
    start = comma + 1;
  }
}

Error invalid(std::string message) {
  return Error(std::move(message), ErrorKind::kInvalidConfiguration);
}

}  // namespace

std::string ConnectionText(std::string_view host, std::int64_t port, std::string_view user,
                           std::string_view password, std::string_view dbname,
                           std::string_view sslmode) {
  return fmt::format("host={} port={} user={} password={} dbname={} sslmode={}", quoted(host), port,
                     quoted(user), quoted(password), quoted(dbname), quoted(sslmode));
}

Result<std::vector<Endpoint>> Endpoints(const types::PostgresqlConfig& settings) {
  const std::vector<std::string> hosts = hostsOf(settings.Host);
  std::vector<std::int64_t> ports = settings.Ports;
  if (ports.empty()) ports.push_back(kDefaultPort);
  // By reference, so that the default replaces a 0 in the vector itself: {0, 6432} becomes {5432,
  // 6432}.
  for (std::int64_t& port : ports) {
    if (port == 0) port = kDefaultPort;
    if (port < 1 || port > 65535) {
      return Fail(invalid(fmt::format("invalid port {}: must be between 1 and 65535", port)));
    }
  }
  // Past this check ports holds one entry or exactly one per host, which keeps ports[i] below in
  // range.
  if (ports.size() != 1 && ports.size() != hosts.size()) {
    return Fail(
        invalid(fmt::format("{} host{} but {} ports: give one port for every host, or one "
                            "per host",
                            hosts.size(), hosts.size() == 1 ? "" : "s", ports.size())));
  }
  // A cluster's standbys answer too, but refuse every write: several hosts mean "find the
  // primary" unless the settings say otherwise.
  std::string target = settings.TargetSessionAttrs;
  if (target.empty() && hosts.size() > 1) target = "read-write";
  std::vector<std::string> rounds = {target};
  // Each text names a single host, so libpq, given "prefer-standby" itself, would settle for a
  // primary at the first host without looking for a standby at the next.
  if (target == "prefer-standby") rounds = {"standby", "any"};

  std::vector<Endpoint> endpoints;
  for (const std::string& round : rounds) {
    for (std::size_t i = 0; i < hosts.size(); ++i) {
      const std::int64_t port = ports.size() == 1 ? ports[0] : ports[i];
      std::string text = ConnectionText(hosts[i], port, settings.User, settings.Password,
                                        settings.Database, settings.SSLMode);
      if (!round.empty()) text += " target_session_attrs=" + quoted(round);
      endpoints.push_back(Endpoint{.host = hosts[i], .port = port, .text = std::move(text)});
    }
  }
  return endpoints;
}

}  // namespace vd::database::postgresql
