// The container's Zstandard stage: what every odd or hostile payload decodes to, to the
// byte and to the error text, and frames written with the fixed settings.
#include <gtest/gtest.h>
#include <zstd.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "compressors/optimize/container.h"
#include "compressors/optimize/zstd_stage.h"
#include "zstd_frames.h"

using namespace zelto;
using namespace zstd_frames;

namespace {

// Makes a frame with the library's one-shot compressor at level 3, independent of the container
// writer. When checksum is set, the frame ends in a content checksum, which the wrong-checksum
// case flips.
Bytes library_frame(ByteView doc, bool checksum = false) {
  std::unique_ptr<ZSTD_CCtx, size_t (*)(ZSTD_CCtx*)> c(ZSTD_createCCtx(), ZSTD_freeCCtx);
  ZSTD_CCtx_setParameter(c.get(), ZSTD_c_compressionLevel, 3);
  ZSTD_CCtx_setParameter(c.get(), ZSTD_c_checksumFlag, checksum ? 1 : 0);
  // ZSTD_compressBound is the worst-case size, so one call always has room; the buffer is then cut
  // to the bytes actually written.
  Bytes out(ZSTD_compressBound(doc.size()), '\0');
  const size_t n = ZSTD_compress2(c.get(), out.data(), out.size(), doc.data(), doc.size());
  EXPECT_FALSE(ZSTD_isError(n));
  out.resize(n);
  return out;
}

// The frame our writer makes for `doc`: the container minus header and meta.
Bytes writer_frame(ByteView doc) {
  // write_container takes a ChainResult whose data is the document. The frame starts 9 + 29 bytes
  // into the result. A failed write records a test failure and yields an empty frame.
  ChainResult chain;
  chain.data = Bytes(doc);
  auto r = write_container(chain);
  EXPECT_TRUE(r.has_value());
  return r.has_value() ? r.value().substr(9 + 29) : Bytes();
}

Bytes json_lines(size_t n) {
  Bytes b;
  // The id field varies from line to line while the paths repeat every 113 lines, so the text is
  // neither a single repeat nor random. The resize cuts to exactly n bytes, which can split a
  // line.
  for (size_t i = 0; b.size() < n; ++i) {
    b += R"({"id":)" + std::to_string(i * 7919 % 100003) + R"(,"path":"/srv/data/)" + std::to_string(i % 113) +
         R"(/file.json","ok":true})" + "\n";
  }
  b.resize(n);
  return b;
}

// "ok <data>" or "err <message>", so one comparison shows both kinds of difference;
// long data as its size and a 64-bit hash, so a failure prints short.
std::string shown(ByteView data) {
  // Payloads of up to 200 bytes are shown verbatim. Longer ones print as a size plus a
  // multiply-xor hash over every byte, so a mismatch in any byte still shows.
  if (data.size() <= 200) return "ok " + Bytes(data);
  uint64_t h = 0xcbf29ce484222325ULL;
  for (unsigned char c : data) h = (h ^ c) * 0x100000001b3ULL;
  return "ok " + std::to_string(data.size()) + " bytes, hash " + std::to_string(h);
}
std::string outcome(const Result<Bytes, OptimizeError>& r) {
  // Errors go through message(), so the compared text includes the "Decompression failed: zstd: "
  // prefix.
  if (!r.has_value()) return "err " + r.error().message();
  return shown(r.value());
}
// The decoder the binding's road takes: into a mapped block, any claim in one pass.
std::string held_outcome(ByteView payload) {
  // The held result is read through view() and shown the same way, so both decoders must agree to
  // the byte and to the error text.
  auto r = zstd_decode_payload_held(payload);
  if (!r.has_value()) return "err " + r.error().message();
  return shown(r.value().view());
}

// The decoder as it streamed before the one-pass path existed: every payload must
// still decode to exactly what this gives, errors included.
Result<Bytes, OptimizeError> streaming_reference(ByteView bytes) {
  // Library errors are reported as "zstd: " plus the library's own error name, the form every
  // expected text below uses.
  std::unique_ptr<ZSTD_DCtx, size_t (*)(ZSTD_DCtx*)> d(ZSTD_createDCtx(), ZSTD_freeDCtx);
  auto fail = [](size_t code) {
    return OptimizeError(OptimizeError::Decompression, std::string("zstd: ") + ZSTD_getErrorName(code));
  };
  // The same first guess as before: the size of the first buffer decides whether the
  // library may decode a frame that announces its size in one go.
  constexpr size_t kFirstGuessCap = size_t{1} << 26;
  // The first output buffer is four times the input, capped at 2^26, and never smaller than
  // ZSTD_DStreamOutSize. A 1000-byte payload gets 4000 bytes, raised to that minimum if it is
  // larger. Any input of 2^24 bytes or more gets 2^26.
  size_t cap = bytes.size() < kFirstGuessCap / 4 ? bytes.size() * 4 : kFirstGuessCap;
  if (cap < ZSTD_DStreamOutSize()) cap = ZSTD_DStreamOutSize();
  Bytes out(cap, '\0');
  size_t produced = 0, last = 0;
  ZSTD_inBuffer in{bytes.data(), bytes.size(), 0};
  // Feeds all input, doubling the buffer whenever it is full. last keeps the library's hint, and 0
  // means the current frame is complete.
  while (in.pos < in.size) {
    if (produced == out.size()) out.resize(out.size() * 2);
    ZSTD_outBuffer ob{out.data() + produced, out.size() - produced, 0};
    last = ZSTD_decompressStream(d.get(), &ob, &in);
    if (ZSTD_isError(last)) return fail(last);
    produced += ob.pos;
  }
  // With input used up, drains while the last call reported an unfinished frame. A call that
  // produces nothing then means the frame was cut. Empty input skips both loops and returns
  // nothing.
  while (last != 0) {
    if (produced == out.size()) out.resize(out.size() * 2);
    ZSTD_outBuffer ob{out.data() + produced, out.size() - produced, 0};
    last = ZSTD_decompressStream(d.get(), &ob, &in);
    if (ZSTD_isError(last)) return fail(last);
    produced += ob.pos;
    if (ob.pos == 0) return OptimizeError(OptimizeError::Decompression, "zstd: incomplete frame");
  }
  out.resize(produced);
  return out;
}

// Writes one RLE block of each bytes per letter, none marked last, so the caller must add the
// final block.
Bytes rle_run(const char* letters, uint32_t each) {
  Bytes b;
  for (const char* c = letters; *c; ++c) b += rle_block(*c, each, false);
  return b;
}

// The mantissa adds eighths of 2^log to the window: (27, 1) is 2^27 + 2^24, and (26, 7) is just
// under 2^27.
Header window(int log, int mantissa = 0) {
  Header h;
  h.window_log = log;
  h.mantissa = mantissa;
  return h;
}

// A single-segment header has no window field; the declared content size bounds the frame instead.
Header single_segment(uint64_t size) {
  Header h;
  h.single_segment = true;
  h.content_size = size;
  return h;
}

}  // namespace

TEST(ZstdPayload, DecodesOddButValidPayloads) {
  const Bytes doc = json_lines(300000);
  const Bytes writer = writer_frame(doc);
  // This header asks for a content checksum; the case writes the expected value little-endian
  // after the empty last block.
  Header checked;
  checked.checksum = true;
  const struct {
    const char* what;
    Bytes payload;
    Bytes expected;
  } cases[] = {
      {"nothing", "", ""},
      {"the writer's frame", writer, doc},
      {"the writer's frame of nothing", writer_frame(""), ""},
      {"two frames join", library_frame("hello ") + writer_frame("world"), "hello world"},
      {"a skippable frame alone", skippable("abc"), ""},
      {"skippable frames around a frame", skippable("x", 3) + writer + skippable("", 15), doc},
      {"content size and checksum", library_frame(doc, true), doc},
      {"raw block, checksum of nothing", frame_header(checked) + raw_block("", true) + le(0x51d8e999, 4), ""},
      {"window of exactly 2^27", frame_header(window(27)) + raw_block("abc", true), "abc"},
      {"window just under 2^27", frame_header(window(26, 7)) + raw_block("abc", true), "abc"},
      {"single segment of 3", frame_header(single_segment(3)) + raw_block("abc", true), "abc"},
      {"RLE block filling a 1 KB window", frame_header(window(10)) + rle_block('r', 1024, true), Bytes(1024, 'r')},
      {"sixteen 128 KB RLE blocks", frame_header(window(27)) + rle_run("abcdefghijklmno", 131072) +
                                        rle_block('p', 131072, true),
       [] {
         // Fifteen non-last runs from rle_run plus the final "p" block make sixteen letters of
         // 131072 bytes each, 2 MiB in all.
         Bytes b;
         for (const char* c = "abcdefghijklmnop"; *c; ++c) b += Bytes(131072, *c);
         return b;
       }()},
      {"back reference inside the block", frame_header(window(17)) + sequence_block("abcd", 4, 4, 8, true),
       "abcdabcdabcd"},
      {"block of exactly 128 KB from one match",
       frame_header(window(20)) + sequence_block("xyz", 3, 3, 131069, true), [] {
         // The literal "xyz" plus a match of offset 3 and length 131069 gives exactly 131072
         // bytes, the largest block accepted.
         Bytes b;
         while (b.size() < 131072) b += "xyz";
         return b.substr(0, 131072);
       }()},
      // The offset reaches past the 1 KB window, but the decoder's buffer still holds it.
      {"offset past the window, still buffered",
       frame_header(window(10)) + rle_run("ab", 1024) + sequence_block("", 0, 1500, 3, true),
       Bytes(1024, 'a') + Bytes(1024, 'b') + "aaa"},
  };
  for (const auto& c : cases) {
    // Both the in-memory decoder and the held decoder must match, and so must each other.
    EXPECT_EQ(outcome(zstd_decode_payload(c.payload)), shown(c.expected)) << c.what;
    EXPECT_EQ(held_outcome(c.payload), shown(c.expected)) << c.what;
  }
}

TEST(ZstdPayload, RefusesHostilePayloadsWithTheLibraryText) {
  const Bytes writer = writer_frame(json_lines(200000));
  const Bytes doc = "checked text, checked text";
  Bytes bad_checksum = library_frame(doc, true);
  // Flipping one bit of the last checksum byte leaves the content intact, so only the checksum
  // test can catch it.
  bad_checksum.back() ^= 1;
  Header dict;
  dict.dict_id = 7;
  Header reserved;
  reserved.reserved_bit = true;
  // Four 1 KB runs in a 1 KB window put the start 4096 bytes back. Offsets 3000 and 1030 reach
  // bytes the decoder has stopped keeping, unlike the two-run case above, where offset 1500 was
  // still held.
  const Bytes far = frame_header(window(10)) + rle_run("abcd", 1024);
  const struct {
    const char* what;
    Bytes payload;
    const char* expected;
  } cases[] = {
      {"one byte of magic", writer.substr(0, 1), "incomplete frame"},
      {"magic alone", writer.substr(0, 4), "incomplete frame"},
      {"header cut", writer.substr(0, 5), "incomplete frame"},
      {"last byte missing", writer.substr(0, writer.size() - 1), "incomplete frame"},
      {"half the frame", writer.substr(0, writer.size() / 2), "incomplete frame"},
      {"no last block", frame_header(window(17)) + raw_block("abc", false), "incomplete frame"},
      {"skippable header cut", skippable("abc").substr(0, 6), "incomplete frame"},
      {"skippable body cut", skippable("abc").substr(0, 10), "incomplete frame"},
      {"one byte after the frame", writer + "x", "Unknown frame descriptor"},
      {"garbage after the frame", writer + "garbage!", "Unknown frame descriptor"},
      {"not a frame", "not a frame", "Unknown frame descriptor"},
      {"old format magic alone", le(0xFD2FB527u, 4), "Unknown frame descriptor"},
      {"old format magic and garbage", le(0xFD2FB527u, 4) + "garbage garbage", "Dictionary mismatch"},
      {"wrong checksum", bad_checksum, "Restored data doesn't match checksum"},
      {"window of 2^27 + 2^24", frame_header(window(27, 1)) + raw_block("abc", true),
       "Frame requires too much memory for decoding"},
      {"window of 2^41 + 7/8", frame_header(window(41, 7)) + raw_block("abc", true),
       "Frame requires too much memory for decoding"},
      {"single segment of 2^27 + 2", frame_header(single_segment((1u << 27) + 2)) + raw_block("abc", true),
       "Frame requires too much memory for decoding"},
      {"content size larger than the content", frame_header(single_segment(4)) + raw_block("abc", true),
       "Data corruption detected"},
      {"content size smaller than the content", frame_header(single_segment(2)) + raw_block("abc", true),
       "Data corruption detected"},
      {"content size 2^27, 3 bytes", frame_header(single_segment(1u << 27)) + raw_block("abc", true),
       "Data corruption detected"},
      {"reserved header bit", frame_header(reserved) + raw_block("abc", true), "Unsupported frame parameter"},
      {"dictionary wanted", frame_header(dict) + raw_block("abc", true), "Dictionary mismatch"},
      {"reserved block type", frame_header(window(17)) + block(Reserved, 3, "abc", true), "Data corruption detected"},
      {"raw block larger than the window", frame_header(window(10)) + raw_block(Bytes(2048, 'r'), true),
       "Data corruption detected"},
      {"RLE block larger than the window", frame_header(window(10)) + rle_block('r', 2048, true),
       "Data corruption detected"},
      {"RLE block over 128 KB", frame_header(window(20)) + rle_block('r', 131073, true), "Data corruption detected"},
      {"RLE block of 2 MB in a 1 MB window", frame_header(window(20)) + rle_block('r', (1u << 21) - 1, true),
       "Destination buffer is too small"},
      {"one match making a block over 128 KB", frame_header(window(20)) + sequence_block("xyz", 3, 3, 131070, true),
       "Data corruption detected"},
      // A later block leaves room for the oversized one within the frame's bound.
      {"RLE block over 128 KB, then another", frame_header(window(20)) + rle_block('r', 131073, false) +
                                                  raw_block(Bytes(8000, 'p'), true),
       "Data corruption detected"},
      {"match block over 128 KB, then another",
       frame_header(window(20)) + sequence_block("xyz", 3, 3, 131070, false) + raw_block(Bytes(8000, 'p'), true),
       "Data corruption detected"},
      {"reference before the start", frame_header(window(17)) + sequence_block("abcd", 4, 5, 8, true),
       "Data corruption detected"},
      {"offset past the window, no longer buffered", far + sequence_block("", 0, 3000, 3, true),
       "Data corruption detected"},
      {"offset just past the window, no longer buffered", far + sequence_block("", 0, 1030, 3, true),
       "Data corruption detected"},
  };
  for (const auto& c : cases) {
    // Each hostile payload must fail with the same library error name through both decoders, never
    // with partial output.
    EXPECT_EQ(outcome(zstd_decode_payload(c.payload)), std::string("err Decompression failed: zstd: ") + c.expected)
        << c.what;
    EXPECT_EQ(held_outcome(c.payload), std::string("err Decompression failed: zstd: ") + c.expected) << c.what;
  }
}

// Cut and randomly damaged frames must give whatever the streaming reference gives, output or
// error. The reference runs in the same loop as zstd_decode_payload, zstd_decode_streaming and the
// held decoder.
TEST(ZstdPayload, CutAndDamagedFramesMatchTheStreamingDecoder) {
  const Bytes doc = json_lines(400000);
  std::vector<Bytes> frames = {writer_frame(doc), library_frame(doc, true), writer_frame(doc.substr(0, 3000)),
                               frame_header(window(10)) + rle_run("abcdefgh", 1024) +
                                   sequence_block("", 0, 1030, 3, true)};
  std::mt19937 rng(7);
  size_t checked = 0;
  for (const Bytes& f : frames) {
    std::vector<Bytes> variants;
    // Steps by 1 + size / 97, giving about 97 prefixes. A 970-byte frame steps by 11, giving the
    // 89 cuts 0, 11, ..., 968.
    for (size_t cut = 0; cut < f.size(); cut += 1 + f.size() / 97) variants.push_back(f.substr(0, cut));
    for (int i = 0; i < 150; ++i) {
      Bytes v = f;
      const int flips = 1 + static_cast<int>(rng() % 3);
      // Masks run from 1 to 255, so each flip changes its byte unless two flips land on the same
      // one. The fixed seed makes every variant reproducible.
      for (int k = 0; k < flips; ++k) v[rng() % v.size()] ^= static_cast<char>(1 + rng() % 255);
      variants.push_back(v);
    }
    // Adds the intact frame, two frames joined, and a frame followed by a cut second frame.
    variants.push_back(f);
    variants.push_back(f + f);
    variants.push_back(f + f.substr(0, f.size() / 3));
    for (const Bytes& v : variants) {
      const std::string expected = outcome(streaming_reference(v));
      // ASSERT stops at the first mismatch, and checked names which variant it was.
      ASSERT_EQ(outcome(zstd_decode_payload(v)), expected) << "variant " << checked << " of size " << v.size();
      ASSERT_EQ(outcome(zstd_decode_streaming(v)), expected) << "variant " << checked << " of size " << v.size();
      ASSERT_EQ(held_outcome(v), expected) << "variant " << checked << " of size " << v.size();
      ++checked;
    }
  }
}

// The writer's memory and output handling must not show in the frame: it is the frame a
// context with the library's own allocator makes with the same settings and calls.
TEST(ZstdWriter, FramesEqualAPlainContextsWithTheSameSettings) {
  // Uses level 9, window log 27, hash log 24, no content-size field and the pledged size. One
  // compressStream2 call with ZSTD_e_end returning 0 means the whole frame fit in the bound-sized
  // buffer.
  auto plain_frame = [](ByteView doc) {
    std::unique_ptr<ZSTD_CCtx, size_t (*)(ZSTD_CCtx*)> c(ZSTD_createCCtx(), ZSTD_freeCCtx);
    ZSTD_CCtx_setParameter(c.get(), ZSTD_c_compressionLevel, 9);
    ZSTD_CCtx_setParameter(c.get(), ZSTD_c_windowLog, 27);
    ZSTD_CCtx_setParameter(c.get(), ZSTD_c_hashLog, 24);
    ZSTD_CCtx_setParameter(c.get(), ZSTD_c_contentSizeFlag, 0);
    ZSTD_CCtx_setPledgedSrcSize(c.get(), doc.size());
    Bytes out(ZSTD_compressBound(doc.size()), '\0');
    ZSTD_inBuffer in{doc.data(), doc.size(), 0};
    ZSTD_outBuffer ob{out.data(), out.size(), 0};
    EXPECT_EQ(ZSTD_compressStream2(c.get(), &ob, &in, ZSTD_e_end), 0u);
    out.resize(ob.pos);
    return out;
  };
  std::mt19937 rng(11);
  // 70000 bytes of seeded noise barely compress, so the frame is slightly larger than the
  // document.
  Bytes noise(70000, '\0');
  for (auto& ch : noise) ch = static_cast<char>(rng());
  // Sizes from nothing to past the point where the tables come from mapped memory.
  // The last compresses by far more than the 64 to 1 a filled-in buffer is given up front.
  for (const Bytes& doc : {Bytes(), Bytes("x"), json_lines(1000), noise, json_lines(300000), json_lines(3000000),
                           Bytes(3000000, 'z')}) {
    const Bytes frame = writer_frame(doc);
    // The writer's frame must equal the plain context's byte for byte.
    EXPECT_EQ(frame, plain_frame(doc)) << "document of " << doc.size() << " bytes";
    EXPECT_EQ(outcome(zstd_decode_payload(frame)), shown(doc)) << "document of " << doc.size() << " bytes";
    EXPECT_EQ(held_outcome(frame), shown(doc)) << "document of " << doc.size() << " bytes";
  }
}
