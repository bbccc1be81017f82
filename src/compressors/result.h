// Errors are values: every fallible operation returns Result<T, E>.
#pragma once

#include <cassert>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace zelto {

// Owned byte buffers and borrowed byte views. std::string keeps appends cheap
// and hands its bytes to Python without conversion.
using Bytes = std::string;
using ByteView = std::string_view;

template <class T, class E>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(E error) : v_(std::in_place_index<1>, std::move(error)) {}

  bool has_value() const { return v_.index() == 0; }
  explicit operator bool() const { return has_value(); }

  T& value() & { assert(has_value()); return std::get<0>(v_); }
  const T& value() const& { assert(has_value()); return std::get<0>(v_); }
  T&& value() && { assert(has_value()); return std::get<0>(std::move(v_)); }
  E& error() & { assert(!has_value()); return std::get<1>(v_); }
  const E& error() const& { assert(!has_value()); return std::get<1>(v_); }
  E&& error() && { assert(!has_value()); return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, E> v_;
};

// Result of an operation that yields nothing on success. Success holds no
// error object at all, so walks that return one per value pay for a flag only.
template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  Result() = default;
  Result(E error) : e_(std::move(error)) {}

  bool has_value() const { return !e_.has_value(); }
  explicit operator bool() const { return has_value(); }
  E& error() & { assert(e_); return *e_; }
  const E& error() const& { assert(e_); return *e_; }
  E&& error() && { assert(e_); return std::move(*e_); }

 private:
  std::optional<E> e_;
};

template <class E>
using Status = Result<void, E>;

}  // namespace zelto

#define ZELTO_CAT_(a, b) a##b
#define ZELTO_CAT(a, b) ZELTO_CAT_(a, b)

// Returns the error of `expr` from the enclosing function; discards the value.
#define ZELTO_TRY(expr)                                       \
  do {                                                        \
    auto&& zelto_try_r_ = (expr);                             \
    if (!zelto_try_r_.has_value()) return std::move(zelto_try_r_).error(); \
  } while (0)

// Declares or assigns `lhs` from the value of `expr`, or returns its error.
#define ZELTO_TRY_ASSIGN(lhs, expr) ZELTO_TRY_ASSIGN_(ZELTO_CAT(zelto_try_, __LINE__), lhs, expr)
#define ZELTO_TRY_ASSIGN_(tmp, lhs, expr)                     \
  auto tmp = (expr);                                          \
  if (!tmp.has_value()) return std::move(tmp).error();        \
  lhs = std::move(tmp).value()
