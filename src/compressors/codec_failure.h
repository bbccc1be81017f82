#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace zelto {

// The error the dispatch and the stream codecs hand to the Python layer.
struct CodecFailure {
  enum Kind : uint8_t { Compression = 0, Decompression = 1 };

  Kind kind;
  std::string text;

  CodecFailure(Kind k, std::string t) : kind(k), text(std::move(t)) {}

  // Appends "Compression error: " or "Decompression error: " and the text.
  void message(std::string& sink) const;
  std::string message() const {
    std::string s;
    message(s);
    return s;
  }
};

}  // namespace zelto
