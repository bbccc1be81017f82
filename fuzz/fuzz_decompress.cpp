// Decompressing arbitrary bytes with any kind ends in a result or an error.
#include <cstdint>
#include <string_view>

#include "compressors/dispatch.h"
#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const zelto::StrategyList strategies = zelto::default_strategies();
  if (size == 0) return 0;
  // The first byte picks the kind, so one corpus covers all four decoders.
  auto kind = static_cast<zelto::CompressionKind>(data[0] % 4);
  std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
  auto r = zelto::codec_decompress(strategies, input, kind);
  if (!r.has_value()) {
    FUZZ_CHECK(r.error().kind == zelto::CodecFailure::Decompression, "failure labelled as decompression");
  }
  return 0;
}
