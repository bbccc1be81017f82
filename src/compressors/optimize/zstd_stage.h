// The container's Zstandard frame: writing it with the fixed settings, and decoding a
// payload (`zstd_decode_payload`, declared with the container).
#pragma once

#include "compressors/call_output.h"
#include "compressors/optimize/optimize_error.h"
#include "compressors/result.h"

namespace zelto {

// The frame of `data`. Every failure is an OptimizeError::Compression naming the stage
// that failed. The compressor's tables are gone when it returns.
Result<PageBuffer, OptimizeError> zstd_compress_frame(ByteView data);
// `head` followed by the frame of `data`, in one buffer.
Result<Bytes, OptimizeError> zstd_write_frame(ByteView head, ByteView data);

// A decoded payload: the block the one-pass decoder wrote into, or the streaming loop's
// buffer; the other one is empty.
struct DecodedPayload {
  PageBuffer pages;
  Bytes bytes;

  ByteView view() const { return pages.data() ? ByteView(pages.data(), pages.size()) : ByteView(bytes); }
  CallOutput output() && { return pages.data() ? CallOutput(Bytes(), std::move(pages)) : CallOutput(std::move(bytes)); }
};

// `zstd_decode_payload` into a block whose pages are taken only as output reaches them,
// for a caller that only reads the document or hands it on as a CallOutput. Frames that
// claim far more than their size are decoded in one pass here too.
Result<DecodedPayload, OptimizeError> zstd_decode_payload_held(ByteView bytes);

// The payload decoder without its one-pass path: the streaming loop that takes any
// payload and gives every error its text. `zstd_decode_payload` must agree with it on
// every input; the tests and the fuzz target hold it to that.
Result<Bytes, OptimizeError> zstd_decode_streaming(ByteView bytes);

}  // namespace zelto
