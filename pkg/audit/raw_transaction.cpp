/*
 * Walks a serialised Bitcoin transaction once, front to back, and keeps nothing but the output
 * scripts. The hex is decoded first; a cursor then steps over the version, an optional witness
 * marker and the inputs, and hands back each output's script to be encoded again. The walk stops
 * after the last output, so what follows is neither read nor checked, and the first failed read
 * returns an error instead of a partial list.
 */
#include "pkg/audit/raw_transaction.h"

#include <fmt/format.h>

#include <cstdint>
#include <span>

#include "platform/hex/hex.h"
#include "shared/crypto/encoding.h"

namespace vd::audit {
namespace {

// Reads the transaction's bytes front to back; every read checks that the bytes are there.
class Cursor {
 public:
  explicit Cursor(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  [[nodiscard]] Status Skip(std::uint64_t n) {
    // pos_ never passes the size, so this subtraction cannot wrap, while pos_ + n could for a huge
    // n.
    if (n > bytes_.size() - pos_)
      return Fail(fmt::format("transaction ends at byte {}", bytes_.size()));
    pos_ += n;
    return {};
  }
  [[nodiscard]] Result<std::uint8_t> Byte() {
    if (pos_ >= bytes_.size())
      return Fail(fmt::format("transaction ends at byte {}", bytes_.size()));
    return bytes_[pos_++];
  }
  // Bitcoin's CompactSize.
  [[nodiscard]] Result<std::uint64_t> Count() {
    auto first = Byte();
    if (!first) return Fail(std::move(first.error()));
    // A first byte below 0xfd is the value itself; otherwise 2, 4 or 8 little-endian bytes follow:
    // fd 03 01 gives 0x03 + (0x01 << 8) = 259.
    const int width = *first == 0xfd ? 2 : *first == 0xfe ? 4 : *first == 0xff ? 8 : 0;
    if (width == 0) return *first;
    std::uint64_t value = 0;
    for (int i = 0; i < width; ++i) {
      auto b = Byte();
      if (!b) return Fail(std::move(b.error()));
      value |= static_cast<std::uint64_t>(*b) << (8 * i);
    }
    return value;
  }
  // Gives the n bytes just passed, so call it only after Skip(n) succeeded.
  std::span<const std::uint8_t> Take(std::uint64_t n) const { return bytes_.subspan(pos_ - n, n); }
  std::size_t pos() const { return pos_; }
  // Past the end this gives 0xff, which matches neither marker byte, so the next checked read
  // reports the short input.
  std::uint8_t Peek(std::size_t ahead) const {
    return pos_ + ahead < bytes_.size() ? bytes_[pos_ + ahead] : 0xff;
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t pos_ = 0;
};

}  // namespace

Result<std::vector<std::string>> OutputScripts(std::string_view tx_hex) {
  auto bytes = hex::Decode(tx_hex);
  if (!bytes) return Fail("transaction hex", std::move(bytes.error()));
  Cursor c(*bytes);
  if (auto st = c.Skip(4); !st) return Fail(std::move(st.error()));  // version
  if (c.Peek(0) == 0x00 && c.Peek(1) == 0x01) {
    if (auto st = c.Skip(2); !st) return Fail(std::move(st.error()));  // witness marker
  }
  auto inputs = c.Count();
  if (!inputs) return Fail(std::move(inputs.error()));
  for (std::uint64_t i = 0; i < *inputs; ++i) {
    if (auto st = c.Skip(36); !st) return Fail(std::move(st.error()));  // previous output
    auto script = c.Count();
    if (!script) return Fail(std::move(script.error()));
    if (auto st = c.Skip(*script + 4); !st) return Fail(std::move(st.error()));  // and sequence
  }
  auto outputs = c.Count();
  if (!outputs) return Fail(std::move(outputs.error()));
  std::vector<std::string> scripts;
  for (std::uint64_t i = 0; i < *outputs; ++i) {
    if (auto st = c.Skip(8); !st) return Fail(std::move(st.error()));  // value
    auto length = c.Count();
    if (!length) return Fail(std::move(length.error()));
    if (auto st = c.Skip(*length); !st) return Fail(std::move(st.error()));
    scripts.push_back(hex::Encode(c.Take(*length)));
  }
  return scripts;
}

}  // namespace vd::audit
