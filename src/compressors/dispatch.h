// Chooses the codec by the Compression kind value.
#pragma once

#include <cstdint>

#include "compressors/call_output.h"
#include "compressors/codec_failure.h"
#include "compressors/optimize/chain.h"

namespace zelto {

enum class CompressionKind : uint8_t { Gzip = 0, Brotli = 1, Deflate = 2, Optimize = 3 };

Result<Bytes, CodecFailure> codec_compress(const StrategyList& strategies, ByteView data, CompressionKind kind);
Result<Bytes, CodecFailure> codec_decompress(const StrategyList& strategies, ByteView data, CompressionKind kind);

// The same results, held for the caller to copy once into their final place
// (CallOutput), so that the copy does not hold the whole output twice.
Result<CallOutput, CodecFailure> codec_compress_output(const StrategyList& strategies, ByteView data,
                                                       CompressionKind kind);
Result<CallOutput, CodecFailure> codec_decompress_output(const StrategyList& strategies, ByteView data,
                                                         CompressionKind kind);

}  // namespace zelto
