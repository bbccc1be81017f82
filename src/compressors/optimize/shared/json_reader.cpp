#include "compressors/optimize/shared/json_reader.h"

#include <array>
#include <bit>
#include <cstring>

#include "compressors/optimize/shared/int_parse.h"
#include "compressors/optimize/shared/string_scan.h"


namespace zelto {

namespace {

constexpr std::array<std::string_view, 20> kMessages = {
    "EOF while parsing a value",
    "EOF while parsing a string",
    "EOF while parsing a list",
    "EOF while parsing an object",
    "expected `,` or `]`",
    "expected `,` or `}`",
    "expected `:`",
    "key must be a string",
    "trailing comma",
    "expected value",
    "expected ident",
    "invalid number",
    "invalid escape",
    "invalid unicode code point",
    "lone leading surrogate in hex escape",
    "unexpected end of hex escape",
    "control character (\\u0000-\\u001F) found while parsing a string",
    "invalid UTF-8",
    "recursion limit exceeded",
    "",  // wrong type: built from the two type names
};
static_assert(kMessages.size() == JsonError::WrongType + 1);

constexpr std::array<std::string_view, 7> kTypeNames = {"null", "bool", "int", "float", "string", "array", "object"};

JsonError make_error(JsonError::Kind kind, size_t at) {
  JsonError e;
  e.kind = kind;
  e.index = at;
  return e;
}

inline void skip_ws(std::string_view in, size_t& i) {
  // Compact text has no whitespace: one test for the usual case.
  if (i < in.size() && static_cast<uint8_t>(in[i]) > ' ') return;
  while (i < in.size() && is_json_whitespace(static_cast<uint8_t>(in[i]))) ++i;
}

// Validates the number starting at `i`; on success `i` is just past it.
// `is_float` tells whether it has a fraction or an exponent.
Status<JsonError> scan_number(std::string_view in, size_t& i, bool& is_float) {
  const size_t n = in.size();
  is_float = false;
  if (i < n && in[i] == '-') ++i;
  if (i >= n) return make_error(JsonError::EofWhileParsingValue, n);
  uint8_t c = static_cast<uint8_t>(in[i]);
  if (c == '0') {
    ++i;
    // A leading zero followed by more digits is not JSON.
    if (i < n && is_ascii_digit(static_cast<uint8_t>(in[i]))) return make_error(JsonError::InvalidNumber, i);
  } else if (c >= '1' && c <= '9') {
    ++i;
    while (i < n && is_ascii_digit(static_cast<uint8_t>(in[i]))) ++i;
  } else {
    return make_error(JsonError::InvalidNumber, i);
  }
  if (i < n && in[i] == '.') {
    is_float = true;
    ++i;
    if (i >= n) return make_error(JsonError::EofWhileParsingValue, n);
    if (!is_ascii_digit(static_cast<uint8_t>(in[i]))) return make_error(JsonError::InvalidNumber, i);
    while (i < n && is_ascii_digit(static_cast<uint8_t>(in[i]))) ++i;
  }
  if (i < n && (in[i] == 'e' || in[i] == 'E')) {
    is_float = true;
    ++i;
    if (i < n && (in[i] == '+' || in[i] == '-')) ++i;
    if (i >= n) return make_error(JsonError::EofWhileParsingValue, n);
    if (!is_ascii_digit(static_cast<uint8_t>(in[i]))) return make_error(JsonError::InvalidNumber, i);
    while (i < n && is_ascii_digit(static_cast<uint8_t>(in[i]))) ++i;
  }
  return {};
}

// Matches the rest of `true`, `false` or `null` whose first byte is at `i`.
Status<JsonError> scan_literal(std::string_view in, size_t& i, std::string_view word) {
  for (size_t k = 0; k < word.size(); ++k, ++i) {
    if (i >= in.size()) return make_error(JsonError::EofWhileParsingValue, in.size());
    if (in[i] != word[k]) return make_error(JsonError::ExpectedSomeIdent, i);
  }
  return {};
}

// Validates one UTF-8 sequence whose lead byte (>= 0x80) is at `i`; moves `i` past it.
// Rejects stray continuation bytes, overlong forms, encoded surrogates and code points
// above U+10FFFF.
Status<JsonError> scan_utf8(std::string_view in, size_t& i) {
  const size_t n = in.size();
  const auto* p = reinterpret_cast<const uint8_t*>(in.data());
  const size_t start = i;
  const uint8_t c = p[i];
  Utf8Lead lead;
  if (!utf8_lead(c, lead)) return make_error(JsonError::InvalidUtf8, start);
  const size_t len = lead.length;
  const uint8_t lo = lead.lo, hi = lead.hi;  // range of the second byte
  if (n - start < len) {
    // Cut off by the end of the input, unless a byte already present is wrong.
    for (size_t k = 1; start + k < n; ++k) {
      const uint8_t b = p[start + k];
      if (k == 1 ? (b < lo || b > hi) : (b & 0xC0) != 0x80) return make_error(JsonError::InvalidUtf8, start);
    }
    return make_error(JsonError::EofWhileParsingString, n);
  }
  if (p[start + 1] < lo || p[start + 1] > hi) return make_error(JsonError::InvalidUtf8, start);
  for (size_t k = 2; k < len; ++k) {
    if ((p[start + k] & 0xC0) != 0x80) return make_error(JsonError::InvalidUtf8, start);
  }
  i = start + len;
  return {};
}

// Index of the first byte at or after `i` that is a quotation mark, a backslash,
// a control byte or a non-ASCII byte; `n` when there is none.
inline size_t find_special(const uint8_t* p, size_t i, size_t n) {
  const auto* base = reinterpret_cast<const char*>(p);
  return static_cast<size_t>(find_string_special(base + i, base + n) - base);
}

// The common case of a string: plain ASCII up to the closing quotation mark.
// On success `i` moves past the string; otherwise nothing changes and the full
// scan takes over.
inline bool skip_plain_string(std::string_view in, size_t& i) {
  const auto* p = reinterpret_cast<const uint8_t*>(in.data());
  const size_t end = find_special(p, i + 1, in.size());
  if (end < in.size() && p[end] == '"') {
    i = end + 1;
    return true;
  }
  return false;
}

inline int hex_value(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads the four hex digits at `i` (just after "\u"); moves `i` past them.
Result<uint32_t, JsonError> read_hex4(std::string_view in, size_t& i) {
  uint32_t v = 0;
  for (int k = 0; k < 4; ++k, ++i) {
    if (i >= in.size()) return make_error(JsonError::EofWhileParsingString, in.size());
    const int h = hex_value(static_cast<uint8_t>(in[i]));
    if (h < 0) return make_error(JsonError::InvalidEscape, i);
    v = (v << 4) | static_cast<uint32_t>(h);
  }
  return v;
}

void append_utf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Reads the string whose opening quotation mark is at `i`; on success `i` is past
// the closing one. With `scratch`, escapes are decoded and the text returned (a view
// into the input when it holds no escape); without, the string is only validated.
//
// A surrogate escape that is not part of a high-low pair is an error, in both
// modes: decoded text must be UTF-8, replacing it would silently change the data,
// and a skip must accept exactly what a read accepts.
Result<std::string_view, JsonError> scan_string(std::string_view in, size_t& i, std::string* scratch) {
  const size_t n = in.size();
  const auto* p = reinterpret_cast<const uint8_t*>(in.data());
  ++i;  // opening quotation mark
  const size_t body = i;
  size_t run = i;  // start of the bytes not yet copied into the scratch
  bool escaped = false;
  for (;;) {
    i = find_special(p, i, n);
    if (i >= n) return make_error(JsonError::EofWhileParsingString, n);
    const uint8_t c = p[i];
    if (c == '"') {
      std::string_view text;
      if (!escaped) {
        text = in.substr(body, i - body);
      } else {
        scratch->append(in.data() + run, i - run);
        text = *scratch;
      }
      ++i;
      return text;
    }
    if (c >= 0x80) {
      if (auto r = scan_utf8(in, i); !r) return r.error();
      continue;
    }
    if (c < 0x20) return make_error(JsonError::ControlCharacterWhileParsingString, i);
    // Backslash.
    if (scratch && !escaped) {
      scratch->clear();
      escaped = true;
    }
    if (scratch) scratch->append(in.data() + run, i - run);
    ++i;
    if (i >= n) return make_error(JsonError::EofWhileParsingString, n);
    const uint8_t e = p[i];
    char simple = 0;
    switch (e) {
      case '"': simple = '"'; break;
      case '\\': simple = '\\'; break;
      case '/': simple = '/'; break;
      case 'b': simple = '\b'; break;
      case 'f': simple = '\f'; break;
      case 'n': simple = '\n'; break;
      case 'r': simple = '\r'; break;
      case 't': simple = '\t'; break;
      case 'u': break;
      default: return make_error(JsonError::InvalidEscape, i);
    }
    if (simple) {
      if (scratch) scratch->push_back(simple);
      ++i;
      run = i;
      continue;
    }
    const size_t esc_start = i - 1;
    ++i;
    auto first = read_hex4(in, i);
    if (!first) return first.error();
    uint32_t cp = first.value();
    if (cp >= 0xDC00 && cp <= 0xDFFF) return make_error(JsonError::InvalidUnicodeCodePoint, esc_start);
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      if (n - i < 2 || p[i] != '\\' || p[i + 1] != 'u') {
        if (n - i < 2 && (n == i || p[i] == '\\')) return make_error(JsonError::EofWhileParsingString, n);
        return make_error(JsonError::LoneLeadingSurrogateInHexEscape, esc_start);
      }
      i += 2;
      auto second = read_hex4(in, i);
      if (!second) return second.error();
      const uint32_t low = second.value();
      if (low < 0xDC00 || low > 0xDFFF) return make_error(JsonError::LoneLeadingSurrogateInHexEscape, esc_start);
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
    }
    if (scratch) append_utf8(*scratch, cp);
    run = i;
  }
}

// The type a value starting at `at` would be, for the wrong-type message; or the
// error that reading it would raise when its first byte starts no value.
Result<JsonError::Type, JsonError> type_at(std::string_view in, size_t at) {
  switch (in[at]) {
    case 'n': return JsonError::Null;
    case 't':
    case 'f': return JsonError::Bool;
    case '"': return JsonError::String;
    case '[': return JsonError::Array;
    case '{': return JsonError::Object;
    case '-':
    case '0': case '1': case '2': case '3': case '4':
    case '5': case '6': case '7': case '8': case '9': {
      size_t i = at;
      bool is_float = false;
      if (auto r = scan_number(in, i, is_float); !r) return r.error();
      return is_float ? JsonError::Float : JsonError::Int;
    }
    case 'I':
    case 'N': return make_error(JsonError::InvalidNumber, at);
    default: return make_error(JsonError::ExpectedSomeValue, at);
  }
}

}  // namespace

std::string JsonError::description() const {
  if (kind == WrongType) {
    std::string s = "expected ";
    s += kTypeNames[expected];
    s += " but found ";
    s += kTypeNames[found];
    return s;
  }
  return std::string(kMessages[kind]);
}

std::string JsonError::to_string() const {
  std::string s = description();
  s += " at index ";
  s += std::to_string(index);
  return s;
}

OptimizeError json_error_to_optimize_error(const JsonError& e) {
  return OptimizeError(OptimizeError::Deserialization, e.to_string());
}

OptimizeError json_error_to_optimize_error(JsonError e, JsonErrorAs as) {
  e.index -= as.base;
  OptimizeError out = json_error_to_optimize_error(e);
  if (as.decompression) out = OptimizeError(OptimizeError::Decompression, out.message());
  return out;
}

JsonError JsonReader::wrong_type(JsonError::Type expected, size_t at) const {
  auto found = type_at(input_, at);
  if (!found) return found.error();
  JsonError e = error(JsonError::WrongType, at);
  e.expected = expected;
  e.found = found.value();
  return e;
}

JsonResult<Peek> JsonReader::peek() {
  skip_whitespace();
  if (index_ >= input_.size()) return error(JsonError::EofWhileParsingValue, input_.size());
  return static_cast<Peek>(input_[index_]);
}

// The position is on the opening quotation mark.
JsonResult<std::string_view> JsonReader::parse_string() {
  const size_t start = index_;
  if (skip_plain_string(input_, index_)) return input_.substr(start + 1, index_ - start - 2);
  return scan_string(input_, index_, &scratch_);
}

JsonResult<std::optional<std::string_view>> JsonReader::next_object() {
  ZELTO_TRY_ASSIGN(Peek p, peek());
  if (p != '{') return wrong_type(JsonError::Object, index_);
  return known_object();
}

namespace {
// After an object's opening brace or a member's comma: the key, its colon.
template <class Reader>
JsonResult<std::optional<std::string_view>> read_key(std::string_view in, size_t& i, Reader&& parse) {
  if (i >= in.size()) return make_error(JsonError::EofWhileParsingObject, in.size());
  if (in[i] != '"') return make_error(JsonError::KeyMustBeAString, i);
  ZELTO_TRY_ASSIGN(std::string_view key, parse());
  skip_ws(in, i);
  if (i >= in.size()) return make_error(JsonError::EofWhileParsingObject, in.size());
  if (in[i] != ':') return make_error(JsonError::ExpectedColon, i);
  ++i;
  return std::optional<std::string_view>(key);
}
}  // namespace

JsonResult<std::optional<std::string_view>> JsonReader::known_object() {
  ++index_;  // opening brace
  skip_whitespace();
  if (index_ < input_.size() && input_[index_] == '}') {
    ++index_;
    return std::optional<std::string_view>();
  }
  return read_key(input_, index_, [this] { return parse_string(); });
}

JsonResult<std::optional<std::string_view>> JsonReader::next_key() {
  skip_whitespace();
  if (index_ >= input_.size()) return error(JsonError::EofWhileParsingObject, input_.size());
  const char c = input_[index_];
  if (c == '}') {
    ++index_;
    return std::optional<std::string_view>();
  }
  if (c != ',') return error(JsonError::ExpectedObjectCommaOrEnd, index_);
  ++index_;
  skip_whitespace();
  if (index_ < input_.size() && input_[index_] == '}') return error(JsonError::TrailingComma, index_);
  return read_key(input_, index_, [this] { return parse_string(); });
}

JsonResult<std::optional<Peek>> JsonReader::next_array() {
  ZELTO_TRY_ASSIGN(Peek p, peek());
  if (p != '[') return wrong_type(JsonError::Array, index_);
  return known_array();
}

JsonResult<std::optional<Peek>> JsonReader::known_array() {
  ++index_;  // opening bracket
  skip_whitespace();
  if (index_ >= input_.size()) return error(JsonError::EofWhileParsingList, input_.size());
  if (input_[index_] == ']') {
    ++index_;
    return std::optional<Peek>();
  }
  return std::optional<Peek>(static_cast<Peek>(input_[index_]));
}

JsonResult<std::optional<Peek>> JsonReader::array_step() {
  skip_whitespace();
  if (index_ >= input_.size()) return error(JsonError::EofWhileParsingList, input_.size());
  const char c = input_[index_];
  if (c == ']') {
    ++index_;
    return std::optional<Peek>();
  }
  if (c != ',') return error(JsonError::ExpectedListCommaOrEnd, index_);
  ++index_;
  skip_whitespace();
  if (index_ >= input_.size()) return error(JsonError::EofWhileParsingValue, input_.size());
  if (input_[index_] == ']') return error(JsonError::TrailingComma, index_);
  return std::optional<Peek>(static_cast<Peek>(input_[index_]));
}

JsonResult<std::string_view> JsonReader::next_str() {
  ZELTO_TRY_ASSIGN(Peek p, peek());
  if (p != '"') return wrong_type(JsonError::String, index_);
  return parse_string();
}

JsonResult<std::monostate> JsonReader::next_null() {
  ZELTO_TRY_ASSIGN(Peek p, peek());
  if (p != 'n') return wrong_type(JsonError::Null, index_);
  ZELTO_TRY(scan_literal(input_, index_, "null"));
  return std::monostate{};
}

JsonResult<std::string_view> JsonReader::next_number_bytes() {
  ZELTO_TRY_ASSIGN(Peek p, peek());
  const size_t start = index_;
  if (p == '-' || is_ascii_digit(p)) {
    bool is_float = false;
    ZELTO_TRY(scan_number(input_, index_, is_float));
    return input_.substr(start, index_ - start);
  }
  return wrong_type(JsonError::Int, index_);
}

JsonResult<std::monostate> JsonReader::next_skip() {
  skip_whitespace();
  return skip_value();
}

JsonResult<std::monostate> JsonReader::known_skip() { return skip_value(); }

namespace {

// The slow paths take the position by reference; the skip loop calls them on a
// copy so that its own position never has its address taken and stays in a register.
inline bool skip_string_at(std::string_view in, size_t& i, JsonError& err) {
  if (skip_plain_string(in, i)) return true;
  size_t j = i;
  auto r = scan_string(in, j, nullptr);
  i = j;
  if (!r) err = r.error();
  return r.has_value();
}

inline bool skip_literal_at(std::string_view in, size_t& i, std::string_view word, JsonError& err) {
  if (in.size() - i >= word.size() && std::memcmp(in.data() + i, word.data(), word.size()) == 0) {
    i += word.size();
    return true;
  }
  size_t j = i;
  auto r = scan_literal(in, j, word);
  i = j;
  if (!r) err = r.error();
  return r.has_value();
}

inline bool skip_number_at(std::string_view in, size_t& i, JsonError& err) {
  size_t j = i;
  bool is_float = false;
  auto r = scan_number(in, j, is_float);
  i = j;
  if (!r) err = r.error();
  return r.has_value();
}

}  // namespace

// Skips one value without recursion: one bit per open container (set for an
// object), so stack use is the same at any depth.
JsonResult<std::monostate> JsonReader::skip_value() {
  const std::string_view in = input_;
  const size_t n = in.size();
  size_t i = index_;
  uint64_t is_object[(kSkipDepthLimit + 63) / 64] = {};
  int depth = 0;
  JsonError err;

  auto fail = [&](JsonError::Kind kind, size_t at) {
    err = make_error(kind, at);
    return false;
  };
  // At a key's opening quotation mark: the key and its colon.
  auto skip_key = [&]() {
    if (!skip_string_at(in, i, err)) return false;
    skip_ws(in, i);
    if (i >= n) return fail(JsonError::EofWhileParsingObject, n);
    if (in[i] != ':') return fail(JsonError::ExpectedColon, i);
    ++i;
    return true;
  };

  auto run = [&]() -> bool {
    for (;;) {
      // A value starts here (after optional whitespace).
      skip_ws(in, i);
      if (i >= n) return fail(JsonError::EofWhileParsingValue, n);
      switch (in[i]) {
        case '"':
          if (!skip_string_at(in, i, err)) return false;
          break;
        case '{': {
          const size_t open = i;
          ++i;
          skip_ws(in, i);
          if (i >= n) return fail(JsonError::EofWhileParsingObject, n);
          if (in[i] == '}') {
            ++i;
            break;
          }
          if (in[i] != '"') return fail(JsonError::KeyMustBeAString, i);
          if (depth >= kSkipDepthLimit) return fail(JsonError::RecursionLimitExceeded, open);
          is_object[depth >> 6] |= 1ull << (depth & 63);
          ++depth;
          if (!skip_key()) return false;
          continue;
        }
        case '[': {
          const size_t open = i;
          ++i;
          skip_ws(in, i);
          if (i >= n) return fail(JsonError::EofWhileParsingList, n);
          if (in[i] == ']') {
            ++i;
            break;
          }
          if (depth >= kSkipDepthLimit) return fail(JsonError::RecursionLimitExceeded, open);
          is_object[depth >> 6] &= ~(1ull << (depth & 63));
          ++depth;
          continue;
        }
        case 't':
          if (!skip_literal_at(in, i, "true", err)) return false;
          break;
        case 'f':
          if (!skip_literal_at(in, i, "false", err)) return false;
          break;
        case 'n':
          if (!skip_literal_at(in, i, "null", err)) return false;
          break;
        case '-':
        case '0': case '1': case '2': case '3': case '4':
        case '5': case '6': case '7': case '8': case '9':
          if (!skip_number_at(in, i, err)) return false;
          break;
        case 'I':
        case 'N': return fail(JsonError::InvalidNumber, i);
        default: return fail(JsonError::ExpectedSomeValue, i);
      }

      // A value ended: close containers until one expects another element.
      for (;;) {
        if (depth == 0) return true;
        skip_ws(in, i);
        const bool object = (is_object[(depth - 1) >> 6] >> ((depth - 1) & 63)) & 1;
        const char close = object ? '}' : ']';
        if (i >= n) return fail(object ? JsonError::EofWhileParsingObject : JsonError::EofWhileParsingList, n);
        const char c = in[i];
        if (c == close) {
          ++i;
          --depth;
          continue;
        }
        if (c != ',') return fail(object ? JsonError::ExpectedObjectCommaOrEnd : JsonError::ExpectedListCommaOrEnd, i);
        ++i;
        skip_ws(in, i);
        if (i < n && in[i] == close) return fail(JsonError::TrailingComma, i);
        if (object) {
          if (i >= n) return fail(JsonError::EofWhileParsingObject, n);
          if (in[i] != '"') return fail(JsonError::KeyMustBeAString, i);
          if (!skip_key()) return false;
        }
        break;
      }
    }
  };

  const bool ok = run();
  index_ = i;
  if (!ok) return err;
  return std::monostate{};
}

}  // namespace zelto
