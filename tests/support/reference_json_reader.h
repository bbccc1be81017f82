// A frozen copy of the pull reader as it was before its fast paths: the reference
// that the differential tests and the `reader_reference` fuzz target hold the
// library's reader to. Same operations, same results, same errors and offsets.
// Do not speed this one up; it is only worth anything while it stays simple.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "compressors/optimize/shared/json_reader.h"

namespace zelto::reference {

template <class T>
using ReaderResult = Result<T, JsonError>;

class ReferenceJsonReader {
 public:
  static constexpr int kSkipDepthLimit = 200;

  explicit ReferenceJsonReader(std::string_view input) : input_(input) {}

  ReaderResult<std::optional<std::string_view>> next_object();
  ReaderResult<std::optional<std::string_view>> known_object();
  ReaderResult<std::optional<std::string_view>> next_key();

  ReaderResult<std::optional<Peek>> next_array();
  ReaderResult<std::optional<Peek>> known_array();
  ReaderResult<std::optional<Peek>> array_step();

  ReaderResult<std::string_view> next_str();
  ReaderResult<std::monostate> next_null();
  ReaderResult<std::string_view> next_number_bytes();

  ReaderResult<std::monostate> next_skip();
  ReaderResult<std::monostate> known_skip();

  size_t current_index() const { return index_; }
  std::string_view slice_to_current(size_t start) const { return input_.substr(start, index_ - start); }

  ReaderResult<Peek> peek();
  void skip_whitespace() {
    while (index_ < input_.size() && is_json_whitespace(static_cast<uint8_t>(input_[index_]))) ++index_;
  }
  void set_index(size_t index) { index_ = index; }
  std::string_view input() const { return input_; }

 private:
  JsonError wrong_type(JsonError::Type expected, size_t at) const;
  ReaderResult<std::string_view> parse_string();
  ReaderResult<std::monostate> skip_value();

  std::string_view input_;
  size_t index_ = 0;
  std::string scratch_;
};

}  // namespace zelto::reference
