// Dates and date-times as day and second counts since 1970-01-01 (proleptic
// Gregorian, no time zone), and back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "compressors/optimize/shared/json_writer.h"

namespace zelto {

enum class TemporalFormat : uint8_t {
  DateTimeSpace = 0,  // "dts"
  DateTimeIso = 1,    // "dti"
  Date = 2,           // "d"
  EpochSeconds = 3,   // "ts"
  EpochMillis = 4,    // "tm"
};

std::string_view temporal_format_name(TemporalFormat f);
std::optional<TemporalFormat> temporal_format_from_name(std::string_view name);

std::optional<TemporalFormat> detect_date_format(std::string_view text);
std::optional<int64_t> parse_date(std::string_view text);
std::optional<int64_t> parse_datetime(std::string_view text);

std::string format_date(int64_t days);
struct DateTimeText {
  std::string date;
  std::string time;
};
DateTimeText format_datetime(int64_t seconds);

// Allocation-free forms for hot paths: write into `out` and return the length
// (at most 32 bytes for a date, 48 for a date-time with `sep` between the parts).
size_t format_date_to(int64_t days, char* out);
size_t format_datetime_to(int64_t seconds, char sep, char* out);

void write_temporal(JsonWriter& writer, int64_t value, TemporalFormat format);

}  // namespace zelto
