#include "compressors/dispatch.h"

#include "compressors/stream_codecs.h"

namespace zelto {

namespace {
template <class R>
Result<Bytes, CodecFailure> relabel(R r, CodecFailure::Kind direction) {
  if (r.has_value()) return std::move(r).value();
  return CodecFailure(direction, r.error().message());
}
}  // namespace

Result<Bytes, CodecFailure> codec_compress(const StrategyList& strategies, ByteView data, CompressionKind kind) {
  switch (kind) {
    case CompressionKind::Gzip:
      return gzip_compress(data);
    case CompressionKind::Brotli:
      return brotli_compress(data);
    case CompressionKind::Deflate:
      return deflate_compress(data);
    case CompressionKind::Optimize:
      return relabel(optimize_compress(strategies, data), CodecFailure::Compression);
  }
  __builtin_unreachable();
}

Result<Bytes, CodecFailure> codec_decompress(const StrategyList& strategies, ByteView data, CompressionKind kind) {
  switch (kind) {
    case CompressionKind::Gzip:
      return gzip_decompress(data);
    case CompressionKind::Brotli:
      return brotli_decompress(data);
    case CompressionKind::Deflate:
      return deflate_decompress(data);
    case CompressionKind::Optimize:
      return relabel(optimize_decompress(strategies, data), CodecFailure::Decompression);
  }
  __builtin_unreachable();
}

}  // namespace zelto
