// Columnar encoding: rows into columns, column encodings, and the array and
// map encoders that write one payload object.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "compressors/optimize/optimize_error.h"
#include "compressors/optimize/strategies/columnar/text_hash.h"
#include "compressors/optimize/strategies/columnar/types.h"
#include "compressors/optimize/strategies/pathtree/types.h"
#include "compressors/optimize/strategies/temporal/types.h"
#include "compressors/result.h"

namespace zelto::columnar {

// The map form leaves the other strategies' structure where their decoders
// need it: an object that begins with a payload marker, a temporal meta or
// path-tree records is never a row, and a member named as path-tree records
// passes through whatever it holds.
inline bool is_passthrough_name(std::string_view name) { return name == pathtree::kEntriesKey; }
inline bool may_begin_row(std::string_view first_key) {
  return first_key != kMarkerKey && first_key != temporal::kMetaKey && !is_passthrough_name(first_key);
}

struct Column {
  ColumnKey key;
  std::vector<Cell> cells;
  // Kinds of value met so far: an object in one row and a scalar or array in
  // another cannot share a column and still come back as they were.
  bool has_object = false;
  bool has_value = false;
  uint64_t stamp = 0;  // the ingest attempt that last put a member here
};

// One pending member of the row being ingested.
struct RowMember {
  static constexpr uint32_t kPending = UINT32_MAX;
  enum ValueKind : uint8_t { Null, Object, Value };

  uint32_t column = kPending;  // a known column, or kPending: a new key in `pending`
  uint32_t pending = 0;
  Cell cell;
  ValueKind kind = Value;
  bool upgrade = false;  // a plain column becomes the path of the same member
};

struct PendingKey {
  ColumnKey key;
  std::string joined;
};

// A row whose new keys pass the bound is walked once more, only to learn
// whether it would be kept. Its keys are then never stored whole: each is
// known by a hash of its joined text and by its own name under its parent, and
// only a matching hash is compared on the text, so the walk takes memory and
// time in proportion to the row rather than to its path lengths.
struct KeyCheck {
  struct Node {
    size_t name_end;  // in `names`, where the previous node's name ends
    uint32_t parent;  // kRoot for a member of the row itself
  };
  static constexpr uint32_t kRoot = UINT32_MAX;

  std::vector<Node> nodes;  // every member met, in walk order
  std::string names;
  // Per depth: the hash of the joined path above it with its trailing ".",
  // and the node of the object it is in.
  std::vector<uint64_t> prefix;
  std::vector<uint32_t> parent;
  std::unordered_multimap<uint64_t, uint32_t> new_keys;  // hash -> node, this row's
  std::unordered_multimap<uint64_t, uint32_t> columns;   // hash -> column
  size_t columns_hashed = 0;                             // columns [0, this) are in `columns`
};

// Everything one encoder call builds from its rows.
struct ColumnState {
  ColumnState();

  uint64_t seed;
  std::vector<Column> columns;
  KeyIndex key_index;
  std::vector<std::string> generated;  // [0] is the nested-object marker
  // Per generated text, at least as many levels of non-empty arrays and
  // objects as it nests (see Encoded::height).
  std::vector<uint16_t> generated_height;

  // Per-row scratch, reused between rows.
  std::vector<RowMember> members;
  std::vector<PendingKey> pending;
  std::vector<std::string> path;
  size_t path_depth = 0;
  std::string joined;
  uint64_t attempt = 0;
  // The columns of the last accepted row, by member position: rows of one
  // array mostly list the same members in the same order, so a match on the
  // key itself saves building and hashing the joined key.
  std::vector<uint32_t> hints;
  // Every cell takes a byte of the payload and a separator, so past a point set
  // by the input's length the payload cannot be shorter; the encoder stops
  // there instead of filling absent cells without bound.
  uint64_t max_cells = UINT64_MAX;
  bool too_many_cells = false;
  // Bytes of the column keys written so far, and of those the current row adds;
  // the same bound keeps long paths of deep rows from multiplying memory.
  uint64_t key_bytes = 0;
  uint64_t pending_key_bytes = 0;
  // The row's new keys passed the bound. That ends the encoding only if the
  // row would be kept, which a second walk of it, `checking`, finds out.
  bool over_bound = false;
  bool checking = false;
  // The row is read before any skip has checked it; the walk found a place
  // where a skip of the whole row would fail on depth.
  bool unchecked = false;
  bool needs_check = false;
  KeyCheck check;
};

enum class Ingest : uint8_t { Accepted, Unacceptable };

// Adds one row (its exact text, at `row_offset` in the encoder's input) to the
// columns. Unacceptable leaves columns, keys and cells as they were.
Result<Ingest, OptimizeError> ingest_row(ByteView row_text, uint64_t row_offset, uint64_t row_index,
                                         ColumnState& state);

// ingest_row for the row object at the reader's position in the encoder's
// input, read once: the reader is left after it, and the answer, an error
// included, is the one the row's skip followed by ingest_row gives.
Result<Ingest, OptimizeError> ingest_row_at(JsonReader& reader, uint64_t row_index, ColumnState& state);

ByteView cell_text(const Cell& cell, const ColumnState& state, ByteView input);

struct ColumnDictionary {
  static constexpr uint32_t kNoIndex = UINT32_MAX;
  std::vector<ByteView> texts;      // distinct texts in order of first appearance
  std::vector<uint32_t> cell_index;  // per cell; kNoIndex for absent, empty and null cells
};

std::vector<std::optional<ColumnDictionary>> build_column_dictionaries(const ColumnState& state, ByteView input);
// Per column the ascending indexes of the rows that lack it; nullopt when none does.
std::optional<std::vector<std::vector<uint64_t>>> find_absent_rows(const std::vector<Column>& columns);

void write_key_entry(const Column& column, JsonWriter& w);
void write_dictionary_key(const ColumnKey& key, JsonWriter& w);
void write_dictionary_values(const ColumnDictionary& dict, JsonWriter& w);
void write_absent_rows(const std::optional<std::vector<std::vector<uint64_t>>>& absent, JsonWriter& w);
void write_columns(JsonWriter& w, const ColumnState& state, ByteView input,
                   const std::vector<std::optional<ColumnDictionary>>& dicts);

// A payload and where the value it replaces lies in the text handed in.
struct Encoded {
  Bytes text;
  uint64_t value_start = 0;
  uint64_t value_end = 0;
  // At least the number of nested non-empty arrays and objects on the text's
  // deepest path, the payload object itself included; never above the skip limit.
  uint16_t height = 0;
};

// The text is a JSON array (object for the map form), possibly after
// whitespace. No result: it does not fit, or the payload is not shorter than
// the whole text.
Result<std::optional<Encoded>, OptimizeError> encode_array_value(ByteView text);
Result<std::optional<Encoded>, OptimizeError> encode_map_value(ByteView text);
Result<std::optional<Bytes>, OptimizeError> encode_object_array(ByteView text);
Result<std::optional<Bytes>, OptimizeError> encode_object_map(ByteView text);

}  // namespace zelto::columnar
