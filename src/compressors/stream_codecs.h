// Gzip (one member), raw DEFLATE and Brotli, through zlib and the Brotli library.
#pragma once

#include "compressors/codec_failure.h"
#include "compressors/result.h"

namespace zelto {

Result<Bytes, CodecFailure> gzip_compress(ByteView data);
Result<Bytes, CodecFailure> gzip_decompress(ByteView data);
Result<Bytes, CodecFailure> deflate_compress(ByteView data);
Result<Bytes, CodecFailure> deflate_decompress(ByteView data);
Result<Bytes, CodecFailure> brotli_compress(ByteView data);
Result<Bytes, CodecFailure> brotli_decompress(ByteView data);

}  // namespace zelto
