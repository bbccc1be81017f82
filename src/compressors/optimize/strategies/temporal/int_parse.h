// Integer parsing for temporal documents. The decoder's messages are part of the
// format's error texts, so the digit-by-digit order of the checks matters: the
// first fault met from the left decides the message.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "compressors/optimize/optimize_error.h"
#include "compressors/result.h"

namespace zelto::temporal {

inline constexpr std::string_view kInvalidDigit = "invalid digit found in string";
inline constexpr std::string_view kTooLarge = "number too large to fit in target type";
inline constexpr std::string_view kTooSmall = "number too small to fit in target type";

enum class IntFault : uint8_t { Empty, InvalidDigit, TooLarge, TooSmall };

// Unsigned: an optional plus sign, then digits.
inline Result<uint64_t, IntFault> parse_u64(std::string_view s) {
  if (s.empty()) return IntFault::Empty;
  if (s[0] == '+') {
    if (s.size() == 1) return IntFault::InvalidDigit;
    s.remove_prefix(1);
  }
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return IntFault::InvalidDigit;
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
    if (c < '0' || c > '9') return IntFault::InvalidDigit;
    const uint64_t d = static_cast<uint64_t>(c - '0');
    if (v > (limit - d) / 10) return negative ? IntFault::TooSmall : IntFault::TooLarge;
    v = v * 10 + d;
  }
  return negative ? static_cast<int64_t>(uint64_t{0} - v) : static_cast<int64_t>(v);
}

inline OptimizeError int_fault_error(IntFault f) {
  std::string_view text = kInvalidDigit;
  if (f == IntFault::TooLarge) text = kTooLarge;
  if (f == IntFault::TooSmall) text = kTooSmall;
  if (f == IntFault::Empty) text = "cannot parse integer from empty string";
  return OptimizeError(OptimizeError::Deserialization, std::string(text));
}

// Digits only, no sign: the form of a table index in the delta-table records.
inline std::optional<uint64_t> parse_plain_index(std::string_view s) {
  if (s.empty() || s[0] == '+') return std::nullopt;
  auto r = parse_u64(s);
  if (!r) return std::nullopt;
  return r.value();
}

}  // namespace zelto::temporal
