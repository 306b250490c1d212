/*
 * Walks the key along the name one name byte at a time, letting a two- or three-byte sign in the
 * key stand for one ASCII letter.
 */
#include "platform/json/fold.h"

namespace vd::json {
namespace {

constexpr char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

}  // namespace

bool EqualFoldKey(std::string_view key, std::string_view name) {
  std::size_t k = 0;
  for (const char n : name) {
    if (k >= key.size()) return false;
    const char want = lower(n);
    if (lower(key[k]) == want) {
      ++k;
    } else if (want == 'k' && key.substr(k, 3) == "\xE2\x84\xAA") {
      k += 3;
    } else if (want == 's' && key.substr(k, 2) == "\xC5\xBF") {
      k += 2;
    } else {
      return false;
    }
  }
  // Leftover key bytes fail, as in "blockIdx" for "blockId".
  return k == key.size();
}

}  // namespace vd::json
