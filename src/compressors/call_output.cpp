#include "compressors/call_output.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace zelto {

namespace {

constexpr size_t kMapFrom = size_t{1} << 20;
constexpr size_t kHugePage = size_t{2} << 20;
// Copied between two releases; a multiple of every page size in use.
constexpr size_t kDrainStep = kHugePage;

size_t page_size() {
  static const size_t size = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  return size;
}

uintptr_t round_up(uintptr_t p, size_t to) { return (p + to - 1) / to * to; }
uintptr_t round_down(uintptr_t p, size_t to) { return p / to * to; }

// Gives back the whole pages inside [from, to) of a buffer nobody reads again. The
// range stays mapped and reads as zeros, so whoever frees the buffer later finds its
// own bookkeeping, which lies outside the range, intact.
void release_pages(const char* from, const char* to) {
  const uintptr_t start = round_up(reinterpret_cast<uintptr_t>(from), page_size());
  const uintptr_t end = round_down(reinterpret_cast<uintptr_t>(to), page_size());
  if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_DONTNEED);
}

// Copies [src, src + n) to dst in steps, giving the source's pages back behind the copy.
void copy_releasing(char* dst, const char* src, size_t n) {
  size_t done = 0;
  while (done < n) {
    const size_t step = n - done < kDrainStep ? n - done : kDrainStep;
    std::memcpy(dst + done, src + done, step);
    // From a little before the step, so the page it shares with the last one goes too.
    release_pages(src + (done < page_size() ? 0 : done - page_size()), src + done + step);
    done += step;
  }
}

}  // namespace

MappedBlock map_block(size_t size) {
  if (size < kMapFrom) return {};
  const size_t length = round_up(size, kHugePage);
  void* p = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return {};
  madvise(p, length, MADV_HUGEPAGE);  // a hint: without huge pages the mapping still works
  return {p, length};
}

PageBuffer PageBuffer::allocate(size_t capacity) {
  PageBuffer b;
  if (const MappedBlock block = map_block(capacity); block.start) {
    b.data_ = static_cast<char*>(block.start);
    b.capacity_ = block.length;
    b.mapped_ = true;
    return b;
  }
  b.data_ = static_cast<char*>(std::malloc(capacity == 0 ? 1 : capacity));
  if (b.data_) b.capacity_ = capacity;
  return b;
}

PageBuffer::PageBuffer(PageBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      capacity_(std::exchange(other.capacity_, 0)),
      size_(std::exchange(other.size_, 0)),
      mapped_(std::exchange(other.mapped_, false)) {}

PageBuffer& PageBuffer::operator=(PageBuffer&& other) noexcept {
  if (this != &other) {
    reset();
    data_ = std::exchange(other.data_, nullptr);
    capacity_ = std::exchange(other.capacity_, 0);
    size_ = std::exchange(other.size_, 0);
    mapped_ = std::exchange(other.mapped_, false);
  }
  return *this;
}

void PageBuffer::reset() {
  if (data_) {
    if (mapped_) munmap(data_, capacity_);
    else std::free(data_);
  }
  data_ = nullptr;
  capacity_ = size_ = 0;
  mapped_ = false;
}

void CallOutput::drain_into(char* dst) {
  std::memcpy(dst, head_.data(), head_.size());
  dst += head_.size();
  Bytes().swap(head_);
  copy_releasing(dst, bytes_.data(), bytes_.size());
  dst += bytes_.size();
  Bytes().swap(bytes_);
  copy_releasing(dst, pages_.data(), pages_.size());
  pages_.reset();
}

Bytes CallOutput::take() && {
  if (head_.empty() && pages_.size() == 0) return std::move(bytes_);
  Bytes out;
  out.reserve(size());
  out.append(head_);
  out.append(bytes_);
  out.append(pages_.data(), pages_.size());
  *this = CallOutput();
  return out;
}

}  // namespace zelto
