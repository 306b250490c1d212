#ifndef VD_PLATFORM_HEX_HEX_H_
#define VD_PLATFORM_HEX_HEX_H_

// Hexadecimal text of bytes, the one reader and writer of it.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/errors/error.h"

namespace vd::hex {

// The value of one hex digit of either case, or -1 for any other character.
int DigitValue(char c);

// Lower-case hex, two digits a byte.
std::string Encode(std::span<const std::uint8_t> bytes);

// Hex digits of either case, no "0x". Fails on the first character that is not a hex digit
// ("invalid hex digit at position N", N counted from 0: the position only, since the text
// may be a private key), then on an odd number of digits ("odd length hex string"). The
// bytes decoded before a failure are erased.
[[nodiscard]] Result<std::vector<std::uint8_t>> Decode(std::string_view text);

}  // namespace vd::hex

#endif  // VD_PLATFORM_HEX_HEX_H_
