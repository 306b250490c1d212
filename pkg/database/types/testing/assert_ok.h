#ifndef VD_PKG_DATABASE_TYPES_TESTING_ASSERT_OK_H_
#define VD_PKG_DATABASE_TYPES_TESTING_ASSERT_OK_H_

#include <gtest/gtest.h>

// Asserts that a Status or Result holds no error, showing the error's text when it does.
#define ASSERT_OK(expr)                                                  \
  do {                                                                   \
    auto vd_status_ = (expr);                                            \
    ASSERT_TRUE(vd_status_.has_value()) << vd_status_.error().message(); \
  } while (0)

#endif  // VD_PKG_DATABASE_TYPES_TESTING_ASSERT_OK_H_
