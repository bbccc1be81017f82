// The byte classes of a 64-byte block and the string interior drawn from its
// quotes, against byte-by-byte definitions.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "compressors/optimize/strategies/staticdict/block_scan.h"

namespace sd = zelto::staticdict;

namespace {

// Blocks of bytes drawn mostly from the class edges.
std::string random_bytes(std::mt19937& rng, std::size_t size) {
  static const uint8_t kEdges[] = {0x00, 0x01, 0x1E, 0x1F, 0x20, '"', '\\', '/', 0x7F, 0x80, 0x81, 0x9F, 0xA2, 0xDC, 0xFF};
  std::string s(size, '\0');
  for (char& c : s) c = static_cast<char>(rng() % 2 ? kEdges[rng() % std::size(kEdges)] : rng() % 256);
  return s;
}

}  // namespace

TEST(BlockScan, VectorClassesMatchByteByByte) {
  std::mt19937 rng(99);
  for (int round = 0; round < 2000; ++round) {
    const std::string s = random_bytes(rng, sd::kBlock);
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    sd::Block fast, slow;
    sd::classify<true>(p, fast);
    sd::classify_scalar<true>(p, slow);
    ASSERT_EQ(fast.quote, slow.quote);
    ASSERT_EQ(fast.backslash, slow.backslash);
    ASSERT_EQ(fast.slash, slow.slash);
    ASSERT_EQ(fast.control, slow.control);
    for (std::size_t i = 0; i < sd::kBlock; ++i) {
      const auto b = p[i];
      ASSERT_EQ((slow.control >> i) & 1, uint64_t{b >= 0x01 && b <= 0x1F}) << int(b);
    }
    sd::Block no_slash;
    sd::classify<false>(p, no_slash);
    EXPECT_EQ(no_slash.slash, 0u);
  }
}

// A partial last block has bits for its own bytes only, whatever follows.
TEST(BlockScan, LastBlockStopsAtTheEnd) {
  const std::string s = std::string(70, '"') + "\\/\x01";
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  for (std::size_t n = 1; n <= s.size(); ++n) {
    for (std::size_t base = n > sd::kBlock ? n - sd::kBlock : 0; base < n; ++base) {
      const sd::Block b = sd::load_block<true>(p, base, n);
      const uint64_t valid = n - base >= 64 ? ~uint64_t{0} : (uint64_t{1} << (n - base)) - 1;
      ASSERT_EQ(b.end, std::min(n, base + sd::kBlock));
      ASSERT_EQ(b.valid, valid);
      ASSERT_EQ((b.quote | b.backslash | b.slash | b.control) & ~valid, 0u) << n << " " << base;
    }
  }
}

TEST(BlockScan, StringInteriorIsQuoteParity) {
  std::mt19937_64 rng(5);
  for (int round = 0; round < 2000; ++round) {
    const uint64_t quotes = rng() & rng();  // sparse and dense alike
    for (bool start_inside : {false, true}) {
      bool inside = start_inside;
      uint64_t want = 0;
      for (unsigned i = 0; i < 64; ++i) {
        const bool quote = (quotes >> i) & 1;
        // A closing quote is read inside the string, an opening one outside.
        if (inside) want |= uint64_t{1} << i;
        if (quote) inside = !inside;
      }
      ASSERT_EQ(sd::string_interior(quotes, start_inside), want) << quotes << " " << start_inside;
    }
  }
}
