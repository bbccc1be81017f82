// A call's output as the binding copies it out: the size announced before the copy must
// be exactly what the copy writes, in every arrangement of head and body, and the pages
// given back behind the copy must never be ones still to be copied.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "compressors/call_output.h"

using namespace zelto;

namespace {

constexpr size_t kMB = size_t{1} << 20;

// Bytes that differ from page to page and within a page, so a page copied from the
// wrong place, or given back (read as zeros) before its copy, shows.
Bytes pattern(size_t n, unsigned seed) {
  Bytes b(n, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1664525u + 1013904223u;
    b[i] = static_cast<char>((x >> 24) | 1);  // never zero
  }
  return b;
}

PageBuffer pages_of(ByteView bytes) {
  PageBuffer p = PageBuffer::allocate(bytes.size());
  EXPECT_NE(p.data(), nullptr);
  if (!bytes.empty()) std::memcpy(p.data(), bytes.data(), bytes.size());
  p.set_size(bytes.size());
  return p;
}

// Drains into a buffer with guard bytes on both sides, which must stay untouched.
Bytes drained(CallOutput& out) {
  const size_t n = out.size();
  std::vector<char> dst(n + 64, '\x5a');
  out.drain_into(dst.data() + 32);
  for (size_t i = 0; i < 32; ++i) {
    EXPECT_EQ(dst[i], '\x5a');
    EXPECT_EQ(dst[32 + n + i], '\x5a');
  }
  EXPECT_EQ(out.size(), 0u);
  return Bytes(dst.data() + 32, n);
}

}  // namespace

TEST(CallOutput, DrainWritesExactlyTheAnnouncedBytes) {
  // Sizes around pages, the copy's steps (2 MB) and the point where blocks are mapped.
  const size_t sizes[] = {0, 1, 4095, 4096, 4097, kMB - 1, kMB, 2 * kMB - 1, 2 * kMB + 1, 5 * kMB + 3};
  const size_t heads[] = {0, 38, 85};
  for (size_t head_size : heads) {
    for (size_t n : sizes) {
      SCOPED_TRACE("head " + std::to_string(head_size) + ", body " + std::to_string(n));
      const Bytes head = pattern(head_size, 7);
      const Bytes body = pattern(n, static_cast<unsigned>(n));

      // A container: head, then the frame in pages.
      CallOutput framed(head, pages_of(body));
      ASSERT_EQ(framed.size(), head_size + n);
      EXPECT_EQ(drained(framed), head + body);
      EXPECT_EQ(CallOutput(head, pages_of(body)).take(), head + body);

      // Any other result: one owned buffer, which the copy gives back page by page.
      if (head_size == 0) {
        CallOutput plain{Bytes(body)};
        ASSERT_EQ(plain.size(), n);
        EXPECT_EQ(drained(plain), body);
        EXPECT_EQ(CallOutput(Bytes(body)).take(), body);
      }
    }
  }
}

TEST(CallOutput, EmptyAndMovedFromOutputsHoldNothing) {
  CallOutput empty;
  EXPECT_EQ(empty.size(), 0u);
  char sentinel = 'k';
  empty.drain_into(&sentinel);
  EXPECT_EQ(sentinel, 'k');
  EXPECT_EQ(std::move(empty).take(), "");

  CallOutput a(Bytes("head"), pages_of("body"));
  CallOutput b = std::move(a);
  EXPECT_EQ(b.size(), 8u);
  EXPECT_EQ(std::move(b).take(), "headbody");
}

TEST(PageBuffer, SmallAndMappedBlocksHoldTheirCapacity) {
  for (size_t capacity : {size_t{0}, size_t{1}, size_t{4096}, kMB - 1, kMB, 3 * kMB + 5}) {
    SCOPED_TRACE(capacity);
    PageBuffer p = PageBuffer::allocate(capacity);
    ASSERT_NE(p.data(), nullptr);
    EXPECT_GE(p.capacity(), capacity);
    EXPECT_EQ(p.size(), 0u);
    if (capacity > 0) {
      p.data()[0] = 'a';
      p.data()[capacity - 1] = 'z';  // the whole capacity is writable
    }
    PageBuffer q = std::move(p);
    EXPECT_EQ(p.data(), nullptr);
    EXPECT_EQ(p.capacity(), 0u);
    if (capacity > 0) {
      EXPECT_EQ(q.data()[capacity - 1], 'z');
    }
    q.reset();
    EXPECT_EQ(q.data(), nullptr);
  }
}
