#include "compressors/optimize/shared/json_writer.h"

#include <array>

namespace zelto {

namespace {
// 0: copy as is; otherwise the letter of a short escape, or 'u' for \u00XX.
constexpr std::array<char, 256> make_escape_table() {
  std::array<char, 256> t{};
  for (int i = 0; i < 0x20; ++i) t[i] = 'u';
  t['"'] = '"';
  t['\\'] = '\\';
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

void JsonWriter::escape_into(std::string_view text) {
  const char* p = text.data();
  const char* end = p + text.size();
  const char* run = p;
  for (; p != end; ++p) {
    char e = kEscape[static_cast<uint8_t>(*p)];
    if (!e) continue;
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
  out_.append(run, end - run);
}

void JsonWriter::append_decimal(uint64_t magnitude, bool negative) {
  char buf[21];
  char* p = buf + sizeof buf;
  do {
    *--p = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude);
  if (negative) *--p = '-';
  out_.append(p, buf + sizeof buf - p);
}

void JsonWriter::write_i64(int64_t value) {
  comma();
  // Magnitude in unsigned arithmetic so INT64_MIN is exact.
  uint64_t mag = value < 0 ? uint64_t{0} - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  append_decimal(mag, value < 0);
  mark();
}

void JsonWriter::write_u64(uint64_t value) {
  comma();
  append_decimal(value, false);
  mark();
}

}  // namespace zelto
