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

  void begin_object() {
    comma();
    out_.push_back('{');
    flags_.push_back(false);
  }
  void end_object() {
    out_.push_back('}');
    close();
  }
  void begin_array() {
    comma();
    out_.push_back('[');
    flags_.push_back(false);
  }
  void end_array() {
    out_.push_back(']');
    close();
  }
  void write_key(std::string_view key) {
    comma();
    out_.push_back('"');
    escape_into(key);
    out_.append("\":", 2);
    if (!flags_.empty()) flags_.back() = false;
  }
  void write_str(std::string_view text) {
    comma();
    out_.push_back('"');
    escape_into(text);
    out_.push_back('"');
    mark();
  }
  void write_i64(int64_t value);
  void write_u64(uint64_t value);
  void write_null() {
    comma();
    out_.append("null", 4);
    mark();
  }
  void write_raw(std::string_view text) {
    comma();
    out_.append(text);
    mark();
  }
  // Appends the text escaped, without quotation marks.
  void escape_into(std::string_view text);

  const Bytes& output() const { return out_; }
  Bytes take() { return std::move(out_); }
  void reserve(size_t n) { out_.reserve(n); }

 private:
  void comma() {
    if (!flags_.empty() && flags_.back()) out_.push_back(',');
  }
  void mark() {
    if (!flags_.empty()) flags_.back() = true;
  }
  void close() {
    if (!flags_.empty()) flags_.pop_back();
    mark();
  }
  void append_decimal(uint64_t magnitude, bool negative);

  Bytes out_;
  std::vector<bool> flags_;
};

}  // namespace zelto
