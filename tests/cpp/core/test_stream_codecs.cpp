#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <random>
#include <string>

#include "compressors/stream_codecs.h"

using namespace zelto;

namespace {

Bytes random_bytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(n, '\0');
  for (auto& c : b) c = static_cast<char>(rng());
  return b;
}

// Text with long repeats, so the encoders' matchers and windows get exercised.
Bytes repetitive_text(size_t n) {
  Bytes b;
  for (size_t i = 0; b.size() < n; ++i) b += "{\"path\":\"/usr/lib/x86_64/" + std::to_string(i % 97) + "\"},";
  b.resize(n);
  return b;
}

Bytes expect_ok(const Result<Bytes, CodecFailure>& r) {
  EXPECT_TRUE(r.has_value()) << (r.has_value() ? "" : r.error().message());
  return r.has_value() ? r.value() : Bytes();
}

// The codec's own text, without the direction prefix the dispatch's caller adds.
std::string failure_text(const Result<Bytes, CodecFailure>& r) {
  EXPECT_FALSE(r.has_value());
  if (r.has_value()) return "<success>";
  EXPECT_EQ(r.error().kind, CodecFailure::Decompression);
  return r.error().text;
}

bool starts_with(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

// A gzip member written by zlib itself, optionally with the optional header fields.
Bytes zlib_gzip(ByteView data, bool with_fields) {
  z_stream zs{};
  EXPECT_EQ(deflateInit2(&zs, 6, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY), Z_OK);
  gz_header h{};
  char extra[] = "ab\x02\x00xy";
  char name[] = "file.json";
  char comment[] = "a comment";
  if (with_fields) {
    h.extra = reinterpret_cast<Bytef*>(extra);
    h.extra_len = 6;
    h.name = reinterpret_cast<Bytef*>(name);
    h.comment = reinterpret_cast<Bytef*>(comment);
    h.hcrc = 1;
    EXPECT_EQ(deflateSetHeader(&zs, &h), Z_OK);
  }
  Bytes out(deflateBound(&zs, data.size()) + 64, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

// zlib's own gunzip of a whole member, as an independent check of our framing.
Bytes zlib_gunzip(ByteView data) {
  z_stream zs{};
  EXPECT_EQ(inflateInit2(&zs, 31), Z_OK);
  Bytes out(1 << 22, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(inflate(&zs, Z_FINISH), Z_STREAM_END);
  out.resize(zs.total_out);
  inflateEnd(&zs);
  return out;
}

struct Codec {
  const char* name;
  Result<Bytes, CodecFailure> (*compress)(ByteView);
  Result<Bytes, CodecFailure> (*decompress)(ByteView);
};

const Codec kCodecs[] = {
    {"gzip", gzip_compress, gzip_decompress},
    {"deflate", deflate_compress, deflate_decompress},
    {"brotli", brotli_compress, brotli_decompress},
};

}  // namespace

TEST(StreamCodecs, EveryKindRestoresEveryInput) {
  const Bytes inputs[] = {
      "",
      "x",
      Bytes("\0\xff\0", 3),
      repetitive_text(300000),     // highly compressible, several output buffers
      random_bytes(200000, 7),     // incompressible: output larger than input
      Bytes(5 << 20, 'a'),         // large ratio: decoders must grow their output
  };
  for (const auto& c : kCodecs) {
    for (const auto& in : inputs) {
      Bytes packed = expect_ok(c.compress(in));
      EXPECT_EQ(expect_ok(c.decompress(packed)), in) << c.name << " size " << in.size();
      // Same input, same bytes.
      EXPECT_EQ(expect_ok(c.compress(in)), packed) << c.name;
    }
  }
}

TEST(Gzip, FixedHeaderAndTrailer) {
  const Bytes empty = expect_ok(gzip_compress(""));
  // Header, the DEFLATE stream of nothing (one empty final block), CRC and size of nothing.
  EXPECT_EQ(empty, Bytes("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff\x03\x00\x00\x00\x00\x00\x00\x00\x00\x00", 20));

  const Bytes text = repetitive_text(100000);
  const Bytes packed = expect_ok(gzip_compress(text));
  EXPECT_EQ(packed.substr(0, 10), Bytes("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10));
  const auto* t = reinterpret_cast<const unsigned char*>(packed.data() + packed.size() - 8);
  const uint32_t crc = t[0] | (t[1] << 8) | (t[2] << 16) | (uint32_t{t[3]} << 24);
  const uint32_t size = t[4] | (t[5] << 8) | (t[6] << 16) | (uint32_t{t[7]} << 24);
  EXPECT_EQ(crc, crc32(0, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size())));
  EXPECT_EQ(size, text.size());
  // The body is the raw DEFLATE stream of the same input.
  EXPECT_EQ(packed.substr(10, packed.size() - 18), expect_ok(deflate_compress(text)));
  EXPECT_EQ(zlib_gunzip(packed), text);
}

TEST(Gzip, ReadsMembersWrittenByOthersWithOptionalFields) {
  const Bytes text = repetitive_text(5000);
  EXPECT_EQ(expect_ok(gzip_decompress(zlib_gzip(text, false))), text);
  Bytes fielded = zlib_gzip(text, true);
  ASSERT_EQ(fielded[3] & 0x1e, 0x1e);  // extra, name, comment and header CRC present
  EXPECT_EQ(expect_ok(gzip_decompress(fielded)), text);

  // A wrong header CRC is a malformed member. It sits right before the body.
  const size_t hcrc = 10 + 2 + 6 + sizeof("file.json") + sizeof("a comment");
  fielded[hcrc] ^= 1;
  EXPECT_TRUE(starts_with(failure_text(gzip_decompress(fielded)), "gzip decompression failed: "));
}

TEST(Gzip, OnlyTheFirstMemberIsRead) {
  const Bytes a = expect_ok(gzip_compress("first member"));
  const Bytes b = expect_ok(gzip_compress("second member"));
  EXPECT_EQ(expect_ok(gzip_decompress(a + b)), "first member");
  EXPECT_EQ(expect_ok(gzip_decompress(a + "trailing garbage")), "first member");
}

TEST(Gzip, MalformedMembersFailWithTheDecoderPrefix) {
  const Bytes good = expect_ok(gzip_compress(repetitive_text(2000)));
  auto flipped = [&](size_t at, unsigned char mask) {
    Bytes b = good;
    b[at] = static_cast<char>(b[at] ^ mask);
    return b;
  };
  const struct {
    const char* what;
    Bytes input;
  } cases[] = {
      {"empty", ""},
      {"garbage", "garbage"},
      {"header only", good.substr(0, 10)},
      {"bad magic", flipped(1, 0x01)},
      {"not deflate", flipped(2, 0x01)},
      {"reserved flag", flipped(3, 0x80)},
      {"name flag without a terminator", flipped(3, 0x08).substr(0, 10) + "abc"},
      {"bad crc", flipped(good.size() - 8, 0x01)},
      {"bad size", flipped(good.size() - 1, 0x01)},
      {"trailer cut", good.substr(0, good.size() - 3)},
      {"body cut", good.substr(0, good.size() / 2)},
      {"corrupt body", flipped(10, 0xff)},
      {"raw deflate", expect_ok(deflate_compress("abc"))},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(starts_with(failure_text(gzip_decompress(c.input)), "gzip decompression failed: ")) << c.what;
  }
}

TEST(Deflate, StreamBoundaries) {
  const Bytes text = repetitive_text(10000);
  const Bytes packed = expect_ok(deflate_compress(text));
  // Bytes after the final block are not examined.
  EXPECT_EQ(expect_ok(deflate_decompress(packed + "extra bytes")), text);
  EXPECT_EQ(failure_text(deflate_decompress(packed.substr(0, packed.size() / 2))),
            "deflate decompression failed: unexpected end of file");
  EXPECT_EQ(failure_text(deflate_decompress("")), "deflate decompression failed: unexpected end of file");
  // A gzip member is not a raw DEFLATE stream (0x1f starts a reserved block type).
  EXPECT_TRUE(starts_with(failure_text(deflate_decompress(expect_ok(gzip_compress(text)))),
                          "deflate decompression failed: "));
}

TEST(Brotli, InvalidOrCutStreamsAreInvalidData) {
  const Bytes text = repetitive_text(50000);
  const Bytes packed = expect_ok(brotli_compress(text));
  for (const Bytes& bad : {Bytes(), packed.substr(0, packed.size() - 1), packed.substr(0, packed.size() / 2),
                           Bytes("\xff\xff\xff\xff garbage")}) {
    EXPECT_EQ(failure_text(brotli_decompress(bad)), "brotli decompression failed: Invalid Data") << bad.size();
  }
}
