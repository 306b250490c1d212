#ifndef VD_TOOLS_RELAY_SIM_SIGNATURE_FORM_H_
#define VD_TOOLS_RELAY_SIM_SIGNATURE_FORM_H_

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vd::relaysim {

// The two integers of an ECDSA signature, 32 big-endian bytes each.
struct SignatureScalars {
  std::array<std::uint8_t, 32> r{};
  std::array<std::uint8_t, 32> s{};
};

// Reads standard Base64 of a strict DER signature: minimal lengths, positive integers of at
// most 32 significant bytes, nothing after the end. nullopt for anything else.
std::optional<SignatureScalars> ParseStrictSignature(std::string_view base64);

// The Base64 DER text of `sig`, integers in their fewest bytes.
std::string EncodeSignature(const SignatureScalars& sig);

// True when s is at most n / 2, the form that every verifier of the network signs in.
bool IsLowS(const std::array<std::uint8_t, 32>& s);

// The same signature with s replaced by n - s: as valid, but in high-S form. nullopt when
// `base64` is not a strict DER signature.
std::optional<std::string> HighSForm(std::string_view base64);

}  // namespace vd::relaysim

#endif  // VD_TOOLS_RELAY_SIM_SIGNATURE_FORM_H_
