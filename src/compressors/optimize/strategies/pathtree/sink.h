// The byte sink of the path-tree writer and decoder.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "compressors/optimize/shared/output_bound.h"
#include "compressors/result.h"

namespace zelto::pathtree {

// Appends to a buffer through a pointer: the buffer is sized ahead in
// chunks, so that writing a few bytes is a copy and no call. Never grows
// the buffer past `limit`; finish() cuts it to what was written.
class Sink {
 public:
  Sink(Bytes& out, uint64_t limit) : out_(out), used_(out.size()), limit_(limit) {}
  ~Sink() { finish(); }
  Sink(const Sink&) = delete;
  Sink& operator=(const Sink&) = delete;

  // Room for `n` more bytes, or nullptr when they would pass the limit.
  char* room(size_t n) {
    if (out_.size() - used_ >= n) return out_.data() + used_;
    return grow(n);
  }
  void commit(size_t n) { used_ += n; }

  bool put(std::string_view text) {
    char* p = room(text.size());
    if (!p) return false;
    if (!text.empty()) std::memcpy(p, text.data(), text.size());  // an empty view may hold no pointer
    used_ += text.size();
    return true;
  }
  bool put(char c) {
    char* p = room(1);
    if (!p) return false;
    *p = c;
    ++used_;
    return true;
  }
  void finish() { out_.resize(used_); }

 private:
  [[gnu::noinline]] char* grow(size_t n) {
    if (n > limit_ || used_ > limit_ - n) return nullptr;
    // A chunk at a time, and no further than the capacity reserved ahead
    // where that suffices: sizing writes every byte once.
    uint64_t size = used_ + std::max<size_t>(n, kChunk);
    if (out_.capacity() >= used_ + n) size = std::min<uint64_t>(size, out_.capacity());
    size = std::min<uint64_t>(size, limit_);
    if (!reserve_within(out_, size - out_.size(), limit_)) return nullptr;
    out_.resize(size);
    return out_.data() + used_;
  }
  static constexpr size_t kChunk = size_t{1} << 16;

  Bytes& out_;
  size_t used_;
  uint64_t limit_;
};

}  // namespace zelto::pathtree
