// Any payload decodes exactly as the streaming decoder alone decodes it: the same bytes
// or the same error text, whichever path the payload takes, into a string or a mapped
// block.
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
  // The same into a mapped block, where any claim is decoded in one pass.
  auto held = zelto::zstd_decode_payload_held(payload);
  FUZZ_CHECK(held.has_value() == streamed.has_value(), "held: one path decoded, the other failed");
  if (held.has_value()) {
    FUZZ_CHECK(held.value().view() == streamed.value(), "held: decoded bytes differ");
  } else {
    FUZZ_CHECK(held.error().message() == streamed.error().message(), "held: error texts differ");
  }
  return 0;
}
