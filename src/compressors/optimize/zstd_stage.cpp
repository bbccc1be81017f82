#include "compressors/optimize/zstd_stage.h"

// The custom allocator and the stable output buffer are in the library's advanced API.
#define ZSTD_STATIC_LINKING_ONLY
#include <sys/mman.h>
#include <zstd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <type_traits>

#include "compressors/optimize/container.h"

namespace zelto {

namespace {

constexpr int kLevel = 9;
constexpr int kWindowLog = 27;
constexpr int kHashLog = 24;
// The decoder's default window limit: larger frames are refused.
constexpr unsigned long long kMaxWindow = 1ULL << kWindowLog;

// Memory of one call's compressor. Blocks from a megabyte up are mapped from the kernel
// and advised for huge pages: the match tables alone are tens of megabytes that the
// library clears on every call, and faulting them in 4 KB at a time cost more than the
// clearing. Untouched pages of a mapping cost nothing, which the output scratch relies on.
class CallMemory {
 public:
  CallMemory() = default;
  CallMemory(const CallMemory&) = delete;
  CallMemory& operator=(const CallMemory&) = delete;
  ~CallMemory() {
    for (size_t i = 0; i < count_; ++i) munmap(maps_[i].start, maps_[i].length);
  }

  ZSTD_customMem zstd_allocator() { return ZSTD_customMem{&CallMemory::zstd_alloc, &CallMemory::zstd_free, this}; }

  // nullptr when the system has no memory left.
  void* allocate(size_t size) {
    if (count_ == maps_.size()) return std::malloc(size);
    const MappedBlock block = map_block(size);
    if (!block.start) return std::malloc(size);
    maps_[count_++] = block;
    return block.start;
  }

  void release(void* p) {
    if (p == nullptr) return;
    for (size_t i = 0; i < count_; ++i) {
      if (maps_[i].start == p) {
        munmap(p, maps_[i].length);
        maps_[i] = maps_[--count_];
        return;
      }
    }
    std::free(p);
  }

 private:
  static void* zstd_alloc(void* self, size_t size) { return static_cast<CallMemory*>(self)->allocate(size); }
  static void zstd_free(void* self, void* p) { static_cast<CallMemory*>(self)->release(p); }

  std::array<MappedBlock, 8> maps_{};
  size_t count_ = 0;
};

OptimizeError stage_error(const char* stage, size_t code) {
  return OptimizeError(OptimizeError::Compression, std::string(stage) + ZSTD_getErrorName(code));
}

OptimizeError decode_error(size_t code) {
  return OptimizeError(OptimizeError::Decompression, std::string("zstd: ") + ZSTD_getErrorName(code));
}

struct DCtxFree {
  void operator()(ZSTD_DCtx* d) const { ZSTD_freeDCtx(d); }
};

}  // namespace

// Decodes any payload the library accepts: frames one after another, skippable frames,
// and every error the library reports, with "incomplete frame" when the input ends
// inside a frame.
Result<Bytes, OptimizeError> zstd_decode_streaming(ByteView bytes) {
  std::unique_ptr<ZSTD_DCtx, DCtxFree> dctx(ZSTD_createDCtx());
  if (!dctx) return OptimizeError(OptimizeError::Decompression, "zstd: Allocation error : not enough memory");
  Bytes out;
  // A first guess of 4x the frame, capped so a large frame does not zero-fill a huge
  // buffer up front; the loops below double it as needed. The first size also decides
  // whether the library decodes a frame that announces its size in one go, so it stays.
  constexpr size_t kFirstGuessCap = size_t{1} << 26;
  size_t cap = bytes.size() < kFirstGuessCap / 4 ? bytes.size() * 4 : kFirstGuessCap;
  if (cap < ZSTD_DStreamOutSize()) cap = ZSTD_DStreamOutSize();
  out.resize(cap);
  size_t produced = 0;
  ZSTD_inBuffer in{bytes.data(), bytes.size(), 0};
  size_t last = 0;
  while (in.pos < in.size) {
    if (produced == out.size()) out.resize(out.size() * 2);
    ZSTD_outBuffer ob{out.data() + produced, out.size() - produced, 0};
    last = ZSTD_decompressStream(dctx.get(), &ob, &in);
    if (ZSTD_isError(last)) return decode_error(last);
    produced += ob.pos;
  }
  // The input is used up; a frame that is not finished still holds output or wants input.
  while (last != 0) {
    if (produced == out.size()) out.resize(out.size() * 2);
    ZSTD_outBuffer ob{out.data() + produced, out.size() - produced, 0};
    size_t before = ob.pos;
    last = ZSTD_decompressStream(dctx.get(), &ob, &in);
    if (ZSTD_isError(last)) return decode_error(last);
    produced += ob.pos;
    if (ob.pos == before && ob.pos < ob.size) {
      return OptimizeError(OptimizeError::Decompression, "zstd: incomplete frame");
    }
  }
  out.resize(produced);
  return out;
}

namespace {

// The output buffer a one-pass decode of `bytes` may take, or none when the payload is
// not one plain frame that can be decoded that way with the same result as streaming.
//
// The frame must announce neither its size nor a dictionary (the streaming decoder treats
// such frames by rules of their own), and its window must be within the limit. The
// output is bounded by the block count times the block size, and by the window: output
// past the window would let the two decoders disagree on references that reach back
// beyond it, so such a frame is left to streaming. Each block header may claim a full
// block whatever the block holds; a buffer that is filled in (`claims_cost`) is
// therefore not given more than frames of this size produce for real data, while a
// mapped block, whose pages are taken only as output reaches them, may take any claim.
std::optional<size_t> one_pass_capacity(ByteView bytes, bool claims_cost) {
  ZSTD_frameHeader header;
  if (ZSTD_getFrameHeader(&header, bytes.data(), bytes.size()) != 0) return std::nullopt;
  if (header.frameType != ZSTD_frame || header.frameContentSize != ZSTD_CONTENTSIZE_UNKNOWN ||
      header.dictID != 0 || header.windowSize > kMaxWindow) {
    return std::nullopt;
  }
  if (ZSTD_findFrameCompressedSize(bytes.data(), bytes.size()) != bytes.size()) return std::nullopt;
  const unsigned long long bound = ZSTD_decompressBound(bytes.data(), bytes.size());
  if (bound == ZSTD_CONTENTSIZE_ERROR) return std::nullopt;
  const unsigned long long capacity = std::min<unsigned long long>(bound, header.windowSize);
  constexpr unsigned long long kAlwaysAllowed = 1 << 17;  // one full block
  constexpr unsigned long long kClaimPerByte = 64;
  if (claims_cost && capacity > kAlwaysAllowed && capacity / kClaimPerByte > bytes.size()) return std::nullopt;
  return static_cast<size_t>(capacity);
}

// One pass straight into the output. The streaming decoder with a stable output buffer
// makes the same per-block checks as the loop above (the one-shot call does not), and
// within the window it sees the same history, so where it succeeds the loop gives the
// same bytes. Anything else, errors included, is left to the loop for its exact message.
// `Buffer` is Bytes (filled in when sized) or PageBuffer (mapped when large).
template <class Buffer>
std::optional<Buffer> decode_one_pass(ByteView bytes) {
  constexpr bool kMapped = std::is_same_v<Buffer, PageBuffer>;
  const std::optional<size_t> capacity = one_pass_capacity(bytes, !kMapped);
  if (!capacity) return std::nullopt;
  std::unique_ptr<ZSTD_DCtx, DCtxFree> dctx(ZSTD_createDCtx());
  if (!dctx || ZSTD_isError(ZSTD_DCtx_setParameter(dctx.get(), ZSTD_d_stableOutBuffer, 1))) return std::nullopt;
  // When there is no room, the loop grows its buffer as output arrives instead.
  Buffer out;
  if constexpr (kMapped) {
    out = PageBuffer::allocate(*capacity);
    if (!out.data()) return std::nullopt;
  } else {
    try {
      out.resize(*capacity);
    } catch (const std::bad_alloc&) {
      return std::nullopt;
    }
  }
  ZSTD_inBuffer in{bytes.data(), bytes.size(), 0};
  ZSTD_outBuffer ob{out.data(), *capacity, 0};
  for (;;) {
    const size_t in_before = in.pos, out_before = ob.pos;
    const size_t rc = ZSTD_decompressStream(dctx.get(), &ob, &in);
    if (ZSTD_isError(rc)) return std::nullopt;
    if (rc == 0) break;
    if (in.pos == in_before && ob.pos == out_before) return std::nullopt;
  }
  if (in.pos != in.size) return std::nullopt;
  if constexpr (kMapped) {
    out.set_size(ob.pos);
  } else {
    out.resize(ob.pos);
  }
  return out;
}

}  // namespace

Result<PageBuffer, OptimizeError> zstd_compress_frame(ByteView data) {
  CallMemory memory;
  struct CCtxFree {
    void operator()(ZSTD_CCtx* c) const { ZSTD_freeCCtx(c); }
  };
  std::unique_ptr<ZSTD_CCtx, CCtxFree> cctx(ZSTD_createCCtx_advanced(memory.zstd_allocator()));
  if (!cctx) return OptimizeError(OptimizeError::Compression, "zstd init: Allocation error : not enough memory");
  size_t rc = ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_compressionLevel, kLevel);
  if (ZSTD_isError(rc)) return stage_error("zstd init: ", rc);
  rc = ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_windowLog, kWindowLog);
  if (ZSTD_isError(rc)) return stage_error("zstd window: ", rc);
  rc = ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_hashLog, kHashLog);
  if (ZSTD_isError(rc)) return stage_error("zstd hashlog: ", rc);
  // Telling the library the size lets it shrink the window and tables for small
  // documents; the frame still announces no content size.
  rc = ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_contentSizeFlag, 0);
  if (ZSTD_isError(rc)) return stage_error("zstd write: ", rc);
  rc = ZSTD_CCtx_setPledgedSrcSize(cctx.get(), data.size());
  if (ZSTD_isError(rc)) return stage_error("zstd write: ", rc);

  // Room for the worst case, whose untouched pages cost nothing. With that room the
  // library writes the whole frame in one call, straight from the document.
  size_t room = ZSTD_compressBound(data.size());
  PageBuffer frame = PageBuffer::allocate(room);
  if (!frame.data()) throw std::bad_alloc();

  ZSTD_inBuffer in{data.data(), data.size(), 0};
  ZSTD_outBuffer ob{frame.data(), room, 0};
  for (;;) {
    rc = ZSTD_compressStream2(cctx.get(), &ob, &in, ZSTD_e_end);
    if (ZSTD_isError(rc)) return stage_error(in.pos < in.size ? "zstd write: " : "zstd finish: ", rc);
    if (rc == 0) break;
    // The bound always suffices; grow anyway rather than trust it blindly.
    const size_t bigger = room + rc + ZSTD_CStreamOutSize();
    PageBuffer grown = PageBuffer::allocate(bigger);
    if (!grown.data()) throw std::bad_alloc();
    std::memcpy(grown.data(), frame.data(), ob.pos);
    frame = std::move(grown);
    room = bigger;
    ob.dst = frame.data();
    ob.size = room;
  }
  frame.set_size(ob.pos);
  return frame;
}

Result<Bytes, OptimizeError> zstd_write_frame(ByteView head, ByteView data) {
  ZELTO_TRY_ASSIGN(PageBuffer frame, zstd_compress_frame(data));
  return CallOutput(Bytes(head), std::move(frame)).take();
}

Result<DecodedPayload, OptimizeError> zstd_decode_payload_held(ByteView bytes) {
  DecodedPayload out;
  if (std::optional<PageBuffer> pages = decode_one_pass<PageBuffer>(bytes)) {
    out.pages = std::move(*pages);
  } else {
    ZELTO_TRY_ASSIGN(out.bytes, zstd_decode_streaming(bytes));
  }
  return out;
}

Result<Bytes, OptimizeError> zstd_decode_payload(ByteView bytes) {
  if (std::optional<Bytes> out = decode_one_pass<Bytes>(bytes)) return std::move(*out);
  return zstd_decode_streaming(bytes);
}

}  // namespace zelto
