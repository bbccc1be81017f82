// The "kv" decoder in one read of the document. It checks the syntax as it goes
// and copies every run of bytes that needs no change in one append: between
// restored values the output is the input itself, minus whitespace, with keys
// that hold escapes written again. It gives up (no result) at anything it does
// not handle itself: a syntax fault, a member it cannot restore, a nesting deeper
// than it follows, an output past the bound. The caller then runs the checked
// decoder, which gives the exact result or error for such documents.
#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>

#include "compressors/optimize/shared/huge_pages.h"
#include "compressors/optimize/shared/int_parse.h"
#include "compressors/optimize/shared/string_scan.h"
#include "compressors/optimize/strategies/temporal/types.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zelto {
namespace temporal {
namespace {

// Well inside the checked decoder's skip limit, counted from the document's
// value, so whatever is accepted here the checked decoder would accept too.
constexpr int kOnePassDepth = kSkipDepthLimit - 16;

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A restored value's JSON text into `buf` (room for 55 bytes); its length.
size_t format_temporal(int64_t v, TemporalFormat format, char* buf) {
  size_t n = 0;
  switch (format) {
    case TemporalFormat::DateTimeSpace:
    case TemporalFormat::DateTimeIso:
      buf[0] = '"';
      n = 1 + format_datetime_to(v, format == TemporalFormat::DateTimeIso ? 'T' : ' ', buf + 1);
      buf[n++] = '"';
      return n;
    case TemporalFormat::Date:
      buf[0] = '"';
      n = 1 + format_date_to(v, buf + 1);
      buf[n++] = '"';
      return n;
    default:
      return static_cast<size_t>(std::to_chars(buf, buf + 55, v).ptr - buf);
  }
}

// How a record member of one name is restored.
struct Field {
  std::string_view name;
  bool packed = false;
  TemporalFormat format = TemporalFormat::Date;
  const std::vector<std::optional<int64_t>>* row = nullptr;  // packed only
  bool broken = false;  // packed, but "f" or "d" has no entry at its position
  // Packed: where the text of each table entry already written starts in
  // the texts kept (0: not kept), made on the first member of the field.
  std::vector<uint32_t> kept;
  // Not packed: the last value written and its text, since neighbouring
  // records often agree.
  int64_t last = 0;
  uint8_t last_size = 0;  // 0: none yet
  char last_text[55] = {};
};

// The plain key last met at one member position of objects at one depth:
// records of one kind repeat their keys in order, so the next key is first
// compared with it, which tells its end and its field without a search.
struct KeySlot {
  const char* text = nullptr;  // in the document, followed by its closing quotation mark
  uint32_t size = 0;
  Field* field = nullptr;

  // Whether the key at `p` (after its opening quotation mark) is this one.
  bool matches(const char* p, const char* end) const {
    if (!text) return false;
    const size_t n = size_t{size} + 1;  // with the closing quotation mark
#if defined(__SSE2__)
    // The earlier key lies before `p`, so 16 bytes there are readable too.
    if (n <= 16 && end - p >= 16) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text));
      const unsigned equal = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(a, b)));
      const unsigned want = (1u << n) - 1;
      return (equal & want) == want;
    }
#endif
    return static_cast<size_t>(end - p) >= n && std::memcmp(p, text, n) == 0;
  }
};

// Positions in the input are passed by value and returned: nullptr means
// "give up". Writes to the output then never make the compiler reload them.
class OnePass {
 public:
  OnePass(ByteView doc, const TemporalMeta& meta, uint64_t limit)
      : doc_(doc), begin_(doc.data()), end_(doc.data() + doc.size()), limit_(limit),
        texts_cap_(doc.size() / 4 + 4096) {
    index_fields(meta);
  }

  std::optional<Bytes> run(size_t after_meta);

 private:
  void index_fields(const TemporalMeta& meta);
  static unsigned filter_slot(std::string_view name) {
    if (name.empty()) return 0;
    return (static_cast<unsigned>(name.size()) * 37u + static_cast<uint8_t>(name.front()) * 11u +
            static_cast<uint8_t>(name.back())) & 1023u;
  }
  // Most member names are no field: a bit test or two turns them away.
  Field* find_field(std::string_view name) {
    if (!((lengths_ >> std::min<size_t>(name.size(), 63)) & 1)) return nullptr;
    const unsigned slot = filter_slot(name);
    if (!((filter_[slot >> 6] >> (slot & 63)) & 1)) return nullptr;
    return search_field(name);
  }
  Field* search_field(std::string_view name);

  // Past whitespace; the output leaves it out.
  [[gnu::always_inline]] const char* ws(const char* p) {
    if (p < end_ && static_cast<uint8_t>(*p) > ' ') return p;
    return ws_slow(p);
  }
  const char* ws_slow(const char* p);

  // Appends the input from the pending run up to `upto`, where the run then starts.
  void flush(const char* upto) {
    const size_t n = static_cast<size_t>(upto - run_);
    run_ = upto;
    if (n == 0) return;
    if (out_.size() + n > limit_) {
      failed_ = true;
      return;
    }
    out_.append(upto - n, n);
  }
  void emit(const char* text, size_t n) {
    if (out_.size() + n > limit_) {
      failed_ = true;
      return;
    }
    out_.append(text, n);
  }

  [[gnu::always_inline]] const char* string(const char* p) {
    const char* q = find_string_special(p + 1, end_);
    if (q < end_ && *q == '"') [[likely]] return q + 1;
    bool escaped = false;
    if (const char* after = string_rest(q, escaped)) return after;
    return string_slow(p);
  }
  [[gnu::noinline]] const char* string_rest(const char* q, bool& escaped) const;
  [[gnu::noinline]] const char* string_slow(const char* p);
  [[gnu::noinline]] const char* escaped_key(const char* open, Field*& field);
  const char* number(const char* p);
  const char* literal(const char* p);
  [[gnu::always_inline]] const char* scalar(const char* p) {
    if (p >= end_) return nullptr;
    if (*p == '"') return string(p);
    if (*p == '-' || is_digit(*p)) return number(p);
    return literal(p);
  }
  const char* value(const char* p, int depth);
  const char* array(const char* p, int depth);
  const char* object(const char* p, int depth);
  enum class Mode : uint8_t { Record, Walk, MustNest };
  const char* members(const char* p, int depth, Mode mode, const char* open, size_t out_mark,
                      const char* run_mark);
  [[gnu::noinline]] const char* restart(const char* open, int depth, Mode mode, size_t out_mark,
                                        const char* run_mark);
  const char* restore(Field& f, const char* start);
  void emit_temporal(Field& f, int64_t v, TemporalFormat format);

  ByteView doc_;
  const char* const begin_;
  const char* const end_;
  const char* run_ = nullptr;  // first input byte not yet copied
  Bytes out_;
  uint64_t limit_;
  bool failed_ = false;  // the output bound was reached
  std::vector<Field> fields_;  // sorted by name
  uint64_t lengths_ = 0;       // bit n: a field name of n bytes (63: of 63 or more)
  uint64_t filter_[16] = {};   // bit filter_slot(name) of every field name
  std::string key_;            // a key with escapes, decoded
  static constexpr size_t kSlotsPerDepth = 32;
  KeySlot slots_[8 * kSlotsPerDepth];  // by depth modulo 8 and member position
  std::string texts_;          // texts of packed entries, each behind its length byte
  size_t texts_cap_;
};

void OnePass::index_fields(const TemporalMeta& meta) {
  if (meta.packed) {
    const PackedFields& packed = *meta.packed;
    for (const auto& [name, p] : packed.first_position) {
      Field f;
      f.name = name;
      f.packed = true;
      if (p < packed.rows.size() && p < packed.formats.size()) {
        f.format = packed.formats[p];
        f.row = &packed.rows[p];
      } else {
        f.broken = true;
      }
      fields_.push_back(f);
    }
  }
  for (const auto& [name, format] : meta.formats) {
    // A name that is packed too is decoded as packed.
    if (meta.packed && meta.packed->first_position.count(name)) continue;
    Field f;
    f.name = name;
    f.format = format;
    fields_.push_back(f);
  }
  std::sort(fields_.begin(), fields_.end(), [](const Field& a, const Field& b) { return a.name < b.name; });
  for (const Field& f : fields_) {
    const unsigned slot = filter_slot(f.name);
    filter_[slot >> 6] |= uint64_t{1} << (slot & 63);
    lengths_ |= uint64_t{1} << std::min<size_t>(f.name.size(), 63);
  }
}

Field* OnePass::search_field(std::string_view name) {
  auto it = std::lower_bound(fields_.begin(), fields_.end(), name,
                             [](const Field& f, std::string_view n) { return f.name < n; });
  return it != fields_.end() && it->name == name ? &*it : nullptr;
}

const char* OnePass::ws_slow(const char* p) {
  const char* s = p;
  while (p < end_ && is_json_whitespace(static_cast<uint8_t>(*p))) ++p;
  if (p != s) {
    flush(s);
    run_ = p;
  }
  return p;
}

// The rest of a string from its first byte that is no plain ASCII text: UTF-8
// and the short escapes are checked here, and `escaped` tells whether an
// escape was met. nullptr for anything else (\u escapes, faults), which the
// reader then judges.
const char* OnePass::string_rest(const char* q, bool& escaped) const {
  const auto* u = reinterpret_cast<const uint8_t*>(q);
  const auto* end = reinterpret_cast<const uint8_t*>(end_);
  for (;;) {
    if (u >= end) return nullptr;
    const uint8_t c = *u;
    if (c == '"') return reinterpret_cast<const char*>(u + 1);
    if (c == '\\') {
      if (end - u < 2) return nullptr;
      switch (u[1]) {
        case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't': break;
        default: return nullptr;
      }
      escaped = true;
      u += 2;
    } else if (c >= 0x80) {
      Utf8Lead lead;
      if (!utf8_lead(c, lead)) return nullptr;
      const size_t len = lead.length;
      if (static_cast<size_t>(end - u) < len || u[1] < lead.lo || u[1] > lead.hi) return nullptr;
      for (size_t k = 2; k < len; ++k) {
        if ((u[k] & 0xC0) != 0x80) return nullptr;
      }
      u += len;
    } else {
      return nullptr;  // a control byte
    }
    u = reinterpret_cast<const uint8_t*>(find_string_special(reinterpret_cast<const char*>(u), end_));
  }
}

// \u escapes or a fault: the reader judges the whole string.
const char* OnePass::string_slow(const char* p) {
  JsonReader r(doc_);
  r.set_index(static_cast<size_t>(p - begin_));
  if (!r.known_skip()) return nullptr;
  return begin_ + r.current_index();
}

// A key that is no plain ASCII text: decoded by the reader, and written again
// from its decoded text when it holds escapes.
const char* OnePass::escaped_key(const char* open, Field*& field) {
  JsonReader r(doc_);
  r.set_index(static_cast<size_t>(open - begin_));
  auto text = r.next_str();
  if (!text) return nullptr;
  const char* p = begin_ + r.current_index();
  const std::string_view decoded = text.value();
  field = find_field(decoded);
  // Decoded in place: no escape, so the bytes stay as they are.
  if (decoded.data() == open + 1) return p;
  key_.assign(decoded);
  JsonWriter w;
  w.write_str(key_);
  flush(open);
  emit(w.output().data(), w.output().size());
  run_ = p;
  return p;
}

// Past the run of digits at `p`.
inline const char* skip_digits(const char* p, const char* end) {
  if constexpr (std::endian::native == std::endian::little) {
    // Eight bytes at a time: a byte is a digit when it and it plus 6 both
    // have 3 as their high half. Carries only reach bytes after a non-digit.
    constexpr uint64_t kHigh = 0xF0F0F0F0F0F0F0F0ull;
    constexpr uint64_t kThree = 0x3030303030303030ull;
    while (end - p >= 8) {
      uint64_t v;
      std::memcpy(&v, p, 8);
      const uint64_t other = ((v & kHigh) ^ kThree) | (((v + 0x0606060606060606ull) & kHigh) ^ kThree);
      if (other) return p + (std::countr_zero(other) >> 3);
      p += 8;
    }
  }
  while (p < end && is_digit(*p)) ++p;
  return p;
}

const char* OnePass::number(const char* p) {
  if (*p == '-') ++p;
  if (p >= end_) return nullptr;
  if (*p == '0') {
    ++p;
    if (p < end_ && is_digit(*p)) return nullptr;
  } else if (*p >= '1' && *p <= '9') {
    p = skip_digits(p + 1, end_);
  } else {
    return nullptr;
  }
  if (p < end_ && *p == '.') {
    ++p;
    if (p >= end_ || !is_digit(*p)) return nullptr;
    p = skip_digits(p, end_);
  }
  if (p < end_ && (*p == 'e' || *p == 'E')) {
    ++p;
    if (p < end_ && (*p == '+' || *p == '-')) ++p;
    if (p >= end_ || !is_digit(*p)) return nullptr;
    while (p < end_ && is_digit(*p)) ++p;
  }
  return p;
}

const char* OnePass::literal(const char* p) {
  std::string_view word;
  switch (*p) {
    case 't': word = "true"; break;
    case 'f': word = "false"; break;
    case 'n': word = "null"; break;
    default: return nullptr;
  }
  if (static_cast<size_t>(end_ - p) < word.size() || std::memcmp(p, word.data(), word.size()) != 0) return nullptr;
  return p + word.size();
}

const char* OnePass::value(const char* p, int depth) {
  if (p >= end_) return nullptr;
  if (*p == '[') return array(p, depth);
  if (*p == '{') return object(p, depth);
  return scalar(p);
}

const char* OnePass::array(const char* p, int depth) {
  if (depth >= kOnePassDepth) return nullptr;
  p = ws(p + 1);
  if (p < end_ && *p == ']') return p + 1;
  for (;;) {
    p = value(p, depth + 1);
    if (!p) return nullptr;
    p = ws(p);
    if (p >= end_) return nullptr;
    if (*p == ',') {
      p = ws(p + 1);
      continue;
    }
    if (*p != ']' || failed_) return nullptr;
    return p + 1;
  }
}

// An object met as a value: a record when it turns out flat, else walked.
const char* OnePass::object(const char* p, int depth) {
  if (depth >= kOnePassDepth) return nullptr;
  const char* open = p;
  // Taken before anything inside the object is read.
  const size_t out_mark = out_.size();
  const char* run_mark = run_;
  p = ws(p + 1);
  if (p < end_ && *p == '}') return p + 1;
  return members(p, depth, Mode::Record, open, out_mark, run_mark);
}

// The members of an object, from its first key through its brace. Read as a
// record's until a member shows the object is none; up to then the two ways
// of reading differ only in restored members, so with none restored yet the
// walk goes on from there, and otherwise starts again at the brace from the
// output the object had there (`open`, `out_mark`, `run_mark`).
//
// Mode::Walk: a walked object. Mode::MustNest: walked because a member could
// not be restored, which is an error unless the object is no record after all.
const char* OnePass::members(const char* p, int depth, Mode mode, const char* open, size_t out_mark,
                             const char* run_mark) {
  bool restored = false;
  bool nested = false;
  KeySlot* slot = &slots_[static_cast<size_t>(depth & 7) * kSlotsPerDepth];
  KeySlot* const slots_end = slot + kSlotsPerDepth;
  for (;;) {
    if (p >= end_ || *p != '"') return nullptr;
    Field* field = nullptr;
    if (slot != slots_end && slot->matches(p + 1, end_)) [[likely]] {
      field = slot->field;
      p += slot->size + 2;
      ++slot;
    } else {
      const char* q = find_string_special(p + 1, end_);
      bool escaped = false;
      const char* after = nullptr;
      if (q < end_ && *q == '"') [[likely]] {
        after = q + 1;
      } else if (const char* rest = string_rest(q, escaped); rest && !escaped) {
        after = rest;  // UTF-8 needs no rewriting either
      }
      if (after) {
        const std::string_view name(p + 1, static_cast<size_t>(after - p - 2));
        field = find_field(name);
        if (slot != slots_end) *slot++ = KeySlot{name.data(), static_cast<uint32_t>(name.size()), field};
        p = after;
      } else {
        p = escaped_key(p, field);
        if (!p) return nullptr;
        if (slot != slots_end) *slot++ = KeySlot{};
      }
    }
    p = ws(p);
    if (p >= end_ || *p != ':') return nullptr;
    p = ws(p + 1);
    if (p >= end_) return nullptr;
    const char c = *p;
    if (c == '{' || c == '[') {
      if (mode == Mode::Record) {
        if (restored) return restart(open, depth, Mode::Walk, out_mark, run_mark);
        mode = Mode::Walk;
      }
      nested = true;
      p = value(p, depth + 1);
    } else if (mode == Mode::Record && field && c != 'n') {
      // null stays null in a restored field, as any other member stays.
      const char* after = restore(*field, p);
      if (after) {
        restored = true;
        p = after;
      } else {
        if (restored) return restart(open, depth, Mode::MustNest, out_mark, run_mark);
        mode = Mode::MustNest;
        p = scalar(p);
      }
    } else {
      p = scalar(p);
    }
    if (!p) return nullptr;
    p = ws(p);
    if (p >= end_) return nullptr;
    if (*p == ',') {
      p = ws(p + 1);
      continue;
    }
    if (*p != '}' || failed_ || (mode == Mode::MustNest && !nested)) return nullptr;
    return p + 1;
  }
}

const char* OnePass::restart(const char* open, int depth, Mode mode, size_t out_mark, const char* run_mark) {
  out_.resize(out_mark);
  run_ = run_mark;
  const char* p = ws(open + 1);
  return members(p, depth, mode, open, out_mark, run_mark);
}

// A member of a restored field whose value starts at `start` and is no null;
// nullptr when the member cannot be restored.
const char* OnePass::restore(Field& f, const char* start) {
  if (!(*start == '-' || is_digit(*start))) return nullptr;
  const char* p = number(start);
  if (!p) return nullptr;
  const std::string_view text(start, static_cast<size_t>(p - start));
  if (!f.packed) {
    if (is_epoch_format(f.format)) return p;  // the number as it is
    auto v = parse_i64(text);
    if (!v) return nullptr;
    flush(start);
    emit_temporal(f, v.value(), f.format);
    run_ = p;
    return p;
  }
  if (f.broken) return nullptr;
  auto index = parse_u64(text);
  if (!index || index.value() >= f.row->size()) return nullptr;
  const auto& entry = (*f.row)[index.value()];
  flush(start);
  run_ = p;
  if (!entry) {
    emit("null", 4);
    return p;
  }
  // Tables hold each value once and records repeat them: format each once.
  if (f.kept.empty()) f.kept.assign(f.row->size(), 0);
  uint32_t& at = f.kept[index.value()];
  if (at) {
    emit(texts_.data() + at, static_cast<uint8_t>(texts_[at - 1]));
    return p;
  }
  char buf[56];
  const size_t n = format_temporal(*entry, f.format, buf);
  if (texts_.size() + n + 1 <= texts_cap_) {
    texts_.push_back(static_cast<char>(n));
    at = static_cast<uint32_t>(texts_.size());
    texts_.append(buf, n);
  }
  emit(buf, n);
  return p;
}

void OnePass::emit_temporal(Field& f, int64_t v, TemporalFormat format) {
  if (f.last_size && f.last == v) {
    emit(f.last_text, f.last_size);
    return;
  }
  const size_t n = format_temporal(v, format, f.last_text);
  f.last = v;
  f.last_size = static_cast<uint8_t>(n);
  emit(f.last_text, n);
}

std::optional<Bytes> OnePass::run(size_t after_meta) {
  // The wrapper up to the first value or key is not output: read it without
  // keeping a run.
  const char* p = begin_ + after_meta;
  auto skip = [this](const char* s) {
    while (s < end_ && is_json_whitespace(static_cast<uint8_t>(*s))) ++s;
    return s;
  };
  p = skip(p);
  if (p < end_ && *p == '}') return Bytes("{}");  // nothing after "_t"; what follows is not read
  if (p >= end_ || *p != ',') return std::nullopt;
  p = skip(p + 1);
  if (p >= end_ || *p != '"') return std::nullopt;
  const char* first_key = p;
  const char* q = find_string_special(p + 1, end_);
  // A first key with escapes or other bytes is left to the checked decoder.
  if (q >= end_ || *q != '"') return std::nullopt;
  const std::string_view name(p + 1, static_cast<size_t>(q - p - 1));
  out_.reserve(std::min<uint64_t>(2 * static_cast<uint64_t>(doc_.size()), limit_));
  hint_huge_pages(out_.data(), out_.capacity());

  if (name == kArrayKey) {
    // The array form, if the object ends right after this value.
    p = skip(q + 1);
    if (p >= end_ || *p != ':') return std::nullopt;
    p = skip(p + 1);
    run_ = p;
    p = value(p, 0);
    if (!p) return std::nullopt;
    flush(p);
    p = skip(p);
    if (p >= end_ || *p != '}' || failed_) return std::nullopt;
    return std::move(out_);
  }

  // The object form: the document's members after "_t", walked.
  out_.push_back('{');
  run_ = first_key;
  p = members(first_key, 0, Mode::Walk, nullptr, 0, nullptr);
  if (!p) return std::nullopt;
  flush(p);
  if (failed_) return std::nullopt;
  return std::move(out_);
}

}  // namespace

std::optional<Bytes> decode_kv_one_pass(ByteView doc, const TemporalMeta& meta, size_t after_meta, uint64_t limit) {
  return OnePass(doc, meta, limit).run(after_meta);
}

}  // namespace temporal
}  // namespace zelto
