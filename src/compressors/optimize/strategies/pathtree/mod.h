// The path-tree strategy: arrays of records that carry file-system paths are
// stored as one tree of path segments with each record at the node where its
// path ends.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "compressors/optimize/shared/json_reader.h"
#include "compressors/optimize/shared/output_bound.h"
#include "compressors/optimize/shared/traverse.h"
#include "compressors/optimize/strategy.h"

namespace zelto {

class PathTreeStrategy final : public Strategy {
 public:
  StrategyKind kind() const override { return StrategyKind::PathTree; }
  Result<std::optional<Bytes>, OptimizeError> compress(ByteView data) const override;
  Result<Bytes, OptimizeError> decompress(ByteView data) const override;
};

namespace pathtree {

Result<std::optional<Bytes>, OptimizeError> pathtree_compress(ByteView data);
// Fails rather than give back more than `limit` bytes.
Result<Bytes, OptimizeError> pathtree_decompress(ByteView data, uint64_t limit = kMaxDecodedBytes);
// The same answer by the plain route: scan the document checking every
// payload's syntax, then decode each payload on its own and splice. Kept as
// the reference of the one-pass decoder above, and run by it on any failure.
Result<Bytes, OptimizeError> pathtree_decompress_checked(ByteView data, uint64_t limit = kMaxDecodedBytes);

// Appends the span of every candidate array in the value at the reader's
// position (first byte `peek`, at `depth`) to `spans`, in document order.
// Sets `*deep` when a candidate lies so deep that, left in place, the
// decoder's scan might not reach the bottom of it.
Status<OptimizeError> collect_path_array_spans(JsonReader& reader, Peek peek, ByteView data,
                                               std::vector<Span>& spans, int depth = 0, bool* deep = nullptr);

// Rebuilds the array of records from one payload object's text, in at most `limit` bytes.
Result<Bytes, OptimizeError> decode_path_tree(ByteView payload, uint64_t limit = kMaxDecodedBytes);

// The path of a child node from its parent's path, its segment and the separator.
std::string join_path(std::string_view parent, std::string_view segment, std::string_view separator);

}  // namespace pathtree
}  // namespace zelto
