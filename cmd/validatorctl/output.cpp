/*
 * Passes text straight to descriptors 1 and 2 with write(2), looping over partial writes.
 */
#include "cmd/validatorctl/output.h"

#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace vd::validatorctl {
namespace {

void writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = write(fd, text.data(), text.size());
    // A signal arrived before any byte was written, so the same text is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    // A write may be partial: if 3 of 10 bytes went out, the next pass sends the other 7.
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

void WriteOut(std::string_view text) { writeAll(1, text); }
void WriteErr(std::string_view text) { writeAll(2, text); }

}  // namespace vd::validatorctl
