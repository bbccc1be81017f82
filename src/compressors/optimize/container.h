// The Optimize container: "ZOPT", version 3, meta length, meta block, Zstandard frame.
#pragma once

#include "compressors/call_output.h"
#include "compressors/optimize/chain.h"
#include "compressors/optimize/zstd_stage.h"

namespace zelto {

inline constexpr uint8_t FORMAT_VERSION = 3;

Result<Bytes, OptimizeError> write_container(const ChainResult& chain);
// The same container, held for the caller to copy out (CallOutput).
Result<CallOutput, OptimizeError> write_container_output(const std::vector<std::string>& strategies,
                                                        uint8_t version, ByteView document);
Result<ChainResult, OptimizeError> read_container(ByteView bytes);

// What read_container gives, with the payload left where the decoder wrote it.
struct HeldContainer {
  std::vector<std::string> strategies;
  uint8_t version = FORMAT_VERSION;
  DecodedPayload payload;
};
Result<HeldContainer, OptimizeError> read_container_held(ByteView bytes);
Result<Bytes, OptimizeError> zstd_decode_payload(ByteView bytes);

}  // namespace zelto
