#include "compressors/stream_codecs.h"

#include <brotli/decode.h>
#include <brotli/encode.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>

namespace zelto {

namespace {

constexpr size_t kZlibChunk = 32 * 1024;
constexpr int kDeflateLevel = 6;
constexpr int kRawWindowBits = -15;  // negative: raw DEFLATE, no zlib framing
constexpr int kMemLevel = 8;

// The fixed gzip member header: no name, no time, OS "unknown".
constexpr unsigned char kGzipHeader[10] = {0x1f, 0x8b, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xff};

constexpr uint8_t kFlagHcrc = 0x02;
constexpr uint8_t kFlagExtra = 0x04;
constexpr uint8_t kFlagName = 0x08;
constexpr uint8_t kFlagComment = 0x10;
constexpr uint8_t kFlagReserved = 0xe0;

std::string zlib_message(const z_stream& zs, int rc) {
  if (zs.msg) return zs.msg;
  if (rc == Z_MEM_ERROR) return "out of memory";
  return zError(rc);
}

// Makes room for at least `min_free` more bytes after `used`, growing geometrically.
void grow(Bytes& out, size_t used, size_t min_free) {
  if (out.size() - used >= min_free) return;
  out.resize(std::max(used + min_free, out.size() + out.size() / 2));
}

// Where a zlib stream stands in its input and output buffers between calls.
struct ZlibCursor {
  const unsigned char* in;
  size_t left;  // input bytes not yet taken
  size_t used;  // output bytes written
};

// One call of deflate or inflate (`call(&zs)`) over what is left of the input
// and the room after the output written, with room for a chunk made first. It
// hands over at most UINT_MAX bytes of each, as avail_in and avail_out are
// 32-bit, and moves the cursor past what the call took and wrote.
template <class Call>
int zlib_step(z_stream& zs, ZlibCursor& at, Bytes& out, Call&& call) {
  grow(out, at.used, kZlibChunk);
  const uInt in_chunk = static_cast<uInt>(std::min<size_t>(at.left, UINT_MAX));
  const uInt out_chunk = static_cast<uInt>(std::min<size_t>(out.size() - at.used, UINT_MAX));
  zs.next_in = const_cast<Bytef*>(at.in);
  zs.avail_in = in_chunk;
  zs.next_out = reinterpret_cast<Bytef*>(out.data() + at.used);
  zs.avail_out = out_chunk;
  const int rc = call(&zs);
  const size_t took = in_chunk - zs.avail_in;
  at.in += took;
  at.left -= took;
  at.used += out_chunk - zs.avail_out;
  return rc;
}

struct DeflateStream {
  z_stream zs{};
  bool live = false;
  ~DeflateStream() {
    if (live) deflateEnd(&zs);
  }
};

struct InflateStream {
  z_stream zs{};
  bool live = false;
  ~InflateStream() {
    if (live) inflateEnd(&zs);
  }
};

// Raw DEFLATE of `data` appended to `out` (which may already hold a header).
// `feed_prefix` / `finish_prefix` label failures while feeding and while ending.
// Returns the failure, if any.
std::optional<CodecFailure> deflate_into(ByteView data, Bytes& out, const char* feed_prefix,
                                        const char* finish_prefix) {
  DeflateStream s;
  int rc = deflateInit2(&s.zs, kDeflateLevel, Z_DEFLATED, kRawWindowBits, kMemLevel, Z_DEFAULT_STRATEGY);
  if (rc != Z_OK) return CodecFailure(CodecFailure::Compression, feed_prefix + zlib_message(s.zs, rc));
  s.live = true;

  ZlibCursor at{reinterpret_cast<const unsigned char*>(data.data()), data.size(), out.size()};
  // One bound-sized buffer normally holds the whole stream; the loop still grows it if not.
  out.resize(at.used + std::max<size_t>(deflateBound(&s.zs, data.size() > ULONG_MAX ? ULONG_MAX : data.size()),
                                        kZlibChunk));
  auto step = [&](int flush) {
    return zlib_step(s.zs, at, out, [flush](z_stream* zs) { return deflate(zs, flush); });
  };

  while (at.left > 0) {
    const size_t before = at.left;
    rc = step(Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_BUF_ERROR) {
      return CodecFailure(CodecFailure::Compression, feed_prefix + zlib_message(s.zs, rc));
    }
    // Output room is always available here, so a step that takes nothing is stuck.
    if (at.left == before && rc == Z_BUF_ERROR) {
      return CodecFailure(CodecFailure::Compression, std::string(feed_prefix) + "compressor accepted no input");
    }
  }
  for (;;) {
    rc = step(Z_FINISH);
    if (rc == Z_STREAM_END) break;
    if (rc != Z_OK && rc != Z_BUF_ERROR) {
      return CodecFailure(CodecFailure::Compression, finish_prefix + zlib_message(s.zs, rc));
    }
  }
  out.resize(at.used);
  return std::nullopt;
}

// Inflates the raw DEFLATE stream at the start of `data` into a new buffer.
// `consumed` receives the number of input bytes the stream occupied.
Result<Bytes, CodecFailure> inflate_raw(ByteView data, const char* prefix, size_t& consumed) {
  InflateStream s;
  int rc = inflateInit2(&s.zs, kRawWindowBits);
  if (rc != Z_OK) return CodecFailure(CodecFailure::Decompression, prefix + zlib_message(s.zs, rc));
  s.live = true;

  Bytes out;
  out.resize(std::max(kZlibChunk, std::min<size_t>(data.size() * 4, size_t{1} << 26)));
  ZlibCursor at{reinterpret_cast<const unsigned char*>(data.data()), data.size(), 0};
  for (;;) {
    rc = zlib_step(s.zs, at, out, [](z_stream* zs) { return inflate(zs, Z_NO_FLUSH); });
    if (rc == Z_STREAM_END) break;
    if (rc == Z_OK) continue;
    if (rc == Z_BUF_ERROR) {
      // No progress with room to write means the input ended inside the stream.
      if (at.left == 0) {
        return CodecFailure(CodecFailure::Decompression, std::string(prefix) + "unexpected end of file");
      }
      continue;
    }
    if (rc == Z_NEED_DICT) {
      return CodecFailure(CodecFailure::Decompression, std::string(prefix) + "dictionary required");
    }
    return CodecFailure(CodecFailure::Decompression, prefix + zlib_message(s.zs, rc));
  }
  consumed = data.size() - at.left;
  out.resize(at.used);
  return out;
}

uint32_t read_le32(const unsigned char* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

void append_le32(Bytes& out, uint32_t v) {
  char b[4] = {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
               static_cast<char>(v >> 24)};
  out.append(b, 4);
}

// CRC-32 over a buffer that may exceed zlib's 32-bit length parameter.
uint32_t crc32_of(ByteView data) {
  uLong crc = crc32(0L, Z_NULL, 0);
  const unsigned char* p = reinterpret_cast<const unsigned char*>(data.data());
  size_t left = data.size();
  while (left > 0) {
    const uInt n = static_cast<uInt>(std::min<size_t>(left, UINT_MAX));
    crc = crc32(crc, p, n);
    p += n;
    left -= n;
  }
  return static_cast<uint32_t>(crc);
}

constexpr const char* kGzipDecodeError = "gzip decompression failed: ";

CodecFailure gzip_decode_failure(const char* message) {
  return CodecFailure(CodecFailure::Decompression, std::string(kGzipDecodeError) + message);
}

// Returns the length of the member header at the start of `data`, or a failure.
Result<size_t, CodecFailure> parse_gzip_header(ByteView data) {
  const auto* p = reinterpret_cast<const unsigned char*>(data.data());
  const size_t n = data.size();
  if (n < 10) return gzip_decode_failure("unexpected end of file");
  if (p[0] != 0x1f || p[1] != 0x8b) return gzip_decode_failure("invalid gzip header");
  if (p[2] != 0x08) return gzip_decode_failure("unknown compression method");
  const uint8_t flags = p[3];
  if (flags & kFlagReserved) return gzip_decode_failure("unknown header flags set");
  size_t pos = 10;
  if (flags & kFlagExtra) {
    if (n - pos < 2) return gzip_decode_failure("unexpected end of file");
    const size_t xlen = size_t{p[pos]} | (size_t{p[pos + 1]} << 8);
    pos += 2;
    if (n - pos < xlen) return gzip_decode_failure("unexpected end of file");
    pos += xlen;
  }
  for (uint8_t field : {kFlagName, kFlagComment}) {
    if (!(flags & field)) continue;
    const void* nul = std::memchr(p + pos, 0, n - pos);
    if (!nul) return gzip_decode_failure("unexpected end of file");
    pos = static_cast<size_t>(static_cast<const unsigned char*>(nul) - p) + 1;
  }
  if (flags & kFlagHcrc) {
    if (n - pos < 2) return gzip_decode_failure("unexpected end of file");
    const uint32_t want = uint32_t{p[pos]} | (uint32_t{p[pos + 1]} << 8);
    if ((crc32_of(data.substr(0, pos)) & 0xffff) != want) return gzip_decode_failure("header crc mismatch");
    pos += 2;
  }
  return pos;
}

struct BrotliEncoderFree {
  void operator()(BrotliEncoderState* s) const { BrotliEncoderDestroyInstance(s); }
};
struct BrotliDecoderFree {
  void operator()(BrotliDecoderState* s) const { BrotliDecoderDestroyInstance(s); }
};

constexpr int kBrotliQuality = 4;
constexpr int kBrotliWindow = 22;

// Moves whatever output the encoder or decoder holds into `out`.
template <class State, class Take>
void drain(State* s, Take take, Bytes& out) {
  size_t n = 0;
  const uint8_t* p = take(s, &n);
  while (n) {
    out.append(reinterpret_cast<const char*>(p), n);
    n = 0;
    p = take(s, &n);
  }
}

}  // namespace

Result<Bytes, CodecFailure> gzip_compress(ByteView data) {
  Bytes out;
  out.append(reinterpret_cast<const char*>(kGzipHeader), sizeof kGzipHeader);
  auto r = deflate_into(data, out, "gzip compression failed: ", "gzip finish failed: ");
  if (r) return std::move(*r);
  append_le32(out, crc32_of(data));
  append_le32(out, static_cast<uint32_t>(data.size()));
  return out;
}

Result<Bytes, CodecFailure> gzip_decompress(ByteView data) {
  ZELTO_TRY_ASSIGN(size_t header, parse_gzip_header(data));
  size_t consumed = 0;
  ZELTO_TRY_ASSIGN(Bytes out, inflate_raw(data.substr(header), kGzipDecodeError, consumed));
  // Only the first member counts; whatever follows its trailer is not examined.
  ByteView rest = data.substr(header + consumed);
  if (rest.size() < 8) return gzip_decode_failure("unexpected end of file");
  const auto* t = reinterpret_cast<const unsigned char*>(rest.data());
  if (read_le32(t) != crc32_of(out)) return gzip_decode_failure("invalid checksum");
  if (read_le32(t + 4) != static_cast<uint32_t>(out.size())) return gzip_decode_failure("invalid length");
  return out;
}

Result<Bytes, CodecFailure> deflate_compress(ByteView data) {
  Bytes out;
  auto r = deflate_into(data, out, "deflate compression failed: ", "deflate finish failed: ");
  if (r) return std::move(*r);
  return out;
}

Result<Bytes, CodecFailure> deflate_decompress(ByteView data) {
  size_t consumed = 0;
  return inflate_raw(data, "deflate decompression failed: ", consumed);
}

Result<Bytes, CodecFailure> brotli_compress(ByteView data) {
  std::unique_ptr<BrotliEncoderState, BrotliEncoderFree> enc(BrotliEncoderCreateInstance(nullptr, nullptr, nullptr));
  if (!enc) return CodecFailure(CodecFailure::Compression, "brotli compression failed: out of memory");
  BrotliEncoderSetParameter(enc.get(), BROTLI_PARAM_QUALITY, kBrotliQuality);
  BrotliEncoderSetParameter(enc.get(), BROTLI_PARAM_LGWIN, kBrotliWindow);

  Bytes out;
  out.reserve(std::max<size_t>(4096, data.size() / 3));
  size_t avail_in = data.size();
  const uint8_t* next_in = reinterpret_cast<const uint8_t*>(data.data());
  // The encoder keeps its own output; taking it avoids a staging copy.
  size_t avail_out = 0;
  while (avail_in > 0) {
    if (!BrotliEncoderCompressStream(enc.get(), BROTLI_OPERATION_PROCESS, &avail_in, &next_in, &avail_out, nullptr,
                                     nullptr)) {
      return CodecFailure(CodecFailure::Compression, "brotli compression failed: encoder error");
    }
    drain(enc.get(), BrotliEncoderTakeOutput, out);
  }
  // Ending the stream cannot fail on account of the input; a failure here is not reported.
  while (!BrotliEncoderIsFinished(enc.get())) {
    if (!BrotliEncoderCompressStream(enc.get(), BROTLI_OPERATION_FINISH, &avail_in, &next_in, &avail_out, nullptr,
                                     nullptr)) {
      break;
    }
    drain(enc.get(), BrotliEncoderTakeOutput, out);
  }
  return out;
}

Result<Bytes, CodecFailure> brotli_decompress(ByteView data) {
  std::unique_ptr<BrotliDecoderState, BrotliDecoderFree> dec(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!dec) return CodecFailure(CodecFailure::Decompression, "brotli decompression failed: out of memory");

  Bytes out;
  out.reserve(std::max<size_t>(4096, std::min<size_t>(data.size() * 4, size_t{1} << 26)));
  size_t avail_in = data.size();
  const uint8_t* next_in = reinterpret_cast<const uint8_t*>(data.data());
  size_t avail_out = 0;
  for (;;) {
    BrotliDecoderResult r = BrotliDecoderDecompressStream(dec.get(), &avail_in, &next_in, &avail_out, nullptr, nullptr);
    drain(dec.get(), BrotliDecoderTakeOutput, out);
    if (r == BROTLI_DECODER_RESULT_SUCCESS) return out;
    if (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
    // An error, or the input ended before the stream did.
    return CodecFailure(CodecFailure::Decompression, "brotli decompression failed: Invalid Data");
  }
}

}  // namespace zelto
