/*
 * Routes each compression kind to its codec and turns the codec's result into a CallOutput or a
 * CodecFailure. The Bytes forms take the held output into one string. The exception is Optimize
 * decompression, which builds its string directly.
 */
#include "compressors/dispatch.h"

#include "compressors/stream_codecs.h"

namespace zelto {

namespace {

// For codecs whose error already converts to CodecFailure; the value becomes the output's body,
// with no head.
template <class R>
Result<CallOutput, CodecFailure> held(R r) {
  if (!r.has_value()) return std::move(r).error();
  return CallOutput(std::move(r).value());
}

// An Optimize error keeps its own prefix inside the text, so a failure reads e.g. "Decompression
// error: Invalid format: Data too short".
template <class R>
Result<CallOutput, CodecFailure> relabel(R r, CodecFailure::Kind direction) {
  if (!r.has_value()) return CodecFailure(direction, r.error().message());
  return CallOutput(std::move(r).value());
}

Result<Bytes, CodecFailure> taken(Result<CallOutput, CodecFailure> r) {
  if (!r.has_value()) return std::move(r).error();
  return std::move(r).value().take();
}

}  // namespace

Result<CallOutput, CodecFailure> codec_compress_output(const StrategyList& strategies, ByteView data,
                                                       CompressionKind kind) {
  switch (kind) {
    case CompressionKind::Gzip:
      return held(gzip_compress(data));
    case CompressionKind::Brotli:
      return held(brotli_compress(data));
    case CompressionKind::Deflate:
      return held(deflate_compress(data));
    case CompressionKind::Optimize:
      return relabel(optimize_compress_output(strategies, data), CodecFailure::Compression);
  }
  // `kind` must be one of the four enumerators, and each case returns.
  __builtin_unreachable();
}

Result<CallOutput, CodecFailure> codec_decompress_output(const StrategyList& strategies, ByteView data,
                                                         CompressionKind kind) {
  switch (kind) {
    case CompressionKind::Gzip:
      return held(gzip_decompress(data));
    case CompressionKind::Brotli:
      return held(brotli_decompress(data));
    case CompressionKind::Deflate:
      return held(deflate_decompress(data));
    case CompressionKind::Optimize:
      return relabel(optimize_decompress_output(strategies, data), CodecFailure::Decompression);
  }
  __builtin_unreachable();
}

Result<Bytes, CodecFailure> codec_compress(const StrategyList& strategies, ByteView data, CompressionKind kind) {
  return taken(codec_compress_output(strategies, data, kind));
}

Result<Bytes, CodecFailure> codec_decompress(const StrategyList& strategies, ByteView data, CompressionKind kind) {
  // The Optimize document in one string from the start, as C++ callers keep it.
  if (kind == CompressionKind::Optimize) {
    // optimize_decompress already yields Bytes, so no take() copy follows.
    auto r = optimize_decompress(strategies, data);
    if (!r.has_value()) return CodecFailure(CodecFailure::Decompression, r.error().message());
    return std::move(r).value();
  }
  return taken(codec_decompress_output(strategies, data, kind));
}

}  // namespace zelto
