#include "reference_columnar_encoder.h"

#include <algorithm>
#include <utility>

namespace zelto::columnar_reference {

namespace {

bool is_empty_object(ByteView text) {
  const size_t i = skip_json_whitespace(text, 1);
  return i < text.size() && text[i] == '}';
}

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
constexpr uint64_t kKeyHashSeed = 14695981039346656037ull;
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
  kc.prefix.assign(1, kKeyHashSeed);
  kc.parent.assign(1, KeyCheck::kRoot);
  for (; kc.columns_hashed < st.columns.size(); ++kc.columns_hashed) {
    const auto index = static_cast<uint32_t>(kc.columns_hashed);
    kc.columns.emplace(hash_more(kKeyHashSeed, st.columns[index].key.joined()), index);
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

  if (auto it = st.key_index.find(joined); it != st.key_index.end()) {
    Column& c = st.columns[it->second];
    // A repeated member name would give the column more cells than rows.
    if (c.stamp == st.attempt) return false;
    if (!same_member(c.key, st)) return false;
    if (conflicts(c, kind)) return false;
    m.upgrade = as_path && !c.key.is_path();
    c.stamp = st.attempt;
    m.column = it->second;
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

Status<OptimizeError> flatten_nested_object(ByteView object_text, uint64_t object_offset, ColumnState& st,
                                            bool& acceptable);

Status<OptimizeError> collect_row_members(JsonReader& r, uint64_t object_offset, ColumnState& st, bool& acceptable) {
  ZELTO_TRY_JSON_ASSIGN(auto key, r.next_object());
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
    ZELTO_TRY_JSON(r.known_skip());
    const ByteView value = r.slice_to_current(vs);
    const uint64_t start = object_offset + vs;
    const uint64_t end = object_offset + r.current_index();

    bool ok = true;
    if (p == '{') {
      if (is_empty_object(value)) {
        // Its exact text decodes as it was, with or without member columns.
        ok = add_member(st, true, Cell::raw(start, end), RowMember::Object);
      } else if ((ok = add_member(st, true, Cell::owned(0), RowMember::Object))) {
        ++st.path_depth;
        ZELTO_TRY(flatten_nested_object(value, start, st, ok));
        --st.path_depth;
      }
    } else if (p == '[') {
      Cell cell = Cell::raw(start, end);
      if (!st.checking) {
        ZELTO_TRY_ASSIGN(auto encoded, encode_object_array(value));
        if (encoded) {
          st.generated.push_back(std::move(*encoded));
          cell = Cell::owned(static_cast<uint32_t>(st.generated.size() - 1));
        }
      }
      ok = add_member(st, st.path_depth > 0, cell, RowMember::Value);
    } else {
      ok = add_member(st, st.path_depth > 0, Cell::raw(start, end),
                      value == "null" ? RowMember::Null : RowMember::Value);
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
  for (size_t i = first_new; i < st.columns.size(); ++i) st.key_index.erase(st.columns[i].key.joined());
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

void write_body(JsonWriter& w, const ColumnState& st, ByteView input) {
  const auto dicts = build_column_dictionaries(st, input);
  const auto absent = find_absent_rows(st.columns);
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

}  // namespace

ColumnState::ColumnState() { generated.emplace_back(kNestedObjectMarker); }

Result<Ingest, OptimizeError> ingest_row(ByteView row_text, uint64_t row_offset, uint64_t row_index,
                                         ColumnState& st) {
  st.members.clear();
  st.pending.clear();
  st.pending_key_bytes = 0;
  st.over_bound = false;
  st.checking = false;
  st.path_depth = 0;
  ++st.attempt;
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
    st.columns.push_back(std::move(c));
    st.key_index.emplace(std::move(pk.joined), index);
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

ByteView cell_text(const Cell& cell, const ColumnState& state, ByteView input) {
  switch (cell.kind) {
    case Cell::Raw: return input.substr(cell.start, cell.end - cell.start);
    case Cell::Owned: return state.generated[cell.index()];
    case Cell::Absent: break;
  }
  return {};
}

std::vector<std::optional<ColumnDictionary>> build_column_dictionaries(const ColumnState& state, ByteView input) {
  std::vector<std::optional<ColumnDictionary>> out;
  out.reserve(state.columns.size());
  std::unordered_map<ByteView, uint32_t> seen;
  for (const Column& column : state.columns) {
    seen.clear();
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
      auto [it, inserted] = seen.try_emplace(t, static_cast<uint32_t>(dict.texts.size()));
      if (inserted) {
        dict.texts.push_back(t);
        distinct_bytes += t.size();
      }
      dict.cell_index.push_back(it->second);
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
    ZELTO_TRY_JSON(r.known_skip());
    const ByteView row = r.slice_to_current(start);
    if (rows == 0) {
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
    ZELTO_TRY_ASSIGN(Ingest got, ingest_row(row, start, rows, st));
    if (got == Ingest::Unacceptable) return std::optional<Encoded>();
    ++rows;
    ZELTO_TRY_JSON_ASSIGN(peek, r.array_step());
  }
  const uint64_t value_end = r.current_index();
  if (rows < 2 || st.columns.empty()) return std::optional<Encoded>();
  if (payload_floor(st, text) >= text.size()) return std::optional<Encoded>();

  JsonWriter w = JsonWriter::with_capacity(text.size());
  w.begin_object();
  w.write_key(kMarkerKey);
  w.write_str(kWireName);
  write_body(w, st, text);
  w.end_object();
  Bytes out = w.take();
  if (out.size() >= text.size() || !readable_payload(out)) return std::optional<Encoded>();
  return std::optional<Encoded>(Encoded{std::move(out), value_start, value_end});
}

Result<std::optional<Encoded>, OptimizeError> encode_map_value(ByteView text) {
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
      ZELTO_TRY_JSON(r.known_skip());
      if (p == '{') {
        const ByteView object = r.slice_to_current(start);
        JsonReader probe(object);
        auto first = probe.next_object();
        bool candidate = first && first.value() && may_begin_row(*first.value());
        if (candidate) {
          auto vp = probe.peek();
          candidate = vp && vp.value() != '{' && vp.value() != '[';
        }
        if (candidate) {
          ZELTO_TRY_ASSIGN(Ingest got, ingest_row(object, start, names.size(), st));
          if (st.too_many_cells) return std::optional<Encoded>();
          row = got == Ingest::Accepted;
        }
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
    std::unordered_map<std::string_view, uint64_t> first_passthrough;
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

  JsonWriter w = JsonWriter::with_capacity(text.size());
  w.begin_object();
  w.write_key(kMarkerKey);
  w.write_str(kWireName);
  w.write_key(kNamesKey);
  w.begin_array();
  for (const std::string& n : names) w.write_str(n);
  w.end_array();
  write_body(w, st, text);
  for (const PassthroughMember& m : passthrough) {
    w.write_key(m.name);
    w.write_raw(text.substr(m.start, m.end - m.start));
  }
  w.end_object();
  Bytes out = w.take();
  if (out.size() >= text.size() || !readable_payload(out)) return std::optional<Encoded>();
  return std::optional<Encoded>(Encoded{std::move(out), value_start, value_end});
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

}  // namespace zelto::columnar_reference
