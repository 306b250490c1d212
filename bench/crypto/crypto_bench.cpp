// The per-block cryptography of the validator loop, through our layers (Ours/...) and the
// same work as bare libsecp256k1/libsodium calls (Bare/...), so that the two compare in one
// run. Base58 has no library; both sides use our decoder for it. Ours_DecodeAnswer/N reads a
// relay answer of N such blocks, the step before them (5 is the loop's batch).
//   build/bench/vd_crypto_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only
#include <benchmark/benchmark.h>
#include <secp256k1.h>
#include <sodium.h>

#include <array>
#include <cstdlib>
#include <string>

#include "bench/support/benchmark_main.h"
#include "shared/crypto/crypto.h"
#include "shared/models/json.h"

namespace {

using namespace vd;

// Both keys are fixed, so that every run of the program hashes and signs the same block fields.
constexpr char kVerifierKeyHex[] =
    "c9afa9d845ba75166b5c215767b1d6934e50c3db36e89b127b8a622b120f6721";
constexpr char kChainKeyHex[] = "4f3c2b1a09f8e7d6c5b4a3928170f6e5d4c3b2a19080f7e6d5c4b3a291807f6e";

// A prime block as the relay hands it out: a signed header and a few transactions.
struct Fixture {
  // The order of the steps matters: the header and the transactions go into the hash, so they are
  // filled in before the proof is signed. A change to a hashed field after that makes both verify
  // benchmarks end with an error.
  Fixture()
      : verifier(std::move(*crypto::ParsePrivateKey(kVerifierKeyHex, "hex"))),
        chain(std::move(*crypto::ParsePrivateKey(kChainKeyHex, "hex"))) {
    // The chain's own compressed key stands in the header in Base58, because oursVerify and
    // bareVerify take the key from block.Header.ZrId and not from `chain`.
    block.Header = {"block-000123456", crypto::EncodeBase58(chain.Public.Compressed()),
                    "block-000123455", std::string(96, 'P'), "2024-05-06T07:08:09.123456789Z"};
    // The list has to exist before anything is pushed into it, and bareHashPrime dereferences it
    // without a test.
    block.Transactions.emplace();
    // Five texts of 200 bytes, from all 'a' to all 'e', so 1000 bytes of transactions go into each
    // block hash.
    for (int i = 0; i < 5; ++i) block.Transactions->push_back(std::string(200, char('a' + i)));
    block.Version = std::string(1, '1');  // not = "1": g++ 12 warns falsely (-Wrestrict)
    block.Proof.Proof = crypto::SignDigest(chain.Private, crypto::HashPrimeBlock(block));
    verifier_hex = crypto::PublicKeyHex(verifier.Public);
  }

  // The unsigned answer to the fixture's block. The last field, the signature, stays empty:
  // oursSign fills it in on its copy and bareSign leaves it out of the digest. Each call builds
  // its strings anew.
  models::VerificationBlock answer() const {
    return {
        "1", block.Header.ZrId, block.Header.BlockId, block.Proof.Proof, "1735000000", verifier_hex,
        ""};
  }

  crypto::KeyPair verifier;
  crypto::KeyPair chain;
  models::PrimeBlock block;
  std::string verifier_hex;
};

// Built at the first call and shared by all benchmarks after that. It is const, so no benchmark
// can change the input of the next.
const Fixture& fixture() {
  static const Fixture f;
  return f;
}

// --- through our layers ---

bool oursVerify(const models::PrimeBlock& block) {
  // The key is read from its text on every call, as bareVerify does, so the parsing is part of the
  // measured time on both sides.
  auto key = crypto::ParsePublicKey(block.Header.ZrId);
  auto verdict = crypto::VerifyPrimeBlock(*key, block);
  return *verdict;
}

// Takes the block by value because signing writes into it: the caller's block stays unsigned, and
// each iteration starts from the same input. The cost of that copy is part of the figure.
std::string oursSign(const crypto::PrivateKey& key, models::VerificationBlock block) {
  (void)crypto::SignVerificationBlock(key, block);
  // A member of a parameter is not moved implicitly on return; without std::move the signature
  // text would be copied.
  return std::move(block.VerifierSignature);
}

// --- bare library calls ---

const secp256k1_context* bareContext() {
  // The lambda runs once, at the first call, so creating and randomizing the context is not
  // repeated per operation. The context is never destroyed and serves signing and verifying alike
  // until the process ends.
  static secp256k1_context* const context = [] {
    secp256k1_context* c = secp256k1_context_create(SECP256K1_CONTEXT_NONE);
    std::array<unsigned char, 32> seed;
    randombytes_buf(seed.data(), seed.size());
    // Randomizing blinds the secret-key computations against side channels; it does not change the
    // signatures that come out.
    if (secp256k1_context_randomize(c, seed.data()) != 1) std::abort();
    return c;
  }();
  return context;
}

// Unkeyed BLAKE2b with 32 bytes of output, so `out` must have room for 32. The texts are hashed as
// one stream with no separators: "1" then "23" gives the same digest as "12" then "3". The list
// holds pointers so that no string is copied.
void blake2b(std::initializer_list<const std::string*> texts, unsigned char* out) {
  crypto_generichash_blake2b_state state;
  crypto_generichash_blake2b_init(&state, nullptr, 0, 32);
  for (const auto* text : texts) {
    crypto_generichash_blake2b_update(&state, reinterpret_cast<const unsigned char*>(text->data()),
                                      text->size());
  }
  crypto_generichash_blake2b_final(&state, out, 32);
}

// The field order here is part of the digest and must match crypto::HashPrimeBlock, which the
// fixture's proof was signed over. It does not go through blake2b() because the number of
// transactions is known only at run time.
void bareHashPrime(const models::PrimeBlock& b, unsigned char* out) {
  crypto_generichash_blake2b_state state;
  crypto_generichash_blake2b_init(&state, nullptr, 0, 32);
  for (const auto* text : {&b.Header.ZrId, &b.Header.BlockId, &b.Header.Timestamp,
                           &b.Header.PrevProof, &b.Header.PrevId}) {
    crypto_generichash_blake2b_update(&state, reinterpret_cast<const unsigned char*>(text->data()),
                                      text->size());
  }
  // The transactions follow the header in list order, so swapping two different ones changes the
  // digest.
  for (const auto& tx : *b.Transactions) {
    crypto_generichash_blake2b_update(&state, reinterpret_cast<const unsigned char*>(tx.data()),
                                      tx.size());
  }
  crypto_generichash_blake2b_final(&state, out, 32);
}

// Undoes the encodings of the key and the proof, then checks the signature over a digest computed
// afresh. A key or proof that cannot be read gives false, the same as a wrong signature.
bool bareVerify(const models::PrimeBlock& block) {
  const secp256k1_context* ctx = bareContext();
  const crypto::Bytes key_bytes = crypto::DecodeBase58(block.Header.ZrId);
  secp256k1_pubkey key;
  if (!secp256k1_ec_pubkey_parse(ctx, &key, key_bytes.data(), key_bytes.size())) return false;
  // A DER signature on this curve takes at most 72 bytes, so 80 is enough; sodium_base642bin fails
  // when the decoded text would not fit.
  std::array<unsigned char, 80> der;
  std::size_t der_length = 0;
  // Line breaks in the text are skipped. With no end pointer passed, any other trailing character
  // makes the call fail instead of being left unread.
  if (sodium_base642bin(der.data(), der.size(), block.Proof.Proof.data(), block.Proof.Proof.size(),
                        "\r\n", &der_length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
    return false;
  }
  secp256k1_ecdsa_signature sig;
  if (!secp256k1_ecdsa_signature_parse_der(ctx, &sig, der.data(), der_length)) return false;
  // secp256k1_ecdsa_verify accepts only signatures with the lower of the two possible S values.
  // Without this step a valid signature in the high-S form would be refused.
  secp256k1_ecdsa_signature_normalize(ctx, &sig, &sig);
  unsigned char digest[32];
  bareHashPrime(block, digest);
  return secp256k1_ecdsa_verify(ctx, &sig, digest, &key) == 1;
}

std::string bareSign(const crypto::PrivateKey& key, const models::VerificationBlock& b) {
  const secp256k1_context* ctx = bareContext();
  unsigned char digest[32];
  // The signature field is the one left out, since it is what this digest is for. The other six
  // are hashed in this order.
  blake2b({&b.Version, &b.PrimeChainId, &b.PrimeBlockId, &b.PrimeBlockProof, &b.Timestamp,
           &b.VerifierPublicKey},
          digest);
  // The RFC 6979 nonce comes from the key and the digest, so the same block gives the same
  // signature each time.
  secp256k1_ecdsa_signature sig;
  (void)secp256k1_ecdsa_sign(ctx, &sig, digest, key.bytes().data(),
                             secp256k1_nonce_function_rfc6979, nullptr);
  std::array<unsigned char, 72> der;
  // Goes in as the room in `der` and comes back as the number of bytes written.
  std::size_t der_length = der.size();
  secp256k1_ecdsa_signature_serialize_der(ctx, der.data(), &der_length, &sig);
  // The encoded length counts a terminating zero. For a DER signature of 70 bytes it is 97: 96
  // characters and the zero, which pop_back() then removes.
  std::string text(sodium_base64_encoded_len(der_length, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), der.data(), der_length,
                    sodium_base64_VARIANT_ORIGINAL);
  text.pop_back();
  return text;
}

// --- benchmarks ---

void Ours_HashPrimeBlock(benchmark::State& state) {
  // DoNotOptimize makes the result count as used; otherwise the compiler could drop the work being
  // timed.
  for (auto _ : state) benchmark::DoNotOptimize(crypto::HashPrimeBlock(fixture().block));
}
void Bare_HashPrimeBlock(benchmark::State& state) {
  unsigned char digest[32];
  for (auto _ : state) {
    bareHashPrime(fixture().block, digest);
    benchmark::DoNotOptimize(digest);
  }
}

void Ours_VerifyPrimeBlock(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(oursVerify(fixture().block));
  // Checked once after the loop, so that the check costs no measured time. A block that fails
  // early would otherwise show up as a fast verification.
  if (!oursVerify(fixture().block)) state.SkipWithError("did not verify");
}
void Bare_VerifyPrimeBlock(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(bareVerify(fixture().block));
  // This also shows that bareHashPrime agrees with the hash that our layer signed in the fixture.
  if (!bareVerify(fixture().block)) state.SkipWithError("did not verify");
}

void Ours_SignVerificationBlock(benchmark::State& state) {
  // Built before the loop, so the figure covers the signing and the copy in oursSign, but not the
  // making of the answer.
  const auto block = fixture().answer();
  for (auto _ : state) benchmark::DoNotOptimize(oursSign(fixture().verifier.Private, block));
}
void Bare_SignVerificationBlock(benchmark::State& state) {
  const auto block = fixture().answer();
  for (auto _ : state) benchmark::DoNotOptimize(bareSign(fixture().verifier.Private, block));
}

// The whole per-block work: read the chain key, verify the proof, sign the answer.
void Ours_PerBlock(benchmark::State& state) {
  // Unlike in the signing benchmarks, the answer is built inside the loop, here and in
  // Bare_PerBlock, so both carry that cost.
  for (auto _ : state) {
    benchmark::DoNotOptimize(oursVerify(fixture().block));
    benchmark::DoNotOptimize(oursSign(fixture().verifier.Private, fixture().answer()));
  }
}
void Bare_PerBlock(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(bareVerify(fixture().block));
    benchmark::DoNotOptimize(bareSign(fixture().verifier.Private, fixture().answer()));
  }
}

// A relay answer of state.range(0) blocks, decoded from a body the loop hands over.
void Ours_DecodeAnswer(benchmark::State& state) {
  const auto blocks = static_cast<std::size_t>(state.range(0));
  // The body is put together once, outside the timing. Two blocks give {"primeBlocks":[B,B]}, with
  // the fixture's block B repeated.
  std::string answer = "{\"primeBlocks\":[";
  for (std::size_t i = 0; i < blocks; ++i) {
    if (i > 0) answer += ",";
    answer += models::EncodePrimeBlock(fixture().block);
  }
  answer += "]}";
  for (auto _ : state) {
    // The decoder takes over the body it is given, so each iteration needs a fresh copy, and the
    // copying is part of the measured time.
    std::string body = answer;
    auto decoded = models::DecodeQueueResponseInPlace(std::move(body));
    if (!decoded || decoded->PrimeBlocks.size() != blocks) state.SkipWithError("did not decode");
    benchmark::DoNotOptimize(decoded);
  }
  // Lets the report show bytes per second, which makes the answers of 5 and 100 blocks comparable.
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(answer.size()));
}

BENCHMARK(Ours_HashPrimeBlock);
BENCHMARK(Bare_HashPrimeBlock);
BENCHMARK(Ours_VerifyPrimeBlock)->Unit(benchmark::kMicrosecond);
BENCHMARK(Bare_VerifyPrimeBlock)->Unit(benchmark::kMicrosecond);
BENCHMARK(Ours_SignVerificationBlock)->Unit(benchmark::kMicrosecond);
BENCHMARK(Bare_SignVerificationBlock)->Unit(benchmark::kMicrosecond);
BENCHMARK(Ours_PerBlock)->Unit(benchmark::kMicrosecond);
BENCHMARK(Bare_PerBlock)->Unit(benchmark::kMicrosecond);
BENCHMARK(Ours_DecodeAnswer)->Arg(5)->Arg(100)->Unit(benchmark::kMicrosecond);

constexpr char kAbout[] =
    "Usage: vd_crypto_bench [flags]\n\n"
    "The per-block cryptography, through our layers and through bare library calls, and the\n"
    "decoding of a relay answer.\n\n";

}  // namespace

int main(int argc, char** argv) {
  // A status here means that the program should end with it before any benchmark runs.
  if (auto status = vd::bench::ReadBenchmarkFlags(argc, argv, kAbout)) return *status;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
