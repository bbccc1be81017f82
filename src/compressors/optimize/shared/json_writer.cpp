/*
 * Implements the writer's out-of-line parts: bounded construction, growth under a limit, string
 * escaping and decimal integers. Each append asks room() first, which for a bounded writer falls
 * through to grow(). Once grow() fails, overflowed_ stays set and room_end_ stays 0, so every
 * later append writes nothing. Escaping takes an unchecked path when the worst case already fits.
 */
#include "compressors/optimize/shared/json_writer.h"

#include <algorithm>
#include <array>

#include "compressors/optimize/shared/output_bound.h"

namespace zelto {

namespace {
// 0: copy as is; otherwise the letter of a short escape, or 'u' for \u00XX.
constexpr std::array<char, 256> make_escape_table() {
  std::array<char, 256> t{};
  for (int i = 0; i < 0x20; ++i) t[i] = 'u';
  t['"'] = '"';
  t['\\'] = '\\';
  // Set after the control-byte loop, so these overwrite its 'u' with the short escapes.
  t['\b'] = 'b';
  t['\t'] = 't';
  t['\n'] = 'n';
  t['\f'] = 'f';
  t['\r'] = 'r';
  return t;
}
constexpr std::array<char, 256> kEscape = make_escape_table();
constexpr char kHex[] = "0123456789abcdef";
}  // namespace

JsonWriter JsonWriter::with_limit(uint64_t capacity, uint64_t limit) {
  JsonWriter w;
  w.limit_ = limit;
  w.room_end_ = 0;  // the first append sizes the buffer through grow()
  // Capacity is clamped to the limit, so the first buffer never exceeds it.
  if (capacity) w.room(std::min(capacity, limit));
  return w;
}

bool JsonWriter::grow(uint64_t n) {
  if (overflowed_) return false;
  if (!reserve_within(out_, n, limit_)) {
    overflowed_ = true;
    room_end_ = 0;
    return false;
  }
  // Appends that end within this mark skip grow() entirely.
  room_end_ = std::min<uint64_t>(out_.capacity(), limit_);
  return true;
}

void JsonWriter::escape_into(std::string_view text) {
  // A byte escapes to six at most: with room for that, no append below can fail.
  if (out_.size() + 6 * static_cast<uint64_t>(text.size()) <= room_end_) {
    escape_runs<false>(text);
  } else {
    escape_runs<true>(text);
  }
}

template <bool kChecked>
void JsonWriter::escape_runs(std::string_view text) {
  const char* p = text.data();
  const char* end = p + text.size();
  const char* run = p;
  for (; p != end; ++p) {
    char e = kEscape[static_cast<uint8_t>(*p)];
    if (!e) continue;
    if constexpr (kChecked) {
      // Room covers the pending plain run plus this escape; on failure none of the run or escape
      // is appended.
      if (!room(static_cast<uint64_t>(p - run) + (e == 'u' ? 6 : 2))) return;
    }
    out_.append(run, p - run);
    if (e == 'u') {
      uint8_t b = static_cast<uint8_t>(*p);
      char buf[6] = {'\\', 'u', '0', '0', kHex[b >> 4], kHex[b & 15]};
      out_.append(buf, 6);
    } else {
      char buf[2] = {'\\', e};
      out_.append(buf, 2);
    }
    run = p + 1;
  }
  if constexpr (kChecked) {
    if (!room(static_cast<uint64_t>(end - run))) return;
  }
  out_.append(run, end - run);
}

void JsonWriter::append_decimal(uint64_t magnitude, bool negative) {
  // 20 digits for UINT64_MAX, one sign and one comma.
  char buf[22];
  char* p = buf + sizeof buf;
  do {
    *--p = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude);
  if (negative) *--p = '-';
  // The comma goes into the same buffer, so one room check covers digits, sign and comma.
  if (comma_due()) *--p = ',';
  if (!room(static_cast<uint64_t>(buf + sizeof buf - p))) return;
  out_.append(p, buf + sizeof buf - p);
  mark();
}

void JsonWriter::write_i64(int64_t value) {
  // Magnitude in unsigned arithmetic so INT64_MIN is exact.
  uint64_t mag = value < 0 ? uint64_t{0} - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  append_decimal(mag, value < 0);
}

void JsonWriter::write_u64(uint64_t value) { append_decimal(value, false); }

}  // namespace zelto
