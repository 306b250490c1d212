#ifndef VD_PKG_AUDIT_PROOF_READER_H_
#define VD_PKG_AUDIT_PROOF_READER_H_

#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>

#include "pkg/audit/proof.h"
#include "platform/errors/error.h"

namespace vd::audit {

// The two parts of the anchored stretch around the proven block.
enum class StretchSide { kBefore, kAfter };

// Reads a proof document as it streams by, chunk after chunk, in memory bounded by its
// longest text (at most kMaxProofText bytes) and its nesting, whatever the length of the
// stretch: every member but the stretch is kept in the Proof, and each stretch text is
// handed to `each` as it is read, in document order, and not kept.
//
// Errors name the member, as DecodeProof's: "proof: not JSON: ...", "proof: want an
// object", "PATH: want a string", "PATH: want an object", "stretch.before: want an array of
// strings", "stretch.before[3]: want a string", "PATH: given twice" (in any object, unknown
// ones included), "PATH: longer than 65536 bytes", and from Finish "PATH: missing" and
// "format: unknown proof format ...". After an error Feed and Finish fail with it again.
// Not thread-safe.
class ProofReader {
 public:
  using Each = std::function<void(StretchSide side, std::size_t index, std::string_view text)>;

  static constexpr std::size_t kMaxProofText = 64 * 1024;

  explicit ProofReader(Each each);
  ~ProofReader();
  ProofReader(const ProofReader&) = delete;
  ProofReader& operator=(const ProofReader&) = delete;

  // The next bytes of the document.
  [[nodiscard]] Status Feed(std::string_view chunk);
  // The end of the document: the proof, its Before and After left empty.
  [[nodiscard]] Result<Proof> Finish();

  struct State;  // the parser and what it has read, defined in the .cpp

 private:
  std::unique_ptr<State> state_;
};

}  // namespace vd::audit

#endif  // VD_PKG_AUDIT_PROOF_READER_H_
