/*
 * Tests how errors are wrapped, searched by kind, returned through Fail and formatted. The
 * expected messages are whole strings, so the order of the steps and the separators are fixed too.
 */
#include "platform/errors/error.h"

#include <gtest/gtest.h>

namespace vd {
namespace {

TEST(ErrorTest, WrapPutsTheOuterStepFirstAndKeepsTheCause) {
  Error inner = Canceled();
  Error outer = Error::Wrap("fetch queue", Error::Wrap("enqueue request failed", inner));
  EXPECT_EQ(outer.message(), "fetch queue: enqueue request failed: context canceled");
  ASSERT_NE(outer.cause(), nullptr);
  // The direct cause is the middle error, whose own message already contains the innermost text.
  EXPECT_EQ(outer.cause()->message(), "enqueue request failed: context canceled");
  EXPECT_EQ(outer.kind(), ErrorKind::kUnknown);
}

TEST(ErrorTest, IsWalksEveryWrapping) {
  struct Case {
    Error error;
    ErrorKind kind;
    bool want;
  };
  // In the second case the wrappers are all kUnknown, so the match can come only from the error
  // three levels down.
  const Case cases[] = {
      {Canceled(), ErrorKind::kCanceled, true},
      {Error::Wrap("a", Error::Wrap("b", Error::Wrap("c", DeadlineExceeded()))),
       ErrorKind::kDeadlineExceeded, true},
      {Error::Wrap("a", DeadlineExceeded()), ErrorKind::kCanceled, false},
      {Error("context canceled"), ErrorKind::kCanceled, false},  // the text alone is not the kind
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.Is(c.kind), c.want) << c.error.message();
}

TEST(ErrorTest, FailMakesAnUnexpectedWithTheWrappedText) {
  // The declared return type turns the std::unexpected from Fail into a Status.
  auto op = []() -> Status { return Fail("read response body", Error("unexpected EOF")); };
  Status s = op();
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message(), "read response body: unexpected EOF");
  EXPECT_EQ(fmt::format("Error: {}", s.error()), "Error: read response body: unexpected EOF");
}

}  // namespace
}  // namespace vd
