// Byte-level pieces of reading a JSON string body, shared by the reader and the
// decoders' one-pass roads so that both judge the same bytes the same way.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zelto {

// The first byte at or after `p` that is a quotation mark, a backslash, a
// control byte or a non-ASCII byte; `end` when there is none.
inline const char* find_string_special(const char* p, const char* end) {
#if defined(__SSE2__)
  // As signed bytes, control bytes and non-ASCII bytes are exactly those below 0x20.
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i space = _mm_set1_epi8(0x20);
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i hit =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)), _mm_cmplt_epi8(v, space));
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hit));
    if (mask) return p + std::countr_zero(mask);
    p += 16;
  }
#endif
  if constexpr (std::endian::native == std::endian::little) {
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    constexpr uint64_t kHigh = 0x8080808080808080ull;
    while (end - p >= 8) {
      uint64_t v;
      std::memcpy(&v, p, 8);
      const uint64_t q = v ^ (kOnes * '"');
      const uint64_t b = v ^ (kOnes * '\\');
      // Exact in the lowest flagged byte: borrows only spill into higher bytes.
      const uint64_t mask = ((q - kOnes) & ~q) | ((b - kOnes) & ~b) | ((v - kOnes * 0x20) & ~v) | v;
      const uint64_t hit = mask & kHigh;
      if (hit) return p + (std::countr_zero(hit) >> 3);
      p += 8;
    }
  }
  for (; p < end; ++p) {
    const auto c = static_cast<uint8_t>(*p);
    if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) return p;
  }
  return end;
}

// What a UTF-8 lead byte asks of the bytes after it: the sequence's length and
// the range of its second byte (which rules out overlong forms, encoded
// surrogates and code points above U+10FFFF); every later byte is 10xxxxxx.
struct Utf8Lead {
  size_t length = 0;
  uint8_t lo = 0x80;
  uint8_t hi = 0xBF;
};

// False for a byte that cannot start a sequence of two or more bytes.
inline bool utf8_lead(uint8_t c, Utf8Lead& lead) {
  lead = Utf8Lead{};
  if (c >= 0xC2 && c <= 0xDF) {
    lead.length = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    lead.length = 3;
    if (c == 0xE0) lead.lo = 0xA0;
    if (c == 0xED) lead.hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    lead.length = 4;
    if (c == 0xF0) lead.lo = 0x90;
    if (c == 0xF4) lead.hi = 0x8F;
  } else {
    return false;
  }
  return true;
}

}  // namespace zelto
