#include "compressors/optimize/strategies/columnar/checked_decode.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <utility>

#include "compressors/optimize/shared/int_parse.h"
#include "compressors/optimize/shared/json_reader.h"
#include "compressors/optimize/shared/json_writer.h"

namespace zelto::columnar {

namespace {

// The text was checked by a skip, so structure is told by bytes alone: a
// string ends at the first quotation mark after an even run of backslashes,
// and an opening bytes sequence can only stand where an object begins (inside
// a string its quotation marks would be escaped). Every step still stops at
// the end of the text and gives up rather than read past it.

enum ByteClass : uint8_t { kPlain, kQuote, kOpenBrace, kOpenBracket, kClose };

constexpr std::array<uint8_t, 256> make_classes() {
  std::array<uint8_t, 256> t{};
  t['"'] = kQuote;
  t['{'] = kOpenBrace;
  t['['] = kOpenBracket;
  t['}'] = kClose;
  t[']'] = kClose;
  return t;
}
constexpr std::array<uint8_t, 256> kClasses = make_classes();

inline bool ends_scalar(char c) { return c == ',' || c == ']' || c == '}' || is_json_whitespace(static_cast<uint8_t>(c)); }

inline const char* skip_ws(const char* p, const char* end) {
  while (p < end && is_json_whitespace(static_cast<uint8_t>(*p))) ++p;
  return p;
}

// What skipping values learnt about them.
struct Seen {
  int height = 0;       // deepest nesting of arrays and objects
  bool opening = false; // some object begins with the payload opening
};

// Past the array or object that opens at `p`; nullptr when the text ends first.
const char* skip_container(const char* p, const char* end, Seen& seen) {
  int depth = 0;
  int top = 0;
  while (p < end) {
    switch (kClasses[static_cast<uint8_t>(*p)]) {
      case kPlain:
        ++p;
        break;
      case kQuote:
        p = skip_checked_string(p + 1, end);
        if (!p) return nullptr;
        break;
      case kOpenBrace:
        if (static_cast<size_t>(end - p) >= kOpening.size() &&
            std::memcmp(p, kOpening.data(), kOpening.size()) == 0) {
          seen.opening = true;
        }
        [[fallthrough]];
      case kOpenBracket:
        top = std::max(top, ++depth);
        ++p;
        break;
      default:  // kClose
        ++p;
        if (--depth == 0) {
          seen.height = std::max(seen.height, top);
          return p;
        }
    }
  }
  return nullptr;
}

// Past the value whose first byte is at `p` (p < end).
inline const char* skip_value(const char* p, const char* end, Seen& seen) {
  const char c = *p;
  if (c == '"') return skip_checked_string(p + 1, end);
  if (c == '{' || c == '[') return skip_container(p, end, seen);
  ++p;
  while (p < end && !ends_scalar(*p)) ++p;
  return p;
}

// Calls each(p) at the first byte of every element of the array that opens at
// `p`; each returns the position after the element, or nullptr to give up.
template <class Each>
inline const char* each_element(const char* p, const char* end, Each&& each) {
  p = skip_ws(p + 1, end);
  if (p >= end) return nullptr;
  if (*p == ']') return p + 1;
  for (;;) {
    p = each(p);
    if (!p) return nullptr;
    p = skip_ws(p, end);
    if (p >= end) return nullptr;
    if (*p == ']') return p + 1;
    if (*p != ',') return nullptr;
    p = skip_ws(p + 1, end);
    if (p >= end) return nullptr;
  }
}

// The same for the members of the object that opens at `p`: each(key, p) with
// the key's token (quotation marks included) and `p` at its value's first byte.
template <class Each>
inline const char* each_member(const char* p, const char* end, Each&& each) {
  p = skip_ws(p + 1, end);
  if (p >= end) return nullptr;
  if (*p == '}') return p + 1;
  for (;;) {
    if (*p != '"') return nullptr;
    const char* key_end = skip_checked_string(p + 1, end);
    if (!key_end) return nullptr;
    const ByteView key(p, static_cast<size_t>(key_end - p));
    p = skip_ws(key_end, end);
    if (p >= end || *p != ':') return nullptr;
    p = skip_ws(p + 1, end);
    if (p >= end) return nullptr;
    p = each(key, p);
    if (!p) return nullptr;
    p = skip_ws(p, end);
    if (p >= end) return nullptr;
    if (*p == '}') return p + 1;
    if (*p != ',') return nullptr;
    p = skip_ws(p + 1, end);
    if (p >= end) return nullptr;
  }
}

// A string token's decoded text: the bytes between its quotation marks when it
// has no escape, otherwise what the reader makes of it, kept in `store`.
ByteView decoded(ByteView token, std::deque<std::string>& store) {
  const ByteView inner = token.substr(1, token.size() - 2);
  if (inner.find('\\') == ByteView::npos) return inner;
  JsonReader r(token);
  auto s = r.next_str();
  if (!s) return ByteView();  // cannot happen on checked text
  return store.emplace_back(s.value());
}

// A name as the writer writes it, quotation marks included: the token itself
// when it has no escape (checked text holds no byte the writer would escape
// outside one), otherwise the decoded text escaped again.
ByteView written_name(ByteView token, std::deque<std::string>& store) {
  if (token.find('\\') == ByteView::npos) return token;
  JsonWriter w;
  w.write_str(decoded(token, store));
  return store.emplace_back(w.take());
}

ByteView written_decoded(ByteView name, std::deque<std::string>& store) {
  JsonWriter w;
  w.write_str(name);
  return store.emplace_back(w.take());
}

struct Dictionary {
  std::vector<ByteView> values;
  bool opening = false;
};

struct Column {
  std::vector<ByteView> cells;
  bool opening = false;  // some cell holds an object that begins with the opening
};

// Where the rebuilt text goes: first counted, then copied into a buffer of
// exactly that size.
struct CountSink {
  uint64_t size = 0;
  void put(char) { ++size; }
  void put(ByteView v) { size += v.size(); }
  void cell(ByteView v, bool, int) { size += v.size(); }
};

struct CopySink {
  char* begin;
  char* p;
  std::vector<RawPiece>* pieces;
  void put(char c) { *p++ = c; }
  void put(ByteView v) {
    std::memcpy(p, v.data(), v.size());
    p += v.size();
  }
  // Only an array or object can hold a payload, and only one holding its opening.
  void cell(ByteView v, bool may_open, int depth) {
    if (pieces && may_open && (v[0] == '[' || v[0] == '{') && v.find(kOpening) != ByteView::npos) {
      pieces->push_back(RawPiece{static_cast<uint64_t>(p - begin), v.data(), v.size(), depth});
    }
    put(v);
  }
};

// Rows as the checking decoder's row writer writes them.
struct RowEmitter {
  const std::vector<ByteView>& names;  // written form of each column's member name
  const std::vector<Column>& columns;
  PathTrie& trie;
  std::vector<uint64_t>& column_done;
  uint64_t epoch = 0;  // one per row and pass, so a second pass starts clean

  template <class Sink>
  bool member(Sink& out, uint32_t k, uint64_t row, int depth, bool& first) {
    if (depth > kRowDepthLimit || row >= columns[k].cells.size()) return false;
    const ByteView c = columns[k].cells[row];
    if (trie.is_parent(k)) {
      const uint32_t node = trie.node_of[k];
      if (c.empty() || c == "null") {
        // Nothing below an omitted or null object is written in this row.
        trie.nodes[node].done = epoch;
        if (c.empty()) return true;
        key(out, k, first);
        out.put(ByteView("null"));
        return true;
      }
      key(out, k, first);
      out.put('{');
      bool inner_first = true;
      if (trie.nodes[node].done != epoch) {
        for (uint32_t child : trie.nodes[node].child_columns) {
          if (column_done[child] == epoch) continue;
          column_done[child] = epoch;
          if (!member(out, child, row, depth + 1, inner_first)) return false;
        }
        trie.nodes[node].done = epoch;
      }
      out.put('}');
      return true;
    }
    if (c.empty()) return true;
    key(out, k, first);
    // Inside the outermost array or object, the row and `depth - 1` nested objects.
    out.cell(c, columns[k].opening, depth + 1);
    return true;
  }

  template <class Sink>
  void key(Sink& out, uint32_t k, bool& first) {
    if (!first) out.put(',');
    first = false;
    out.put(names[k]);
    out.put(':');
  }

  template <class Sink>
  bool row(Sink& out, const std::vector<uint32_t>& top, uint64_t r) {
    ++epoch;
    out.put('{');
    bool first = true;
    for (uint32_t k : top) {
      if (column_done[k] == epoch) continue;
      column_done[k] = epoch;
      if (!member(out, k, r, 1, first)) return false;
    }
    out.put('}');
    return true;
  }

  // Rows without nested objects: every column is a member of every row.
  template <class Sink>
  void flat_row(Sink& out, const std::vector<uint32_t>& top, uint64_t r) {
    out.put('{');
    bool first = true;
    for (uint32_t k : top) {
      const ByteView c = columns[k].cells[r];
      if (c.empty()) continue;
      if (!first) out.put(',');
      first = false;
      out.put(names[k]);
      out.put(':');
      out.cell(c, columns[k].opening, 2);
    }
    out.put('}');
  }
};

}  // namespace

std::optional<Bytes> decode_checked_object(ByteView text, uint64_t budget, std::vector<RawPiece>* pieces,
                                           WrittenFacts& facts) {
  const char* const end = text.data() + text.size();
  const char* p = text.data();
  if (p == end || *p != '{') return std::nullopt;

  std::deque<std::string> store;  // decoded or escaped names that differ from their tokens
  bool map_form = false;
  std::vector<ByteView> row_names;  // written form
  std::vector<ColumnKey> keys;
  std::map<std::string, Dictionary, std::less<>> dicts;
  std::vector<std::vector<uint64_t>> absent;
  std::vector<Column> columns;
  bool have_cols = false;
  std::vector<std::pair<ByteView, ByteView>> passthrough;  // written name, value text
  Seen seen;
  bool members = false;

  auto read_member = [&](ByteView key_token, const char* v) -> const char* {
    members = true;
    const ByteView name = decoded(key_token, store);
    if (name == kMarkerKey) {
      if (*v != '"') return nullptr;
      return skip_checked_string(v + 1, end);
    }
    if (name == kNamesKey) {
      map_form = true;
      if (*v != '[') return nullptr;
      return each_element(v, end, [&](const char* e) -> const char* {
        if (*e != '"') return nullptr;
        const char* after = skip_checked_string(e + 1, end);
        if (after) row_names.push_back(written_name(ByteView(e, static_cast<size_t>(after - e)), store));
        return after;
      });
    }
    if (name == kKeysKey) {
      if (*v != '[') return nullptr;
      keys.clear();
      return each_element(v, end, [&](const char* e) -> const char* {
        if (*e == '"') {
          const char* after = skip_checked_string(e + 1, end);
          if (after) keys.push_back(ColumnKey::plain(std::string(decoded(ByteView(e, static_cast<size_t>(after - e)), store))));
          return after;
        }
        if (*e == '[') {
          std::vector<std::string> segments;
          const char* after = each_element(e, end, [&](const char* s) -> const char* {
            if (*s != '"') return nullptr;
            const char* s_end = skip_checked_string(s + 1, end);
            if (s_end) segments.emplace_back(decoded(ByteView(s, static_cast<size_t>(s_end - s)), store));
            return s_end;
          });
          if (after) keys.push_back(ColumnKey::path(std::move(segments)));
          return after;
        }
        Seen ignored;
        return skip_value(e, end, ignored);
      });
    }
    if (name == kDictKey) {
      if (*v != '{') return nullptr;
      dicts.clear();
      return each_member(v, end, [&](ByteView dict_token, const char* d) -> const char* {
        if (*d != '[') return nullptr;
        Dictionary dict;
        Seen dict_seen;
        const char* after = each_element(d, end, [&](const char* e) -> const char* {
          const char* e_end = skip_value(e, end, dict_seen);
          if (e_end) dict.values.emplace_back(e, static_cast<size_t>(e_end - e));
          return e_end;
        });
        dict.opening = dict_seen.opening;
        seen.height = std::max(seen.height, dict_seen.height);
        if (after) dicts.insert_or_assign(std::string(decoded(dict_token, store)), std::move(dict));
        return after;
      });
    }
    if (name == kAbsentKey) {
      if (*v != '[') return nullptr;
      absent.clear();
      return each_element(v, end, [&](const char* e) -> const char* {
        if (*e != '[') return nullptr;
        std::vector<uint64_t>& list = absent.emplace_back();
        return each_element(e, end, [&](const char* n) -> const char* {
          if (!is_number_start(static_cast<uint8_t>(*n))) return nullptr;
          const char* n_end = n + 1;
          while (n_end < end && !ends_scalar(*n_end)) ++n_end;
          auto index = parse_digits(ByteView(n, static_cast<size_t>(n_end - n)));
          if (!index) return nullptr;
          list.push_back(index.value());
          return n_end;
        });
      });
    }
    if (name == kColsKey) {
      if (*v != '[') return nullptr;
      columns.clear();
      have_cols = true;
      return each_element(v, end, [&](const char* e) -> const char* {
        // An entry that is not an array fails, unless the rows turn out to be none.
        if (*e != '[') return nullptr;
        Column& column = columns.emplace_back();
        Seen cell_seen;
        const char* after = each_element(e, end, [&](const char* c) -> const char* {
          const char* c_end = skip_value(c, end, cell_seen);
          if (c_end) column.cells.emplace_back(c, static_cast<size_t>(c_end - c));
          return c_end;
        });
        column.opening = cell_seen.opening;
        seen.height = std::max(seen.height, cell_seen.height);
        return after;
      });
    }
    Seen value_seen;
    const char* after = skip_value(v, end, value_seen);
    if (after) {
      passthrough.emplace_back(written_name(key_token, store), ByteView(v, static_cast<size_t>(after - v)));
      seen.height = std::max(seen.height, value_seen.height);
    }
    return after;
  };
  if (!each_member(p, end, read_member) || !members) return std::nullopt;

  // The checks of the checking decoder; it gives their errors.
  if (keys.empty() || !have_cols || columns.empty() || (map_form && row_names.empty())) return std::nullopt;
  if (keys.size() != columns.size()) return std::nullopt;

  const uint64_t rows = map_form ? row_names.size() : columns[0].cells.size();
  if (rows == 0) {
    facts.height = 1;
    return Bytes("[]");
  }

  // Dictionary indexes become views of their values; a fault anywhere fails.
  std::string joined;
  for (size_t k = 0; k < keys.size(); ++k) {
    joined.clear();
    keys[k].append_joined(joined);
    const auto found = dicts.find(joined);
    if (found == dicts.end()) continue;
    const Dictionary& dict = found->second;
    Column& column = columns[k];
    for (ByteView& c : column.cells) {
      if (!is_number_start(static_cast<uint8_t>(c[0]))) continue;
      auto index = parse_digits(c);
      if (!index || index.value() >= dict.values.size()) return std::nullopt;
      c = dict.values[index.value()];
    }
    column.opening = column.opening || dict.opening;
  }
  for (size_t i = 0; i < absent.size() && i < columns.size(); ++i) {
    for (uint64_t row : absent[i]) {
      if (row < columns[i].cells.size()) columns[i].cells[row] = ByteView();
    }
  }

  PathTrie trie(keys);
  std::vector<ByteView> names(keys.size());
  std::vector<uint32_t> top;
  bool flat = true;
  for (size_t k = 0; k < keys.size(); ++k) {
    const ColumnKey& key = keys[k];
    // A path without segments names no member and is never written.
    if (key.is_path() && key.segments().empty()) continue;
    const std::string& name = key.is_path() ? key.segments().back() : key.name();
    if (name == kMarkerKey) facts.rows_may_open = true;
    if (key.is_path() && key.segments().size() != 1) continue;
    top.push_back(static_cast<uint32_t>(k));
    names[k] = written_decoded(name, store);
    if (trie.is_parent(static_cast<uint32_t>(k))) flat = false;
  }
  if (flat) {
    // Every member of the row is read in every row.
    for (uint32_t k : top) {
      if (columns[k].cells.size() < rows) return std::nullopt;
    }
  } else {
    for (size_t k = 0; k < keys.size(); ++k) {
      if (names[k].empty() && keys[k].is_path() && !keys[k].segments().empty()) {
        names[k] = written_decoded(keys[k].segments().back(), store);
      }
    }
  }
  std::vector<uint64_t> column_done(keys.size(), 0);
  RowEmitter rows_out{names, columns, trie, column_done};

  auto emit = [&](auto& out) -> bool {
    if (map_form) {
      out.put('{');
      for (uint64_t i = 0; i < rows; ++i) {
        if (i) out.put(',');
        out.put(row_names[i]);
        out.put(':');
        if (flat) {
          rows_out.flat_row(out, top, i);
        } else if (!rows_out.row(out, top, i)) {
          return false;
        }
      }
      for (const auto& [name, value] : passthrough) {
        out.put(',');
        out.put(name);
        out.put(':');
        out.cell(value, true, 1);
      }
      out.put('}');
    } else {
      out.put('[');
      for (uint64_t i = 0; i < rows; ++i) {
        if (i) out.put(',');
        if (flat) {
          rows_out.flat_row(out, top, i);
        } else if (!rows_out.row(out, top, i)) {
          return false;
        }
      }
      out.put(']');
    }
    return true;
  };

  CountSink count;
  if (!emit(count) || count.size > budget) return std::nullopt;
  Bytes out;
  out.resize(count.size);
  CopySink copy{out.data(), out.data(), pieces};
  emit(copy);

  facts.height = 2 + static_cast<int>(trie.longest > 1 ? trie.longest - 1 : 0) + seen.height;
  return out;
}

void find_checked_payloads(ByteView text, uint64_t start, uint64_t end, int depth, std::vector<Span>& spans,
                           std::vector<int>& depths) {
  const char* const first = text.data();
  const char* p = first + start;
  const char* const stop = first + end;
  int level = 0;  // arrays and objects open inside the value
  while (p < stop) {
    switch (kClasses[static_cast<uint8_t>(*p)]) {
      case kPlain:
        ++p;
        break;
      case kQuote:
        p = skip_checked_string(p + 1, stop);
        if (!p) return;
        break;
      case kOpenBrace:
        if (static_cast<size_t>(stop - p) >= kOpening.size() &&
            std::memcmp(p, kOpening.data(), kOpening.size()) == 0) {
          Seen ignored;
          const char* after = skip_container(p, stop, ignored);
          if (!after) return;
          spans.push_back(Span{static_cast<uint64_t>(p - first), static_cast<uint64_t>(after - first)});
          depths.push_back(depth + level);
          p = after;
          break;
        }
        [[fallthrough]];
      case kOpenBracket:
        ++level;
        ++p;
        break;
      default:  // kClose
        --level;
        ++p;
    }
  }
}

}  // namespace zelto::columnar
