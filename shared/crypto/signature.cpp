#include "shared/crypto/signature.h"

#include <secp256k1.h>

#include <cstdlib>
#include <cstring>

#include "platform/secp256k1/context.h"
#include "shared/crypto/encoding.h"
#include "shared/crypto/internal/key_access.h"
#include "shared/crypto/internal/parse_sig.h"
#include "shared/crypto/internal/rfc6979.h"

namespace vd::crypto {

std::string SignDigest(const PrivateKey& key, const Digest& digest) {
  const secp256k1_context* context = secp256k1::Context();
  internal::Rfc6979Nonce nonce(key.bytes(), digest);
  secp256k1_ecdsa_signature signature;
  // Fails only for a key outside 1 to n - 1, which PrivateKey never holds, or a nonce
  // function that gives up, which ours never does: a broken invariant, not bad input.
  if (secp256k1_ecdsa_sign(context, &signature, digest.data(), key.bytes().data(),
                           &internal::Rfc6979Nonce::Function, &nonce) != 1) {
    std::abort();
  }
  // The library's signatures are low-S already.
  std::array<unsigned char, 72> der;
  std::size_t length = der.size();
  secp256k1_ecdsa_signature_serialize_der(context, der.data(), &length, &signature);
  return EncodeBase64(std::span(der.data(), length));
}

Result<bool> VerifyDigest(const PublicKey& key, const Digest& digest,
                          std::string_view signature_base64) {
  auto parsed = internal::parseSig(signature_base64);
  if (!parsed) return Fail("error parsing signature", std::move(parsed.error()));

  const secp256k1_context* context = secp256k1::Context();
  std::array<unsigned char, 64> compact;
  std::memcpy(compact.data(), parsed->r.data(), 32);
  std::memcpy(compact.data() + 32, parsed->s.data(), 32);
  secp256k1_ecdsa_signature signature;
  if (secp256k1_ecdsa_signature_parse_compact(context, &signature, compact.data()) != 1) {
    return false;  // unreachable: parseSig gives r and s below n
  }
  // The library accepts only low-S; a high-S signature is just as valid, so normalise.
  secp256k1_ecdsa_signature_normalize(context, &signature, &signature);
  const secp256k1_pubkey point = internal::KeyAccess::Point(key);
  return secp256k1_ecdsa_verify(context, &signature, digest.data(), &point) == 1;
}

Status ReadSignature(std::string_view signature_base64) {
  auto parsed = internal::parseSig(signature_base64);
  if (!parsed) return Fail("error parsing signature", std::move(parsed.error()));
  return {};
}

Status SignVerificationBlock(const PrivateKey& key, models::VerificationBlock& block) {
  block.VerifierSignature = SignDigest(key, HashVerificationBlock(block));
  return {};
}

Result<bool> VerifyPrimeBlock(const PublicKey& key, const models::PrimeBlock& block) {
  return VerifyDigest(key, HashPrimeBlock(block), block.Proof.Proof);
}

}  // namespace vd::crypto
