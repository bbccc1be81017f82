// The Optimize container: "ZOPT", version 3, meta length, meta block, Zstandard frame.
#pragma once

#include "compressors/optimize/chain.h"

namespace zelto {

inline constexpr uint8_t FORMAT_VERSION = 3;

Result<Bytes, OptimizeError> write_container(const ChainResult& chain);
Result<ChainResult, OptimizeError> read_container(ByteView bytes);
Result<Bytes, OptimizeError> zstd_decode_payload(ByteView bytes);

}  // namespace zelto
