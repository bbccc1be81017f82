// The columnar strategy: arrays of similar objects, and objects whose members
// are similar objects, stored column by column inside the JSON document.
#pragma once

#include <optional>
#include <vector>

#include "compressors/optimize/shared/json_reader.h"
#include "compressors/optimize/shared/traverse.h"
#include "compressors/optimize/strategy.h"

namespace zelto {

class ColumnarStrategy final : public Strategy {
 public:
  StrategyKind kind() const override { return StrategyKind::Columnar; }
  Result<std::optional<Bytes>, OptimizeError> compress(ByteView data) const override;
  Result<Bytes, OptimizeError> decompress(ByteView data) const override;
};

namespace columnar {

StrategyKind columnar_kind();
Result<std::optional<Bytes>, OptimizeError> columnar_compress(ByteView data);

// Appends, in document order, every array in the value at the reader's
// position whose first element is an object without object or array members.
// The value stands at `depth`.
Status<OptimizeError> collect_object_array_spans(JsonReader& reader, Peek peek, std::vector<Span>& spans,
                                                 int depth = 0);
// Appends every object of at least the large-object threshold, inner objects
// before the objects that hold them; objects whose first member is "_y" are
// skipped whole.
Status<OptimizeError> collect_large_object_spans(JsonReader& reader, Peek peek, ByteView text,
                                                 std::vector<Span>& spans, int depth = 0);
// One large-object pass; nullopt when nothing was replaced.
Result<std::optional<Bytes>, OptimizeError> replace_large_objects(ByteView document);
// Two large-object passes, the second on what the first left; nullopt when
// neither replaced anything. The second pass reuses the first one's scan.
Result<std::optional<Bytes>, OptimizeError> replace_large_objects_twice(ByteView document);
// The nested-array pass, then two large-object passes on what it left; nullopt
// when none replaced anything.
Result<std::optional<Bytes>, OptimizeError> rewrite_passes(ByteView document);
// The nested-array pass; nullopt when nothing was replaced.
Result<std::optional<Bytes>, OptimizeError> replace_object_arrays(ByteView document);

}  // namespace columnar

}  // namespace zelto
