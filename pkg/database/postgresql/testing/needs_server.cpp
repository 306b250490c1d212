// Skips every test of the binary, visibly, when no test server is configured.
#include <gtest/gtest.h>

#include "pkg/database/postgresql/testing/test_server.h"

namespace vd::database::postgresql::testing {
namespace {

class NeedsTestServer : public ::testing::Environment {
 public:
  void SetUp() override {
    if (!TestServer::FromEnvironment()) GTEST_SKIP() << kNoServer;
  }
};

[[maybe_unused]] const auto* const kRegistered =
    ::testing::AddGlobalTestEnvironment(new NeedsTestServer);

}  // namespace
}  // namespace vd::database::postgresql::testing
