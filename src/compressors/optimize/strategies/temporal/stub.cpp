// Placeholder until the strategy is built: declines every document.
#include "compressors/optimize/strategies/temporal/temporal.h"

namespace zelto {

Result<std::optional<Bytes>, OptimizeError> TemporalStrategy::compress(ByteView) const { return std::optional<Bytes>(); }

Result<Bytes, OptimizeError> TemporalStrategy::decompress(ByteView) const {
  return OptimizeError(OptimizeError::InvalidFormat, "strategy not available");
}

}  // namespace zelto
