#include "compressors/optimize/optimize_error.h"

#include <array>
#include <string_view>

namespace zelto {

namespace {
// One table, indexed by kind, so kinds and prefixes cannot drift apart.
constexpr std::array<std::string_view, 8> kPrefixes = {
    "Compression failed: ",   "Decompression failed: ", "Serialization failed: ",
    "Deserialization failed: ", "Invalid format: ",      "Unsupported version: ",
    "Unsupported format: ",   "Invalid input: ",
};
}  // namespace

void OptimizeError::message(std::string& sink) const {
  sink += kPrefixes[kind];
  if (kind == UnsupportedVersion) {
    sink += std::to_string(static_cast<unsigned>(version));
  } else {
    sink += text;
  }
}

}  // namespace zelto
