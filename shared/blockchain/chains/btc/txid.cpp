/*
 * Parses a serialised Bitcoin transaction from hex and derives its id and its output scripts. One
 * pass, readLayout, moves a Reader over the bytes, collecting the scripts and a copy of the bytes
 * without witness data. TxidOf hashes that copy and OutputScriptsOf returns the scripts, so both
 * reject the same inputs with the same errors.
 */
#include "shared/blockchain/chains/btc/txid.h"

#include <fmt/format.h>
#include <sodium.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/hex/hex.h"

namespace vd::blockchain::btc {
namespace {

// Reads a serialised transaction front to back; every read fails at the end of the bytes.
class Reader {
 public:
  explicit Reader(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}

  // Compares n with the bytes left instead of adding it to pos_, so a huge count from the input
  // can't wrap around. On failure the position stays put; on success the bytes taken lie just
  // behind pos_, where callers look for them.
  bool Take(std::size_t n, const char* what) {
    if (bytes_.size() - pos_ < n) {
      error_ = fmt::format("{} runs past the end of the {} bytes", what, bytes_.size());
      return false;
    }
    pos_ += n;
    return true;
  }
  // A CompactSize count; false (with the error set) when it is cut off.
  bool Count(const char* what, std::uint64_t& n) {
    if (!Take(1, what)) return false;
    const std::uint8_t first = bytes_[pos_ - 1];
    // A first byte below 0xfd is the count itself; the other three announce 2, 4 or 8
    // little-endian bytes. For example, fd 03 01 gives 0x03 | 0x01 << 8 = 259.
    const std::size_t width = first == 0xfd ? 2 : first == 0xfe ? 4 : first == 0xff ? 8 : 0;
    if (width == 0) {
      n = first;
      return true;
    }
    if (!Take(width, what)) return false;
    n = 0;
    for (std::size_t i = 0; i < width; ++i) {
      n |= static_cast<std::uint64_t>(bytes_[pos_ - width + i]) << (8 * i);
    }
    return true;
  }
  // A count followed by that many bytes.
  bool Sized(const char* what) {
    std::uint64_t n = 0;
    return Count(what, n) && Take(n, what);
  }
  std::size_t pos() const { return pos_; }
  std::size_t size() const { return bytes_.size(); }
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }
  const std::string& error() const { return error_; }

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t pos_ = 0;
  std::string error_;
};

std::array<std::uint8_t, 32> sha256(const std::vector<std::uint8_t>& data) {
  std::array<std::uint8_t, 32> out{};
  crypto_hash_sha256(out.data(), data.data(), data.size());
  return out;
}

// What the readers of a serialised transaction take from it.
struct Layout {
  std::vector<std::uint8_t> stripped;       // the serialisation without witness data
  std::vector<std::string> output_scripts;  // lower-case hex
};

Result<Layout> readLayout(std::string_view tx_hex) {
  auto fail = [](std::string why) { return Fail("malformed transaction", Error(std::move(why))); };
  auto bytes = hex::Decode(tx_hex);
  if (!bytes) return Fail("malformed transaction", std::move(bytes.error()));
  Reader in(std::move(*bytes));
  // Without witness: version, inputs, outputs, lock time; the marker, flag and witness
  // stacks are left out.
  Layout layout;
  std::vector<std::uint8_t>& stripped = layout.stripped;
  // Copies from `from` up to the current position, so it has to run right after the last byte to
  // keep was read.
  auto keep = [&](std::size_t from) {
    stripped.insert(stripped.end(), in.bytes().begin() + static_cast<std::ptrdiff_t>(from),
                    in.bytes().begin() + static_cast<std::ptrdiff_t>(in.pos()));
  };
  if (!in.Take(4, "the version")) return fail(in.error());
  keep(0);
  // The size test comes first to keep both lookups inside the bytes.
  const bool witness =
      in.size() - in.pos() >= 2 && in.bytes()[in.pos()] == 0 && in.bytes()[in.pos() + 1] == 1;
  if (witness) in.Take(2, "the witness marker");
  const std::size_t body = in.pos();
  std::uint64_t inputs = 0;
  if (!in.Count("the input count", inputs)) return fail(in.error());
  // The count is unchecked input, but each round takes at least 41 bytes, so an inflated one soon
  // fails in Take.
  for (std::uint64_t i = 0; i < inputs; ++i) {
    if (!in.Take(36, "an input's outpoint") || !in.Sized("an input's script") ||
        !in.Take(4, "an input's sequence")) {
      return fail(in.error());
    }
  }
  std::uint64_t outputs = 0;
  if (!in.Count("the output count", outputs)) return fail(in.error());
  for (std::uint64_t i = 0; i < outputs; ++i) {
    std::uint64_t script = 0;
    if (!in.Take(8, "an output's value") || !in.Count("an output's script", script) ||
        !in.Take(script, "an output's script")) {
      return fail(in.error());
    }
    // Take has already moved past the script, hence the step back by its length. Each output adds
    // one entry, so an index here is the output's index.
    layout.output_scripts.push_back(
        hex::Encode(std::span(in.bytes()).subspan(in.pos() - script, script)));
  }
  // Called before the witness stacks are read, which keeps them out of the copy; `body` already
  // lies past the marker and flag.
  keep(body);
  if (witness) {
    // The stacks have no count of their own: there is one per input, in input order.
    for (std::uint64_t i = 0; i < inputs; ++i) {
      std::uint64_t items = 0;
      if (!in.Count("a witness stack", items)) return fail(in.error());
      for (std::uint64_t j = 0; j < items; ++j) {
        if (!in.Sized("a witness item")) return fail(in.error());
      }
    }
  }
  const std::size_t lock_time = in.pos();
  if (!in.Take(4, "the lock time")) return fail(in.error());
  keep(lock_time);
  // Leftover bytes are an error because they would not be part of the hashed copy, and different
  // texts would share an id.
  if (in.pos() != in.size()) {
    return fail(fmt::format("{} bytes follow the lock time", in.size() - in.pos()));
  }
  return layout;
}

}  // namespace

// The id is SHA-256 applied twice, with the 32 bytes reversed because Bitcoin shows ids in the
// opposite byte order to the hash.
Result<std::string> TxidOf(std::string_view tx_hex) {
  auto layout = readLayout(tx_hex);
  if (!layout) return Fail(std::move(layout.error()));
  std::array<std::uint8_t, 32> hash = sha256(layout->stripped);
  hash = sha256(std::vector<std::uint8_t>(hash.begin(), hash.end()));
  std::reverse(hash.begin(), hash.end());
  return hex::Encode(hash);
}

Result<std::vector<std::string>> OutputScriptsOf(std::string_view tx_hex) {
  auto layout = readLayout(tx_hex);
  if (!layout) return Fail(std::move(layout.error()));
  return std::move(layout->output_scripts);
}

}  // namespace vd::blockchain::btc
