#ifndef VD_TESTS_CTL_PLANTED_STORE_H_
#define VD_TESTS_CTL_PLANTED_STORE_H_

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "tests/ctl/service_store.h"
#include "tests/service/service_fixture.h"

namespace vd::tests {

// A UTC time text `ago` before `now`, to the second, in the stored layout both stores read.
std::string UtcText(std::chrono::system_clock::time_point now, std::chrono::seconds ago);

// Seconds since the epoch of a time text as a store gives it back (UTC throughout).
std::int64_t UnixSeconds(std::string_view text);

// A store that the real service made from relay-sim's blocks (24 blocks, every third signed
// by a wrong key), with a history of anchorings planted beside it:
//   eth  (1):    "eth-confirmed" 30 h ago (block 120, one block of 30 h ago),
//                "eth-waiting" 90 min ago (hash 0xbbb, one block), "eth-failed" 20 min ago
//                (not sent, no block);
//   btc  (0):    "btc-waiting" 10 min ago (hash ddd, two blocks), "btc-failed" 2 days ago;
//   base (8453): "base-waiting" 5 min ago (hash 0xfff, one block), base not enabled;
// and one unanchored block saved 2 h ago. The tag is the record's bloom_hash. The parameter
// names the store: "sqlite" or "postgresql" (skipped without a test server).
class PlantedStoreTest : public ServiceTest, public ::testing::WithParamInterface<std::string> {
 protected:
  void SetUp() override;

  // validatorctl -config ctl.yaml ARGS: interchain with eth and btc enabled on this store.
  Finished Ctl(std::vector<std::string> args) const;

  // The id of the anchoring planted with `tag`.
  std::string IdOf(const std::string& tag) const;
  // COUNT(*) FROM `from_where`, read by the test.
  std::int64_t Count(const std::string& from_where) const;

  std::unique_ptr<ServiceStore> store_;
  std::chrono::system_clock::time_point now_;  // when the history was planted
  std::string config_;
};

}  // namespace vd::tests

#endif  // VD_TESTS_CTL_PLANTED_STORE_H_
