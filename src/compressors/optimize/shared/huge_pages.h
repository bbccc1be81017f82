// A hint for large output buffers: each 4 KiB page a fresh buffer touches
// costs a page fault, which for a document-sized buffer outweighs the work
// that fills it. Asking for 2 MiB pages cuts the faults 512-fold; where the
// system does not offer them the hint does nothing.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace zelto {

// Below this, the buffer may lie in the allocator's heap and the faults are few.
inline constexpr size_t kHugePageHintMin = size_t{4} << 20;

// Hints the whole 2 MiB pages inside [data, data + capacity) of a buffer that
// is about to be written.
inline void hint_huge_pages(void* data, size_t capacity) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  if (capacity < kHugePageHintMin) return;
  constexpr uintptr_t kPage = uintptr_t{2} << 20;
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + kPage - 1) & ~(kPage - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + capacity) & ~(kPage - 1);
  if (end > begin) (void)madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)data;
  (void)capacity;
#endif
}

}  // namespace zelto
