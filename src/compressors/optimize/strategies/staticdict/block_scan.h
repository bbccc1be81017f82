// The static dictionary walks its input 64 bytes at a time: one round of
// vector compares gives a bit per byte for each byte class that matters, and
// the walk then jumps between set bits instead of looking at every byte.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zelto::staticdict {

inline constexpr std::size_t kBlock = 64;

// Bit i stands for byte base + i.
struct Block {
  std::size_t base = 0;
  std::size_t end = 0;     // base + number of bytes, at most kBlock
  uint64_t valid = 0;      // bits of bytes inside the input
  uint64_t quote = 0;      // '"'
  uint64_t backslash = 0;  // '\\'
  uint64_t slash = 0;      // '/', filled only when asked for
  uint64_t control = 0;    // 0x01-0x1F: a token's first byte (0x00 is plain)
};

// The classes of the 64 bytes at p, byte by byte; the reference for the
// vector form, and the form used where there is none.
template <bool kSlash>
void classify_scalar(const uint8_t* p, Block& b) {
  for (std::size_t i = 0; i < kBlock; ++i) {
    const uint64_t bit = uint64_t{1} << i;
    if (p[i] == '"') b.quote |= bit;
    if (p[i] == '\\') b.backslash |= bit;
    if (kSlash && p[i] == '/') b.slash |= bit;
    if (p[i] >= 0x01 && p[i] < 0x20) b.control |= bit;
  }
}

template <bool kSlash>
inline void classify(const uint8_t* p, Block& b) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i slash = _mm_set1_epi8('/');
  const __m128i one = _mm_set1_epi8(1);
  const __m128i top = _mm_set1_epi8(0x1E);
  // Locals, not b's members: the compiler keeps them in registers.
  uint64_t q = 0, bs = 0, sl = 0, ctl = 0;
  for (std::size_t k = 0; k < kBlock; k += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
    // 0x01-0x1F: x - 1 wraps 0x00 to 0xFF, so min(x - 1, 0x1E) == x - 1.
    const __m128i y = _mm_sub_epi8(x, one);
    const auto bits = [](__m128i m) { return uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(m))}; };
    q |= bits(_mm_cmpeq_epi8(x, quote)) << k;
    bs |= bits(_mm_cmpeq_epi8(x, backslash)) << k;
    if constexpr (kSlash) sl |= bits(_mm_cmpeq_epi8(x, slash)) << k;
    ctl |= bits(_mm_cmpeq_epi8(_mm_min_epu8(y, top), y)) << k;
  }
  b.quote = q;
  b.backslash = bs;
  b.slash = sl;
  b.control = ctl;
#else
  classify_scalar<kSlash>(p, b);
#endif
}

// The block of up to 64 bytes at base < n.
template <bool kSlash>
inline Block load_block(const uint8_t* p, std::size_t base, std::size_t n) {
  Block b;
  b.base = base;
  const std::size_t len = n - base;
  if (len >= kBlock) {
    b.end = base + kBlock;
    b.valid = ~uint64_t{0};
    classify<kSlash>(p + base, b);
    return b;
  }
  // The last, partial block, padded with 0x00, which falls in no class.
  uint8_t tail[kBlock] = {};
  std::memcpy(tail, p + base, len);
  b.end = n;
  b.valid = (uint64_t{1} << len) - 1;
  classify<kSlash>(tail, b);
  return b;
}

// Bit i: byte i is read inside a string, for a block without backslashes
// whose first byte is read inside a string when `in_string`. Each quote
// flips the state after it, so this is the prefix parity of the quotes
// before each byte. A closing quote counts as inside, an opening one not.
inline uint64_t string_interior(uint64_t quotes, bool in_string) {
  uint64_t x = quotes;
  x ^= x << 1;
  x ^= x << 2;
  x ^= x << 4;
  x ^= x << 8;
  x ^= x << 16;
  x ^= x << 32;
  const uint64_t before = x ^ quotes;  // parity of the quotes strictly before
  return in_string ? ~before : before;
}

// Bit index of the lowest set bit; m != 0.
inline unsigned lowest(uint64_t m) { return static_cast<unsigned>(std::countr_zero(m)); }

}  // namespace zelto::staticdict
