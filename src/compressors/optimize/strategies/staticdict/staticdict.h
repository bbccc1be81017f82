#pragma once

#include <optional>

#include "compressors/optimize/shared/output_bound.h"
#include "compressors/optimize/strategy.h"

namespace zelto {

StrategyKind static_dict_kind();

// Replaces well-known fragments inside string literals (keys included) by
// two-byte tokens. Works on bytes, not on parsed JSON.
class StaticDictStrategy final : public Strategy {
 public:
  StrategyKind kind() const override { return static_dict_kind(); }
  Result<std::optional<Bytes>, OptimizeError> compress(ByteView data) const override;
  Result<Bytes, OptimizeError> decompress(ByteView data) const override;
};

// The strategy's two directions: the encoder and the decoder below.
Result<std::optional<Bytes>, OptimizeError> static_dict_compress(ByteView data);
Result<Bytes, OptimizeError> static_dict_decompress(ByteView data);

// The tokenised document, or no result when it would not be strictly
// shorter. Never fails. Input with a byte 0x01-0x1F inside a string also gets
// no result: the decoder would read that byte as a token.
std::optional<Bytes> static_dict_encode(ByteView data);

// Expands every token inside string literals. Fails with
// OptimizeError::Decompression on a cut or unknown token, or rather than give
// back more than `limit` bytes.
Result<Bytes, OptimizeError> static_dict_decode(ByteView data, uint64_t limit = kMaxDecodedBytes);

}  // namespace zelto
