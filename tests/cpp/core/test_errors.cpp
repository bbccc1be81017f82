/*
 * Checks the error texts the compressors build and how they nest. Each OptimizeError kind puts a
 * fixed prefix before its message, and CodecFailure adds a direction prefix. codec_decompress
 * stacks both layers, so a failing Optimize decode reads as the codec direction followed by the
 * optimize error. The file also round-trips a small JSON document through every CompressionKind.
 * Cases sit in tables walked by one loop, so a new kind needs only a new row.
 */
#include <gtest/gtest.h>

#include "compressors/codec_failure.h"
#include "compressors/dispatch.h"
#include "compressors/optimize/optimize_error.h"

using namespace zelto;

TEST(OptimizeError, EveryKindRendersItsPrefix) {
  const struct {
    OptimizeError::Kind kind;
    const char* expected;
  } cases[] = {
      {OptimizeError::Compression, "Compression failed: m"},
      {OptimizeError::Decompression, "Decompression failed: m"},
      {OptimizeError::Serialization, "Serialization failed: m"},
      {OptimizeError::Deserialization, "Deserialization failed: m"},
      {OptimizeError::InvalidFormat, "Invalid format: m"},
      {OptimizeError::UnsupportedFormat, "Unsupported format: m"},
      {OptimizeError::InvalidInput, "Invalid input: m"},
  };
  for (const auto& c : cases) EXPECT_EQ(OptimizeError(c.kind, "m").message(), c.expected);

  // unsupported_version prints its number in plain decimal with no padding, from 0 up to 255.
  EXPECT_EQ(OptimizeError::unsupported_version(0).message(), "Unsupported version: 0");
  EXPECT_EQ(OptimizeError::unsupported_version(7).message(), "Unsupported version: 7");
  EXPECT_EQ(OptimizeError::unsupported_version(255).message(), "Unsupported version: 255");

  // message() appends to what the sink already holds (the columnar decoder nests texts).
  std::string sink = "outer: ";
  // This overload writes into the string it is given; the sink keeps "outer: " in front of the
  // rendered error.
  OptimizeError(OptimizeError::InvalidFormat, "inner").message(sink);
  EXPECT_EQ(sink, "outer: Invalid format: inner");
}

TEST(CodecFailure, DirectionPrefixes) {
  EXPECT_EQ(CodecFailure(CodecFailure::Compression, "x").message(), "Compression error: x");
  EXPECT_EQ(CodecFailure(CodecFailure::Decompression, "y").message(), "Decompression error: y");
}

TEST(Dispatch, FailuresCarryBothLayersOfText) {
  // An empty StrategyList is passed to every call in this test.
  const StrategyList none;
  const struct {
    Bytes input;
    CompressionKind kind;
    const char* expected_prefix;
  } cases[] = {
      {"", CompressionKind::Optimize, "Decompression error: Invalid format: Data too short"},
      {Bytes("ZOPT\x04\0\0\0\0", 9), CompressionKind::Optimize, "Decompression error: Unsupported version: 4"},
      {Bytes("ZOPT\xff\0\0\0\0", 9), CompressionKind::Optimize, "Decompression error: Unsupported version: 255"},
      {"garbage", CompressionKind::Gzip, "Decompression error: gzip decompression failed: "},
      {"garbage", CompressionKind::Brotli, "Decompression error: brotli decompression failed: Invalid Data"},
      {"", CompressionKind::Deflate, "Decompression error: deflate decompression failed: "},
  };
  for (const auto& c : cases) {
    auto r = codec_decompress(none, c.input, c.kind);
    ASSERT_FALSE(r.has_value());
    // rfind from position 0 returns 0 only when the message begins with the prefix. The gzip and
    // deflate rows give only a prefix, so the rest of their text is left unchecked.
    EXPECT_EQ(r.error().message().rfind(c.expected_prefix, 0), 0u) << r.error().message();
  }
}

TEST(Dispatch, EachKindRoundTrips) {
  const StrategyList none;
  const Bytes doc = R"({"a":[1,2,3],"b":"text"})";
  // Optimize is listed with the byte codecs, so the container path must restore the document
  // exactly like gzip, brotli and deflate do.
  for (auto kind : {CompressionKind::Gzip, CompressionKind::Brotli, CompressionKind::Deflate,
                    CompressionKind::Optimize}) {
    auto packed = codec_compress(none, doc, kind);
    ASSERT_TRUE(packed.has_value());
    auto back = codec_decompress(none, packed.value(), kind);
    ASSERT_TRUE(back.has_value()) << back.error().message();
    EXPECT_EQ(back.value(), doc);
  }
}
