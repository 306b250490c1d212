/*
 * Builds signed prime blocks and times, inside this process, the three parts of a validator's work
 * on them: cryptography, store writes and relay exchanges. MakeSignedBlocks supplies the input of
 * TimeCrypto, and the answers that TimeCrypto fills in are what TimeStore saves and TimeExchange
 * posts, so the crypto timing has to come first. The timers read a steady clock and return mean
 * microseconds per block. Failures leave as std::runtime_error, so no figure comes from a run that
 * broke off.
 */
#include "bench/service/parts.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <stdexcept>

#include "pkg/database/types/types.h"
#include "pkg/relay/client.h"

namespace vd::bench {
namespace {

using Clock = std::chrono::steady_clock;

// Divides in floating point, so 2500 us over 1000 blocks gives 2.5. A count of zero gives no
// finite result.
double microsPer(Clock::time_point began, std::size_t count) {
  return std::chrono::duration<double, std::micro>(Clock::now() - began).count() /
         static_cast<double>(count);
}

// Being noreturn, it lets callers dereference a result straight after the check that calls it.
[[noreturn]] void fail(const std::string& what, const Error& err) {
  throw std::runtime_error(what + ": " + err.message());
}

crypto::KeyPair chainKey(int chain) {
  // The number is padded to 64 hex digits, a 32-byte key; chain 3 gets one ending in 5eed0003. The
  // same index gives the same key on every run.
  auto keys = crypto::ParsePrivateKey(fmt::format("{:064x}", 0x5eed0000 + chain), "hex");
  if (!keys) fail("chain key", keys.error());
  return std::move(*keys);
}

}  // namespace

std::vector<models::PrimeBlock> MakeSignedBlocks(int count, int chains) {
  std::vector<crypto::KeyPair> keys;
  std::vector<std::string> ids;
  for (int c = 0; c < chains; ++c) {
    keys.push_back(chainKey(c));
    ids.push_back(crypto::EncodeBase58(keys.back().Public.Compressed()));
  }
  std::vector<models::PrimeBlock> blocks(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    auto& b = blocks[static_cast<std::size_t>(i)];
    // Needs at least one chain. With 8 chains, block 11 falls to chain 3 and names block-3 as its
    // predecessor.
    const int c = i % chains;
    b.Header.BlockId = fmt::format("block-{}", i);
    b.Header.ZrId = ids[static_cast<std::size_t>(c)];
    b.Header.PrevId = fmt::format("block-{}", i - chains);
    b.Header.PrevProof = "cHJldmlvdXM=";
    b.Header.Timestamp = "1767052800";
    b.Transactions = std::vector<std::string>{"tx-a", "tx-b", "tx-c"};
    b.Version = "1";
    // Signed last, once the other fields are set: changing a field that the hash covers afterwards
    // would make TimeCrypto reject the block.
    b.Proof.Proof =
        crypto::SignDigest(keys[static_cast<std::size_t>(c)].Private, crypto::HashPrimeBlock(b));
  }
  return blocks;
}

double TimeCrypto(const std::vector<models::PrimeBlock>& blocks, const crypto::KeyPair& verifier,
                  std::vector<models::VerificationBlock>& answers) {
  const std::string verifier_hex = crypto::PublicKeyHex(verifier.Public);
  answers.clear();
  // Reserved before the clock starts, so that growing the vector is not timed.
  answers.reserve(blocks.size());
  const auto began = Clock::now();
  for (const auto& block : blocks) {
    auto chain = crypto::ParsePublicKey(block.Header.ZrId);
    if (!chain) fail("parse public key", chain.error());
    auto verified = crypto::VerifyPrimeBlock(*chain, block);
    // Both outcomes count as failure: an error while verifying and a clean verdict of false.
    if (!verified || !*verified) throw std::runtime_error("a bench block did not verify");
    models::VerificationBlock answer{.Version = "1",
                                     .PrimeChainId = block.Header.ZrId,
                                     .PrimeBlockId = block.Header.BlockId,
                                     .PrimeBlockProof = block.Proof.Proof,
                                     .Timestamp = std::to_string(std::time(nullptr)),
                                     .VerifierPublicKey = verifier_hex,
                                     .VerifierSignature = {}};
    if (Status s = crypto::SignVerificationBlock(verifier.Private, answer); !s)
      fail("sign", s.error());
    answers.push_back(std::move(answer));
  }
  return microsPer(began, blocks.size());
}

double TimeStore(database::types::Database& db, const std::vector<models::PrimeBlock>& blocks,
                 const std::vector<models::VerificationBlock>& answers) {
  const Context ctx = Context::Background();
  const auto began = Clock::now();
  // Pairs by index, so `answers` needs at least as many entries as `blocks`, in the same order.
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    auto record = database::types::NewPrimeBlock(blocks[i], true);
    if (!record) fail("prime block record", record.error());
    if (Status s = db.SavePrimeBlock(ctx, *record); !s) fail("save prime block", s.error());
    if (Status s = db.SaveValidatorBlock(ctx, database::types::NewValidatorBlock(answers[i])); !s) {
      fail("save validator block", s.error());
    }
  }
  // Taken before Close, which stays out of the figure. The caller's database is closed on return.
  const double cost = microsPer(began, blocks.size());
  if (Status s = db.Close(); !s) fail("close store", s.error());
  return cost;
}

double TimeExchange(const std::string& base_url, const std::string& verifier_id, int blocks,
                    const std::vector<models::VerificationBlock>& answers) {
  auto relay = relay::NewClient(base_url, verifier_id);
  const Context ctx = Context::Background();
  int received = 0;
  std::size_t next_answer = 0;
  const auto began = Clock::now();
  std::vector<models::VerificationBlock> handed;
  while (received < blocks) {
    auto answer = relay->PostAndFetchQueue(ctx, 5, std::move(handed));
    if (!answer) fail("exchange", answer.error());
    // An empty reply would leave `received` unchanged and the loop without an end.
    if (answer->PrimeBlocks.empty()) throw std::runtime_error("the relay ran out of blocks");
    received += static_cast<int>(answer->PrimeBlocks.size());
    // The move above leaves the vector in an unspecified state; clearing makes it known again.
    handed.clear();
    for (std::size_t k = 0; k < answer->PrimeBlocks.size(); ++k) {
      // Hands back one answer per block received, starting over when they run out, so `answers`
      // must not be empty. The first exchange carries none.
      handed.push_back(answers[next_answer++ % answers.size()]);
    }
  }
  // Divides by the blocks received, since the last reply can take the total past `blocks`.
  return microsPer(began, static_cast<std::size_t>(received));
}

}  // namespace vd::bench
