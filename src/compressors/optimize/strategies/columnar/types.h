// Shared vocabulary of the columnar encoder and decoder: column keys, cells and
// the limits that keep what the encoder writes readable by the decoder.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "compressors/optimize/shared/json_reader.h"
#include "compressors/optimize/shared/json_writer.h"
#include "compressors/optimize/shared/traverse.h"
#include "compressors/optimize/strategy.h"

namespace zelto::columnar {

// Objects at least this long are tried in the map form by the large-object passes.
inline constexpr uint64_t kLargeObjectThreshold = 500;

// Arrays and objects the encoder's document scans may descend through. What
// they skip instead of walking stands at most at this depth and is bounded by
// the reader's skip limit below it, which keeps every accepted document inside
// the decoder scan's own limit.
inline constexpr int kEncoderScanDepthLimit = 256;
static_assert(skipped_value_fits(kEncoderScanDepthLimit, kScanDepthLimit));

// Deepest nested object the row writer rebuilds. A row passes the reader's skip
// check before it is ingested, so no path the encoder writes is this long.
inline constexpr int kRowDepthLimit = kSkipDepthLimit;

// Largest document the encoder rewrites: half the decoders' bound. A rebuilt
// document is never longer than the one the encoder saw, and a decoding pass
// holds its input, the rebuilt objects and its output at once.
inline constexpr uint64_t kMaxEncodedDocument = kMaxDecodedBytes / 2;

// The key of one column: a member of the row itself, or the path of member
// names from the row down into nested objects.
struct ColumnKey {
  struct Plain {
    std::string name;
  };
  struct Path {
    std::vector<std::string> segments;
  };
  std::variant<Plain, Path> v;

  static ColumnKey plain(std::string name) { return ColumnKey{Plain{std::move(name)}}; }
  static ColumnKey path(std::vector<std::string> segments) { return ColumnKey{Path{std::move(segments)}}; }

  bool is_path() const { return v.index() == 1; }
  const std::string& name() const { return std::get<Plain>(v).name; }
  const std::vector<std::string>& segments() const { return std::get<Path>(v).segments; }
  // The name of a plain key, or the segments joined with ".".
  std::string joined() const;
  void append_joined(std::string& out) const;

  bool operator==(const ColumnKey&) const = default;
};

// Longest text the encoder reads: cells hold 32-bit offsets into it, since a
// column holds one cell for every row.
inline constexpr uint64_t kMaxEncoderText = UINT32_MAX;
static_assert(kMaxEncodedDocument <= kMaxEncoderText);

// One value slot of a column.
struct Cell {
  enum Kind : uint8_t { Raw, Owned, Absent };
  Kind kind = Absent;
  uint32_t start = 0;  // Raw: [start, end) of the encoder's input; Owned: the generated text
  uint32_t end = 0;

  uint32_t index() const { return start; }

  static Cell raw(uint64_t s, uint64_t e) { return Cell{Raw, static_cast<uint32_t>(s), static_cast<uint32_t>(e)}; }
  static Cell owned(uint32_t i) { return Cell{Owned, i, 0}; }
  static Cell absent() { return Cell{}; }
};
static_assert(sizeof(Cell) == 12);

// The text stored in a nested object's own column: its members have columns of their own.
inline constexpr std::string_view kNestedObjectMarker = "1";

// Reserved member names of a payload object, which begins with its opening.
inline constexpr std::string_view kMarkerKey = kPayloadMarkerKey;
inline constexpr std::string_view kWireName = StrategyKind(StrategyKind::Columnar).name();
inline constexpr std::string_view kOpening = "{\"_y\":\"columnar\"";
static_assert(is_opening_of(kOpening, kMarkerKey, kWireName));
inline constexpr std::string_view kNamesKey = "_n";
inline constexpr std::string_view kKeysKey = "_k";
inline constexpr std::string_view kDictKey = "_d";
inline constexpr std::string_view kAbsentKey = "_a";
inline constexpr std::string_view kColsKey = "_c";

inline bool is_payload_member_name(std::string_view name) {
  return name == kMarkerKey || name == kNamesKey || name == kKeysKey || name == kDictKey || name == kAbsentKey ||
         name == kColsKey;
}

}  // namespace zelto::columnar
