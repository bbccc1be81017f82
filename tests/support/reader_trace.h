// Drives a pull reader through a sequence of operations and writes down every
// result: values, positions and errors with their kinds and offsets. Two readers
// that give the same trace for the same input and seed are indistinguishable to
// the strategies. Used by the reader tests and the `reader_reference` fuzz target
// to hold JsonReader to the frozen reference copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "compressors/optimize/shared/json_reader.h"

namespace zelto::trace {

struct Rng {
  uint64_t state;
  uint32_t next(uint32_t n) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return n ? static_cast<uint32_t>(state >> 33) % n : 0;
  }
};

inline void put_bytes(std::string& out, std::string_view s) {
  static const char kHex[] = "0123456789abcdef";
  for (unsigned char c : s) {
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += static_cast<char>(c);
    } else {
      out += '\\';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
}

inline void put_error(std::string& out, const JsonError& e) {
  out += "error ";
  out += std::to_string(static_cast<int>(e.kind));
  out += ' ';
  out += e.to_string();
  if (e.kind == JsonError::WrongType) {
    out += " (" + std::to_string(static_cast<int>(e.expected)) + "/" + std::to_string(static_cast<int>(e.found)) + ")";
  }
}

// A decoded view: its bytes, and whether it points into the input (a string
// without escapes) or elsewhere (the reader's own buffer).
inline void put_text(std::string& out, std::string_view input, std::string_view s) {
  const bool inside = s.data() >= input.data() && s.data() + s.size() <= input.data() + input.size();
  out += inside ? "in+" + std::to_string(s.data() - input.data()) + " \"" : "own \"";
  put_bytes(out, s);
  out += '"';
}

inline void put_value(std::string& out, std::string_view, const std::monostate&) { out += "ok"; }
inline void put_value(std::string& out, std::string_view, const Peek& p) {
  out += "peek ";
  put_bytes(out, std::string_view(reinterpret_cast<const char*>(&p), 1));
}
inline void put_value(std::string& out, std::string_view input, const std::string_view& s) { put_text(out, input, s); }
inline void put_value(std::string& out, std::string_view input, const std::optional<std::string_view>& k) {
  if (!k) {
    out += "none";
  } else {
    out += "key ";
    put_text(out, input, *k);
  }
}
inline void put_value(std::string& out, std::string_view, const std::optional<Peek>& p) {
  if (!p) {
    out += "none";
  } else {
    out += "peek ";
    put_bytes(out, std::string_view(reinterpret_cast<const char*>(&*p), 1));
  }
}

// Writes one operation's result and the position after it; true when it succeeded.
template <class R, class T>
bool note(std::string& out, const R& r, const char* op, const Result<T, JsonError>& res) {
  out += op;
  out += ": ";
  if (res.has_value()) {
    put_value(out, r.input(), res.value());
  } else {
    put_error(out, res.error());
  }
  out += " @";
  out += std::to_string(r.current_index());
  out += '\n';
  return res.has_value();
}

// Reads the value at the position the way the strategies do, choosing at each
// value between the typed operations, a skip with a capture of its text, and a
// read of the wrong type. Returns false once an operation failed.
template <class R>
bool walk_value(R& r, std::string& out, Rng& rng, int depth) {
  auto p = r.peek();
  if (!note(out, r, "peek", p)) return false;
  const Peek c = p.value();
  const size_t start = r.current_index();
  const uint32_t pick = depth > 60 ? 0 : rng.next(10);
  if (pick == 0 || pick == 1) {
    const bool ok = pick == 0 ? note(out, r, "known_skip", r.known_skip()) : note(out, r, "next_skip", r.next_skip());
    if (ok && r.current_index() <= r.input().size()) {
      out += "capture ";
      put_bytes(out, r.slice_to_current(start));
      out += '\n';
    }
    return ok;
  }
  if (pick == 2) {
    // Any typed read, whatever the value is: wrong-type errors name both types.
    switch (rng.next(5)) {
      case 0: return note(out, r, "next_object", r.next_object());
      case 1: return note(out, r, "next_array", r.next_array());
      case 2: return note(out, r, "next_str", r.next_str());
      case 3: return note(out, r, "next_null", r.next_null());
      default: return note(out, r, "next_number_bytes", r.next_number_bytes());
    }
  }
  if (c == '{') {
    auto k = rng.next(2) ? r.known_object() : r.next_object();
    if (!note(out, r, "object", k)) return false;
    while (k.value()) {
      if (!walk_value(r, out, rng, depth + 1)) return false;
      k = r.next_key();
      if (!note(out, r, "next_key", k)) return false;
    }
    return true;
  }
  if (c == '[') {
    auto e = rng.next(2) ? r.known_array() : r.next_array();
    if (!note(out, r, "array", e)) return false;
    while (e.value()) {
      if (!walk_value(r, out, rng, depth + 1)) return false;
      e = r.array_step();
      if (!note(out, r, "array_step", e)) return false;
    }
    return true;
  }
  if (c == '"') return note(out, r, "next_str", r.next_str());
  if (c == 'n') return note(out, r, "next_null", r.next_null());
  if (c == '-' || (c >= '0' && c <= '9')) return note(out, r, "next_number_bytes", r.next_number_bytes());
  return note(out, r, "known_skip", r.known_skip());
}

// The first value of the input, read with choices drawn from `seed`.
template <class R>
std::string walk_trace(std::string_view input, uint64_t seed) {
  R r(input);
  Rng rng{seed};
  std::string out;
  walk_value(r, out, rng, 0);
  return out;
}

// A skip of the value at each of the given start offsets (every offset when
// `every` is 1), so that values start at every position within a block.
template <class R>
std::string skip_trace(std::string_view input, size_t every) {
  std::string out;
  for (size_t start = 0; start <= input.size(); start += every) {
    R r(input);
    r.set_index(start);
    out += std::to_string(start) + " ";
    note(out, r, "known_skip", r.known_skip());
  }
  return out;
}

// Any operation at any position, going on after errors: the readers must agree
// even where no strategy would call them.
template <class R>
std::string random_trace(std::string_view input, uint64_t seed, int steps) {
  R r(input);
  Rng rng{seed};
  std::string out;
  for (int s = 0; s < steps; ++s) {
    if (r.current_index() > input.size() || rng.next(4) == 0) {
      r.set_index(rng.next(static_cast<uint32_t>(input.size() + 1)));
      out += "set " + std::to_string(r.current_index()) + "\n";
    }
    switch (rng.next(13)) {
      case 0: note(out, r, "next_object", r.next_object()); break;
      case 1: note(out, r, "known_object", r.known_object()); break;
      case 2: note(out, r, "next_key", r.next_key()); break;
      case 3: note(out, r, "next_array", r.next_array()); break;
      case 4: note(out, r, "known_array", r.known_array()); break;
      case 5: note(out, r, "array_step", r.array_step()); break;
      case 6: note(out, r, "next_str", r.next_str()); break;
      case 7: note(out, r, "next_null", r.next_null()); break;
      case 8: note(out, r, "next_number_bytes", r.next_number_bytes()); break;
      case 9: note(out, r, "next_skip", r.next_skip()); break;
      case 10: note(out, r, "known_skip", r.known_skip()); break;
      case 11: note(out, r, "peek", r.peek()); break;
      default:
        r.skip_whitespace();
        out += "skip_whitespace @" + std::to_string(r.current_index()) + "\n";
        break;
    }
  }
  return out;
}

}  // namespace zelto::trace
