// The one bound on what a strategy's decoder may produce. Path tree, columnar,
// temporal and static dictionary can each turn a few bytes into many; without a
// bound a small container could ask for any amount of memory and time.
#pragma once

#include <cstdint>
#include <string_view>

#include "compressors/optimize/optimize_error.h"
#include "compressors/result.h"

namespace zelto {

// 1 GiB. A decoder gives back at most the document its encoder was handed, and
// every encoder passes over documents longer than this, so nothing this library
// writes reaches it.
inline constexpr uint64_t kMaxDecodedBytes = uint64_t{1} << 30;

// The bound one decoder works under and the name its error gives.
struct OutputBound {
  std::string_view strategy;  // wire name
  uint64_t limit = kMaxDecodedBytes;

  // "<strategy> data decodes to more than <limit> bytes"
  OptimizeError exceeded() const;
};

// Makes room for `n` more bytes at the end of `out` without ever asking for a
// buffer larger than `limit`; false, and `out` untouched, when they would not fit.
bool grow_within(Bytes& out, uint64_t n, uint64_t limit);
inline bool reserve_within(Bytes& out, uint64_t n, uint64_t limit) {
  if (out.capacity() - out.size() >= n && out.capacity() <= limit) return true;
  return grow_within(out, n, limit);
}

}  // namespace zelto
