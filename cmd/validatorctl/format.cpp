/*
 * Turns counts and times into text for the commands' output, and option texts into durations and
 * times. The option readers share one convention: an empty result means either that the option was
 * not given, with `error` left untouched, or that its text was refused, with `error` filled. A
 * caller must therefore look at `error` to tell the two apart.
 */
#include "cmd/validatorctl/format.h"

#include <fmt/format.h>

#include "cmd/validatorctl/command.h"

namespace vd::validatorctl {

std::string Plural(std::int64_t n, std::string_view one, std::string_view many) {
  return fmt::format("{} {}", n, n == 1 ? one : many);
}

std::string FormatTime(const timestamp::Time& t) {
  return timestamp::Format(timestamp::WholeSeconds(t));
}

std::string Rfc3339(const timestamp::Time& t) {
  return timestamp::FormatRfc3339(t, timestamp::ZeroOffset::kNumeric);
}

std::optional<std::chrono::nanoseconds> ParseDurationOption(std::string_view name,
                                                            const std::string& text,
                                                            std::string* error) {
  // The configuration reads an empty duration as zero; on a command line it is a mistake
  // (an unset shell variable, say), not a limit of nothing.
  auto d = text.empty() ? std::nullopt : std::optional(config::ParseDuration(text));
  // Three refusals in order: an empty text, a text that does not parse, a negative duration. Zero
  // passes, so "0" can mean no limit.
  if (!d || !*d || **d < std::chrono::nanoseconds(0)) {
    *error = fmt::format("invalid value \"{}\" for flag -{}: not a duration such as 30m or 2h",
                         text, name);
    return std::nullopt;
  }
  return **d;
}

std::optional<std::chrono::nanoseconds> DurationOption(Session& session, const std::string& name,
                                                       std::string* error) {
  if (!session.options().values.contains(name)) return std::nullopt;
  return ParseDurationOption(name, session.options().Value(name), error);
}

std::optional<timestamp::Time> SinceOption(Session& session, std::string* error) {
  if (!session.options().values.contains("since")) return std::nullopt;
  const std::string text = session.options().Value("since");
  // The duration reading is tried first; a text that is no duration, or a negative one, falls
  // through to the timestamp layouts.
  if (auto ago = config::ParseDuration(text); ago && *ago >= std::chrono::nanoseconds(0)) {
    const timestamp::Time now = timestamp::Time::Now();
    // Keeps the local zone offset, so that the result prints in local time: "2h" at 14:00+01:00
    // gives 12:00+01:00.
    return timestamp::Time(now.UnixNanos() - ago->count(), now.OffsetSeconds());
  }
  auto time = timestamp::Parse(text);
  if (!time) {
    *error = fmt::format("invalid value \"{}\" for flag -since: not a time or a duration", text);
    return std::nullopt;
  }
  return *time;
}

}  // namespace vd::validatorctl
