// Temporal decoder: recognises a temporal document by its leading "_t" meta,
// then rewrites every record's temporal members back into their text. Also reads
// records stored by position ("obj" mode) and the field delta tables form.
#include <algorithm>
#include <cstring>

#include "compressors/optimize/shared/int_parse.h"
#include "compressors/optimize/strategies/temporal/temporal.h"
#include "compressors/optimize/strategies/temporal/types.h"

namespace zelto {
namespace temporal {
namespace {

enum class Form : uint8_t { Array, Object };

DecodeStatus deserialization(std::string text) {
  return OptimizeError(OptimizeError::Deserialization, std::move(text));
}

OptimizeError int_fault_error(IntFault f) {
  return OptimizeError(OptimizeError::Deserialization, std::string(int_fault_text(f)));
}

// A decoder is handed either a value's exact text or, for an object or array,
// the text from its first byte on; it sets `end` to the offset just past the
// value. Every value it sees lies inside one the caller has already skipped,
// so its syntax is known good and it is read once per level, not once per
// enclosing level; error offsets stay relative to the value's first byte.
template <class Ctx>
using ValueDecoder = DecodeStatus (*)(ByteView, const Ctx&, JsonWriter&, size_t& end);

DecodeStatus decode_kv_value(ByteView text, const TemporalMeta& meta, JsonWriter& w, size_t& end);
DecodeStatus decode_obj_value(ByteView text, const TemporalMeta& meta, JsonWriter& w, size_t& end);
DecodeStatus decode_table_value(ByteView text, const FieldDeltaTables& tables, JsonWriter& w, size_t& end);
DecodeStatus decode_table_walk(ByteView text, const FieldDeltaTables& tables, JsonWriter& w, size_t& end,
                               bool checked);
DecodeStatus decode_table_object(ByteView text, const FieldDeltaTables& tables, JsonWriter& w, bool checked,
                                 JsonReader& r);

// Stops a walk once the writer refused to grow: what is left is not worth
// reading, and finish() reports the bound instead of this.
DecodeStatus output_full() { return OptimizeError(OptimizeError::Decompression, "output bound reached"); }


// Hands the array or object at the reader's position, which a skip has checked
// before, to `decode` as the text from its first byte on, and moves the reader
// past it. Inlined: it stands in the walkers' loops.
template <class Ctx>
[[gnu::always_inline]] inline DecodeStatus decode_in_place(JsonReader& r, const Ctx& ctx, JsonWriter& w,
                                                           ValueDecoder<Ctx> decode) {
  const size_t start = r.current_index();
  size_t end = 0;
  ZELTO_TRY(decode(r.input().substr(start), ctx, w, end));
  r.set_index(start + end);
  return {};
}

// The walkers write no brackets or braces; the value decoder that called them does.
// `checked`: the array's text has been skipped whole before; otherwise each
// element is skipped before it is decoded.
template <class Ctx>
DecodeStatus walk_temporal_array(JsonReader& r, const Ctx& ctx, JsonWriter& w, ValueDecoder<Ctx> decode,
                                 bool checked = true) {
  ZELTO_TRY_JSON_ASSIGN(std::optional<Peek> next, r.known_array());
  while (next) {
    if (checked && is_container(*next)) {
      ZELTO_TRY(decode_in_place(r, ctx, w, decode));
    } else {
      ZELTO_TRY_JSON_ASSIGN(ByteView element, capture_value(r));
      size_t end = 0;
      ZELTO_TRY(decode(element, ctx, w, end));
    }
    if (w.overflowed()) return output_full();
    ZELTO_TRY_JSON_ASSIGN(next, r.array_step());
  }
  return {};
}

template <class Ctx>
DecodeStatus walk_temporal_object(JsonReader& r, const Ctx& ctx, JsonWriter& w, ValueDecoder<Ctx> decode) {
  ZELTO_TRY_JSON_ASSIGN(std::optional<std::string_view> key, r.known_object());
  while (key) {
    w.write_key(*key);
    ZELTO_TRY_JSON_ASSIGN(Peek p, r.peek());
    if (is_container(p)) {
      ZELTO_TRY(decode_in_place(r, ctx, w, decode));
    } else {
      ZELTO_TRY_JSON_ASSIGN(ByteView value, capture_value(r));
      w.write_raw(value);
    }
    if (w.overflowed()) return output_full();
    ZELTO_TRY_JSON_ASSIGN(key, r.next_key());
  }
  return {};
}

// ---------------------------------------------------------------------------
// Meta reading. Any fault means "not a temporal document", never an error.

std::optional<std::vector<std::string>> read_string_array(JsonReader& r) {
  auto next = r.next_array();
  if (!next) return std::nullopt;
  std::vector<std::string> out;
  while (next.value()) {
    if (*next.value() != '"') return std::nullopt;
    auto s = r.next_str();
    if (!s) return std::nullopt;
    out.emplace_back(s.value());
    next = r.array_step();
    if (!next) return std::nullopt;
  }
  return out;
}

bool read_format_map(JsonReader& r, NameMap<TemporalFormat>& formats) {
  auto key = r.next_object();
  if (!key) return false;
  std::string name;
  while (key.value()) {
    name.assign(*key.value());  // the value's decoding reuses the key's buffer
    auto p = r.peek();
    if (!p || p.value() != '"') return false;
    auto s = r.next_str();
    if (!s) return false;
    if (auto f = temporal_format_from_name(s.value())) formats.insert_or_assign(name, *f);
    key = r.next_key();
    if (!key) return false;
  }
  return true;
}

// Outer nullopt: unreadable. Inner nullopt: absent (an empty object).
std::optional<std::optional<PackedFields>> read_packed_fields(JsonReader& r) {
  using Out = std::optional<std::optional<PackedFields>>;
  auto key = r.next_object();
  if (!key) return std::nullopt;
  if (!key.value()) return Out(std::optional<PackedFields>());
  PackedFields packed;
  while (key.value()) {
    const std::string_view name = *key.value();
    if (name == kPackedNamesKey) {
      auto names = read_string_array(r);
      if (!names) return std::nullopt;
      for (auto& n : *names) {
        packed.first_position.try_emplace(n, packed.names.size());
        packed.names.push_back(std::move(n));
      }
    } else if (name == kPackedFormatsKey) {
      auto texts = read_string_array(r);
      if (!texts) return std::nullopt;
      for (const auto& t : *texts) {
        if (auto f = temporal_format_from_name(t)) packed.formats.push_back(*f);
      }
    } else if (name == kPackedTablesKey) {
      auto next = r.next_array();
      if (!next) return std::nullopt;
      while (next.value()) {
        auto row = read_delta_list(r);
        if (!row) return std::nullopt;
        packed.rows.push_back(std::move(*row));
        next = r.array_step();
        if (!next) return std::nullopt;
      }
    } else if (!r.next_skip()) {
      return std::nullopt;
    }
    key = r.next_key();
    if (!key) return std::nullopt;
  }
  return Out(std::move(packed));
}

struct Recognised {
  TemporalMeta meta;
  TemporalMode mode = TemporalMode::KeyValue;
  Form form = Form::Object;
};

// Reads the meta object whose opening brace is at the position.
bool read_meta(JsonReader& r, TemporalMeta& meta, std::optional<std::string>& mode) {
  auto key = r.known_object();
  if (!key) return false;
  while (key.value()) {
    const std::string_view name = *key.value();
    if (name == kKeyListKey) {
      auto keys = read_string_array(r);
      if (!keys) return false;
      meta.keys = std::move(*keys);
    } else if (name == kFormatsKey) {
      if (!read_format_map(r, meta.formats)) return false;
    } else if (name == kModeKey) {
      auto s = r.next_str();
      if (!s) return false;
      mode.emplace(s.value());
    } else if (name == kPackedKey) {
      auto packed = read_packed_fields(r);
      if (!packed) return false;
      meta.packed = std::move(*packed);
    } else if (!r.next_skip()) {
      return false;
    }
    key = r.next_key();
    if (!key) return false;
  }
  return true;
}

// After "_t": "_a" alone makes the array form; anything else the object form.
std::optional<Form> read_form(JsonReader& r) {
  auto key = r.next_key();
  if (!key) return std::nullopt;
  if (!key.value() || *key.value() != kArrayKey) return Form::Object;
  if (!r.next_skip()) return std::nullopt;
  key = r.next_key();
  if (!key) return std::nullopt;
  return key.value() ? Form::Object : Form::Array;
}

// The meta and the mode, with the position just after the meta object; the
// form is read from there.
struct Header {
  TemporalMeta meta;
  TemporalMode mode = TemporalMode::KeyValue;
  size_t after_meta = 0;
};

std::optional<Header> read_header(ByteView doc) {
  JsonReader r(doc);
  r.skip_whitespace();
  if (r.current_index() >= doc.size() || doc[r.current_index()] != '{') return std::nullopt;
  auto first = r.known_object();
  if (!first || !first.value() || *first.value() != kMetaKey) return std::nullopt;
  r.skip_whitespace();
  if (r.current_index() >= doc.size() || doc[r.current_index()] != '{') return std::nullopt;

  Header out;
  std::optional<std::string> mode;
  if (!read_meta(r, out.meta, mode)) return std::nullopt;
  if (out.meta.formats.empty() && !out.meta.packed) return std::nullopt;
  if (!mode) return std::nullopt;
  if (*mode == temporal_mode_name(TemporalMode::KeyValue)) {
    out.mode = TemporalMode::KeyValue;
  } else if (*mode == temporal_mode_name(TemporalMode::Object)) {
    out.mode = TemporalMode::Object;
  } else {
    return std::nullopt;
  }
  out.after_meta = r.current_index();
  return out;
}

std::optional<Recognised> recognise(ByteView doc, Header&& header) {
  JsonReader r(doc);
  r.set_index(header.after_meta);
  auto form = read_form(r);
  if (!form) return std::nullopt;
  Recognised out;
  out.meta = std::move(header.meta);
  out.mode = header.mode;
  out.form = *form;
  return out;
}

// ---------------------------------------------------------------------------
// Members of records.

// A day or second count back to its text.
DecodeStatus write_count(JsonReader& r, TemporalFormat format, JsonWriter& w) {
  ZELTO_TRY_JSON_ASSIGN(std::string_view text, r.next_number_bytes());
  if (is_epoch_format(format)) {
    w.write_raw(text);
    return {};
  }
  auto v = parse_i64(text);
  if (!v) return int_fault_error(v.error());
  write_temporal(w, v.value(), format);
  return {};
}

DecodeStatus write_packed(JsonReader& r, const PackedFields& packed, size_t p, JsonWriter& w) {
  ZELTO_TRY_JSON_ASSIGN(std::string_view text, r.next_number_bytes());
  auto index = parse_u64(text);
  if (!index) return int_fault_error(index.error());
  // Unequal lists come only from a foreign writer; never read past either.
  if (p >= packed.rows.size() || p >= packed.formats.size()) {
    return deserialization("packed field without a format or a table");
  }
  const auto& row = packed.rows[p];
  if (index.value() >= row.size()) return deserialization("index out of range");
  const auto& entry = row[index.value()];
  if (!entry) {
    w.write_null();
  } else if (is_epoch_format(packed.formats[p])) {
    w.write_i64(*entry);
  } else {
    write_temporal(w, *entry, packed.formats[p]);
  }
  return {};
}

const TemporalFormat* find_format(const NameMap<TemporalFormat>& formats, std::string_view name) {
  if (formats.empty()) return nullptr;
  auto it = formats.find(name);
  return it == formats.end() ? nullptr : &it->second;
}

// The reader is on the record's opening brace; writes its members.
DecodeStatus decode_kv_record(JsonReader& r, const TemporalMeta& meta, JsonWriter& w) {
  ZELTO_TRY_JSON_ASSIGN(std::optional<std::string_view> key, r.known_object());
  while (key) {
    const std::string_view name = *key;
    std::optional<size_t> packed_at;
    if (meta.packed) {
      // The first equal name in "k" order wins.
      const auto& first = meta.packed->first_position;
      auto it = first.find(name);
      if (it != first.end()) packed_at = it->second;
    }
    const TemporalFormat* format = packed_at ? nullptr : find_format(meta.formats, name);
    w.write_key(name);
    ZELTO_TRY_JSON_ASSIGN(Peek p, r.peek());
    if ((packed_at || format) && p == 'n') {
      ZELTO_TRY_JSON(r.next_null());
      w.write_null();
    } else if (packed_at) {
      ZELTO_TRY(write_packed(r, *meta.packed, *packed_at, w));
    } else if (format) {
      ZELTO_TRY(write_count(r, *format, w));
    } else {
      ZELTO_TRY_JSON_ASSIGN(ByteView value, capture_value(r));
      w.write_raw(value);
    }
    ZELTO_TRY_JSON_ASSIGN(key, r.next_key());
  }
  return {};
}

// ---------------------------------------------------------------------------
// Records by position ("obj" mode).

bool is_record_array(ByteView text, size_t at, size_t n) {
  if (n == 0) return false;
  JsonReader r(text);
  r.set_index(at);
  auto next = r.known_array();
  if (!next) return false;
  size_t count = 0;
  while (next.value()) {
    if (is_container(*next.value()) || ++count > n) return false;
    if (!r.known_skip()) return false;
    next = r.array_step();
    if (!next) return false;
  }
  return count == n;
}

DecodeStatus decode_obj_row(JsonReader& r, std::string_view name, const NameMap<TemporalFormat>& formats,
                            JsonWriter& w) {
  ZELTO_TRY_JSON_ASSIGN(Peek p, r.peek());
  if (p == 'n') {
    ZELTO_TRY_JSON(r.next_null());
    w.write_null();
    return {};
  }
  if (const TemporalFormat* format = find_format(formats, name)) return write_count(r, *format, w);
  ZELTO_TRY_JSON_ASSIGN(ByteView value, capture_value(r));
  w.write_raw(value);
  return {};
}

// ---------------------------------------------------------------------------
// The field delta tables form.

// Reads one entry object (the reader on its brace) into `table`; false when the
// entry is left out. Syntax errors end the whole probe.
JsonResult<bool> read_table_entry(JsonReader& r, FieldDeltaTable& table) {
  ZELTO_TRY_ASSIGN(std::optional<std::string_view> key, r.known_object());
  // A plain flag and value: an optional enum trips a false uninitialised warning.
  TemporalFormat format = TemporalFormat::Date;
  bool has_format = false;
  std::optional<std::string> base;
  std::optional<std::vector<int64_t>> deltas;
  while (key) {
    const std::string_view name = *key;
    const int which = name == kTableFormatKey ? 0 : name == kTableBaseKey ? 1 : name == kTableDeltasKey ? 2 : 3;
    ZELTO_TRY_ASSIGN(Peek p, r.peek());
    if (which == 0 || which == 1) {
      // A later member counts, so a mistyped one spoils an earlier good one.
      if (which == 0) has_format = false; else base.reset();
      if (p == '"') {
        ZELTO_TRY_ASSIGN(std::string_view s, r.next_str());
        if (which == 0) {
          auto f = temporal_format_from_name(s);
          has_format = f.has_value();
          if (f) format = *f;
        } else {
          base.emplace(s);
        }
      } else {
        ZELTO_TRY(r.known_skip());
      }
    } else if (which == 2) {
      deltas.reset();
      if (p == '[') {
        std::vector<int64_t> list;
        bool ok = true;
        ZELTO_TRY_ASSIGN(std::optional<Peek> next, r.known_array());
        while (next) {
          if (is_number_start(*next)) {
            ZELTO_TRY_ASSIGN(std::string_view text, r.next_number_bytes());
            auto v = parse_i64(text);
            if (v) list.push_back(v.value()); else ok = false;
          } else {
            ok = false;
            ZELTO_TRY(r.known_skip());
          }
          ZELTO_TRY_ASSIGN(next, r.array_step());
        }
        if (ok) deltas = std::move(list);
      } else {
        ZELTO_TRY(r.known_skip());
      }
    } else {
      ZELTO_TRY(r.known_skip());
    }
    ZELTO_TRY_ASSIGN(key, r.next_key());
  }
  if (!has_format || !base || !deltas) return false;
  std::optional<int64_t> start;
  switch (format) {
    case TemporalFormat::DateTimeSpace:
    case TemporalFormat::DateTimeIso: start = parse_datetime(*base); break;
    case TemporalFormat::Date: start = parse_date(*base); break;
    default:
      if (auto v = parse_i64(*base)) start = v.value();
  }
  if (!start) return false;
  table.format = format;
  table.values.clear();
  table.values.reserve(deltas->size());
  uint64_t sum = static_cast<uint64_t>(*start);  // wraps like the format says
  for (int64_t d : *deltas) {
    sum += static_cast<uint64_t>(d);
    table.values.push_back(static_cast<int64_t>(sum));
  }
  return true;
}

// The reader is on the opening brace of the "_t" value.
std::optional<FieldDeltaTables> read_delta_tables(JsonReader& r) {
  auto key = r.known_object();
  if (!key) return std::nullopt;
  FieldDeltaTables tables;
  std::string name;
  while (key.value()) {
    name.assign(*key.value());
    auto p = r.peek();
    if (!p) return std::nullopt;
    if (p.value() != '{') {
      (void)r.next_skip();  // a fault here shows at the next key
    } else {
      FieldDeltaTable table;
      auto kept = read_table_entry(r, table);
      if (!kept) return std::nullopt;
      if (kept.value()) tables.insert_or_assign(name, std::move(table));
    }
    key = r.next_key();
    if (!key) return std::nullopt;
  }
  return tables;
}

std::optional<std::pair<FieldDeltaTables, Form>> probe_delta_tables(ByteView doc) {
  JsonReader r(doc);
  auto p = r.peek();
  if (!p || p.value() != '{') return std::nullopt;
  auto first = r.known_object();
  if (!first || !first.value() || *first.value() != kMetaKey) return std::nullopt;
  p = r.peek();
  if (!p || p.value() != '{') return std::nullopt;
  auto tables = read_delta_tables(r);
  if (!tables || tables->empty()) return std::nullopt;
  auto form = read_form(r);
  if (!form) return std::nullopt;
  return std::make_pair(std::move(*tables), *form);
}

// Whether the object at the position holds no object or array value; an empty
// object counts as flat here.
bool table_object_is_flat(ByteView text, size_t at) {
  JsonReader r(text);
  r.set_index(at);
  auto key = r.known_object();
  if (!key) return false;
  while (key.value()) {
    auto p = r.peek();
    if (!p || is_container(p.value())) return false;
    if (!r.known_skip()) return false;
    key = r.next_key();
    if (!key) return false;
  }
  return true;
}

DecodeStatus write_tables_document(ByteView doc, const FieldDeltaTables& tables, Form form, JsonWriter& w) {
  if (form == Form::Array) {
    JsonReader r(doc);
    ZELTO_TRY_JSON(r.peek());
    ZELTO_TRY_JSON(r.known_object());
    ZELTO_TRY_JSON(r.next_skip());
    ZELTO_TRY_JSON(r.next_key());
    const size_t start = r.current_index();  // whitespace after the colon included
    ZELTO_TRY_JSON(r.next_skip());
    size_t end = 0;
    ZELTO_TRY(decode_table_value(r.slice_to_current(start), tables, w, end));
  } else {
    size_t end = 0;
    ZELTO_TRY(decode_table_walk(doc, tables, w, end, false));
  }
  return {};
}

DecodeStatus write_document(ByteView doc, const Recognised& rec, JsonWriter& w) {
  const ValueDecoder<TemporalMeta> decode = rec.mode == TemporalMode::KeyValue ? decode_kv_value : decode_obj_value;
  size_t end = 0;
  JsonReader r(doc);
  ZELTO_TRY_JSON(r.peek());
  ZELTO_TRY_JSON(r.known_object());
  ZELTO_TRY_JSON(r.next_skip());
  if (rec.form == Form::Array) {
    ZELTO_TRY_JSON(r.next_key());
    ZELTO_TRY_JSON(r.peek());
    ZELTO_TRY_JSON_ASSIGN(ByteView value, capture_value(r));
    return decode(value, rec.meta, w, end);
  }
  w.begin_object();
  ZELTO_TRY_JSON_ASSIGN(std::optional<std::string_view> key, r.next_key());
  while (key) {
    w.write_key(*key);
    ZELTO_TRY_JSON(r.peek());
    ZELTO_TRY_JSON_ASSIGN(ByteView value, capture_value(r));
    ZELTO_TRY(decode(value, rec.meta, w, end));
    if (w.overflowed()) return output_full();
    ZELTO_TRY_JSON_ASSIGN(key, r.next_key());
  }
  w.end_object();
  return {};
}

// Day counts and indexes come back as longer texts, and "obj" records repeat
// their key names, so the writer may refuse to grow; that outranks whatever
// the walk met after it.
Result<Bytes, OptimizeError> finish(DecodeStatus written, JsonWriter& w, const OutputBound& bound) {
  if (w.overflowed()) return bound.exceeded();
  if (!written) return std::move(written).error();
  return w.take();
}

}  // namespace

std::optional<std::vector<std::optional<int64_t>>> read_delta_list(JsonReader& r) {
  auto next = r.next_array();
  if (!next) return std::nullopt;
  std::vector<std::optional<int64_t>> row;
  uint64_t sum = 0;  // wraps modulo 2^64
  while (next.value()) {
    const Peek p = *next.value();
    if (p == 'n') {
      if (!r.next_null()) return std::nullopt;
      row.emplace_back();
    } else if (is_number_start(p)) {
      auto text = r.next_number_bytes();
      if (!text) return std::nullopt;
      auto v = parse_i64(text.value());
      if (!v) return std::nullopt;
      sum += static_cast<uint64_t>(v.value());
      row.emplace_back(static_cast<int64_t>(sum));
    } else {
      return std::nullopt;
    }
    next = r.array_step();
    if (!next) return std::nullopt;
  }
  return row;
}

namespace {

// Whether the object at `at`, whose syntax is known good, has members and none
// of them holds an object or an array: any bracket or brace outside strings
// before its closing brace opens a member value.
bool is_checked_object_flat(ByteView text, size_t at) {
  const char* p = text.data() + at + 1;
  const char* const end = text.data() + text.size();
  bool members = false;
  while (p < end) {
    const char c = *p++;
    if (c == '"') {
      members = true;
      p = skip_checked_string(p, end);
      if (!p) return false;
    } else if (c == '{' || c == '[') {
      return false;
    } else if (c == '}') {
      return members;
    }
  }
  return false;
}

// What every value decoder does around its own work: a value that is no array
// or object is copied as it is; an array or object goes to
// container(reader, peek) with the reader on its first byte, and ends where
// the reader is left.
template <class Container>
DecodeStatus decode_value(ByteView text, size_t& end, JsonWriter& w, Container&& container) {
  JsonReader r(text);
  ZELTO_TRY_JSON_ASSIGN(Peek p, r.peek());
  if (!is_container(p)) {
    w.write_raw(text);
    end = text.size();
    return {};
  }
  ZELTO_TRY(container(r, p));
  end = r.current_index();
  return {};
}

DecodeStatus decode_kv_value(ByteView text, const TemporalMeta& meta, JsonWriter& w, size_t& end) {
  return decode_value(text, end, w, [&](JsonReader& r, Peek p) -> DecodeStatus {
    if (p == '[') {
      w.begin_array();
      ZELTO_TRY(walk_temporal_array<TemporalMeta>(r, meta, w, decode_kv_value));
      w.end_array();
    } else {
      w.begin_object();
      if (is_checked_object_flat(text, r.current_index())) {
        ZELTO_TRY(decode_kv_record(r, meta, w));
      } else {
        ZELTO_TRY(walk_temporal_object<TemporalMeta>(r, meta, w, decode_kv_value));
      }
      w.end_object();
    }
    return {};
  });
}

DecodeStatus decode_obj_value(ByteView text, const TemporalMeta& meta, JsonWriter& w, size_t& end) {
  return decode_value(text, end, w, [&](JsonReader& r, Peek p) -> DecodeStatus {
    const size_t n = meta.keys ? meta.keys->size() : 0;
    if (p == '{') {
      w.begin_object();
      ZELTO_TRY(walk_temporal_object<TemporalMeta>(r, meta, w, decode_obj_value));
      w.end_object();
    } else if (is_record_array(text, r.current_index(), n)) {
      w.begin_object();
      ZELTO_TRY_JSON(r.known_array());
      for (size_t i = 0; i < n; ++i) {
        if (i > 0) ZELTO_TRY_JSON(r.array_step());
        const std::string& name = (*meta.keys)[i];
        w.write_key(name);
        ZELTO_TRY(decode_obj_row(r, name, meta.formats, w));
      }
      ZELTO_TRY_JSON(r.array_step());
      w.end_object();
    } else {
      w.begin_array();
      ZELTO_TRY(walk_temporal_array<TemporalMeta>(r, meta, w, decode_obj_value));
      w.end_array();
    }
    return {};
  });
}

// A whole document in the object form has not been skipped before, so there
// `checked` is false and every member value is skipped before it is decoded.
DecodeStatus decode_table_walk(ByteView text, const FieldDeltaTables& tables, JsonWriter& w, size_t& end,
                               bool checked) {
  return decode_value(text, end, w, [&](JsonReader& r, Peek p) -> DecodeStatus {
    if (p == '[') {
      w.begin_array();
      ZELTO_TRY(walk_temporal_array<FieldDeltaTables>(r, tables, w, decode_table_value, checked));
      w.end_array();
      return {};
    }
    return decode_table_object(text, tables, w, checked, r);
  });
}

// An object of the field delta tables form, the reader on its brace.
DecodeStatus decode_table_object(ByteView text, const FieldDeltaTables& tables, JsonWriter& w, bool checked,
                                 JsonReader& r) {
  const bool flat = table_object_is_flat(text, r.current_index());
  w.begin_object();
  ZELTO_TRY_JSON_ASSIGN(std::optional<std::string_view> key, r.known_object());
  while (key) {
    if (*key == kMetaKey) {
      // The tables' own member is dropped at every level.
      ZELTO_TRY_JSON(r.next_skip());
      ZELTO_TRY_JSON_ASSIGN(key, r.next_key());
      continue;
    }
    const FieldDeltaTable* table = nullptr;
    if (flat) {
      auto it = tables.find(*key);
      if (it != tables.end()) table = &it->second;
    }
    w.write_key(*key);
    ZELTO_TRY_JSON_ASSIGN(Peek vp, r.peek());
    if (table && (is_number_start(vp) || vp == 'I' || vp == 'N')) {
      ZELTO_TRY_JSON_ASSIGN(std::string_view number, r.next_number_bytes());
      auto index = parse_digits(number);
      if (index && index.value() < table->values.size()) {
        write_temporal(w, table->values[index.value()], table->format);
      } else {
        w.write_raw(number);
      }
    } else if (checked && !flat && is_container(vp)) {
      ZELTO_TRY(decode_in_place<FieldDeltaTables>(r, tables, w, decode_table_value));
    } else {
      ZELTO_TRY_JSON_ASSIGN(ByteView value, capture_value(r));
      if (!flat && is_container(vp)) {
        size_t inner = 0;
        ZELTO_TRY(decode_table_value(value, tables, w, inner));
      } else {
        w.write_raw(value);
      }
    }
    ZELTO_TRY_JSON_ASSIGN(key, r.next_key());
  }
  w.end_object();
  return {};
}

DecodeStatus decode_table_value(ByteView text, const FieldDeltaTables& tables, JsonWriter& w, size_t& end) {
  return decode_table_walk(text, tables, w, end, true);
}

}  // namespace

namespace {

Result<Bytes, OptimizeError> decompress(ByteView input, uint64_t limit, bool one_pass) {
  const OutputBound bound{StrategyKind(StrategyKind::Temporal).name(), limit};
  if (auto header = read_header(input)) {
    if (one_pass && header->mode == TemporalMode::KeyValue) {
      // Whatever it declines, the checked road below decides, with its own errors.
      if (auto out = decode_kv_one_pass(input, header->meta, header->after_meta, limit)) return std::move(*out);
    }
    if (auto rec = recognise(input, std::move(*header))) {
      JsonWriter w = JsonWriter::with_limit(2 * static_cast<uint64_t>(input.size()), limit);
      return finish(write_document(input, *rec, w), w, bound);
    }
  }
  if (auto probe = probe_delta_tables(input)) {
    JsonWriter w = JsonWriter::with_limit(2 * static_cast<uint64_t>(input.size()), limit);
    return finish(write_tables_document(input, probe->first, probe->second, w), w, bound);
  }
  if (input.size() > limit) return bound.exceeded();
  return Bytes(input);
}

}  // namespace

Result<Bytes, OptimizeError> temporal_decompress(ByteView input, uint64_t limit) {
  return decompress(input, limit, true);
}

Result<Bytes, OptimizeError> temporal_decompress_checked(ByteView input, uint64_t limit) {
  return decompress(input, limit, false);
}

}  // namespace temporal

Result<Bytes, OptimizeError> TemporalStrategy::decompress(ByteView data) const {
  return temporal::temporal_decompress(data);
}

}  // namespace zelto
