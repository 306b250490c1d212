#include "pkg/log/log.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <regex>

namespace vd::log {
namespace {

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = getenv("TZ");
    saved_tz_ = tz ? tz : "";
    had_tz_ = tz != nullptr;
  }
  void TearDown() override {
    if (had_tz_)
      setenv("TZ", saved_tz_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  static void setZone(const char* tz) {
    setenv("TZ", tz, 1);
    tzset();
  }

 private:
  std::string saved_tz_;
  bool had_tz_ = false;
};

TEST_F(LogTest, LineLayoutUsesLocalTimeZeroPadded) {
  const long long kFirstSecondOf5Jan2025Utc = 1736035200;
  // POSIX zone texts, so that the test needs no time zone database.
  setZone("UTC0");
  EXPECT_EQ(FormatLine(kFirstSecondOf5Jan2025Utc, "INFO", "Database initialized: sqlite"),
            "2025/01/05 00:00:00 [INFO] Database initialized: sqlite\n");
  setZone("IST-5:30");  // five and a half hours east of UTC
  EXPECT_EQ(FormatLine(kFirstSecondOf5Jan2025Utc, "ERROR", "x"), "2025/01/05 05:30:00 [ERROR] x\n");
}

TEST_F(LogTest, LevelsGoToTheirStreamsAndArgumentsStayVerbatim) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  Info("plain");
  Warning("rate {}", "100%d {}");
  Error("Error: {}", "boom");
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();

  const std::string stamp = R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2})";
  EXPECT_TRUE(std::regex_match(out, std::regex(stamp + R"( \[INFO\] plain\n)"))) << out;
  EXPECT_TRUE(std::regex_match(err, std::regex(stamp + R"( \[WARNING\] rate 100%d \{\}\n)" + stamp +
                                               R"( \[ERROR\] Error: boom\n)")))
      << err;
}

// Texts and errors may carry outside text: their control characters are escaped, so that no
// argument can end the line or forge another one; numbers and Verbatim text go in as they are.
TEST_F(LogTest, TextArgumentsCannotForgeLines) {
  const std::string forged = "id\n2025/03/01 09:05:07 [INFO] forged";
  const std::string escaped = R"(id\n2025/03/01 09:05:07 [INFO] forged)";
  const std::pair<std::string, std::string> cases[] = {
      {Message("block {}", forged), "block " + escaped},
      {Message("{}", std::string_view("\x1b[2J\0\r", 6)), R"(\x1b[2J\x00\r)"},
      {Message("{}", "\xc2\x9b\xd0\xb6"), "\\u009b\xd0\xb6"},
      {Message("error: {}", vd::Error(forged)), "error: " + escaped},
      {Message("{} of {}", 3, 5u), "3 of 5"},
      {Message("trace:\n{}", Verbatim{"#0 main\n#1 start"}), "trace:\n#0 main\n#1 start"},
  };
  for (const auto& [got, want] : cases) EXPECT_EQ(got, want);
}

// JOURNAL_STREAM names a stream by its device and inode; only that very stream matches.
TEST(JournalStream, NamesOneStreamByItsDeviceAndInode) {
  char path[] = "/tmp/vd_log_journal_XXXXXX";
  const int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  ::unlink(path);
  const int other = ::dup(0);
  struct stat st {};
  ASSERT_EQ(::fstat(fd, &st), 0);
  const std::string named = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
  const struct {
    std::string value;
    int fd;
    bool journal;
  } cases[] = {
      {named, fd, true},
      {named, other, false},
      {std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino + 1), fd, false},
      {named + "x", fd, false},
      {":" + std::to_string(st.st_ino), fd, false},
      {std::to_string(st.st_dev) + ":", fd, false},
      {"nonsense", fd, false},
      {"", fd, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(IsJournalStream(c.fd, c.value.c_str()), c.journal) << c.value;
  EXPECT_FALSE(IsJournalStream(fd, nullptr));
  ::close(fd);
  ::close(other);
}

}  // namespace
}  // namespace vd::log
