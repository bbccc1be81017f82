#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace zelto {

// The error of the Optimize container, the undo chain and every strategy.
struct OptimizeError {
  enum Kind : uint8_t {
    Compression = 0,
    Decompression = 1,
    Serialization = 2,
    Deserialization = 3,
    InvalidFormat = 4,
    UnsupportedVersion = 5,
    UnsupportedFormat = 6,
    InvalidInput = 7,
  };

  Kind kind = InvalidFormat;
  std::string text;     // every kind but UnsupportedVersion
  uint8_t version = 0;  // UnsupportedVersion only

  OptimizeError() = default;
  OptimizeError(Kind k, std::string t) : kind(k), text(std::move(t)) {}

  static OptimizeError unsupported_version(uint8_t v) {
    OptimizeError e(UnsupportedVersion, {});
    e.version = v;
    return e;
  }

  // Appends the kind's fixed prefix and the payload.
  void message(std::string& sink) const;
  std::string message() const {
    std::string s;
    message(s);
    return s;
  }
};

}  // namespace zelto
