// Small wrappers that turn the strategy's results into strings for assertions.
#pragma once

#include <string>

#include "compressors/optimize/strategies/columnar/compress.h"
#include "compressors/optimize/strategies/columnar/decompress.h"
#include "compressors/optimize/strategies/columnar/mod.h"

namespace columnar_test {

inline constexpr const char* kNone = "<none>";

// The encoder's text, "<none>" for a decline, or "ERR: " and the message.
template <class R>
std::string show(const R& r) {
  if (!r) return "ERR: " + r.error().message();
  if (!r.value()) return kNone;
  return *r.value();
}

inline std::string array_form(const std::string& s) { return show(zelto::columnar::encode_object_array(s)); }
inline std::string map_form(const std::string& s) { return show(zelto::columnar::encode_object_map(s)); }
inline std::string compress(const std::string& s) { return show(zelto::columnar::columnar_compress(s)); }

inline std::string decompress(const std::string& s) {
  auto r = zelto::columnar::columnar_decompress(s);
  return r ? r.value() : "ERR: " + r.error().message();
}

inline std::string decode_object(const std::string& s) {
  auto r = zelto::columnar::columnar_decode_object(s);
  return r ? r.value() : "ERR: " + r.error().message();
}

// What the decoder gives back for the compressed form; the input itself when
// the strategy declines.
inline std::string round_trip(const std::string& s) {
  auto r = zelto::columnar::columnar_compress(s);
  if (!r) return "ERR: " + r.error().message();
  if (!r.value()) return s;
  return decompress(*r.value());
}

}  // namespace columnar_test
