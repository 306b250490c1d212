/*
 * Turns a configuration text into a nanosecond count, or into an error that quotes the text. White
 * space is trimmed first. A text that ends in "d" after something else is then read as a day
 * count; the rest goes to a parser of number-and-unit groups, where a final number without a unit
 * counts as seconds. Both paths refuse a result outside the int64_t range rather than let it wrap.
 */
#include <charconv>
#include <cstdint>
#include <limits>

#include "pkg/config/config.h"

namespace vd::config {
namespace {

constexpr uint64_t kMaxMagnitude = uint64_t{1} << 63;  // |INT64_MIN|
// The first factor is int64_t so that the whole product, 86,400,000,000,000, is computed in 64
// bits.
constexpr int64_t kDay = int64_t{24} * 3600 * 1000 * 1000 * 1000;

// White space that trimming removes: ASCII, NEL, NBSP and the Unicode spaces.
size_t spaceAt(std::string_view s, size_t i, bool backwards) {
  static constexpr std::string_view kWide[] = {
      "\xc2\x85",     "\xc2\xa0",     "\xe1\x9a\x80", "\xe2\x80\x80", "\xe2\x80\x81",
      "\xe2\x80\x82", "\xe2\x80\x83", "\xe2\x80\x84", "\xe2\x80\x85", "\xe2\x80\x86",
      "\xe2\x80\x87", "\xe2\x80\x88", "\xe2\x80\x89", "\xe2\x80\x8a", "\xe2\x80\xa8",
      "\xe2\x80\xa9", "\xe2\x80\xaf", "\xe2\x81\x9f", "\xe3\x80\x80"};
  // The caller keeps i below s.size() going forwards and above 0 going backwards, or this read
  // leaves the view. The result is a length in bytes, so a multi-byte space is removed whole; 0
  // means no space here.
  char c = backwards ? s[i - 1] : s[i];
  if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
  for (std::string_view w : kWide) {
    if (backwards ? s.substr(0, i).ends_with(w) : s.substr(i).starts_with(w)) return w.size();
  }
  return 0;
}

std::string_view trim(std::string_view s) {
  size_t begin = 0, end = s.size();
  while (begin < end) {
    size_t n = spaceAt(s, begin, false);
    if (n == 0) break;
    begin += n;
  }
  while (end > begin) {
    size_t n = spaceAt(s, end, true);
    if (n == 0) break;
    end -= n;
  }
  return s.substr(begin, end - begin);
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Units are case-sensitive. 0 stands for an unknown or empty unit, which the caller must refuse
// before dividing by it.
uint64_t unitNanos(std::string_view unit) {
  if (unit == "ns") return 1;
  if (unit == "us" || unit == "\xc2\xb5s" || unit == "\xce\xbcs") return 1000;
  if (unit == "ms") return 1000 * 1000;
  if (unit == "s") return 1000 * 1000 * 1000;
  if (unit == "m") return uint64_t{60} * 1000 * 1000 * 1000;
  if (unit == "h") return uint64_t{3600} * 1000 * 1000 * 1000;
  return 0;
}

// Go-style "[+-]group..." where a group is a decimal number with an optional fraction
// and a unit. Exact integer arithmetic for the whole part; the fraction is scaled in
// floating point, as precise as a nanosecond count needs.
std::optional<int64_t> parseGroups(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s == "0") return 0;
  if (s.empty()) return std::nullopt;
  uint64_t total = 0;
  while (!s.empty()) {
    if (!(s[0] == '.' || isDigit(s[0]))) return std::nullopt;
    uint64_t whole = 0;
    size_t i = 0;
    for (; i < s.size() && isDigit(s[i]); ++i) {
      // Checked before the multiplication, so whole * 10 plus a digit stays within uint64_t; the
      // check after it enforces the exact limit.
      if (whole > kMaxMagnitude / 10) return std::nullopt;
      whole = whole * 10 + static_cast<uint64_t>(s[i] - '0');
      if (whole > kMaxMagnitude) return std::nullopt;
    }
    bool has_whole = i > 0;
    s.remove_prefix(i);
    uint64_t fraction = 0;
    double scale = 1;
    bool has_fraction = false;
    if (!s.empty() && s[0] == '.') {
      s.remove_prefix(1);
      size_t j = 0;
      bool saturated = false;
      for (; j < s.size() && isDigit(s[j]); ++j) {
        // Digits beyond 63 bits of precision change nothing a nanosecond can show.
        if (saturated || fraction > (kMaxMagnitude - 1) / 10) {
          saturated = true;
          continue;
        }
        fraction = fraction * 10 + static_cast<uint64_t>(s[j] - '0');
        scale *= 10;
      }
      has_fraction = j > 0;
      s.remove_prefix(j);
    }
    if (!has_whole && !has_fraction) return std::nullopt;
    // A unit runs up to the next digit or point, so "1h30s" splits after "h". A space becomes part
    // of the unit, which is why "1 h" is refused.
    size_t u = 0;
    while (u < s.size() && s[u] != '.' && !isDigit(s[u])) ++u;
    uint64_t unit = unitNanos(s.substr(0, u));
    if (unit == 0) return std::nullopt;
    s.remove_prefix(u);
    if (whole > kMaxMagnitude / unit) return std::nullopt;
    uint64_t group = whole * unit;
    if (fraction > 0) {
      // For "1.5h" the fraction is 5 and the scale 10, so 5 * (3.6e12 / 10) adds 1.8e12 ns, or 30
      // minutes. The cast drops any part of a nanosecond.
      group += static_cast<uint64_t>(static_cast<double>(fraction) *
                                     (static_cast<double>(unit) / scale));
      if (group > kMaxMagnitude) return std::nullopt;
    }
    // total never exceeds kMaxMagnitude, so the subtraction cannot wrap, while adding first could.
    if (group > kMaxMagnitude - total) return std::nullopt;
    total += group;
  }
  // Unsigned negation lets a total of 2^63 become INT64_MIN; a positive total must stay one lower.
  if (negative) return static_cast<int64_t>(0 - total);
  if (total > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
  return static_cast<int64_t>(total);
}

Error invalid(std::string_view text) {
  return Error(fmt::format("invalid duration format: {}", text));
}

}  // namespace

Result<Duration> ParseDuration(std::string_view raw) {
  std::string text(trim(raw));
  if (text.empty()) return Duration{0};
  if (text.size() > 1 && text.back() == 'd') {
    std::string_view days(text.data(), text.size() - 1);
    size_t sign = days.starts_with('+') || days.starts_with('-') ? 1 : 0;
    int64_t count = 0;
    auto [end, ec] = std::from_chars(days.data() + sign, days.data() + days.size(), count);
    // from_chars accepts a minus sign itself, so without the digit test "+-1d" would pass. Only
    // the leading digits count: "1.5d" is one day.
    if (ec != std::errc() || days.size() == sign || !isDigit(days[sign])) {
      return Fail(invalid(text));
    }
    if (days[0] == '-') count = -count;
    int64_t nanos = 0;
    if (__builtin_mul_overflow(count, kDay, &nanos)) return Fail(invalid(text));
    return Duration{nanos};
  }
  // The suffix is added to text itself, so a later error quotes it too.
  if (isDigit(text.back())) text += 's';
  std::optional<int64_t> nanos = parseGroups(text);
  if (!nanos) return Fail(invalid(text));
  return Duration{*nanos};
}

}  // namespace vd::config
