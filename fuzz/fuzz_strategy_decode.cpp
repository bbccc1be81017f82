// Each strategy's decoder on arbitrary documents ends in a result or an error.
// Reaching the decoders directly skips the container and Zstandard framing, so
// the fuzzer spends its time inside the payload readers.
#include <cstdint>
#include <string_view>

#include "compressors/optimize/strategy.h"
#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const zelto::StrategyList strategies = zelto::default_strategies();
  if (size == 0) return 0;
  const auto& strategy = strategies[data[0] % strategies.size()];
  std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
  auto r = strategy->decompress(input);
  (void)r.has_value();
  return 0;
}
