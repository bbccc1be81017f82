/*
 * Tests the date utilities from date_utils.h: format names in both directions, shape detection,
 * parsing text into day counts or second counts from 1970-01-01, formatting counts back into text,
 * and JSON output through write_temporal. A small local calendar (is_leap, days_in_month,
 * date_text) acts as an independent oracle that walks real dates. The cases show that parsing is
 * lenient: fields are signed, separator bytes are ignored, and out-of-range fields roll over.
 * Detection checks only the shape of the text. Formatting is pushed to the int64 limits to check
 * that text is still produced within fixed buffer sizes.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "compressors/optimize/shared/date_utils.h"

using zelto::TemporalFormat;

namespace {

using namespace std::string_view_literals;

// Gregorian rule: 1900 is not a leap year, 2000 is, and year 0 counts as a leap year.
bool is_leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
// Expects m in 1..12, which indexes the table at m-1. February returns 29 in leap years.
int days_in_month(int y, int m) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && is_leap(y) ? 29 : kDays[m - 1];
}
std::string date_text(int y, int m, int d) {
  char buf[48];
  // %04d pads the year to four digits, so year 0 gives "0000", matching the parser's fixed-width
  // fields.
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, d);
  return buf;
}

// These extremes feed the limits test and the EpochMillis JSON case.
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

}  // namespace

// Each name must map both ways. Wrong case, prefixes, trailing characters and the empty string
// must give no format.
TEST(DateUtils, FormatNames) {
  const std::pair<TemporalFormat, std::string_view> names[] = {
      {TemporalFormat::DateTimeSpace, "dts"}, {TemporalFormat::DateTimeIso, "dti"}, {TemporalFormat::Date, "d"},
      {TemporalFormat::EpochSeconds, "ts"},   {TemporalFormat::EpochMillis, "tm"},
  };
  for (auto [f, name] : names) {
    EXPECT_EQ(zelto::temporal_format_name(f), name);
    EXPECT_EQ(zelto::temporal_format_from_name(name), f);
  }
  for (std::string_view bad : {""sv, "DTS"sv, "dt"sv, "d "sv, "tms"sv}) {
    EXPECT_FALSE(zelto::temporal_format_from_name(bad).has_value()) << bad;
  }
}

// Detection accepts out-of-range values such as month 13 or hour 99. It rejects a lowercase 't', a
// trailing 'Z', a one-digit month, a leading sign and slash separators.
TEST(DateUtils, DetectByExactShape) {
  struct Case {
    std::string_view text;
    std::optional<TemporalFormat> format;
  } cases[] = {
      {"2024-01-15", TemporalFormat::Date},
      {"2024-01-15 08:30:00", TemporalFormat::DateTimeSpace},
      {"2024-01-15T08:30:00", TemporalFormat::DateTimeIso},
      {"2024-13-45", TemporalFormat::Date},  // ranges are not checked
      {"2024-02-30 99:99:99", TemporalFormat::DateTimeSpace},
      {"2024-01-15Z08:30:00", std::nullopt},
      {"2024-01-15t08:30:00", std::nullopt},
      {"2024-1-15", std::nullopt},
      {"2024-01-15T08:30:00Z", std::nullopt},
      {"2024-01-15T08:30", std::nullopt},
      {"+024-01-15", std::nullopt},  // signs parse, but do not detect
      {"2024/01/15", std::nullopt},
      {"2024-01-15T08-30-00", std::nullopt},
      {"2024-01-1a", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(zelto::detect_date_format(c.text), c.format) << c.text;
}

// Counts are days from 1970-01-01. Rollover: "2024-02-30" gives 19783, one past 2024-02-29
// (19782). Month 13 becomes January of the next year, and day 0 becomes the last day of the
// previous month.
TEST(DateUtils, ParseDate) {
  struct Case {
    std::string_view text;
    std::optional<int64_t> days;
  } cases[] = {
      {"1970-01-01", 0},
      {"1969-12-31", -1},
      {"2000-01-01", 10957},
      {"0000-01-01", -719528},
      {"2024-02-29", 19782},
      {"9999-12-31", 2932896},
      // Out-of-range fields roll over.
      {"2024-02-30", 19783},
      {"2024-13-01", *zelto::parse_date("2025-01-01")},
      {"2024-00-01", *zelto::parse_date("2023-12-01")},
      {"2024-01-00", *zelto::parse_date("2023-12-31")},
      {"2024-99-99", *zelto::parse_date("2032-06-23")},
      // Signed fields; separators are never looked at.
      {"+999-01-01", *zelto::parse_date("0999-01-01")},
      {"-005-01-01", -721354},
      {"2024/01/01", *zelto::parse_date("2024-01-01")},
      {"2024-+1--0", *zelto::parse_date("2024-01-00")},
      {"2024--9-01", *zelto::parse_date("2023-03-01")},
      // Fields that do not parse, and wrong lengths.
      {"2024-01-1x", std::nullopt},
      {"2024-0 -01", std::nullopt},
      {" 024-01-01", std::nullopt},
      {"+-24-01-01", std::nullopt},
      {"2024-01-+", std::nullopt},
      {"20\xE2\x82\xAC" "01-01", std::nullopt},  // bytes 2-4 are one UTF-8 character
      {"2024-01-1", std::nullopt},
      {"2024-01-011", std::nullopt},
  };
  // Every case that parses must equal its count exactly. The nullopt cases cover bad field bytes
  // and lengths other than ten.
  for (const auto& c : cases) EXPECT_EQ(zelto::parse_date(c.text), c.days) << c.text;
  // The negative-month case above is month -9, i.e. March of the year before.
  EXPECT_EQ(zelto::format_date(*zelto::parse_date("2024--9-01")), "2023-03-01");
}

// Counts are seconds from 1970-01-01 00:00:00. Time fields roll over like date fields: hour 24
// becomes the next midnight and second -1 becomes the previous day's last second. Any byte works
// as a separator, but short or date-only text is rejected.
TEST(DateUtils, ParseDateTime) {
  struct Case {
    std::string_view text;
    std::optional<int64_t> seconds;
  } cases[] = {
      {"1970-01-01 00:00:00", 0},
      {"1970-01-01T00:00:01", 1},
      {"1969-12-31 23:59:59", -1},
      {"2024-01-01 24:00:00", *zelto::parse_datetime("2024-01-02 00:00:00")},
      {"2024-01-01 00:00:-1", *zelto::parse_datetime("2023-12-31 23:59:59")},
      {"2024-01-01 99:99:99", *zelto::parse_datetime("2024-01-01 00:00:00") + 99 * 3600 + 99 * 60 + 99},
      {"2024-01-01x10_20+30", *zelto::parse_datetime("2024-01-01 10:20:30")},
      {"2024-01-01 10:20:3x", std::nullopt},
      {"2024-01-x1 10:20:30", std::nullopt},
      {"2024-01-01 10:20", std::nullopt},
      {"2024-01-01", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(zelto::parse_datetime(c.text), c.seconds) << c.text;
}

TEST(DateUtils, FormatDate) {
  struct Case {
    int64_t days;
    std::string_view text;
  } cases[] = {
      {0, "1970-01-01"},       {-1, "1969-12-31"},       {19783, "2024-03-01"},      {-719528, "0000-01-01"},
      {-719529, "-001-12-31"}, {2932897, "10000-01-01"}, {-721354, "-005-01-01"},
  };
  // -719529 is the day before year 0, written with a signed three-digit year "-001". Year 10000
  // prints with five digits.
  for (const auto& c : cases) EXPECT_EQ(zelto::format_date(c.days), c.text) << c.days;

  // Seconds split with flooring toward negative infinity: -1 is 23:59:59 on 1969-12-31, and -86400
  // is that day's midnight.
  auto dt = zelto::format_datetime(-1);
  EXPECT_EQ(dt.date, "1969-12-31");
  EXPECT_EQ(dt.time, "23:59:59");
  dt = zelto::format_datetime(86399);
  EXPECT_EQ(dt.date, "1970-01-01");
  EXPECT_EQ(dt.time, "23:59:59");
  dt = zelto::format_datetime(-86400);
  EXPECT_EQ(dt.date, "1969-12-31");
  EXPECT_EQ(dt.time, "00:00:00");
}

TEST(DateUtils, CountsNearTheLimitsGiveText) {
  // No meaningful date exists here; the text must still be produced, within the
  // documented buffer sizes, and without overflow (checked under the sanitizers).
  for (int64_t v : {kMin, kMin + 1, kMin + 719468, kMax - 719468, kMax - 146097, kMax, kMin / 86400, kMax / 86400}) {
    char buf[48];
    // Returns the number of bytes written to buf. At these extremes the date takes more than 10
    // and at most 32 bytes.
    size_t n = zelto::format_date_to(v, buf);
    EXPECT_GT(n, 10u) << v;
    EXPECT_LE(n, 32u) << v;
    n = zelto::format_datetime_to(v, 'T', buf);
    EXPECT_GE(n, 19u) << v;
    EXPECT_LE(n, 48u) << v;
    // The separator must sit exactly 9 bytes from the end, before an 8-byte hh:mm:ss, whatever the
    // width of the date.
    EXPECT_EQ(std::string_view(buf + n - 9, 9).substr(0, 1), "T");
    EXPECT_FALSE(zelto::format_date(v).empty());
    EXPECT_EQ(zelto::format_datetime(v).time.size(), 8u);
  }
  // Far from the limits the extended calendar still counts exactly.
  int64_t big = 146097LL * 1000000;  // a million eras after 1970-01-01
  // 146097 days is one 400-year Gregorian era. A million eras is 400,000,000 years, so the years
  // are 1970 + 4e8 = 400001970 and 1970 - 4e8 = -399998030.
  EXPECT_EQ(zelto::format_date(big), "400001970-01-01");
  EXPECT_EQ(zelto::format_date(-big), "-399998030-01-01");
}

TEST(DateUtils, EveryRealDateRoundTrips) {
  // Calendar walk as an independent oracle: consecutive real dates have
  // consecutive counts, and each text comes back byte for byte.
  auto walk = [](int first_year, int last_year) {
    // The count is seeded once from the parser and then advanced one day at a time by the local
    // calendar. Every date must parse to it, format back byte for byte, and detect as Date.
    int64_t count = *zelto::parse_date(date_text(first_year, 1, 1));
    for (int y = first_year; y <= last_year; ++y) {
      for (int m = 1; m <= 12; ++m) {
        for (int d = 1; d <= days_in_month(y, m); ++d, ++count) {
          std::string text = date_text(y, m, d);
          ASSERT_EQ(zelto::parse_date(text), count) << text;
          ASSERT_EQ(zelto::format_date(count), text);
          ASSERT_EQ(zelto::detect_date_format(text), TemporalFormat::Date);
        }
      }
    }
  };
  // The ranges cross century leap rules: 1600 and 2000 are leap years, 1900 and 2100 are not.
  walk(0, 2);
  walk(1599, 1601);
  walk(1899, 1901);
  walk(1968, 1972);
  walk(1999, 2001);
  walk(2023, 2025);
  walk(2099, 2101);
  walk(9997, 9999);
  // The walks' starts agree with the epoch anchor across the whole range.
  EXPECT_EQ(*zelto::parse_date("0000-01-01") + 3652425, 2932897);  // 10000 years of 365.2425 days
  // A stride of 97 days samples the whole span from year 0 to 9999-12-31 for a parse/format round
  // trip.
  for (int64_t d = *zelto::parse_date("0000-01-01"); d <= 2932896; d += 97) {
    ASSERT_EQ(zelto::parse_date(zelto::format_date(d)), d) << d;
  }
}

TEST(DateUtils, EveryTimeOfDayRoundTrips) {
  for (std::string_view date : {"1969-12-31"sv, "1970-01-01"sv, "0000-01-01"sv, "9999-12-31"sv}) {
    // Midnight of the date in seconds. Each second s of the day must parse to base + s and format
    // back to the same text.
    const int64_t base = *zelto::parse_date(date) * 86400;
    for (int64_t s = 0; s < 86400; ++s) {
      char text[48];
      std::snprintf(text, sizeof text, "%.*sT%02d:%02d:%02d", static_cast<int>(date.size()), date.data(),
                    static_cast<int>(s / 3600), static_cast<int>(s / 60 % 60), static_cast<int>(s % 60));
      ASSERT_EQ(zelto::parse_datetime(text), base + s) << text;
      ASSERT_EQ(zelto::detect_date_format(text), TemporalFormat::DateTimeIso);
      auto dt = zelto::format_datetime(base + s);
      ASSERT_EQ(dt.date + "T" + dt.time, text);
    }
  }
}

TEST(DateUtils, WriteTemporal) {
  struct Case {
    TemporalFormat format;
    int64_t value;
    std::string_view json;
  } cases[] = {
      {TemporalFormat::DateTimeIso, 0, R"("1970-01-01T00:00:00")"},
      {TemporalFormat::DateTimeSpace, 1705307400, R"("2024-01-15 08:30:00")"},
      {TemporalFormat::Date, 19737, R"("2024-01-15")"},
      {TemporalFormat::Date, -719529, R"("-001-12-31")"},
      {TemporalFormat::EpochMillis, 0, "0"},
      {TemporalFormat::EpochSeconds, -5, "-5"},
      {TemporalFormat::EpochMillis, kMin, "-9223372036854775808"},
  };
  for (const auto& c : cases) {
    // A null is written before the value so that the expected "[null,...]" shows write_temporal
    // emitting a comma-separated element. Text formats come out quoted and epoch formats as bare
    // integers, including kMin. For example, 1705307400 = 19737 * 86400 + 30600, which is
    // 08:30:00.
    zelto::JsonWriter w;
    w.begin_array();
    w.write_null();
    zelto::write_temporal(w, c.value, c.format);
    w.end_array();
    EXPECT_EQ(w.take(), "[null," + std::string(c.json) + "]");
  }
}
