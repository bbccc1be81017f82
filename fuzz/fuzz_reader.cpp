// The pull reader two ways over the same bytes: one skip of the first value, and a
// full token walk with the typed operations. Both must accept the same inputs, end
// at the same offset, and fail with the same error at the same offset.
#include <cstdint>
#include <optional>
#include <string_view>

#include "compressors/optimize/shared/json_reader.h"
#include "fuzz_common.h"

namespace {

using zelto::JsonError;
using zelto::JsonReader;
using zelto::Peek;

// Deeper values are left to the skip's own limit, which the walk does not model.
constexpr int kWalkDepth = 150;

struct TooDeep {};

// Returns the error, if any; throws nothing. `deep` is set when the walk gave up.
std::optional<JsonError> walk(JsonReader& r, Peek p, int depth, bool& deep) {
  if (depth > kWalkDepth) {
    deep = true;
    return std::nullopt;
  }
  if (p == '{') {
    auto k = r.known_object();
    if (!k.has_value()) return k.error();
    while (k.value().has_value()) {
      auto v = r.peek();
      if (!v.has_value()) return v.error();
      if (auto e = walk(r, v.value(), depth + 1, deep); e || deep) return e;
      k = r.next_key();
      if (!k.has_value()) return k.error();
    }
    return std::nullopt;
  }
  if (p == '[') {
    auto e = r.known_array();
    if (!e.has_value()) return e.error();
    while (e.value().has_value()) {
      if (auto err = walk(r, *e.value(), depth + 1, deep); err || deep) return err;
      e = r.array_step();
      if (!e.has_value()) return e.error();
    }
    return std::nullopt;
  }
  if (p == '"') {
    auto s = r.next_str();
    if (!s.has_value()) return s.error();
    return std::nullopt;
  }
  if (p == 'n') {
    auto n = r.next_null();
    if (!n.has_value()) return n.error();
    return std::nullopt;
  }
  if (p == '-' || (p >= '0' && p <= '9')) {
    auto n = r.next_number_bytes();
    if (!n.has_value()) return n.error();
    return std::nullopt;
  }
  auto s = r.known_skip();
  if (!s.has_value()) return s.error();
  return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);

  JsonReader a(input);
  std::optional<JsonError> skip_error;
  if (auto p = a.peek(); !p.has_value()) {
    skip_error = p.error();
  } else if (auto s = a.known_skip(); !s.has_value()) {
    skip_error = s.error();
  }

  JsonReader b(input);
  std::optional<JsonError> walk_error;
  bool deep = false;
  if (auto p = b.peek(); !p.has_value()) {
    walk_error = p.error();
  } else {
    walk_error = walk(b, p.value(), 1, deep);
  }
  if (deep) return 0;

  FUZZ_CHECK(skip_error.has_value() == walk_error.has_value(), "skip and walk agree on success");
  if (skip_error) {
    FUZZ_CHECK(skip_error->to_string() == walk_error->to_string(), "same error text and offset");
  } else {
    FUZZ_CHECK(a.current_index() == b.current_index(), "same end offset");
    // A captured value reads again on its own with the same result.
    JsonReader c(input.substr(0, a.current_index()));
    auto p = c.peek();
    FUZZ_CHECK(p.has_value() && c.known_skip().has_value(), "captured prefix skips again");
  }
  return 0;
}
