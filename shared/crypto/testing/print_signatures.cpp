// Prints one JSON line per fixed verification block, signed by SignVerificationBlock, for
// the independent cross-check in tests/crosscheck: {"key":…,"publicKey":…,"block":{…},
// "signature":…}.
#include <fmt/format.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "platform/json/writer.h"
#include "shared/crypto/crypto.h"

namespace {

// Each key lies between 1 and n - 1, with both ends included, so ParsePrivateKey does not reduce
// it and the printed text is the very scalar that signs.
constexpr const char* kKeys[] = {
    "0000000000000000000000000000000000000000000000000000000000000001",
    "0000000000000000000000000000000000000000000000000000000000000046",
    "fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364140",  // n - 1
    "c9afa9d845ba75166b5c215767b1d6934e50c3db36e89b127b8a622b120f6721",
    "8000000000000000000000000000000000000000000000000000000000000000",
    "00000000000000000000000000000000000000000000000000000000deadbeef",
};

// Returns 19 blocks with empty signatures, which main fills in. The first has nothing but a
// version, so even its verifier key is empty.
std::vector<vd::models::VerificationBlock> fixedBlocks(const std::string& public_key_hex) {
  std::vector<vd::models::VerificationBlock> blocks;
  blocks.push_back({"1", "", "", "", "", "", ""});
  blocks.push_back({"1", "jesTu2BpszP8DKSoi1R5G6ggjHrsrVnboLdx6V47vkoR", "block-1", "MEUCIQDx",
                    "1700000000", public_key_hex, ""});
  // The quote, backslash and newline must be escaped in the JSON line, and the non-ASCII text must
  // come through as UTF-8.
  blocks.push_back({"1", "chain<&>", "Grüße, 世界 🌍", "a\"b\\c\n", "0", public_key_hex, ""});
  // Sixteen blocks that differ in id, proof and timestamp, so that each key signs many different
  // digests.
  for (int i = 0; i < 16; ++i) {
    blocks.push_back({"1", "PucSdUxwL4xHpPiAWbia7uCeAxyFeqQEUrwAmm9ypvGF",
                      fmt::format("{}", 9000 + i), fmt::format("MEQCIE5b2TZ1UoomgF9425dL{}", i),
                      fmt::format("{}", 1735000000 + i), public_key_hex, ""});
  }
  return blocks;
}

}  // namespace

// Prints 6 keys times 19 blocks, 114 lines. A failure returns 1 at once, and lines printed before
// it stay in the output.
int main() {
  for (const char* key_hex : kKeys) {
    auto keys = vd::crypto::ParsePrivateKey(key_hex, "hex");
    if (!keys) {
      std::fprintf(stderr, "%s\n", keys.error().message().c_str());
      return 1;
    }
    const std::string public_key_hex = vd::crypto::PublicKeyHex(keys->Public);
    // The loop keeps the returned vector alive, so each block can be signed in place.
    for (auto& block : fixedBlocks(public_key_hex)) {
      // Signing comes before writing, as the signature member below reads the field it sets.
      if (!vd::crypto::SignVerificationBlock(keys->Private, block)) return 1;
      vd::json::Writer w;
      w.BeginObject();
      w.Member("key", key_hex);
      w.Member("publicKey", public_key_hex);
      w.Key("block");
      w.BeginObject();
      // Pointers avoid copying the strings. The order here is the order of the members in the
      // output.
      const std::pair<const char*, const std::string*> fields[] = {
          {"version", &block.Version},           {"primeChainId", &block.PrimeChainId},
          {"primeBlockId", &block.PrimeBlockId}, {"primeBlockProof", &block.PrimeBlockProof},
          {"timestamp", &block.Timestamp},       {"verifierPublicKey", &block.VerifierPublicKey},
      };
      for (const auto& [name, value] : fields) w.Member(name, *value);
      w.EndObject();
      w.Member("signature", block.VerifierSignature);
      w.EndObject();
      std::printf("%s\n", w.str().c_str());
    }
  }
  return 0;
}
