// The two chains of the Optimize kind: the strategies run in list order, each
// result kept only when strictly shorter, and undone from the last applied.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "compressors/call_output.h"
#include "compressors/optimize/optimize_error.h"
#include "compressors/optimize/strategy.h"
#include "compressors/result.h"

namespace zelto {

struct ChainResult {
  std::vector<std::string> strategies;  // wire names, in the order applied
  uint8_t version = 3;
  Bytes data;
};

ChainResult run_strategy_chain(const StrategyList& strategies, ByteView data);
// Takes the chain by value: its document becomes the first current document.
Result<Bytes, OptimizeError> undo_strategy_chain(const StrategyList& strategies, ChainResult chain);

Result<Bytes, OptimizeError> optimize_compress(const StrategyList& strategies, ByteView data);
// The same container, held for the caller to copy out; when no strategy is kept, the
// input is compressed where it lies instead of being copied first.
Result<CallOutput, OptimizeError> optimize_compress_output(const StrategyList& strategies, ByteView data);
Result<Bytes, OptimizeError> optimize_decompress(const StrategyList& strategies, ByteView data);
// The same document, held for the caller to copy out.
Result<CallOutput, OptimizeError> optimize_decompress_output(const StrategyList& strategies, ByteView data);

}  // namespace zelto
