/*
 * Builds the Optimize kind's default list with one of each of four strategies. The chain tries
 * them in this order and keeps each result only when it is strictly shorter.
 */
#include "compressors/optimize/strategies/columnar/mod.h"
#include "compressors/optimize/strategies/pathtree/mod.h"
#include "compressors/optimize/strategies/staticdict/staticdict.h"
#include "compressors/optimize/strategies/temporal/temporal.h"
#include "compressors/optimize/strategy.h"

namespace zelto {

StrategyList default_strategies() {
  StrategyList list;
  list.reserve(4);
  list.push_back(std::make_unique<PathTreeStrategy>());
  list.push_back(std::make_unique<TemporalStrategy>());
  list.push_back(std::make_unique<ColumnarStrategy>());
  list.push_back(std::make_unique<StaticDictStrategy>());
  return list;
}

}  // namespace zelto
