// Decimal integers in the texts the strategies read. The decoders' messages are
// part of their error texts, so which fault a text shows is fixed: the first
// fault met from the left decides, except that an index is judged by its bytes
// before its size.
#pragma once

#include <cstdint>
#include <string_view>

#include "compressors/result.h"

namespace zelto {

inline constexpr bool is_ascii_digit(uint8_t c) { return c >= '0' && c <= '9'; }

enum class IntFault : uint8_t { Empty, InvalidDigit, TooLarge, TooSmall };

constexpr std::string_view int_fault_text(IntFault f) {
  switch (f) {
    case IntFault::Empty: return "cannot parse integer from empty string";
    case IntFault::InvalidDigit: break;
    case IntFault::TooLarge: return "number too large to fit in target type";
    case IntFault::TooSmall: return "number too small to fit in target type";
  }
  return "invalid digit found in string";
}

// Unsigned: an optional plus sign, then digits.
inline Result<uint64_t, IntFault> parse_u64(std::string_view s) {
  if (s.empty()) return IntFault::Empty;
  if (s[0] == '+') {
    if (s.size() == 1) return IntFault::InvalidDigit;
    s.remove_prefix(1);
  }
  uint64_t v = 0;
  for (char c : s) {
    if (!is_ascii_digit(static_cast<uint8_t>(c))) return IntFault::InvalidDigit;
    const uint64_t d = static_cast<uint64_t>(c - '0');
    if (v > (UINT64_MAX - d) / 10) return IntFault::TooLarge;
    v = v * 10 + d;
  }
  return v;
}

// Signed: an optional plus or minus sign, then digits.
inline Result<int64_t, IntFault> parse_i64(std::string_view s) {
  if (s.empty()) return IntFault::Empty;
  bool negative = false;
  if (s[0] == '+' || s[0] == '-') {
    if (s.size() == 1) return IntFault::InvalidDigit;
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  // Accumulate the magnitude; the negative range is one larger.
  const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  uint64_t v = 0;
  for (char c : s) {
    if (!is_ascii_digit(static_cast<uint8_t>(c))) return IntFault::InvalidDigit;
    const uint64_t d = static_cast<uint64_t>(c - '0');
    if (v > (limit - d) / 10) return negative ? IntFault::TooSmall : IntFault::TooLarge;
    v = v * 10 + d;
  }
  return negative ? static_cast<int64_t>(uint64_t{0} - v) : static_cast<int64_t>(v);
}

// Digits only, no sign: the form of an index into a table. A byte that is not a
// digit anywhere in the text makes it InvalidDigit, whatever the digits before it.
inline Result<uint64_t, IntFault> parse_digits(std::string_view s) {
  if (s.empty()) return IntFault::Empty;
  for (char c : s) {
    if (!is_ascii_digit(static_cast<uint8_t>(c))) return IntFault::InvalidDigit;
  }
  uint64_t v = 0;
  for (char c : s) {
    const uint64_t d = static_cast<uint64_t>(c - '0');
    if (v > (UINT64_MAX - d) / 10) return IntFault::TooLarge;
    v = v * 10 + d;
  }
  return v;
}

}  // namespace zelto
