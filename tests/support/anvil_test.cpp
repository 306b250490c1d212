/*
 * Checks Anvil with real processes: the chosen options must show in the start banner, the port
 * must accept connections for as long as the object lives and no longer, and a failed start must
 * throw.
 */
#include "tests/support/anvil.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

#include "tests/support/scoped_env.h"

namespace vd::tests {
namespace {

using ::testing::HasSubstr;

// A completed TCP handshake is enough for true; no request is sent to the node.
bool accepts(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return connected;
}

TEST(Anvil, ListensWithTheChosenChainIdAndStopsOnDestruction) {
  int port = 0;
  {
    Anvil node({.chain_id = 424242, .extra_args = {"--gas-limit", "12345678"}});
    port = node.port();
    EXPECT_EQ(node.url(), "http://127.0.0.1:" + std::to_string(port));
    EXPECT_EQ(node.chain_id(), 424242u);
    EXPECT_THAT(node.Output(), HasSubstr("Chain ID\n==================\n\n424242"));
    EXPECT_THAT(node.Output(), HasSubstr("Gas Limit\n==================\n\n12345678"));
    EXPECT_TRUE(accepts(port));
  }
  // The inner block has ended, so the destructor has already run.
  EXPECT_FALSE(accepts(port));
}

TEST(Anvil, StartFailuresSayWhy) {
  ScopedEnv env;
  env.Set("VD_ANVIL", "/nonexistent/anvil");
  try {
    Anvil node;
    ADD_FAILURE() << "started";
  } catch (const std::runtime_error& e) {
    EXPECT_THAT(e.what(), HasSubstr("npm ci --prefix tests/peers"));
  }
  // This program exists, so the check for a missing file passes; it exits without listening, which
  // leads through the retries to the final throw.
  env.Set("VD_ANVIL", "/bin/false");
  EXPECT_THROW(Anvil(), std::runtime_error);
}

}  // namespace
}  // namespace vd::tests
