// The path-tree encoder of one array of path records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "compressors/optimize/optimize_error.h"
#include "compressors/optimize/shared/json_reader.h"
#include "compressors/optimize/strategies/pathtree/types.h"
#include "compressors/result.h"

namespace zelto::pathtree {

// Whether a decoded string looks like a file-system path (Unix, drive letter,
// network or backslash-relative).
bool is_path_like(std::string_view s);

struct NodeCount {
  uint64_t nodes = 0;          // below the root
  uint64_t segment_bytes = 0;  // sum of their segment lengths
};
NodeCount count_nodes(const PathTreeBuilder& tree);

// Walks a path's segments and returns the node where it ends, creating the
// missing nodes on the way.
size_t insert_path(PathTreeBuilder& tree, std::string_view path);

// insert_path, for a path that path_round_trips accepts; kNone, with the tree
// left partly grown, for any other. One pass over the path.
size_t insert_checked_path(PathTreeBuilder& tree, std::string_view path);

// Whether the decoder's join of the path's segments gives the path back byte
// for byte, no segment reads as an entry list, and the tree stays shallow.
bool path_round_trips(std::string_view path, char separator);

// Levels of nesting of one valid JSON value as a reader's skip counts them:
// scalars and empty containers 0, each non-empty container one level.
uint32_t nesting_depth(std::string_view value);
// Whether nesting_depth(value) <= room, mostly without scanning the value.
bool nesting_within(std::string_view value, size_t room);
// How many '[' and '{' bytes the text holds, inside strings too.
size_t count_opening_brackets(std::string_view text);

// The payload of the array at the start of `text`, or no result when the
// array does not fit or would not come back whole. `array_end` receives the
// offset after the array when a payload is returned; nothing after it is read.
// With `sized_by_text`, the text is taken to be about the array, and the
// tree's arrays are sized from it ahead.
Result<std::optional<Bytes>, OptimizeError> encode_path_tree(ByteView text, size_t& array_end,
                                                             bool sized_by_text = true);
Result<std::optional<Bytes>, OptimizeError> encode_path_tree(ByteView text);

}  // namespace zelto::pathtree
