#ifndef VD_PKG_AUDIT_STRETCH_SEARCH_H_
#define VD_PKG_AUDIT_STRETCH_SEARCH_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vd::audit {

// Which of a record's stamped blocks its digest leaves out. SHA-256 offers no shortcut, so
// this tries the faults that stamping can make: any number of blocks at the end (saved with
// the last saved time after the digest was made), and one block anywhere with or without
// such an end. `signatures` are in digest order; `digest_hex` is the recorded digest.
// `budget` bounds the signatures hashed (the search is quadratic in the worst case) and is
// decreased by the work done. The positions left out, in order, or nullopt when no tried
// choice gives the digest.
std::optional<std::vector<std::size_t>> FindUncovered(const std::vector<std::string>& signatures,
                                                      std::string_view digest_hex,
                                                      std::int64_t& budget);

// The digest of `signatures` with `extra` inserted before position `at`, in lower-case hex.
std::string DigestWithInserted(const std::vector<std::string>& signatures, std::size_t at,
                               std::string_view extra);

}  // namespace vd::audit

#endif  // VD_PKG_AUDIT_STRETCH_SEARCH_H_
