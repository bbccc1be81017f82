// Any payload decodes exactly as the streaming decoder alone decodes it: the same bytes
// or the same error text, whichever path the payload takes.
#include <cstdint>
#include <string_view>

#include "compressors/optimize/container.h"
#include "compressors/optimize/zstd_stage.h"
#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view payload(reinterpret_cast<const char*>(data), size);
  auto fast = zelto::zstd_decode_payload(payload);
  auto streamed = zelto::zstd_decode_streaming(payload);
  FUZZ_CHECK(fast.has_value() == streamed.has_value(), "one path decoded, the other failed");
  if (fast.has_value()) {
    FUZZ_CHECK(fast.value() == streamed.value(), "decoded bytes differ");
  } else {
    FUZZ_CHECK(fast.error().message() == streamed.error().message(), "error texts differ");
  }
  return 0;
}
