// Compact JSON emitter: no whitespace, fixed escaping, integers in plain decimal.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "compressors/result.h"

namespace zelto {

class JsonWriter {
 public:
  JsonWriter() = default;
  static JsonWriter with_capacity(uint64_t capacity) {
    JsonWriter w;
    if (capacity) w.out_.reserve(capacity);
    return w;
  }
  // A writer whose output may not pass `limit` bytes, for decoders: the first
  // operation that would make it longer writes nothing, and so does every later
  // one; overflowed() then tells. Its buffer is never grown past the limit.
  static JsonWriter with_limit(uint64_t capacity, uint64_t limit);

  void begin_object() { open('{'); }
  void end_object() {
    if (!room(1)) return;
    out_.push_back('}');
    close();
  }
  void begin_array() { open('['); }
  void end_array() {
    if (!room(1)) return;
    out_.push_back(']');
    close();
  }
  void write_key(std::string_view key) {
    if (!lead('"')) return;
    escape_into(key);
    if (!room(2)) return;
    out_.append("\":", 2);
    if (!flags_.empty()) flags_.back() = false;
  }
  void write_str(std::string_view text) {
    if (!lead('"')) return;
    escape_into(text);
    if (!room(1)) return;
    out_.push_back('"');
    mark();
  }
  void write_i64(int64_t value);
  void write_u64(uint64_t value);
  void write_null() {
    const bool c = comma_due();
    if (!room(c + 4)) return;
    if (c) out_.push_back(',');
    out_.append("null", 4);
    mark();
  }
  void write_raw(std::string_view text) {
    const bool c = comma_due();
    if (!room(c + text.size())) return;
    if (c) out_.push_back(',');
    out_.append(text);
    mark();
  }
  // Appends the text escaped, without quotation marks.
  void escape_into(std::string_view text);

  const Bytes& output() const { return out_; }
  Bytes take() { return std::move(out_); }
  bool overflowed() const { return overflowed_; }

 private:
  bool comma_due() const { return !flags_.empty() && flags_.back(); }
  // The comma rule, then one byte; false when there is no room for them.
  bool lead(char byte) {
    const bool c = comma_due();
    if (!room(c + 1)) return false;
    if (c) out_.push_back(',');
    out_.push_back(byte);
    return true;
  }
  void open(char bracket) {
    if (!lead(bracket)) return;
    flags_.push_back(false);
  }
  void mark() {
    if (!flags_.empty()) flags_.back() = true;
  }
  void close() {
    if (!flags_.empty()) flags_.pop_back();
    mark();
  }
  // Whether `n` more bytes may be appended. Unbounded writers always pass the
  // first test, and a string grows as it likes; bounded ones grow in grow().
  bool room(uint64_t n) {
    if (out_.size() + n <= room_end_) return true;
    return grow(n);
  }
  bool grow(uint64_t n);
  template <bool kChecked>
  void escape_runs(std::string_view text);
  void append_decimal(uint64_t magnitude, bool negative);

  Bytes out_;
  std::vector<bool> flags_;
  uint64_t limit_ = UINT64_MAX;
  uint64_t room_end_ = UINT64_MAX;  // bounded: min(capacity, limit); 0 once overflowed
  bool overflowed_ = false;
};

}  // namespace zelto
