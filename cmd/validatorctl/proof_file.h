#ifndef VD_CMD_VALIDATORCTL_PROOF_FILE_H_
#define VD_CMD_VALIDATORCTL_PROOF_FILE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "pkg/audit/proof.h"
#include "platform/errors/error.h"

namespace vd::validatorctl {

// The largest proof file read: ten times an honest proof of a stretch of a million blocks
// (99 MB). Memory does not grow with the file; the bound keeps the time a check takes in
// reason.
inline constexpr std::int64_t kMaxProofFileSize = std::int64_t{1} << 30;

struct ProofFileVerdict {
  bool decoded = false;               // false: `failures` holds the one reason the file is no proof
  audit::Proof proof;                 // its stretch not kept: Before and After are empty
  std::vector<std::string> failures;  // the offline checks' (audit::CheckProof); empty: holds
};

// Reads and checks the proof at `path` ("-": standard input) in memory that does not grow
// with the stretch: the file is read twice, first for every member and the shape of each
// stretch text, hashing stretch.before as it comes, then for stretch.after, which follows
// the block's signature in the digest wherever it stands in the document. Standard input,
// a pipe or any file that is not a regular one is first copied into an unnamed temporary
// file. Errors: "cannot read NAME: ...", "NAME is a folder, not a proof file", "NAME is
// larger than 1024 MiB, more than any proof".
[[nodiscard]] Result<ProofFileVerdict> CheckProofFile(const std::string& path);

}  // namespace vd::validatorctl

#endif  // VD_CMD_VALIDATORCTL_PROOF_FILE_H_
