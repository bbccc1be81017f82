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

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Bytes that end a number or literal: a separator, a closing bracket or brace, whitespace.
constexpr std::array<bool, 256> make_scalar_ends() {
  std::array<bool, 256> t{};
  for (char c : {',', ']', '}', ' ', '\t', '\n', '\r'}) t[static_cast<uint8_t>(c)] = true;
  return t;
}
constexpr std::array<bool, 256> kScalarEnds = make_scalar_ends();

inline bool ends_scalar(char c) { return kScalarEnds[static_cast<uint8_t>(c)]; }

inline const char* skip_ws(const char* p, const char* end) {
  // Compact text has none: one test for the usual case.
  if (p < end && static_cast<uint8_t>(*p) > ' ') return p;
  while (p < end && is_json_whitespace(static_cast<uint8_t>(*p))) ++p;
  return p;
}

// An index as parse_digits reads it; short ones, which cannot overflow, without
// its test per digit.
inline Result<uint64_t, IntFault> parse_index_digits(ByteView text) {
  if (text.empty() || text.size() > 19) return parse_digits(text);
  uint64_t v = 0;
  for (char c : text) {
    const auto d = static_cast<uint8_t>(c - '0');
    if (d > 9) return IntFault::InvalidDigit;
    v = v * 10 + d;
  }
  return v;
}

// What skipping values learnt about them.
struct Seen {
  int height = 0;       // deepest nesting of arrays and objects
  bool opening = false; // some object begins with the payload opening
};

// Past the string whose opening quotation mark stands just before `p`, as
// skip_checked_string, looking sixteen bytes at a time: most strings here are
// short, and a call per string costs more than the search.
inline const char* skip_string(const char* p, const char* end) {
#if defined(__SSE2__)
  const char* const start = p;
  const __m128i quote = _mm_set1_epi8('"');
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const int mask = _mm_movemask_epi8(_mm_cmpeq_epi8(v, quote));
    if (!mask) {
      p += 16;
      continue;
    }
    const char* q = p + __builtin_ctz(static_cast<unsigned>(mask));
    if (q[-1] != '\\') return q + 1;
    // Escaped or not: the run of backslashes before it decides.
    return skip_checked_string(start, end);
  }
  return skip_checked_string(start, end);
#else
  return skip_checked_string(p, end);
#endif
}

// The first quotation mark, bracket or brace at or after `p`; `end` if none.
inline const char* next_structural(const char* p, const char* end) {
#if defined(__SSE2__)
  // Brackets and braces differ only in bit 0x20: [ 5B, { 7B, ] 5D, } 7D.
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i bit = _mm_set1_epi8(0x20);
  const __m128i open = _mm_set1_epi8('{');
  const __m128i close = _mm_set1_epi8('}');
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i folded = _mm_or_si128(v, bit);
    const __m128i hit = _mm_or_si128(_mm_cmpeq_epi8(v, quote),
                                     _mm_or_si128(_mm_cmpeq_epi8(folded, open), _mm_cmpeq_epi8(folded, close)));
    const int mask = _mm_movemask_epi8(hit);
    if (mask) return p + __builtin_ctz(static_cast<unsigned>(mask));
    p += 16;
  }
#endif
  while (p < end && kClasses[static_cast<uint8_t>(*p)] == kPlain) ++p;
  return p;
}

// Past the array or object that opens at `p`; nullptr when the text ends first.
const char* skip_unremembered(const char* p, const char* end, Seen& seen) {
  int depth = 0;
  int top = 0;
  for (;;) {
    p = next_structural(p, end);
    if (p == end) return nullptr;
    switch (kClasses[static_cast<uint8_t>(*p)]) {
      case kQuote:
        p = skip_string(p + 1, end);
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
}

// The same, remembering every long array and object inside, itself included.
const char* skip_remembering(const char* const from, const char* end, Seen& seen, ExtentMemo& memo) {
  // Checked text nests no deeper than the reader's skip limit below a payload.
  constexpr int kLevels = kSkipDepthLimit + 8;
  struct Open {
    const char* at;
    int deepest;  // level of the deepest array or object inside, counted from `from`
    bool opening;
  };
  Open open[kLevels];
  int depth = 0;
  const char* p = from;
  for (;;) {
    p = next_structural(p, end);
    if (p == end) return nullptr;
    switch (kClasses[static_cast<uint8_t>(*p)]) {
      case kQuote:
        p = skip_string(p + 1, end);
        if (!p) return nullptr;
        break;
      case kOpenBrace:
      case kOpenBracket:
        if (depth == kLevels) return skip_unremembered(from, end, seen);
        open[depth] = Open{p, depth + 1,
                           *p == '{' && static_cast<size_t>(end - p) >= kOpening.size() &&
                               std::memcmp(p, kOpening.data(), kOpening.size()) == 0};
        ++depth;
        ++p;
        break;
      default: {  // kClose
        ++p;
        const Open closed = open[--depth];
        const int height = closed.deepest - depth;
        if (static_cast<uint64_t>(p - closed.at) >= memo.remember_from) {
          memo.extents.try_emplace(closed.at, ExtentMemo::Extent{p, height, closed.opening});
        }
        if (depth == 0) {
          seen.height = std::max(seen.height, height);
          seen.opening = seen.opening || closed.opening;
          return p;
        }
        open[depth - 1].deepest = std::max(open[depth - 1].deepest, closed.deepest);
        open[depth - 1].opening = open[depth - 1].opening || closed.opening;
      }
    }
  }
}

// Past the array or object that opens at `p`; nullptr when the text ends first.
// With a memo, what it knows is not read again, and what it learns is kept.
inline const char* skip_container(const char* p, const char* end, Seen& seen, ExtentMemo* memo) {
  if (!memo || !memo->covers(p)) return skip_unremembered(p, end, seen);
  if (!memo->extents.empty()) {
    const auto known = memo->extents.find(p);
    if (known != memo->extents.end() && known->second.end <= end) {
      seen.height = std::max(seen.height, known->second.height);
      seen.opening = seen.opening || known->second.opening;
      return known->second.end;
    }
  }
  // Most values are short: only one found long is read again, to remember it
  // and the long values inside it.
  Seen first;
  const char* after = skip_unremembered(p, end, first);
  if (!after || static_cast<uint64_t>(after - p) < memo->remember_from) {
    seen.height = std::max(seen.height, first.height);
    seen.opening = seen.opening || first.opening;
    return after;
  }
  return skip_remembering(p, end, seen, *memo);
}

// Past the value whose first byte is at `p` (p < end).
inline const char* skip_value(const char* p, const char* end, Seen& seen, ExtentMemo* memo = nullptr) {
  const char c = *p;
  if (c == '"') return skip_string(p + 1, end);
  if (c == '{' || c == '[') return skip_container(p, end, seen, memo);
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
    const char* key_end = skip_string(p + 1, end);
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

// A decoded name as the writer writes it, for names whose token has an escape.
ByteView written_decoded(ByteView name, std::deque<std::string>& store) {
  JsonWriter w;
  w.write_str(name);
  return store.emplace_back(w.take());
}

using Scratch = CheckedScratch;

// Where the rebuilt text goes: first counted, then copied into a buffer of
// exactly that size.
struct CountSink {
  uint64_t size = 0;
  void put(char) { ++size; }
  void put(ByteView v) { size += v.size(); }
  void cell(ByteView v, bool, int) { size += v.size(); }
};

// Most names and cells are short: two overlapping moves within the range
// instead of a call.
inline void copy_bytes(char* to, const char* from, size_t n) {
  if (n >= 8 && n <= 16) {
    uint64_t a, b;
    std::memcpy(&a, from, 8);
    std::memcpy(&b, from + n - 8, 8);
    std::memcpy(to, &a, 8);
    std::memcpy(to + n - 8, &b, 8);
  } else if (n >= 4 && n < 8) {
    uint32_t a, b;
    std::memcpy(&a, from, 4);
    std::memcpy(&b, from + n - 4, 4);
    std::memcpy(to, &a, 4);
    std::memcpy(to + n - 4, &b, 4);
  } else {
    std::memcpy(to, from, n);
  }
}

struct CopySink {
  char* begin;
  char* p;
  std::vector<RawPiece>* pieces;
  void put(char c) { *p++ = c; }
  void put(ByteView v) {
    copy_bytes(p, v.data(), v.size());
    p += v.size();
  }
  // Only an array or object can hold a payload, and only one holding its opening.
  [[gnu::always_inline]] void cell(ByteView v, bool may_open, int depth) {
    if (pieces && may_open && (v[0] == '[' || v[0] == '{') && v.find(kOpening) != ByteView::npos) {
      pieces->push_back(RawPiece{static_cast<uint64_t>(p - begin), v.data(), v.size(), depth});
    }
    put(v);
  }
};

// Rows as the checking decoder's row writer writes them.
struct RowEmitter {
  const Scratch& s;
  PathTrie* trie;  // none when no key is a path
  std::vector<uint64_t>& column_done;
  uint64_t epoch = 0;  // one per row and pass, so a second pass starts clean

  template <class Sink>
  bool member(Sink& out, uint32_t k, uint64_t row, int depth, bool& first) {
    const Scratch::Column& column = s.columns[k];
    if (depth > kRowDepthLimit || row >= column.count) return false;
    const ByteView c = s.cells[column.first + row];
    if (trie && trie->is_parent(k)) {
      const uint32_t node = trie->node_of[k];
      if (c.empty() || c == "null") {
        // Nothing below an omitted or null object is written in this row.
        trie->nodes[node].done = epoch;
        if (c.empty()) return true;
        key(out, k, first);
        out.put(ByteView("null"));
        return true;
      }
      key(out, k, first);
      out.put('{');
      bool inner_first = true;
      if (trie->nodes[node].done != epoch) {
        for (uint32_t child : trie->nodes[node].child_columns) {
          if (column_done[child] == epoch) continue;
          column_done[child] = epoch;
          if (!member(out, child, row, depth + 1, inner_first)) return false;
        }
        trie->nodes[node].done = epoch;
      }
      out.put('}');
      return true;
    }
    if (c.empty()) return true;
    key(out, k, first);
    // Inside the outermost array or object, the row and `depth - 1` nested objects.
    out.cell(c, column.opening, depth + 1);
    return true;
  }

  template <class Sink>
  void key(Sink& out, uint32_t k, bool& first) {
    if (!first) out.put(',');
    first = false;
    out.put(s.names[k]);
  }

  template <class Sink>
  bool row(Sink& out, uint64_t r) {
    ++epoch;
    out.put('{');
    bool first = true;
    for (uint32_t k : s.top) {
      if (column_done[k] == epoch) continue;
      column_done[k] = epoch;
      if (!member(out, k, r, 1, first)) return false;
    }
    out.put('}');
    return true;
  }

  // Rows without nested objects: every column is a member of every row.
  template <class Sink>
  void flat_row(Sink& out, uint64_t r) {
    out.put('{');
    bool first = true;
    for (uint32_t k : s.top) {
      const Scratch::Column& column = s.columns[k];
      const ByteView c = s.cells[column.first + r];
      if (c.empty()) continue;
      if (!first) out.put(',');
      first = false;
      out.put(s.names[k]);
      out.cell(c, column.opening, 2);
    }
    out.put('}');
  }
};

// The length of the rebuilt text when no row nests an object, from each
// column's lengths; 0 when some row has no member, which the writer must count.
uint64_t flat_size(const Scratch& s, uint64_t rows, bool map_form) {
  uint64_t size = 2 + (rows - 1) + 2 * rows;  // brackets, separators, each row's braces
  if (map_form) {
    for (ByteView name : s.row_names) size += name.size() + 1;
    for (const auto& [name, value] : s.passthrough) size += 1 + name.size() + 1 + value.size();
  }
  uint64_t members = 0;
  bool every_row_has_one = false;
  for (uint32_t k : s.top) {
    const Scratch::Column& column = s.columns[k];
    uint64_t present = 0;
    uint64_t bytes = 0;
    for (uint64_t r = 0; r < rows; ++r) {
      const size_t n = s.cells[column.first + r].size();
      present += n != 0;
      bytes += n;
    }
    size += bytes + present * s.names[k].size();
    members += present;
    every_row_has_one = every_row_has_one || present == rows;
  }
  if (!every_row_has_one) return 0;
  return size + (members - rows);  // separators between the members of each row
}

// The most the rows can take: every member written once at most per row, a
// nested object's member as its braces or null, each with a separator.
uint64_t nested_bound(const Scratch& s, uint64_t rows, bool map_form, const PathTrie* trie) {
  uint64_t size = 2 + (rows - 1) + 2 * rows;
  if (map_form) {
    for (ByteView name : s.row_names) size += name.size() + 1;
    for (const auto& [name, value] : s.passthrough) size += 1 + name.size() + 1 + value.size();
  }
  for (size_t k = 0; k < s.columns.size(); ++k) {
    const Scratch::Column& column = s.columns[k];
    const bool parent = trie && trie->is_parent(static_cast<uint32_t>(k));
    const uint64_t reach = std::min(rows, column.count);
    uint64_t present = 0;
    uint64_t bytes = 0;
    for (uint64_t r = 0; r < reach; ++r) {
      const size_t n = s.cells[column.first + r].size();
      present += n != 0;
      bytes += n;
    }
    size += present * (s.names[k].size() + 1) + (parent ? present * 4 : bytes);
  }
  return size;
}

}  // namespace

void CheckedScratch::clear() {
  row_names.clear();
  segments.clear();
  keys.clear();
  dicts.clear();
  dict_values.clear();
  absent_rows.clear();
  absent.clear();
  cells.clear();
  columns.clear();
  passthrough.clear();
  names.clear();
  keyed.clear();
  top.clear();
  column_done.clear();
  store.clear();
}

std::optional<Bytes> decode_checked_object(ByteView text, uint64_t budget, std::vector<RawPiece>* pieces,
                                           WrittenFacts& facts, CheckedScratch& s) {
  const char* const end = text.data() + text.size();
  const char* p = text.data();
  if (p == end || *p != '{') return std::nullopt;

  s.clear();
  bool map_form = false;
  bool have_cols = false;
  bool members = false;
  int height = 0;  // of every value that may be copied into the rows

  // A string token at `e`: its decoded text and the token, kept as a segment.
  auto segment_at = [&](const char* e) -> const char* {
    if (*e != '"') return nullptr;
    const char* after = skip_string(e + 1, end);
    if (!after) return nullptr;
    const ByteView token(e, static_cast<size_t>(after - e));
    s.segments.push_back(Scratch::Segment{decoded(token, s.store), token});
    return after;
  };

  auto read_member = [&](ByteView key_token, const char* v) -> const char* {
    members = true;
    const ByteView name = decoded(key_token, s.store);
    if (name == kMarkerKey) {
      if (*v != '"') return nullptr;
      return skip_string(v + 1, end);
    }
    if (name == kNamesKey) {
      map_form = true;
      if (*v != '[') return nullptr;
      return each_element(v, end, [&](const char* e) -> const char* {
        if (*e != '"') return nullptr;
        const char* after = skip_string(e + 1, end);
        if (after) s.row_names.push_back(written_name(ByteView(e, static_cast<size_t>(after - e)), s.store));
        return after;
      });
    }
    if (name == kKeysKey) {
      if (*v != '[') return nullptr;
      s.keys.clear();
      s.segments.clear();
      return each_element(v, end, [&](const char* e) -> const char* {
        const auto first = static_cast<uint32_t>(s.segments.size());
        if (*e == '"') {
          const char* after = segment_at(e);
          if (after) s.keys.push_back(Scratch::Key{first, 1, false});
          return after;
        }
        if (*e == '[') {
          const char* after = each_element(e, end, segment_at);
          if (after) s.keys.push_back(Scratch::Key{first, static_cast<uint32_t>(s.segments.size()) - first, true});
          return after;
        }
        Seen ignored;
        return skip_value(e, end, ignored);
      });
    }
    if (name == kDictKey) {
      if (*v != '{') return nullptr;
      s.dicts.clear();
      s.dict_values.clear();
      return each_member(v, end, [&](ByteView dict_token, const char* d) -> const char* {
        if (*d != '[') return nullptr;
        const auto first = static_cast<uint32_t>(s.dict_values.size());
        Seen dict_seen;
        const char* after = each_element(d, end, [&](const char* e) -> const char* {
          const char* e_end = skip_value(e, end, dict_seen, &s.memo);
          if (e_end) s.dict_values.emplace_back(e, static_cast<size_t>(e_end - e));
          return e_end;
        });
        height = std::max(height, dict_seen.height);
        if (after) {
          s.dicts.push_back(Scratch::Dict{decoded(dict_token, s.store), first,
                                          static_cast<uint32_t>(s.dict_values.size()) - first,
                                          static_cast<uint32_t>(s.dicts.size()), dict_seen.opening});
        }
        return after;
      });
    }
    if (name == kAbsentKey) {
      if (*v != '[') return nullptr;
      s.absent.clear();
      s.absent_rows.clear();
      return each_element(v, end, [&](const char* e) -> const char* {
        if (*e != '[') return nullptr;
        const uint64_t first = s.absent_rows.size();
        const char* after = each_element(e, end, [&](const char* n) -> const char* {
          if (!is_number_start(static_cast<uint8_t>(*n))) return nullptr;
          const char* n_end = n + 1;
          while (n_end < end && !ends_scalar(*n_end)) ++n_end;
          auto index = parse_index_digits(ByteView(n, static_cast<size_t>(n_end - n)));
          if (!index) return nullptr;
          s.absent_rows.push_back(index.value());
          return n_end;
        });
        s.absent.push_back(Scratch::Absent{first, s.absent_rows.size() - first});
        return after;
      });
    }
    if (name == kColsKey) {
      if (*v != '[') return nullptr;
      s.columns.clear();
      s.cells.clear();
      have_cols = true;
      return each_element(v, end, [&](const char* e) -> const char* {
        // An entry that is not an array fails, unless the rows turn out to be none.
        if (*e != '[') return nullptr;
        const uint64_t first = s.cells.size();
        Seen cell_seen;
        const char* after = each_element(e, end, [&](const char* c) -> const char* {
          const char* c_end = skip_value(c, end, cell_seen, &s.memo);
          if (c_end) s.cells.emplace_back(c, static_cast<size_t>(c_end - c));
          return c_end;
        });
        s.columns.push_back(Scratch::Column{first, s.cells.size() - first, cell_seen.opening});
        height = std::max(height, cell_seen.height);
        return after;
      });
    }
    Seen value_seen;
    const char* after = skip_value(v, end, value_seen, &s.memo);
    if (after) {
      s.passthrough.emplace_back(written_name(key_token, s.store), ByteView(v, static_cast<size_t>(after - v)));
      height = std::max(height, value_seen.height);
    }
    return after;
  };
  if (!each_member(p, end, read_member) || !members) return std::nullopt;

  // The checks of the checking decoder; it gives their errors.
  if (s.keys.empty() || !have_cols || s.columns.empty() || (map_form && s.row_names.empty())) return std::nullopt;
  if (s.keys.size() != s.columns.size()) return std::nullopt;

  const uint64_t rows = map_form ? s.row_names.size() : s.columns[0].count;
  if (rows == 0) {
    facts.height = 1;
    return Bytes("[]");
  }

  // Dictionaries by name, a later one of the same name in front.
  std::sort(s.dicts.begin(), s.dicts.end(), [](const Scratch::Dict& a, const Scratch::Dict& b) {
    return a.name != b.name ? a.name < b.name : a.order > b.order;
  });
  // Dictionary indexes become views of their values; a fault anywhere fails.
  bool any_path = false;
  for (size_t k = 0; k < s.keys.size(); ++k) {
    const Scratch::Key& key = s.keys[k];
    any_path = any_path || key.path;
    if (s.dicts.empty()) continue;
    ByteView joined;
    if (key.count == 1) {
      joined = s.segments[key.first].decoded;
    } else {
      s.joined.clear();
      for (uint32_t i = 0; i < key.count; ++i) {
        if (i) s.joined.push_back('.');
        s.joined.append(s.segments[key.first + i].decoded);
      }
      joined = s.joined;
    }
    const auto found = std::lower_bound(s.dicts.begin(), s.dicts.end(), joined,
                                        [](const Scratch::Dict& d, ByteView n) { return d.name < n; });
    if (found == s.dicts.end() || found->name != joined) continue;
    const Scratch::Dict& dict = *found;
    Scratch::Column& column = s.columns[k];
    for (uint64_t i = column.first; i < column.first + column.count; ++i) {
      ByteView& c = s.cells[i];
      if (!is_number_start(static_cast<uint8_t>(c[0]))) continue;
      auto index = parse_index_digits(c);
      if (!index || index.value() >= dict.count) return std::nullopt;
      c = s.dict_values[dict.first + index.value()];
    }
    column.opening = column.opening || dict.opening;
  }
  for (size_t i = 0; i < s.absent.size() && i < s.columns.size(); ++i) {
    const Scratch::Column& column = s.columns[i];
    for (uint64_t a = s.absent[i].first; a < s.absent[i].first + s.absent[i].count; ++a) {
      const uint64_t row = s.absent_rows[a];
      if (row < column.count) s.cells[column.first + row] = ByteView();
    }
  }

  std::optional<PathTrie> trie;
  if (any_path) {
    std::vector<ColumnKey> keys;
    keys.reserve(s.keys.size());
    for (const Scratch::Key& key : s.keys) {
      std::vector<std::string> segments;
      for (uint32_t i = 0; i < key.count; ++i) segments.emplace_back(s.segments[key.first + i].decoded);
      keys.push_back(key.path ? ColumnKey::path(std::move(segments)) : ColumnKey::plain(std::move(segments[0])));
    }
    trie.emplace(keys);
  }
  s.names.resize(s.keys.size());
  bool flat = true;
  for (size_t k = 0; k < s.keys.size(); ++k) {
    const Scratch::Key& key = s.keys[k];
    // A path without segments names no member and is never written.
    if (key.count == 0) continue;
    const Scratch::Segment& name = s.segments[key.first + key.count - 1];
    if (name.decoded == kMarkerKey) facts.rows_may_open = true;
    s.names[k] = name.token.find('\\') == ByteView::npos ? name.token : written_decoded(name.decoded, s.store);
    if (key.path && key.count != 1) continue;
    s.top.push_back(static_cast<uint32_t>(k));
    if (trie && trie->is_parent(static_cast<uint32_t>(k))) flat = false;
  }
  // Each member name with its colon, written once for all the rows.
  size_t keyed_size = 0;
  for (ByteView name : s.names) keyed_size += name.size() + 1;
  s.keyed.clear();
  s.keyed.reserve(keyed_size);
  for (ByteView& name : s.names) {
    const size_t at = s.keyed.size();
    s.keyed.append(name);
    s.keyed.push_back(':');
    name = ByteView(s.keyed).substr(at, name.size() + 1);
  }
  uint64_t size = 0;  // of the rebuilt text, when known without writing it
  if (flat) {
    // Every member of the row is read in every row.
    for (uint32_t k : s.top) {
      if (s.columns[k].count < rows) return std::nullopt;
    }
    size = flat_size(s, rows, map_form);
  }
  s.column_done.assign(s.keys.size(), 0);
  RowEmitter rows_out{s, trie ? &*trie : nullptr, s.column_done};

  auto emit = [&](auto& out) -> bool {
    if (map_form) {
      out.put('{');
      for (uint64_t i = 0; i < rows; ++i) {
        if (i) out.put(',');
        out.put(s.row_names[i]);
        out.put(':');
        if (flat) {
          rows_out.flat_row(out, i);
        } else if (!rows_out.row(out, i)) {
          return false;
        }
      }
      for (const auto& [name, value] : s.passthrough) {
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
          rows_out.flat_row(out, i);
        } else if (!rows_out.row(out, i)) {
          return false;
        }
      }
      out.put(']');
    }
    return true;
  };

  Bytes out;
  if (size == 0) {
    // Rows with nested objects are written into room for the most they can
    // take, and the text is cut to what they took; only when that room would
    // pass the budget are they counted first.
    const uint64_t room = nested_bound(s, rows, map_form, trie ? &*trie : nullptr);
    if (room <= budget) {
      const size_t pieces_before = pieces ? pieces->size() : 0;
      out.resize(room);
      CopySink copy{out.data(), out.data(), pieces};
      if (!emit(copy)) {
        if (pieces) pieces->resize(pieces_before);
        return std::nullopt;
      }
      const auto used = static_cast<uint64_t>(copy.p - copy.begin);
      if (used > budget) {
        if (pieces) pieces->resize(pieces_before);
        return std::nullopt;
      }
      out.resize(used);
    } else {
      CountSink count;
      if (!emit(count) || count.size > budget) return std::nullopt;
      out.resize(count.size);
      CopySink copy{out.data(), out.data(), pieces};
      emit(copy);
    }
  } else {
    if (size > budget) return std::nullopt;
    out.resize(size);
    CopySink copy{out.data(), out.data(), pieces};
    emit(copy);
  }

  const size_t longest = trie ? trie->longest : 0;
  facts.height = 2 + static_cast<int>(longest > 1 ? longest - 1 : 0) + height;
  return out;
}

void find_checked_payloads(ByteView value, uint64_t at, int depth, std::vector<Span>& spans, std::vector<int>& depths,
                           ExtentMemo* memo) {
  const char* const first = value.data();
  const char* p = first;
  const char* const stop = first + value.size();
  auto opens_payload = [stop](const char* q) {
    return static_cast<size_t>(stop - q) >= kOpening.size() && std::memcmp(q, kOpening.data(), kOpening.size()) == 0;
  };
  // A value that is itself a payload, as a nested array the encoder rewrote is.
  if (opens_payload(p)) {
    spans.push_back(Span{at, at + value.size()});
    depths.push_back(depth);
    return;
  }
  int level = 0;  // arrays and objects open inside the value
  for (;;) {
    p = next_structural(p, stop);
    if (p == stop) return;
    switch (kClasses[static_cast<uint8_t>(*p)]) {
      case kQuote:
        p = skip_string(p + 1, stop);
        if (!p) return;
        break;
      case kOpenBrace:
        if (opens_payload(p)) {
          Seen ignored;
          const char* after = skip_container(p, stop, ignored, memo);
          if (!after) return;
          spans.push_back(Span{at + static_cast<uint64_t>(p - first), at + static_cast<uint64_t>(after - first)});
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
