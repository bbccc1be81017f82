// JSON pull reader over a borrowed buffer: token by token, no document tree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "compressors/optimize/optimize_error.h"
#include "compressors/optimize/shared/depth.h"
#include "compressors/result.h"

namespace zelto {

// The first byte of the next value, found after whitespace.
using Peek = uint8_t;

inline constexpr bool is_container(Peek p) { return p == '{' || p == '['; }
// A number as the callers read one: the reader also starts numbers at I and N,
// which then fail.
inline constexpr bool is_number_start(Peek p) { return p == '-' || (p >= '0' && p <= '9'); }

inline constexpr bool is_json_whitespace(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The offset of the first byte at or after `from` that is no whitespace; the
// text's size when only whitespace follows.
inline size_t skip_json_whitespace(std::string_view text, size_t from) {
  while (from < text.size() && is_json_whitespace(static_cast<uint8_t>(text[from]))) ++from;
  return from;
}

// In text whose syntax a reader has checked before, the position just past the
// string whose opening quotation mark stands just before `p`: its closing one
// is the first after an even run of backslashes. nullptr when the text ends first.
inline const char* skip_checked_string(const char* p, const char* end) {
  for (;;) {
    const char* q = static_cast<const char*>(std::memchr(p, '"', static_cast<size_t>(end - p)));
    if (!q) return nullptr;
    const char* b = q;
    while (b > p && b[-1] == '\\') --b;
    p = q + 1;
    if (((q - b) & 1) == 0) return p;
  }
}

// A reader error: a kind and the byte offset where it was found. Cheap to copy;
// the text is only built when the error is rendered.
struct JsonError {
  enum Kind : uint8_t {
    EofWhileParsingValue,
    EofWhileParsingString,
    EofWhileParsingList,
    EofWhileParsingObject,
    ExpectedListCommaOrEnd,
    ExpectedObjectCommaOrEnd,
    ExpectedColon,
    KeyMustBeAString,
    TrailingComma,
    ExpectedSomeValue,
    ExpectedSomeIdent,
    InvalidNumber,
    InvalidEscape,
    InvalidUnicodeCodePoint,
    LoneLeadingSurrogateInHexEscape,
    UnexpectedEndOfHexEscape,
    ControlCharacterWhileParsingString,
    InvalidUtf8,
    RecursionLimitExceeded,
    WrongType,
  };
  // Type names of the wrong-type message.
  enum Type : uint8_t { Null, Bool, Int, Float, String, Array, Object };

  Kind kind = EofWhileParsingValue;
  size_t index = 0;
  Type expected = Null;  // WrongType only
  Type found = Null;     // WrongType only

  // The message alone, e.g. "expected array but found string".
  std::string description() const;
  // The message, " at index " and the offset.
  std::string to_string() const;
};

// How a reader error reads as the failure of a call. A decoder that walks a
// value inside a larger text counts offsets from the value's first byte
// (`base`), as if the value had been cut out and read on its own; the
// columnar decoder reports every reader error once more as a failure of
// decompression.
struct JsonErrorAs {
  size_t base = 0;
  bool decompression = false;
};

// The one conversion of a reader error: "Deserialization failed: <message> at
// index <n>", and with `as.decompression` that text behind "Decompression failed: ".
// Cold: it runs once per failed call, and hot loops keep their registers.
[[gnu::cold]] OptimizeError json_error_to_optimize_error(const JsonError& e);
[[gnu::cold]] OptimizeError json_error_to_optimize_error(JsonError e, JsonErrorAs as);

template <class T>
using JsonResult = Result<T, JsonError>;


class JsonReader {
 public:
  explicit JsonReader(std::string_view input) : input_(input) {}

  // Object walk. Keys come decoded; the view is valid until the next operation.
  JsonResult<std::optional<std::string_view>> next_object();
  JsonResult<std::optional<std::string_view>> known_object();
  JsonResult<std::optional<std::string_view>> next_key();

  // Array walk: the next element's Peek, with the position on its first byte.
  JsonResult<std::optional<Peek>> next_array();
  JsonResult<std::optional<Peek>> known_array();
  JsonResult<std::optional<Peek>> array_step();

  // The string, decoded; the view is valid until the next operation.
  JsonResult<std::string_view> next_str();
  JsonResult<std::monostate> next_null();
  // The number's exact source bytes, validated, never converted.
  JsonResult<std::string_view> next_number_bytes();

  JsonResult<std::monostate> next_skip();
  JsonResult<std::monostate> known_skip();

  size_t current_index() const { return index_; }
  std::string_view slice_to_current(size_t start) const { return input_.substr(start, index_ - start); }

  // Peek by hand: skips whitespace and leaves the position on the value's first
  // byte; at the end of the input fails with "EOF while parsing a value" there.
  JsonResult<Peek> peek();
  // Moves the position past whitespace; callers that skip by hand use it.
  void skip_whitespace() {
    while (index_ < input_.size() && is_json_whitespace(static_cast<uint8_t>(input_[index_]))) ++index_;
  }
  void set_index(size_t index) { index_ = index; }
  std::string_view input() const { return input_; }

 private:
  JsonError error(JsonError::Kind kind, size_t at) const {
    JsonError e;
    e.kind = kind;
    e.index = at;
    return e;
  }
  JsonError wrong_type(JsonError::Type expected, size_t at) const;
  JsonResult<std::string_view> parse_string();
  JsonResult<std::monostate> skip_value();

  std::string_view input_;
  size_t index_ = 0;
  std::string scratch_;
};

// Value capture: the exact text of the value whose first byte is at the
// reader's position, which a skip that checks its syntax reads past.
inline JsonResult<std::string_view> capture_value(JsonReader& r) {
  const size_t start = r.current_index();
  auto skipped = r.known_skip();
  if (!skipped) return skipped.error();
  return r.slice_to_current(start);
}

}  // namespace zelto

// Returns a reader call's error, converted (optionally `as` a JsonErrorAs says),
// from the enclosing function.
#define ZELTO_TRY_JSON(expr, ...)                                                                  \
  do {                                                                                             \
    auto&& zelto_json_r_ = (expr);                                                                 \
    if (!zelto_json_r_.has_value()) {                                                              \
      return ::zelto::json_error_to_optimize_error(zelto_json_r_.error() __VA_OPT__(, ) __VA_ARGS__); \
    }                                                                                              \
  } while (0)

// Declares or assigns `lhs` from a reader call, or returns its error converted.
#define ZELTO_TRY_JSON_ASSIGN(lhs, expr, ...) \
  ZELTO_TRY_JSON_ASSIGN_(ZELTO_CAT(zelto_json_, __LINE__), lhs, expr __VA_OPT__(, ) __VA_ARGS__)
#define ZELTO_TRY_JSON_ASSIGN_(tmp, lhs, expr, ...)                                              \
  auto tmp = (expr);                                                                             \
  if (!tmp.has_value()) return ::zelto::json_error_to_optimize_error(tmp.error() __VA_OPT__(, ) __VA_ARGS__); \
  lhs = std::move(tmp).value()
