#include "compressors/optimize/strategies/columnar/compress.h"

#include <algorithm>
#include <cassert>
#include <utility>

namespace zelto::columnar {

namespace {

constexpr size_t kFirstCells = 8;
constexpr size_t kFirstColumns = 16;

// Whether a column key names the member at the current path position. Joined
// keys alone cannot tell "a.b" from "a" then "b".
bool same_member(const ColumnKey& key, const ColumnState& st) {
  const size_t depth = st.path_depth;
  const std::string& name = st.path[depth];
  if (!key.is_path()) return depth == 0 && key.name() == name;
  const auto& segs = key.segments();
  if (segs.size() != depth + 1) return false;
  for (size_t i = 0; i < depth; ++i) {
    if (segs[i] != st.path[i]) return false;
  }
  return segs[depth] == name;
}

bool conflicts(const Column& c, RowMember::ValueKind kind) {
  return (kind == RowMember::Object && c.has_value) || (kind == RowMember::Value && c.has_object);
}

// FNV-1a, fed piece by piece, so that a path's hash goes on from its parent's.
// Its starting value is the call's seed, so no input can pick keys that share
// a hash or a bucket of the tables below.
constexpr uint64_t kKeyHashSeed = 14695981039346656037ull;
uint64_t key_hash_start(const ColumnState& st) { return kKeyHashSeed ^ st.seed; }
uint64_t hash_more(uint64_t h, std::string_view bytes) {
  for (const char ch : bytes) {
    h ^= static_cast<uint8_t>(ch);
    h *= 1099511628211ull;
  }
  return h;
}

// The joined key of a member that the check walk has met.
void node_joined(const KeyCheck& kc, uint32_t node, std::vector<uint32_t>& chain, std::string& out) {
  chain.clear();
  for (uint32_t n = node; n != KeyCheck::kRoot; n = kc.nodes[n].parent) chain.push_back(n);
  out.clear();
  for (size_t i = chain.size(); i-- > 0;) {
    const uint32_t n = chain[i];
    const size_t from = n == 0 ? 0 : kc.nodes[n - 1].name_end;
    out.append(kc.names, from, kc.nodes[n].name_end - from);
    if (i > 0) out.push_back('.');
  }
}

void start_check(ColumnState& st) {
  KeyCheck& kc = st.check;
  kc.nodes.clear();
  kc.names.clear();
  kc.new_keys.clear();
  kc.prefix.assign(1, key_hash_start(st));
  kc.parent.assign(1, KeyCheck::kRoot);
  for (; kc.columns_hashed < st.columns.size(); ++kc.columns_hashed) {
    const auto index = static_cast<uint32_t>(kc.columns_hashed);
    kc.columns.emplace(hash_more(key_hash_start(st), st.columns[index].key.joined()), index);
  }
}

// add_member of the check walk, with the same answers; nothing is queued.
bool check_member(ColumnState& st, RowMember::ValueKind kind) {
  KeyCheck& kc = st.check;
  const size_t depth = st.path_depth;
  const std::string& name = st.path[depth];
  const auto node = static_cast<uint32_t>(kc.nodes.size());
  kc.names += name;
  kc.nodes.push_back(KeyCheck::Node{kc.names.size(), kc.parent[depth]});
  const uint64_t hash = hash_more(kc.prefix[depth], name);
  // The members of a nested object are met next, one level down.
  if (kc.prefix.size() < depth + 2) {
    kc.prefix.resize(depth + 2);
    kc.parent.resize(depth + 2);
  }
  kc.prefix[depth + 1] = hash_more(hash, ".");
  kc.parent[depth + 1] = node;

  // Texts are built only for a matching hash: building every key would take
  // time in proportion to the path lengths again.
  std::vector<uint32_t> chain;
  std::string joined, other;
  bool built = false;
  auto own = [&]() -> const std::string& {
    if (!built) node_joined(kc, node, chain, joined);
    built = true;
    return joined;
  };
  for (auto [it, end] = kc.columns.equal_range(hash); it != end; ++it) {
    Column& c = st.columns[it->second];
    if (c.key.joined() != own()) continue;
    if (c.stamp == st.attempt || !same_member(c.key, st) || conflicts(c, kind)) return false;
    c.stamp = st.attempt;
    return true;
  }
  for (auto [it, end] = kc.new_keys.equal_range(hash); it != end; ++it) {
    node_joined(kc, it->second, chain, other);
    if (other == own()) return false;
  }
  kc.new_keys.emplace(hash, node);
  return true;
}

// Queues the member named st.path[st.path_depth]; false when the row cannot be
// taken as it stands (see Column).
bool add_member(ColumnState& st, bool as_path, Cell cell, RowMember::ValueKind kind) {
  if (st.checking) return check_member(st, kind);
  const size_t depth = st.path_depth;
  const std::string& name = st.path[depth];
  RowMember m;
  m.cell = cell;
  m.kind = kind;
  if (const size_t at = st.members.size(); at < st.hints.size()) {
    const uint32_t hint = st.hints[at];
    Column& c = st.columns[hint];
    if (c.stamp != st.attempt && same_member(c.key, st)) {
      if (conflicts(c, kind)) return false;
      m.upgrade = as_path && !c.key.is_path();
      c.stamp = st.attempt;
      m.column = hint;
      st.members.push_back(m);
      return true;
    }
  }
  std::string_view joined = name;
  if (depth > 0) {
    st.joined.clear();
    for (size_t i = 0; i < depth; ++i) {
      st.joined += st.path[i];
      st.joined.push_back('.');
    }
    st.joined += name;
    joined = st.joined;
  }

  if (const uint32_t found = st.key_index.find(joined); found != KeyIndex::kNone) {
    Column& c = st.columns[found];
    // A repeated member name would give the column more cells than rows.
    if (c.stamp == st.attempt) return false;
    if (!same_member(c.key, st)) return false;
    if (conflicts(c, kind)) return false;
    m.upgrade = as_path && !c.key.is_path();
    c.stamp = st.attempt;
    m.column = found;
  } else {
    // Every key is written whole in "_k": at least its joined text and quotes.
    st.pending_key_bytes += joined.size() + 2;
    if (st.key_bytes + st.pending_key_bytes >= st.max_cells) {
      st.over_bound = true;
      return false;
    }
    PendingKey pk;
    pk.joined.assign(joined);
    if (as_path) {
      pk.key = ColumnKey::path(std::vector<std::string>(st.path.begin(), st.path.begin() + depth + 1));
    } else {
      pk.key = ColumnKey::plain(name);
    }
    m.pending = static_cast<uint32_t>(st.pending.size());
    st.pending.push_back(std::move(pk));
  }
  st.members.push_back(m);
  return true;
}

uint64_t checked_height(ByteView text);

// Whether an array that the reader skipped on its own, standing inside
// `levels` objects of a row, is within what a skip of the whole row allows.
bool within_row_skip(ByteView array, uint64_t levels) {
  constexpr uint64_t kLimit = kSkipDepthLimit;
  return (array.size() - 1) / 2 + levels <= kLimit || checked_height(array) + levels <= kLimit;
}

// Walks the object at the reader's position; `base` is the offset of the
// reader's text in the encoder's input. Nested objects are walked with the
// same reader rather than skipped and read again. Unless `st.unchecked`, the
// row was skipped with the reader's syntax check before and no read here can
// fail; if so, the walk also notes where the row's skip would have stopped.
Status<OptimizeError> collect_row_members(JsonReader& r, uint64_t base, ColumnState& st, bool& acceptable) {
  ZELTO_TRY_JSON_ASSIGN(auto key, r.next_object());
  const ByteView text = r.input();
  while (key) {
    // A rebuilt row lists its members in column order, so a "_y" member could
    // come first and make the row look like a payload object.
    if (*key == kMarkerKey) {
      acceptable = false;
      return {};
    }
    if (st.path.size() <= st.path_depth) st.path.resize(st.path_depth + 1);
    st.path[st.path_depth].assign(*key);

    ZELTO_TRY_JSON_ASSIGN(Peek p, r.peek());
    const size_t vs = r.current_index();
    const uint64_t start = base + vs;

    bool ok = true;
    if (p == '{') {
      const size_t after = skip_json_whitespace(text, vs + 1);
      if (after < text.size() && text[after] == '}') {
        // Its exact text decodes as it was, with or without member columns.
        r.set_index(after + 1);
        ok = add_member(st, true, Cell::raw(start, base + after + 1), RowMember::Object);
      } else if (st.unchecked && st.path_depth + 1 >= static_cast<size_t>(kSkipDepthLimit)) {
        // Deeper than the row's skip goes: it decides how this row fails.
        st.needs_check = true;
        ok = false;
      } else if ((ok = add_member(st, true, Cell::owned(0), RowMember::Object))) {
        ++st.path_depth;
        ZELTO_TRY(collect_row_members(r, base, st, ok));
        --st.path_depth;
      }
    } else {
      ZELTO_TRY_JSON(r.known_skip());
      const ByteView value = r.slice_to_current(vs);
      const uint64_t end = base + r.current_index();
      if (st.unchecked && p == '[' && !within_row_skip(value, st.path_depth + 1)) {
        st.needs_check = true;
        acceptable = false;
        return {};
      }
      if (p == '[') {
        Cell cell = Cell::raw(start, end);
        if (!st.checking) {
          ZELTO_TRY_ASSIGN(auto encoded, encode_array_value(value));
          if (encoded) {
            st.generated.push_back(std::move(encoded->text));
            st.generated_height.push_back(encoded->height);
            cell = Cell::owned(static_cast<uint32_t>(st.generated.size() - 1));
          }
        }
        ok = add_member(st, st.path_depth > 0, cell, RowMember::Value);
      } else {
        ok = add_member(st, st.path_depth > 0, Cell::raw(start, end),
                        value == "null" ? RowMember::Null : RowMember::Value);
      }
    }
    if (!ok) {
      acceptable = false;
      return {};
    }
    ZELTO_TRY_JSON_ASSIGN(key, r.next_key());
  }
  return {};
}

// Recursion depth is bounded by the skip that validated the row before.
Status<OptimizeError> flatten_nested_object(ByteView object_text, uint64_t object_offset, ColumnState& st,
                                            bool& acceptable) {
  JsonReader r(object_text);
  return collect_row_members(r, object_offset, st, acceptable);
}

void drop_new_columns(ColumnState& st, size_t first_new) {
  st.key_index.truncate(first_new);
  st.columns.resize(first_new);
}

// Each column writes one element per row and a comma between elements, so the
// payload holds at least columns * (2 * rows - 1) bytes.
bool cannot_be_shorter(uint64_t columns, uint64_t rows, uint64_t limit) {
  const uint64_t per_column = 2 * rows - 1;
  return columns >= limit / per_column + (limit % per_column != 0);
}

uint64_t digits(uint64_t x) {
  uint64_t d = 1;
  while (x >= 10) {
    x /= 10;
    ++d;
  }
  return d;
}

// The decoder's scan skips a payload with the reader's nesting limit, and a
// payload is a level deeper than the rows it holds.
bool readable_payload(ByteView payload) {
  JsonReader r(payload);
  return r.next_skip().has_value();
}

// How many non-empty arrays and objects nest on the deepest path of a value
// whose syntax a reader has checked: the count the reader's skip limits.
uint64_t checked_height(ByteView text) {
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  uint64_t depth = 0, height = 0;
  for (const char* p = begin; p < end;) {
    const char c = *p;
    if (c == '"') {
      p = skip_checked_string(p + 1, end);
      if (!p) break;
    } else if (c == '[' || c == '{') {
      const size_t next = skip_json_whitespace(text, static_cast<size_t>(p - begin) + 1);
      if (next < text.size() && (text[next] == ']' || text[next] == '}')) {
        p = begin + next + 1;
      } else {
        height = std::max(height, ++depth);
        ++p;
      }
    } else {
      if (c == ']' || c == '}') --depth;
      ++p;
    }
  }
  return height;
}

// At least the height of a value's checked text. A text of n bytes holds at
// most (n - 1) / 2 non-empty levels; only longer containers are measured.
uint64_t height_bound(ByteView text, uint64_t need) {
  if (text.empty() || (text[0] != '[' && text[0] != '{')) return 0;
  const uint64_t by_length = (text.size() - 1) / 2;
  return by_length <= need ? by_length : checked_height(text);
}

// Whether the decoder's skip can read the payload: its object, "_c" (or "_d")
// and a column's array stand above every cell text, its object above every
// passthrough value. Bounds settle it without reading the payload again; only
// where they do not is it skipped as the decoder would.
struct PassthroughMember;
bool payload_readable(const ColumnState& st, ByteView input, const std::vector<PassthroughMember>* passthrough,
                      ByteView payload, uint16_t& height);

using Dictionaries = std::vector<std::optional<ColumnDictionary>>;
using AbsentRows = std::optional<std::vector<std::vector<uint64_t>>>;

void write_body(JsonWriter& w, const ColumnState& st, ByteView input, const Dictionaries& dicts,
                const AbsentRows& absent) {
  w.write_key(kKeysKey);
  w.begin_array();
  for (const Column& c : st.columns) write_key_entry(c, w);
  w.end_array();
  bool any_dict = false;
  for (const auto& d : dicts) any_dict = any_dict || d.has_value();
  if (any_dict) {
    w.write_key(kDictKey);
    w.begin_object();
    for (size_t i = 0; i < dicts.size(); ++i) {
      if (!dicts[i]) continue;
      write_dictionary_key(st.columns[i].key, w);
      write_dictionary_values(*dicts[i], w);
    }
    w.end_object();
  }
  write_absent_rows(absent, w);
  write_columns(w, st, input, dicts);
}

// Bytes the writer makes of a text between quotation marks, and of a JSON
// array whose `count` elements take `items` bytes.
uint64_t quoted_size(std::string_view text) {
  uint64_t n = 2 + text.size();
  for (const char ch : text) {
    const auto b = static_cast<uint8_t>(ch);
    if (b == '"' || b == '\\') {
      n += 1;
    } else if (b < 0x20) {
      n += (b == '\b' || b == '\t' || b == '\n' || b == '\f' || b == '\r') ? 1 : 5;
    }
  }
  return n;
}
uint64_t array_size(uint64_t count, uint64_t items) { return 2 + items + (count ? count - 1 : 0); }

// The exact length of the payload the encoders write from these parts (the
// map form's names and passthrough members included), so that one which is
// not shorter is declined before it is written.
uint64_t payload_size(const ColumnState& st, ByteView input, const Dictionaries& dicts, const AbsentRows& absent,
                      const std::vector<std::string>* names) {
  constexpr uint64_t kMember = 6;  // ,"_x":
  uint64_t total = 1 + 5 + 2 + kWireName.size() + 1;  // {"_y":"columnar" and the closing brace
  if (names) {
    uint64_t items = 0;
    for (const std::string& n : *names) items += quoted_size(n);
    total += kMember + array_size(names->size(), items);
  }
  uint64_t keys = 0, dict_members = 0, dict_count = 0, columns = 0;
  for (size_t i = 0; i < st.columns.size(); ++i) {
    const Column& c = st.columns[i];
    uint64_t joined = 0;  // the joined key, quoted: the name of its "_d" member
    if (c.key.is_path()) {
      const uint64_t segs = c.key.segments().size();
      uint64_t items = 0;
      for (const std::string& seg : c.key.segments()) items += quoted_size(seg);
      keys += array_size(segs, items);
      joined = items - 2 * segs + 2 + (segs - 1);  // one pair of quotation marks, a dot between segments
    } else {
      joined = quoted_size(c.key.name());
      keys += joined;
    }
    uint64_t cells = 0;
    if (dicts[i]) {
      const ColumnDictionary& d = *dicts[i];
      uint64_t texts = 0;
      for (ByteView t : d.texts) texts += t.size();
      dict_members += joined + 1 + array_size(d.texts.size(), texts);
      ++dict_count;
      for (const uint32_t index : d.cell_index) cells += index == ColumnDictionary::kNoIndex ? 4 : digits(index);
    } else {
      for (const Cell& cell : c.cells) {
        const uint64_t len = cell.kind == Cell::Absent ? 0 : cell_text(cell, st, input).size();
        cells += len ? len : 4;
      }
    }
    columns += array_size(c.cells.size(), cells);
  }
  total += kMember + array_size(st.columns.size(), keys);
  if (dict_count) total += kMember + 2 + dict_members + (dict_count - 1);
  if (absent) {
    uint64_t lists = 0;
    for (const auto& list : *absent) {
      uint64_t items = 0;
      for (const uint64_t r : list) items += digits(r);
      lists += array_size(list.size(), items);
    }
    total += kMember + array_size(absent->size(), lists);
  }
  total += kMember + array_size(st.columns.size(), columns);
  return total;
}

// Fewest bytes the payload's "_k", "_a" and "_c" members can take, with the
// punctuation of the whole object, whatever the dictionaries turn out to be:
// keys are written whole, absent and null cells as "null", every other cell
// as at least one byte, and the longest text of a column once, in "_d" or
// "_c". The encoders decline without writing when this is already too long.
uint64_t payload_floor(const ColumnState& st, ByteView input) {
  // {"_y":"columnar","_k":[],"_c":[]}
  uint64_t total = 33 + st.key_bytes + (st.columns.empty() ? 0 : st.columns.size() - 1);
  uint64_t absent_lists = 0;
  bool any_absent = false;
  for (const Column& c : st.columns) {
    uint64_t nulls = 0, values = 0, longest = 0, absent = 0;
    for (const Cell& cell : c.cells) {
      if (cell.kind == Cell::Absent) {
        ++nulls;
        ++absent;
        continue;
      }
      const ByteView t = cell_text(cell, st, input);
      if (t.empty() || t == "null") {
        ++nulls;
      } else {
        ++values;
        longest = std::max<uint64_t>(longest, t.size());
      }
    }
    const uint64_t cells = c.cells.size();
    total += 2 + (cells ? cells - 1 : 0) + 4 * nulls + (values ? longest + values - 1 : 0);
    // [] per column and one digit and a comma per absent row.
    absent_lists += 2 + (absent ? 2 * absent - 1 : 0);
    any_absent = any_absent || absent > 0;
  }
  // ,"_a":[] and a comma between the lists
  if (any_absent) total += 8 + absent_lists + (st.columns.size() - 1);
  return total;
}

struct PassthroughMember {
  std::string name;
  uint64_t start = 0;
  uint64_t end = 0;
  uint64_t ordinal = 0;  // position among the object's members
};

bool payload_readable(const ColumnState& st, ByteView input, const std::vector<PassthroughMember>* passthrough,
                      ByteView payload, uint16_t& height) {
  constexpr uint64_t kLimit = kSkipDepthLimit;
  uint64_t bound = 3;
  for (const Column& c : st.columns) {
    for (const Cell& cell : c.cells) {
      uint64_t h = 0;
      if (cell.kind == Cell::Raw) {
        h = height_bound(input.substr(cell.start, cell.end - cell.start), kLimit - 3);
      } else if (cell.kind == Cell::Owned) {
        h = st.generated_height[cell.index()];
      }
      bound = std::max(bound, 3 + h);
    }
  }
  if (passthrough) {
    for (const PassthroughMember& m : *passthrough) {
      bound = std::max(bound, 1 + height_bound(input.substr(m.start, m.end - m.start), kLimit - 1));
    }
  }
  if (bound > kLimit && !readable_payload(payload)) return false;
  height = static_cast<uint16_t>(std::min(bound, kLimit));
  return true;
}

}  // namespace

ColumnState::ColumnState() : seed(per_call_seed()), key_index(seed) {
  columns.reserve(kFirstColumns);
  generated.emplace_back(kNestedObjectMarker);
  generated_height.push_back(0);
}

namespace {

void start_row(ColumnState& st) {
  st.members.clear();
  st.pending.clear();
  st.pending_key_bytes = 0;
  st.over_bound = false;
  st.checking = false;
  st.path_depth = 0;
  ++st.attempt;
}

Result<Ingest, OptimizeError> commit_row(uint64_t row_index, ColumnState& st);

}  // namespace

Result<Ingest, OptimizeError> ingest_row(ByteView row_text, uint64_t row_offset, uint64_t row_index,
                                         ColumnState& st) {
  start_row(st);
  bool acceptable = true;
  ZELTO_TRY(flatten_nested_object(row_text, row_offset, st, acceptable));
  if (st.over_bound) {
    // Its keys rule out a shorter payload only if the row is kept at all, so
    // the rest of it still decides, walked without storing keys.
    st.members.clear();
    st.pending.clear();
    st.path_depth = 0;
    ++st.attempt;
    start_check(st);
    st.checking = true;
    acceptable = true;
    ZELTO_TRY(flatten_nested_object(row_text, row_offset, st, acceptable));
    st.checking = false;
    if (acceptable) st.too_many_cells = true;
    return Ingest::Unacceptable;
  }
  if (!acceptable) return Ingest::Unacceptable;
  return commit_row(row_index, st);
}

Result<Ingest, OptimizeError> ingest_row_at(JsonReader& r, uint64_t row_index, ColumnState& st) {
  const size_t row_start = r.current_index();
  start_row(st);
  st.unchecked = true;
  st.needs_check = false;
  bool acceptable = true;
  const auto walked = collect_row_members(r, 0, st, acceptable);
  st.unchecked = false;
  if (walked && acceptable && !st.over_bound && !st.needs_check) return commit_row(row_index, st);
  // Anything but a plain accepted row: the skip decides first, as it would
  // have before the row was read.
  r.set_index(row_start);
  ZELTO_TRY_JSON(r.known_skip());
  return ingest_row(r.slice_to_current(row_start), row_start, row_index, st);
}

namespace {

Result<Ingest, OptimizeError> commit_row(uint64_t row_index, ColumnState& st) {
  // New keys become columns in the order they were met.
  const size_t first_new = st.columns.size();
  for (RowMember& m : st.members) {
    if (m.column != RowMember::kPending) continue;
    PendingKey& pk = st.pending[m.pending];
    if (st.key_index.contains(pk.joined)) {
      // Met twice in this row, as a repeated name or through "." in names.
      drop_new_columns(st, first_new);
      return Ingest::Unacceptable;
    }
    const auto index = static_cast<uint32_t>(st.columns.size());
    Column c;
    c.key = std::move(pk.key);
    c.stamp = st.attempt;
    // Room for the earlier rows' absent cells and a few more, so that the
    // small objects the map form mostly sees fill it without growing it.
    c.cells.reserve(row_index + kFirstCells);
    st.columns.push_back(std::move(c));
    st.key_index.add(pk.joined);
    m.column = index;
  }

  if (cannot_be_shorter(st.columns.size(), row_index + 1, st.max_cells)) {
    drop_new_columns(st, first_new);
    st.too_many_cells = true;
    return Ingest::Unacceptable;
  }

  for (const RowMember& m : st.members) {
    Column& c = st.columns[m.column];
    if (m.upgrade) {
      std::string name = c.key.name();
      c.key = ColumnKey::path({std::move(name)});
    }
    if (c.cells.size() < row_index) c.cells.resize(row_index, Cell::absent());
    c.cells.push_back(m.cell);
    if (m.kind == RowMember::Object) c.has_object = true;
    if (m.kind == RowMember::Value) c.has_value = true;
  }
  for (Column& c : st.columns) {
    if (c.stamp != st.attempt) c.cells.push_back(Cell::absent());
  }
  st.key_bytes += st.pending_key_bytes;
  st.hints.resize(st.members.size());
  for (size_t i = 0; i < st.members.size(); ++i) st.hints[i] = st.members[i].column;
  return Ingest::Accepted;
}

}  // namespace

ByteView cell_text(const Cell& cell, const ColumnState& state, ByteView input) {
  switch (cell.kind) {
    case Cell::Raw: return input.substr(cell.start, cell.end - cell.start);
    case Cell::Owned: return state.generated[cell.index()];
    case Cell::Absent: break;
  }
  return {};
}

namespace {

// Distinct texts of one column: open addressing over the indexes of the texts,
// each cell's text hashed once with the call's seed.
class TextTable {
 public:
  explicit TextTable(uint64_t seed) : seed_(seed) {}

  void reset() {
    slots_.assign(kInitialSlots, kEmpty);
    hashes_.clear();
  }

  // The index of `t` among `texts`, appending it when new; `inserted` tells.
  uint32_t find_or_add(ByteView t, std::vector<ByteView>& texts, bool& inserted) {
    const uint64_t h = hash_text(t, seed_);
    size_t mask = slots_.size() - 1;
    for (size_t i = h & mask;; i = (i + 1) & mask) {
      const uint32_t at = slots_[i];
      if (at == kEmpty) break;
      if (hashes_[at] == h && texts[at] == t) {
        inserted = false;
        return at;
      }
    }
    const auto index = static_cast<uint32_t>(texts.size());
    texts.push_back(t);
    hashes_.push_back(h);
    inserted = true;
    if (hashes_.size() * 2 > slots_.size()) {
      slots_.assign(slots_.size() * 2, kEmpty);
      mask = slots_.size() - 1;
      for (uint32_t k = 0; k < hashes_.size(); ++k) place(k, mask);
    } else {
      place(index, mask);
    }
    return index;
  }

 private:
  static constexpr uint32_t kEmpty = UINT32_MAX;
  static constexpr size_t kInitialSlots = 16;

  void place(uint32_t index, size_t mask) {
    size_t i = hashes_[index] & mask;
    while (slots_[i] != kEmpty) i = (i + 1) & mask;
    slots_[i] = index;
  }

  uint64_t seed_;
  std::vector<uint32_t> slots_;
  std::vector<uint64_t> hashes_;
};

}  // namespace

std::vector<std::optional<ColumnDictionary>> build_column_dictionaries(const ColumnState& state, ByteView input) {
  std::vector<std::optional<ColumnDictionary>> out;
  out.reserve(state.columns.size());
  TextTable seen(state.seed);
  for (const Column& column : state.columns) {
    seen.reset();
    ColumnDictionary dict;
    dict.cell_index.reserve(column.cells.size());
    uint64_t n = 0, total = 0, distinct_bytes = 0;
    for (const Cell& cell : column.cells) {
      const ByteView t = cell_text(cell, state, input);
      if (cell.kind == Cell::Absent || t.empty() || t == "null") {
        dict.cell_index.push_back(ColumnDictionary::kNoIndex);
        continue;
      }
      ++n;
      total += t.size();
      bool inserted = false;
      const uint32_t index = seen.find_or_add(t, dict.texts, inserted);
      if (inserted) distinct_bytes += t.size();
      dict.cell_index.push_back(index);
    }
    const uint64_t e = dict.texts.size();
    if (e > 0 && e < n && distinct_bytes + n * digits(e - 1) < total) {
      out.emplace_back(std::move(dict));
    } else {
      out.emplace_back();
    }
  }
  return out;
}

std::optional<std::vector<std::vector<uint64_t>>> find_absent_rows(const std::vector<Column>& columns) {
  std::vector<std::vector<uint64_t>> lists(columns.size());
  bool any = false;
  for (size_t c = 0; c < columns.size(); ++c) {
    const auto& cells = columns[c].cells;
    for (size_t r = 0; r < cells.size(); ++r) {
      if (cells[r].kind == Cell::Absent) {
        lists[c].push_back(r);
        any = true;
      }
    }
  }
  if (!any) return std::nullopt;
  return lists;
}

void write_key_entry(const Column& column, JsonWriter& w) {
  if (!column.key.is_path()) {
    w.write_str(column.key.name());
    return;
  }
  w.begin_array();
  for (const std::string& s : column.key.segments()) w.write_str(s);
  w.end_array();
}

void write_dictionary_key(const ColumnKey& key, JsonWriter& w) { w.write_key(key.joined()); }

void write_dictionary_values(const ColumnDictionary& dict, JsonWriter& w) {
  w.begin_array();
  for (ByteView t : dict.texts) w.write_raw(t);
  w.end_array();
}

void write_absent_rows(const std::optional<std::vector<std::vector<uint64_t>>>& absent, JsonWriter& w) {
  if (!absent) return;
  w.write_key(kAbsentKey);
  w.begin_array();
  for (const auto& list : *absent) {
    w.begin_array();
    for (uint64_t r : list) w.write_u64(r);
    w.end_array();
  }
  w.end_array();
}

void write_columns(JsonWriter& w, const ColumnState& state, ByteView input,
                   const std::vector<std::optional<ColumnDictionary>>& dicts) {
  w.write_key(kColsKey);
  w.begin_array();
  for (size_t c = 0; c < state.columns.size(); ++c) {
    const Column& column = state.columns[c];
    w.begin_array();
    if (dicts[c]) {
      for (uint32_t index : dicts[c]->cell_index) {
        if (index == ColumnDictionary::kNoIndex) {
          w.write_null();
        } else {
          w.write_u64(index);
        }
      }
    } else {
      for (const Cell& cell : column.cells) {
        const ByteView t = cell_text(cell, state, input);
        if (t.empty()) {
          w.write_null();
        } else {
          w.write_raw(t);
        }
      }
    }
    w.end_array();
  }
  w.end_array();
}

Result<std::optional<Encoded>, OptimizeError> encode_array_value(ByteView text) {
  if (text.size() > kMaxEncoderText) return std::optional<Encoded>();
  JsonReader r(text);
  r.skip_whitespace();
  const uint64_t value_start = r.current_index();
  ZELTO_TRY_JSON_ASSIGN(auto peek, r.next_array());
  if (!peek || *peek != '{') return std::optional<Encoded>();

  ColumnState st;
  st.max_cells = text.size();
  uint64_t rows = 0;
  while (peek) {
    if (*peek != '{') return std::optional<Encoded>();
    const size_t start = r.current_index();
    if (rows == 0) {
      ZELTO_TRY_JSON(r.known_skip());
      const ByteView row = r.slice_to_current(start);
      // A lone row is declined whatever it holds, and ingesting text the skip
      // has just validated cannot fail, so it is only read once a second
      // element is there. A row found unacceptable ends the call before the
      // step past it would report bad syntax, so the step's error waits for it.
      auto step = r.array_step();
      if (step && !step.value()) return std::optional<Encoded>();
      ZELTO_TRY_ASSIGN(Ingest got, ingest_row(row, start, rows, st));
      if (got == Ingest::Unacceptable) return std::optional<Encoded>();
      ZELTO_TRY_JSON_ASSIGN(peek, std::move(step));
      ++rows;
      continue;
    }
    ZELTO_TRY_ASSIGN(Ingest got, ingest_row_at(r, rows, st));
    if (got == Ingest::Unacceptable) return std::optional<Encoded>();
    ++rows;
    ZELTO_TRY_JSON_ASSIGN(peek, r.array_step());
  }
  const uint64_t value_end = r.current_index();
  if (rows < 2 || st.columns.empty()) return std::optional<Encoded>();
  if (payload_floor(st, text) >= text.size()) return std::optional<Encoded>();
  const Dictionaries dicts = build_column_dictionaries(st, text);
  const AbsentRows absent = find_absent_rows(st.columns);
  const uint64_t size = payload_size(st, text, dicts, absent, nullptr);
  if (size >= text.size()) return std::optional<Encoded>();

  JsonWriter w = JsonWriter::with_capacity(size);
  w.begin_object();
  w.write_key(kMarkerKey);
  w.write_str(kWireName);
  write_body(w, st, text, dicts, absent);
  w.end_object();
  Bytes out = w.take();
  assert(out.size() == size);
  uint16_t height = 0;
  if (out.size() >= text.size() || !payload_readable(st, text, nullptr, out, height)) return std::optional<Encoded>();
  return std::optional<Encoded>(Encoded{std::move(out), value_start, value_end, height});
}

Result<std::optional<Encoded>, OptimizeError> encode_map_value(ByteView text) {
  if (text.size() > kMaxEncoderText) return std::optional<Encoded>();
  JsonReader r(text);
  r.skip_whitespace();
  const uint64_t value_start = r.current_index();
  ZELTO_TRY_JSON_ASSIGN(auto key, r.next_object());
  if (!key) return std::optional<Encoded>();
  // Another strategy's payload or a temporal document: their decoders need
  // their first member to stay first, and the map form moves it behind the rows.
  if (*key == kMarkerKey || *key == temporal::kMetaKey) return std::optional<Encoded>();

  ColumnState st;
  st.max_cells = text.size();
  std::vector<std::string> names;
  std::vector<uint64_t> row_ordinals;
  std::vector<PassthroughMember> passthrough;
  std::string name;
  for (uint64_t ordinal = 0; key; ++ordinal) {
    name.assign(*key);
    bool row = false;
    uint64_t start = r.current_index();
    if (is_passthrough_name(name)) {
      ZELTO_TRY_JSON(r.next_skip());
    } else {
      ZELTO_TRY_JSON_ASSIGN(Peek p, r.peek());
      start = r.current_index();
      bool candidate = false;
      if (p == '{') {
        // The look at the first member reads only the object's beginning,
        // which is the same text whether or not the rest has been checked.
        JsonReader probe(text.substr(start));
        auto first = probe.next_object();
        candidate = first && first.value() && may_begin_row(*first.value());
        if (candidate) {
          auto vp = probe.peek();
          candidate = vp && vp.value() != '{' && vp.value() != '[';
        }
      }
      if (candidate) {
        ZELTO_TRY_ASSIGN(Ingest got, ingest_row_at(r, names.size(), st));
        if (st.too_many_cells) return std::optional<Encoded>();
        row = got == Ingest::Accepted;
      } else {
        ZELTO_TRY_JSON(r.known_skip());
      }
    }
    if (row) {
      names.push_back(name);
      row_ordinals.push_back(ordinal);
    } else {
      // The payload reader would take such a member for one of its own.
      if (is_payload_member_name(name)) return std::optional<Encoded>();
      passthrough.push_back(PassthroughMember{name, start, r.current_index(), ordinal});
    }
    ZELTO_TRY_JSON_ASSIGN(key, r.next_key());
  }
  const uint64_t value_end = r.current_index();
  if (names.size() < 2 || st.columns.empty()) return std::optional<Encoded>();
  // Rows come back before every passthrough member: a member that passes
  // through ahead of a row of the same name would change places with it, and
  // with it which of the two a reader that keeps the last one sees.
  if (!passthrough.empty()) {
    std::unordered_map<std::string_view, uint64_t, SeededTextHash> first_passthrough(
        passthrough.size(), SeededTextHash{st.seed});
    for (const PassthroughMember& m : passthrough) first_passthrough.try_emplace(m.name, m.ordinal);
    for (size_t i = 0; i < names.size(); ++i) {
      auto it = first_passthrough.find(names[i]);
      if (it != first_passthrough.end() && it->second < row_ordinals[i]) return std::optional<Encoded>();
    }
  }

  // ,"_n":[] with the names quoted and a comma between them, and each
  // passthrough member's quoted name, colon, comma and exact value.
  uint64_t floor = payload_floor(st, text) + 8 + 3 * names.size() - 1;
  for (const std::string& n : names) floor += n.size();
  for (const PassthroughMember& m : passthrough) floor += m.name.size() + 4 + (m.end - m.start);
  if (floor >= text.size()) return std::optional<Encoded>();
  const Dictionaries dicts = build_column_dictionaries(st, text);
  const AbsentRows absent = find_absent_rows(st.columns);
  uint64_t size = payload_size(st, text, dicts, absent, &names);
  for (const PassthroughMember& m : passthrough) size += 1 + quoted_size(m.name) + 1 + (m.end - m.start);
  if (size >= text.size()) return std::optional<Encoded>();

  JsonWriter w = JsonWriter::with_capacity(size);
  w.begin_object();
  w.write_key(kMarkerKey);
  w.write_str(kWireName);
  w.write_key(kNamesKey);
  w.begin_array();
  for (const std::string& n : names) w.write_str(n);
  w.end_array();
  write_body(w, st, text, dicts, absent);
  for (const PassthroughMember& m : passthrough) {
    w.write_key(m.name);
    w.write_raw(text.substr(m.start, m.end - m.start));
  }
  w.end_object();
  Bytes out = w.take();
  assert(out.size() == size);
  uint16_t height = 0;
  if (out.size() >= text.size() || !payload_readable(st, text, &passthrough, out, height)) {
    return std::optional<Encoded>();
  }
  return std::optional<Encoded>(Encoded{std::move(out), value_start, value_end, height});
}

Result<std::optional<Bytes>, OptimizeError> encode_object_array(ByteView text) {
  ZELTO_TRY_ASSIGN(auto encoded, encode_array_value(text));
  if (!encoded) return std::optional<Bytes>();
  return std::optional<Bytes>(std::move(encoded->text));
}

Result<std::optional<Bytes>, OptimizeError> encode_object_map(ByteView text) {
  ZELTO_TRY_ASSIGN(auto encoded, encode_map_value(text));
  if (!encoded) return std::optional<Bytes>();
  return std::optional<Bytes>(std::move(encoded->text));
}

}  // namespace zelto::columnar
