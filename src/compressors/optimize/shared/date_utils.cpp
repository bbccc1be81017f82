/*
 * Converts between date text ("YYYY-MM-DD", or with " HH:MM:SS" or "THH:MM:SS" appended) and
 * counts of days or seconds since 1970-01-01, and writes values back through a JsonWriter.
 * Detection checks only the shape. Parsing reads fixed-width fields into a Gregorian day count,
 * and formatting inverts that count.
 */
#include "compressors/optimize/shared/date_utils.h"

#include <array>

#include "compressors/optimize/shared/int_parse.h"

namespace zelto {

namespace {

// Position i is the wire name of TemporalFormat value i in both directions, so reordering changes
// what every name decodes to.
constexpr std::array<std::string_view, 5> kFormatNames = {"dts", "dti", "d", "ts", "tm"};

// Floor division and its non-negative remainder, for a positive divisor.
inline int64_t floor_div(int64_t a, int64_t b) {
  // Example: -7 / 2 truncates to -3 with remainder -1, so the quotient drops to -4.
  int64_t q = a / b;
  if (a % b < 0) --q;
  return q;
}
inline int64_t floor_mod(int64_t a, int64_t b) {
  int64_t r = a % b;
  return r < 0 ? r + b : r;
}

// A fixed-width field: all digits, or a sign followed by digits.
inline bool parse_field(std::string_view text, size_t pos, size_t len, int64_t& out) {
  size_t i = pos;
  bool negative = false;
  // The sign counts toward `len`, so the 4-wide year field "-001" gives -1.
  if (text[i] == '+' || text[i] == '-') {
    negative = text[i] == '-';
    ++i;
  }
  int64_t v = 0;
  for (; i < pos + len; ++i) {
    if (!is_ascii_digit(text[i])) return false;
    v = v * 10 + (text[i] - '0');
  }
  out = negative ? -v : v;
  return true;
}

// Reads t[0] to t[9] unchecked, so callers first ensure at least 10 characters.
inline bool is_date_shape(std::string_view t) {
  return is_ascii_digit(t[0]) && is_ascii_digit(t[1]) && is_ascii_digit(t[2]) && is_ascii_digit(t[3]) &&
         t[4] == '-' && is_ascii_digit(t[5]) && is_ascii_digit(t[6]) && t[7] == '-' && is_ascii_digit(t[8]) &&
         is_ascii_digit(t[9]);
}

// Fields fit in a few digits, so nothing here can overflow.
int64_t days_from_civil(int64_t year, int64_t month, int64_t day) {
  // Years start in March so that leap day falls last. For 1970-01-01: y=1969, era=4, yoe=369,
  // mp=10, doy=306, doe=135080, and 584388+135080-719468 = 0.
  const int64_t y = month < 3 ? year - 1 : year;
  const int64_t era = floor_div(y, 400);
  const int64_t yoe = y - 400 * era;
  const int64_t mp = month < 3 ? month + 9 : month - 3;
  const int64_t doy = floor_div(153 * mp + 2, 5) + day - 1;
  const int64_t doe = 365 * yoe + yoe / 4 - yoe / 100 + doy;
  return 146097 * era + doe - 719468;
}

inline char* two_digits(char* out, int64_t v) {
  out[0] = static_cast<char>('0' + v / 10);
  out[1] = static_cast<char>('0' + v % 10);
  return out + 2;
}

}  // namespace

std::string_view temporal_format_name(TemporalFormat f) {
  const auto i = static_cast<uint8_t>(f);
  return i < kFormatNames.size() ? kFormatNames[i] : std::string_view();
}

std::optional<TemporalFormat> temporal_format_from_name(std::string_view name) {
  for (size_t i = 0; i < kFormatNames.size(); ++i) {
    if (kFormatNames[i] == name) return static_cast<TemporalFormat>(i);
  }
  return std::nullopt;
}

// Only lengths 10 and 19 match. The epoch formats are never returned here.
std::optional<TemporalFormat> detect_date_format(std::string_view text) {
  if (text.size() == 10) {
    if (is_date_shape(text)) return TemporalFormat::Date;
    return std::nullopt;
  }
  if (text.size() != 19 || !is_date_shape(text)) return std::nullopt;
  const char sep = text[10];
  if (sep != ' ' && sep != 'T') return std::nullopt;
  if (!is_ascii_digit(text[11]) || !is_ascii_digit(text[12]) || text[13] != ':' || !is_ascii_digit(text[14]) ||
      !is_ascii_digit(text[15]) || text[16] != ':' || !is_ascii_digit(text[17]) || !is_ascii_digit(text[18])) {
    return std::nullopt;
  }
  return sep == ' ' ? TemporalFormat::DateTimeSpace : TemporalFormat::DateTimeIso;
}

std::optional<int64_t> parse_date(std::string_view text) {
  if (text.size() != 10) return std::nullopt;
  int64_t year, month, day;
  if (!parse_field(text, 0, 4, year) || !parse_field(text, 5, 2, month) || !parse_field(text, 8, 2, day)) {
    return std::nullopt;
  }
  return days_from_civil(year, month, day);
}

// Example: "1970-01-02 00:00:01" gives 86400 + 1 = 86401.
std::optional<int64_t> parse_datetime(std::string_view text) {
  if (text.size() != 19) return std::nullopt;
  const auto days = parse_date(text.substr(0, 10));
  if (!days) return std::nullopt;
  int64_t hour, minute, second;
  if (!parse_field(text, 11, 2, hour) || !parse_field(text, 14, 2, minute) || !parse_field(text, 17, 2, second)) {
    return std::nullopt;
  }
  return *days * 86400 + hour * 3600 + minute * 60 + second;
}

size_t format_date_to(int64_t days, char* out) {
  // days + 719468 could leave the 64-bit range, so split off whole eras first;
  // what remains is small and the year stays far inside the range.
  const int64_t shifted = floor_mod(days, 146097) + 719468;
  // For days = -1: shifted = 146096 + 719468 = 865564, era = -1 + 5 = 4, and doe = 135079, which
  // decodes below to 1969-12-31.
  const int64_t era = floor_div(days, 146097) + shifted / 146097;
  const int64_t doe = shifted % 146097;
  // The /1460, /36524 and /146096 terms strip leap days, so the quotient is the year of the era, 0
  // to 399; doy then counts from March 1.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t day = doy - (153 * mp + 2) / 5 + 1;
  // An mp of 10 or 11 is January or February, which belong to the following civil year, hence the
  // + 1 below.
  const int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const int64_t year = yoe + 400 * era + (month <= 2 ? 1 : 0);

  char* p = out;
  // Negated in unsigned arithmetic so that even the most negative year has a magnitude.
  uint64_t magnitude = year < 0 ? 0 - static_cast<uint64_t>(year) : static_cast<uint64_t>(year);
  int width = 4;
  // Years pad to four digits, and negative years to three after the sign: -5 prints as "-005".
  if (year < 0) {
    *p++ = '-';
    width = 3;
  }
  char digits[20];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude);
  for (int k = n; k < width; ++k) *p++ = '0';
  while (n) *p++ = digits[--n];
  *p++ = '-';
  p = two_digits(p, month);
  *p++ = '-';
  p = two_digits(p, day);
  return static_cast<size_t>(p - out);
}

// Flooring keeps hours within 00 to 23 before 1970: -1 second gives day -1 and rest 86399, which
// is 1969-12-31 23:59:59.
size_t format_datetime_to(int64_t seconds, char sep, char* out) {
  const int64_t day = floor_div(seconds, 86400);
  const int64_t rest = floor_mod(seconds, 86400);
  char* p = out + format_date_to(day, out);
  *p++ = sep;
  p = two_digits(p, rest / 3600);
  *p++ = ':';
  p = two_digits(p, rest % 3600 / 60);
  *p++ = ':';
  p = two_digits(p, rest % 60);
  return static_cast<size_t>(p - out);
}

std::string format_date(int64_t days) {
  char buf[32];
  return std::string(buf, format_date_to(days, buf));
}

DateTimeText format_datetime(int64_t seconds) {
  char buf[48];
  const size_t n = format_datetime_to(seconds, ' ', buf);
  // The time is always the last eight bytes, after the separator.
  return DateTimeText{std::string(buf, n - 9), std::string(buf + n - 8, 8)};
}

// Date formats take a day count and datetime formats a second count; epoch formats write the
// integer unchanged.
void write_temporal(JsonWriter& writer, int64_t value, TemporalFormat format) {
  char buf[48];
  switch (format) {
    case TemporalFormat::DateTimeSpace:
      writer.write_str(std::string_view(buf, format_datetime_to(value, ' ', buf)));
      return;
    case TemporalFormat::DateTimeIso:
      writer.write_str(std::string_view(buf, format_datetime_to(value, 'T', buf)));
      return;
    case TemporalFormat::Date:
      writer.write_str(std::string_view(buf, format_date_to(value, buf)));
      return;
    case TemporalFormat::EpochSeconds:
    case TemporalFormat::EpochMillis:
      writer.write_i64(value);
      return;
  }
  // A byte outside the enum still writes one value.
  writer.write_i64(value);
}

}  // namespace zelto
