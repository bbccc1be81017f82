/*
 * Renders a codec failure as its direction's prefix followed by the text.
 */
#include "compressors/codec_failure.h"

namespace zelto {

void CodecFailure::message(std::string& sink) const {
  sink += kind == Compression ? "Compression error: " : "Decompression error: ";
  sink += text;
}

}  // namespace zelto
