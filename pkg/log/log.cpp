/*
 * Turns a level and a message into one time-stamped line and writes it to a file descriptor in a
 * single call. WriteLine has FormatLine build the text, then puts a priority prefix in front if
 * journald reads that descriptor. Whether it does is worked out for descriptors 1 and 2 at the
 * first write and kept, so a later change to JOURNAL_STREAM or a redirection has no effect.
 */
#include "pkg/log/log.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <charconv>
#include <string>

namespace vd::log {

std::string FormatLine(long long unix_seconds, std::string_view level, std::string_view message) {
  const time_t t = static_cast<time_t>(unix_seconds);
  struct tm local {};
  localtime_r(&t, &local);
  char stamp[32];
  strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S", &local);

  std::string line;
  // The 24 are 19 for the stamp, 4 for the spaces and brackets, and 1 for the newline.
  line.reserve(message.size() + level.size() + 24);
  line.append(stamp).append(" [").append(level).append("] ").append(message).push_back('\n');
  return line;
}

bool IsJournalStream(int fd, const char* journal_stream) {
  if (journal_stream == nullptr) return false;
  const std::string_view text(journal_stream);
  const auto colon = text.find(':');
  if (colon == std::string_view::npos) return false;
  unsigned long long device = 0, inode = 0;
  const char* first = text.data();
  const char* middle = first + colon;
  const char* last = first + text.size();
  // Both numbers must fill their part entirely, so "8x:12" is refused. An empty part would pass
  // the pointer comparison, hence the separate checks for ":12" and "8:".
  if (std::from_chars(first, middle, device).ptr != middle ||
      std::from_chars(middle + 1, last, inode).ptr != last || colon == 0 || middle + 1 == last) {
    return false;
  }
  struct stat st {};
  // A child process can inherit the variable with its output redirected elsewhere, so the
  // descriptor itself has to match.
  return ::fstat(fd, &st) == 0 && st.st_dev == device && st.st_ino == inode;
}

std::string_view PriorityPrefix(std::string_view level) {
  if (level == "INFO") return "<6>";
  if (level == "WARNING") return "<4>";
  if (level == "ERROR") return "<3>";
  return "";
}

namespace {

// Which of standard output and standard error journald reads, found once: the streams do
// not change under a running service.
struct JournalStreams {
  bool out, err;
};
const JournalStreams& journalStreams() {
  static const JournalStreams streams{IsJournalStream(1, ::getenv("JOURNAL_STREAM")),
                                      IsJournalStream(2, ::getenv("JOURNAL_STREAM"))};
  return streams;
}

}  // namespace

void WriteLine(int fd, std::string_view level, std::string_view message) {
  std::string line = FormatLine(static_cast<long long>(time(nullptr)), level, message);
  const JournalStreams& journal = journalStreams();
  if ((fd == 1 && journal.out) || (fd == 2 && journal.err)) line.insert(0, PriorityPrefix(level));
  // One write call keeps the line whole; a short or failed write is ignored on purpose.
  [[maybe_unused]] ssize_t n = ::write(fd, line.data(), line.size());
}

}  // namespace vd::log
