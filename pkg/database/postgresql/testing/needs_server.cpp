// Skips every test of the binary, visibly, when no test server is configured.
#include <gtest/gtest.h>

#include <cstdio>

#include "pkg/database/postgresql/testing/test_server.h"

namespace vd::database::postgresql::testing {
namespace {

class NeedsTestServer : public ::testing::Environment {
 public:
  void SetUp() override {
    if (TestServer::FromEnvironment()) return;
    // This version of GoogleTest counts the tests that a skip here keeps from running as
    // passed; the marker makes CTest show them as skipped.
    std::printf("[  SKIPPED ] %s\n", kNoServer);
    GTEST_SKIP() << kNoServer;
  }
};

[[maybe_unused]] const auto* const kRegistered =
    ::testing::AddGlobalTestEnvironment(new NeedsTestServer);

}  // namespace
}  // namespace vd::database::postgresql::testing
