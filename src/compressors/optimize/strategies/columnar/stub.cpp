// Placeholder until the strategy is built: declines every document.
#include "compressors/optimize/strategies/columnar/mod.h"

namespace zelto {

Result<std::optional<Bytes>, OptimizeError> ColumnarStrategy::compress(ByteView) const { return std::optional<Bytes>(); }

Result<Bytes, OptimizeError> ColumnarStrategy::decompress(ByteView) const {
  return OptimizeError(OptimizeError::InvalidFormat, "strategy not available");
}

}  // namespace zelto
