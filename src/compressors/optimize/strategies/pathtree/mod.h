#pragma once

#include "compressors/optimize/strategy.h"

namespace zelto {

class PathTreeStrategy final : public Strategy {
 public:
  StrategyKind kind() const override { return StrategyKind::PathTree; }
  Result<std::optional<Bytes>, OptimizeError> compress(ByteView data) const override;
  Result<Bytes, OptimizeError> decompress(ByteView data) const override;
};

}  // namespace zelto
