#ifndef VD_TOOLS_RELAY_SIM_BLOCK_FACTORY_H_
#define VD_TOOLS_RELAY_SIM_BLOCK_FACTORY_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/errors/error.h"
#include "shared/crypto/keys.h"
#include "tools/relay-sim/block_kind.h"

namespace vd::relaysim {

// A prime block as handed out, with what a correct verifier must do with it.
struct IssuedBlock {
  BlockKind kind = BlockKind::kValid;
  std::string json{};      // the element of "primeBlocks" exactly as it is sent
  std::string chain_id{};  // header ZrId, BlockId and Proof as a verifier decodes them
  std::string block_id{};
  std::string proof{};
};

// Makes signed prime blocks of several chains, each chain with a fixed key of its own, so
// that runs are reproducible: the same options give the same chain ids and block ids. Block
// ids are "<chain>-<height>" and unique within a run; each block names the previous block
// of its chain. Not thread-safe: one caller at a time.
class BlockFactory {
 public:
  // `chains` from 1 to 1000.
  static Result<std::unique_ptr<BlockFactory>> New(int chains);

  // The next block of the next chain (chains take turns), of `kind`.
  IssuedBlock Make(BlockKind kind);

  // The chain ids (Base58 of the 33-byte key) in chain order.
  const std::vector<std::string>& ChainIds() const { return chain_ids_; }

 private:
  struct Chain {
    crypto::KeyPair keys;
    std::uint64_t height = 0;
    std::string last_id{};
    std::string last_proof{};
  };
  BlockFactory(std::vector<Chain> chains, crypto::KeyPair stranger);

  std::vector<Chain> chains_;
  std::vector<std::string> chain_ids_;
  crypto::KeyPair stranger_;  // signs the wrong-key blocks
  std::uint64_t sequence_ = 0;
  std::uint64_t bad_proofs_ = 0;
};

}  // namespace vd::relaysim

#endif  // VD_TOOLS_RELAY_SIM_BLOCK_FACTORY_H_
