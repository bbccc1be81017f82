// The bytes one call hands back, held until the caller has a place for them.
#pragma once

#include <cstddef>

#include "compressors/result.h"

namespace zelto {

// A block of at least `size` bytes mapped from the kernel, in whole 2 MiB pages advised
// for huge pages: fewer faults while it fills, and untouched pages cost nothing. Empty
// when `size` is under a megabyte (malloc serves those better) or the mapping fails;
// the owner unmaps `length` bytes from `start`.
struct MappedBlock {
  void* start = nullptr;
  size_t length = 0;
};
MappedBlock map_block(size_t size);

// A block of memory whose pages can go back to the system a piece at a time: large
// blocks are mapped from the kernel, whose untouched pages cost nothing, so a block can
// be sized for the worst case; small ones come from malloc.
class PageBuffer {
 public:
  PageBuffer() = default;
  // nullptr data() when the system has no memory left.
  static PageBuffer allocate(size_t capacity);
  PageBuffer(PageBuffer&& other) noexcept;
  PageBuffer& operator=(PageBuffer&& other) noexcept;
  PageBuffer(const PageBuffer&) = delete;
  PageBuffer& operator=(const PageBuffer&) = delete;
  ~PageBuffer() { reset(); }

  char* data() const { return data_; }
  size_t capacity() const { return capacity_; }
  // The bytes written so far; the owner sets it.
  size_t size() const { return size_; }
  void set_size(size_t n) { size_ = n; }
  void reset();

 private:
  friend class CallOutput;
  char* data_ = nullptr;
  size_t capacity_ = 0;
  size_t size_ = 0;
  bool mapped_ = false;
};

// A call's result: a head and a body, either part possibly empty. The caller learns the
// exact size first, then copies the bytes out once into their final place; each page of
// the body goes back to the system as soon as it has been copied, so the copy never
// holds the whole result twice.
class CallOutput {
 public:
  CallOutput() = default;
  explicit CallOutput(Bytes body) : bytes_(std::move(body)) {}
  CallOutput(Bytes head, PageBuffer body) : head_(std::move(head)), pages_(std::move(body)) {}

  size_t size() const { return head_.size() + bytes_.size() + pages_.size(); }
  // Copies size() bytes to `dst` and leaves the output empty.
  void drain_into(char* dst);
  // The whole result in one buffer, for callers that keep C++ strings.
  Bytes take() &&;

 private:
  Bytes head_;
  Bytes bytes_;
  PageBuffer pages_;
};

}  // namespace zelto
