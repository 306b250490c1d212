// Known answers from testdata/: digests, encodings, RFC 6979 signatures, public
// keys and the Wycheproof ECDSA verification vectors.
#include "shared/crypto/testing/vectors.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/hex/hex.h"
#include "shared/crypto/crypto.h"
#include "tests/support/vectors.h"

namespace vd::crypto {
namespace {

using testing::HexBytes;
using testing::HexText;
using testing::Text;
using tests::LoadVectors;

std::string hex(const Digest& digest) { return hex::Encode(digest); }

// Expects exactly as many bytes as a Digest holds, since the length of the copy comes from the
// input.
Digest digestOf(const Bytes& bytes) {
  Digest digest;
  std::copy(bytes.begin(), bytes.end(), digest.begin());
  return digest;
}

TEST(VectorsTest, Blake2b256) {
  // The parser owns the document. Elements and string views taken from it stay valid only while it
  // lives and parses nothing else, so it is declared outside the loop.
  simdjson::dom::parser parser;
  for (auto v : LoadVectors(parser, "blake2b256_known_answers.json")["vectors"]) {
    models::VerificationBlock block;
    // The other fields stay empty, so the block's hash can equal the plain digest of this one text
    // only if empty fields add nothing to what is hashed.
    block.PrimeChainId = HexText(v, "input_hex");
    EXPECT_EQ(hex(HashVerificationBlock(block)), Text(v, "blake2b_256")) << Text(v, "name");
  }
}

TEST(VectorsTest, Sha256) {
  simdjson::dom::parser parser;
  for (auto v : LoadVectors(parser, "sha256_known_answers.json")["vectors"]) {
    Sha256 hash;
    simdjson::dom::element member;
    // get() returns an error code and success is zero, so the negated call means that the member
    // is present. A vector has one of three input shapes, tried in turn.
    if (!v["input_hex"].get(member)) {
      hash.Add(HexText(v, "input_hex"));
    } else if (!v["input_repeat"].get(member)) {
      const std::string piece = Text(member, "utf8");
      // Adding the piece again and again must hash like one long message: "ab" with a count of 3
      // has the digest of "ababab".
      for (int64_t i = 0; i < int64_t(member["count"]); ++i) hash.Add(piece);
    } else {
      for (auto piece : v["input_pieces_utf8"]) hash.Add(std::string_view(piece));
    }
    EXPECT_EQ(hex(hash.Finish()), Text(v, "sha256")) << Text(v, "name");
  }
}

TEST(VectorsTest, Base64) {
  simdjson::dom::parser parser;
  auto root = LoadVectors(parser, "base64_vectors.json");
  for (auto v : root["rfc4648_section10"]) {
    const std::string text = Text(v, "input_utf8");
    EXPECT_EQ(EncodeBase64(Bytes(text.begin(), text.end())), Text(v, "base64"));
  }
  for (auto v : root["encode"]) {
    EXPECT_EQ(EncodeBase64(HexBytes(v, "hex")), Text(v, "base64")) << Text(v, "hex");
  }
  for (auto v : root["decode"]) {
    const std::string input = Text(v, "input");
    auto decoded = DecodeBase64(input);
    simdjson::dom::element error;
    // A vector with an "error" member must be refused with exactly that message; one without it
    // must decode to "decoded_hex".
    if (!v["error"].get(error)) {
      // This has to be an ASSERT: the next line reads error(), which exists only when decoding
      // failed.
      ASSERT_FALSE(decoded) << input;
      EXPECT_EQ(decoded.error().message(), std::string_view(error)) << input;
    } else {
      ASSERT_TRUE(decoded) << input << ": " << decoded.error().message();
      EXPECT_EQ(hex::Encode(*decoded), Text(v, "decoded_hex")) << input;
    }
  }
}

TEST(VectorsTest, Base58) {
  simdjson::dom::parser parser;
  for (auto pair : LoadVectors(parser, "bitcoin_base58_encode_decode.json")) {
    const std::string_view hex_text = pair.at(0);
    const std::string_view base58 = pair.at(1);
    auto bytes = hex::Decode(hex_text);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(EncodeBase58(*bytes), base58);
    // Checks the way back as well, so a pair passes only when encoding and decoding agree with it.
    EXPECT_EQ(hex::Encode(DecodeBase58(base58)), hex_text);
  }
}

// Signing reproduces every vector, including digests at or above n, where the nonce is
// seeded with the unreduced digest and strict RFC 6979 signers differ.
TEST(VectorsTest, Rfc6979Signatures) {
  simdjson::dom::parser parser;
  auto root = LoadVectors(parser, "secp256k1_rfc6979_signatures.json");
  int above_order = 0;
  for (auto v : root["signatures"]) {
    const std::string name = Text(v, "key") + " " + Text(v, "note");
    auto keys = ParsePrivateKey(Text(v, "private_key_hex"), "hex");
    ASSERT_TRUE(keys) << name << ": " << keys.error().message();
    const Digest digest = digestOf(HexBytes(v, "digest_hex"));
    simdjson::dom::element message;
    // Where the vector carries its message, the digest is derived again from it. The message goes
    // into one field and the others stay empty, so that the block hashes as the bare text.
    if (!v["message_utf8"].get(message)) {
      models::VerificationBlock block;
      block.Version = std::string_view(message);
      EXPECT_EQ(HashVerificationBlock(block), digest) << name;
    }
    const std::string signature = SignDigest(keys->Private, digest);
    // The nonce is derived from the key and the digest rather than drawn at random, so the
    // signature can be compared as exact text.
    EXPECT_EQ(signature, Text(v, "signature_base64")) << name;
    EXPECT_EQ(hex::Encode(*DecodeBase64(signature)), Text(v, "der_hex")) << name;
    simdjson::dom::element strict;
    if (!v["strict_rfc6979_der_hex"].get(strict)) {
      ++above_order;
      // Here the vector also lists what a strict signer gives, and ours must differ from it.
      // Reducing the digest before seeding the nonce would fail this line.
      EXPECT_NE(hex::Encode(*DecodeBase64(signature)), std::string_view(strict)) << name;
    }

    // The vector's "key" is a name that selects the expected encodings of that public key, so
    // several signatures can share one entry.
    simdjson::dom::element forms = root["public_keys"][Text(v, "key")];
    EXPECT_EQ(PublicKeyHex(keys->Public), Text(forms, "compressed_hex")) << name;
    EXPECT_EQ(hex::Encode(keys->Public.Uncompressed()), Text(forms, "uncompressed_hex")) << name;
    // Whichever form the key arrives in, it must parse to a key equal to the signer's own and
    // accept the signature.
    for (const char* form : {"compressed_base58", "uncompressed_base58", "hybrid_base58"}) {
      auto parsed = ParsePublicKey(Text(forms, form));
      ASSERT_TRUE(parsed) << name << " " << form << ": " << parsed.error().message();
      EXPECT_EQ(*parsed, keys->Public) << name << " " << form;
      auto verdict = VerifyDigest(*parsed, digest, signature);
      // The verdict has two layers: whether the check could be carried out, and whether the
      // signature matched. Both must hold.
      EXPECT_TRUE(verdict && *verdict) << name << " " << form;
    }
  }
  // Without this count, a renamed or lost member in the vector file would skip the strict
  // comparison and the test would still pass.
  EXPECT_EQ(above_order, 6);
}

TEST(VectorsTest, PublicKeyParsing) {
  simdjson::dom::parser parser;
  for (auto v : LoadVectors(parser, "secp256k1_rfc6979_signatures.json")["public_key_parsing"]) {
    const std::string base58 = Text(v, "base58");
    // Ties the Base58 text to its raw bytes first, so a wrong result below comes from the parsing
    // and not from a mismatched vector.
    EXPECT_EQ(EncodeBase58(HexBytes(v, "sec1_hex")), base58);
    auto key = ParsePublicKey(base58);
    EXPECT_EQ(key.has_value(), bool(v["valid"])) << Text(v, "name");
  }
}

// Wycheproof: SHA-256 of the message, then verification at the digest level through our
// lenient DER reader, which accepts exactly four of the vectors marked invalid.
TEST(VectorsTest, WycheproofEcdsaSecp256k1Sha256) {
  // Test ids whose signatures verify here although their result is not "valid". A stricter DER
  // reader would have to drop its ids from this set, or the test fails.
  const std::set<int64_t> accepted_invalid = {6, 25, 84, 127};
  simdjson::dom::parser parser;
  int checked = 0;
  for (auto group :
       LoadVectors(parser, "wycheproof_ecdsa_secp256k1_sha256_test.json")["testGroups"]) {
    // ParsePublicKey takes Base58, so the hex point of the group is encoded again first. One key
    // serves every test of its group.
    auto key = ParsePublicKey(EncodeBase58(HexBytes(group["publicKey"], "uncompressed")));
    ASSERT_TRUE(key) << key.error().message();
    for (auto test : group["tests"]) {
      const int64_t id = test["tcId"];
      Sha256 hash;
      hash.Add(HexText(test, "msg"));
      auto verdict = VerifyDigest(*key, hash.Finish(), EncodeBase64(HexBytes(test, "sig")));
      const bool valid = Text(test, "result") == "valid";
      // For id 6, valid is false but the set contains it, so want is true. An invalid id outside
      // the set gives false.
      const bool want = valid || accepted_invalid.contains(id);
      // An error and a false verdict both count as a refusal, since a bad signature may fail in
      // the reading or in the check itself.
      EXPECT_EQ(verdict.has_value() && *verdict, want)
          << "tcId " << id << " " << Text(test, "comment")
          << (verdict ? "" : ": " + verdict.error().message());
      ++checked;
    }
  }
  // Guards against a vector file that loads with groups or tests missing, which the loops alone
  // would pass.
  EXPECT_EQ(checked, 476);
}

}  // namespace
}  // namespace vd::crypto
