// What the temporal encoder and decoder share: the meta as the decoder holds it,
// the field delta tables, and the entry points the tests reach directly.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "compressors/optimize/optimize_error.h"
#include "compressors/optimize/shared/date_utils.h"
#include "compressors/optimize/shared/json_reader.h"
#include "compressors/optimize/shared/json_writer.h"
#include "compressors/optimize/shared/output_bound.h"
#include "compressors/result.h"

namespace zelto {

// Names the decoder reads from a document and looks up per member: ordered by
// their bytes rather than hashed, since a fixed hash lets a document choose
// names that all collide.
template <class V>
using NameMap = std::map<std::string, V, std::less<>>;

// Epoch numbers are kept as they are; dates and date-times become counts.
inline constexpr bool is_epoch_format(TemporalFormat f) {
  return f == TemporalFormat::EpochSeconds || f == TemporalFormat::EpochMillis;
}

enum class TemporalMode : uint8_t {
  KeyValue,  // "kv"
  Object,    // "obj"
};

constexpr std::string_view temporal_mode_name(TemporalMode m) {
  return m == TemporalMode::KeyValue ? "kv" : "obj";
}

// The "_p" member: parallel lists, which a foreign writer may leave unequal.
struct PackedFields {
  std::vector<std::string> names;
  NameMap<size_t> first_position;  // of each name in `names`
  std::vector<TemporalFormat> formats;
  std::vector<std::vector<std::optional<int64_t>>> rows;
};

struct TemporalMeta {
  std::optional<std::vector<std::string>> keys;  // "_k"
  std::optional<PackedFields> packed;            // "_p"
  NameMap<TemporalFormat> formats;               // "_f"
};

// One field of the delta-table form: its format and its decoded values.
struct FieldDeltaTable {
  TemporalFormat format = TemporalFormat::Date;
  std::vector<int64_t> values;
};
using FieldDeltaTables = NameMap<FieldDeltaTable>;

using DecodeStatus = Status<OptimizeError>;

namespace temporal {

// A temporal document is an object whose first member "_t" holds the meta;
// the document's own members follow it, or, for an array, the array is the
// value of "_a".
inline constexpr std::string_view kMetaKey = "_t";
inline constexpr std::string_view kArrayKey = "_a";
// Members of the meta: "_f" field name to format name, "_m" the mode, "_p" the
// packed fields, "_k" the key list of the "obj" mode.
inline constexpr std::string_view kFormatsKey = "_f";
inline constexpr std::string_view kModeKey = "_m";
inline constexpr std::string_view kPackedKey = "_p";
inline constexpr std::string_view kKeyListKey = "_k";
// Members of "_p": parallel lists of field names, format names and the
// delta-coded value tables.
inline constexpr std::string_view kPackedNamesKey = "k";
inline constexpr std::string_view kPackedFormatsKey = "f";
inline constexpr std::string_view kPackedTablesKey = "d";
// Members of one field's entry in the field delta tables form: its format
// name, the text of its first value and the deltas from there.
inline constexpr std::string_view kTableFormatKey = "_f";
inline constexpr std::string_view kTableBaseKey = "_b";
inline constexpr std::string_view kTableDeltasKey = "_d";

// Deepest nesting the encoder's scan follows. The decoder skips the "_a" value
// (the whole input) or each top-level member with the reader's limit before it
// walks it, so nothing deeper may be encoded.
inline constexpr int kEncoderDepthLimit = kSkipDepthLimit;

// Encoder: the rewritten document, or no result.
std::optional<Bytes> encode_temporal(ByteView input);

// Decoder of a whole document; input that is no temporal document comes back as is.
// Fails rather than give back more than `limit` bytes.
Result<Bytes, OptimizeError> temporal_decompress(ByteView input, uint64_t limit = kMaxDecodedBytes);

// The same decoder without its one-pass road: every document goes through the
// skip-then-walk path that the one-pass decoder falls back to.
Result<Bytes, OptimizeError> temporal_decompress_checked(ByteView input, uint64_t limit = kMaxDecodedBytes);

// A "kv" document decoded in one read, from just after its meta object; no
// result whenever the checked decoder must decide (faults, foreign shapes).
std::optional<Bytes> decode_kv_one_pass(ByteView doc, const TemporalMeta& meta, size_t after_meta, uint64_t limit);

// One row of "d": running sums, nulls kept as absent entries. No result when unreadable.
std::optional<std::vector<std::optional<int64_t>>> read_delta_list(JsonReader& reader);

}  // namespace temporal
}  // namespace zelto
