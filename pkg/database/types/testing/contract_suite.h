#ifndef VD_PKG_DATABASE_TYPES_TESTING_CONTRACT_SUITE_H_
#define VD_PKG_DATABASE_TYPES_TESTING_CONTRACT_SUITE_H_

// The behaviour every store promises through the Database interface, written once and run
// against each back end. A back end's test instantiates it with a way to open a fresh
// store:
//
//   INSTANTIATE_TEST_SUITE_P(
//       SQLite, StoreContractTest,
//       ::testing::Values(StoreContractParam{.name = "sqlite", .open = ..., ...}),
//       StoreContractParamName);
//
// Link vd::database::types::testing (an object library, so its tests are not dropped by
// the linker).

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "pkg/database/types/types.h"

namespace vd::database::types::testing {

struct StoreContractParam {
  // Names the instantiation in test names: letters and digits only.
  std::string name;
  // Opens a new store over an empty database, initialised or not (the suite calls
  // Initialize). Called once per test; the store is closed and dropped after it.
  std::function<Result<std::unique_ptr<Database>>()> open;
  // Reads every stored prime block of the store last opened, by the back end's own means
  // (the interface has no query for them). The order does not matter.
  std::function<Result<std::vector<PrimeBlock>>()> read_prime_blocks;
  // The finest step between two stored times that the back end keeps apart. Every time
  // the suite writes is a whole multiple of it, in UTC, so that it reads back unchanged.
  std::chrono::nanoseconds time_resolution{1};
};

// Shows the instantiation's name in test output, in place of the record's bytes.
inline void PrintTo(const StoreContractParam& param, std::ostream* os) { *os << param.name; }

// For INSTANTIATE_TEST_SUITE_P's name generator.
std::string StoreContractParamName(const ::testing::TestParamInfo<StoreContractParam>& info);

class StoreContractTest : public ::testing::TestWithParam<StoreContractParam> {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A UTC time `steps` resolution steps after a fixed base instant.
  timestamp::Time At(std::int64_t steps) const;
  // A validator block keyed by `n`, saved at At(steps).
  ValidatorBlock Block(int n, std::int64_t steps, std::int64_t ic_trans_id = 0) const;
  // Saves a new interchain transaction for `chain_id` saved at At(steps); returns its Id.
  std::int64_t SaveTransaction(const std::string& chain_id, std::int64_t steps);
  // Saves an anchoring record of `chain_id` at At(steps) with `hash` and `block`.
  InterchainTransaction SaveAnchoring(const std::string& chain_id, std::int64_t steps,
                                      const std::string& hash, const std::string& block);
  // All unanchored blocks, in the store's order.
  std::vector<ValidatorBlock> Unanchored();

  std::unique_ptr<Database> db_;
  Context ctx_ = Context::Background();
};

}  // namespace vd::database::types::testing

#endif  // VD_PKG_DATABASE_TYPES_TESTING_CONTRACT_SUITE_H_
