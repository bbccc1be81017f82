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

#include "compressors/optimize/shared/int_parse.h"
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

// The first byte at or after `p` that is a quotation mark, a backslash, a
// control byte or a non-ASCII byte; `end` when there is none.
inline const char* find_string_special(const char* p, const char* end) {
#if defined(__SSE2__)
  // As signed bytes, control bytes and non-ASCII bytes are exactly those below 0x20.
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i space = _mm_set1_epi8(0x20);
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i hit =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)), _mm_cmplt_epi8(v, space));
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hit));
    if (mask) return p + std::countr_zero(mask);
    p += 16;
  }
#endif
  for (; p < end; ++p) {
    const auto c = static_cast<uint8_t>(*p);
    if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) return p;
  }
  return end;
}

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

// How a record member of one name is restored.
struct Field {
  std::string_view name;
  bool packed = false;
  TemporalFormat format = TemporalFormat::Date;
  const std::vector<std::optional<int64_t>>* row = nullptr;  // packed only
  bool broken = false;  // packed, but "f" or "d" has no entry at its position
};

class OnePass {
 public:
  OnePass(ByteView doc, const TemporalMeta& meta, uint64_t limit)
      : doc_(doc), begin_(doc.data()), end_(doc.data() + doc.size()), limit_(limit) {
    index_fields(meta);
  }

  std::optional<Bytes> run(size_t after_meta);

 private:
  void index_fields(const TemporalMeta& meta);
  const Field* find_field(std::string_view name) const;

  // Moves past whitespace; the output leaves it out.
  void ws() {
    if (p_ < end_ && static_cast<uint8_t>(*p_) > ' ') return;
    const char* s = p_;
    while (p_ < end_ && is_json_whitespace(static_cast<uint8_t>(*p_))) ++p_;
    if (p_ != s) {
      flush(s);
      run_ = p_;
    }
  }
  bool at(char c) const { return p_ < end_ && *p_ == c; }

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

  bool string();
  bool key(const Field*& field);
  bool number();
  bool literal();
  bool scalar();
  bool value(int depth);
  bool array(int depth);
  bool object(int depth);
  bool walk_object(int depth, bool needs_container);
  enum class Record : uint8_t { Done, NotRecord, Fault };
  Record record();
  Record restore(const Field& f, const char* start);
  void emit_temporal(int64_t v, TemporalFormat f);

  ByteView doc_;
  const char* const begin_;
  const char* const end_;
  const char* p_ = nullptr;
  const char* run_ = nullptr;  // first input byte not yet copied
  Bytes out_;
  uint64_t limit_;
  bool failed_ = false;  // the output bound was reached
  std::vector<Field> fields_;  // sorted by name
  uint64_t lengths_ = 0;       // bit n: some field name has n bytes (63: 63 or more)
  std::string key_;            // a key with escapes, decoded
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
  for (const Field& f : fields_) lengths_ |= uint64_t{1} << std::min<size_t>(f.name.size(), 63);
}

const Field* OnePass::find_field(std::string_view name) const {
  if (!((lengths_ >> std::min<size_t>(name.size(), 63)) & 1)) return nullptr;
  auto it = std::lower_bound(fields_.begin(), fields_.end(), name,
                             [](const Field& f, std::string_view n) { return f.name < n; });
  return it != fields_.end() && it->name == name ? &*it : nullptr;
}

// At a string's opening quotation mark; moves past it.
bool OnePass::string() {
  const char* q = find_string_special(p_ + 1, end_);
  if (q < end_ && *q == '"') {
    p_ = q + 1;
    return true;
  }
  // Escapes, UTF-8 or a fault: the reader judges the whole string.
  JsonReader r(doc_);
  r.set_index(static_cast<size_t>(p_ - begin_));
  if (!r.known_skip()) return false;
  p_ = begin_ + r.current_index();
  return true;
}

// At a key's opening quotation mark; moves past the key (not the colon). A key
// with escapes is written again from its decoded text.
bool OnePass::key(const Field*& field) {
  const char* open = p_;
  const char* q = find_string_special(p_ + 1, end_);
  if (q < end_ && *q == '"') {
    p_ = q + 1;
    field = find_field(std::string_view(open + 1, static_cast<size_t>(q - open - 1)));
    return true;
  }
  JsonReader r(doc_);
  r.set_index(static_cast<size_t>(open - begin_));
  auto text = r.next_str();
  if (!text) return false;
  p_ = begin_ + r.current_index();
  const std::string_view decoded = text.value();
  field = find_field(decoded);
  // Decoded in place: no escape, so the bytes stay as they are.
  if (decoded.data() == open + 1) return true;
  key_.assign(decoded);
  JsonWriter w;
  w.write_str(key_);
  flush(open);
  emit(w.output().data(), w.output().size());
  run_ = p_;
  return true;
}

// A JSON number; moves past it.
bool OnePass::number() {
  const char* p = p_;
  if (p < end_ && *p == '-') ++p;
  if (p >= end_) return false;
  if (*p == '0') {
    ++p;
    if (p < end_ && is_digit(*p)) return false;
  } else if (*p >= '1' && *p <= '9') {
    ++p;
    while (p < end_ && is_digit(*p)) ++p;
  } else {
    return false;
  }
  if (p < end_ && *p == '.') {
    ++p;
    if (p >= end_ || !is_digit(*p)) return false;
    while (p < end_ && is_digit(*p)) ++p;
  }
  if (p < end_ && (*p == 'e' || *p == 'E')) {
    ++p;
    if (p < end_ && (*p == '+' || *p == '-')) ++p;
    if (p >= end_ || !is_digit(*p)) return false;
    while (p < end_ && is_digit(*p)) ++p;
  }
  p_ = p;
  return true;
}

bool OnePass::literal() {
  std::string_view word;
  switch (*p_) {
    case 't': word = "true"; break;
    case 'f': word = "false"; break;
    case 'n': word = "null"; break;
    default: return false;
  }
  if (static_cast<size_t>(end_ - p_) < word.size() || std::memcmp(p_, word.data(), word.size()) != 0) return false;
  p_ += word.size();
  return true;
}

// A value that is no array or object, copied as it is.
bool OnePass::scalar() {
  if (p_ >= end_) return false;
  if (*p_ == '"') return string();
  if (*p_ == '-' || is_digit(*p_)) return number();
  return literal();
}

bool OnePass::value(int depth) {
  if (p_ >= end_) return false;
  if (*p_ == '[') return array(depth);
  if (*p_ == '{') return object(depth);
  return scalar();
}

bool OnePass::array(int depth) {
  if (depth >= kOnePassDepth) return false;
  ++p_;
  ws();
  if (at(']')) {
    ++p_;
    return true;
  }
  for (;;) {
    if (!value(depth + 1)) return false;
    ws();
    if (at(',')) {
      ++p_;
      ws();
      continue;
    }
    if (!at(']')) return false;
    ++p_;
    return !failed_;
  }
}

// An object met as a value: a record when it turns out flat, else walked.
bool OnePass::object(int depth) {
  if (depth >= kOnePassDepth) return false;
  const char* open = p_;
  const size_t out_mark = out_.size();
  const char* run_mark = run_;
  switch (record()) {
    case Record::Done: return !failed_;
    case Record::NotRecord:
      // Its members before the array or object were read as a record's: read
      // them again as a walked object's, from the output it had at the brace.
      out_.resize(out_mark);
      run_ = run_mark;
      p_ = open;
      return walk_object(depth, false);
    case Record::Fault:
      // A member it cannot restore is an error only in a record: walked, the
      // object must turn out not to be one.
      out_.resize(out_mark);
      run_ = run_mark;
      p_ = open;
      return walk_object(depth, true);
  }
  return false;
}

bool OnePass::walk_object(int depth, bool needs_container) {
  ++p_;
  ws();
  if (at('}')) {
    ++p_;
    return !needs_container;
  }
  bool container = false;
  for (;;) {
    const Field* field = nullptr;
    if (!at('"') || !key(field)) return false;
    ws();
    if (!at(':')) return false;
    ++p_;
    ws();
    if (p_ < end_ && (*p_ == '{' || *p_ == '[')) {
      container = true;
      if (!value(depth + 1)) return false;
    } else if (!scalar()) {
      return false;
    }
    ws();
    if (at(',')) {
      ++p_;
      ws();
      continue;
    }
    if (!at('}')) return false;
    ++p_;
    return !failed_ && (container || !needs_container);
  }
}

// At an object's brace, read as a record. NotRecord and Fault leave the
// position and the output anywhere: the caller resets both.
OnePass::Record OnePass::record() {
  ++p_;
  ws();
  if (at('}')) {
    ++p_;
    return Record::Done;
  }
  for (;;) {
    const Field* field = nullptr;
    if (!at('"') || !key(field)) return Record::Fault;
    ws();
    if (!at(':')) return Record::Fault;
    ++p_;
    ws();
    if (p_ >= end_) return Record::Fault;
    const char c = *p_;
    if (c == '{' || c == '[') return Record::NotRecord;
    if (!field || c == 'n') {
      // null stays null in a restored field, as any other member stays.
      if (!scalar()) return Record::Fault;
    } else {
      const Record r = restore(*field, p_);
      if (r != Record::Done) return r;
    }
    ws();
    if (at(',')) {
      ++p_;
      ws();
      continue;
    }
    if (!at('}')) return Record::Fault;
    ++p_;
    return Record::Done;
  }
}

// A member of a restored field whose value starts at `start` and is no null.
OnePass::Record OnePass::restore(const Field& f, const char* start) {
  if (!(*start == '-' || is_digit(*start)) || !number()) return Record::Fault;
  const std::string_view text(start, static_cast<size_t>(p_ - start));
  if (!f.packed) {
    if (is_epoch_format(f.format)) return Record::Done;  // the number as it is
    auto v = parse_i64(text);
    if (!v) return Record::Fault;
    flush(start);
    emit_temporal(v.value(), f.format);
    run_ = p_;
    return Record::Done;
  }
  if (f.broken) return Record::Fault;
  auto index = parse_u64(text);
  if (!index || index.value() >= f.row->size()) return Record::Fault;
  const auto& entry = (*f.row)[index.value()];
  flush(start);
  if (!entry) {
    emit("null", 4);
  } else {
    emit_temporal(*entry, f.format);
  }
  run_ = p_;
  return Record::Done;
}

void OnePass::emit_temporal(int64_t v, TemporalFormat f) {
  char buf[56];
  size_t n = 0;
  switch (f) {
    case TemporalFormat::DateTimeSpace:
    case TemporalFormat::DateTimeIso:
      buf[0] = '"';
      n = 1 + format_datetime_to(v, f == TemporalFormat::DateTimeIso ? 'T' : ' ', buf + 1);
      buf[n++] = '"';
      break;
    case TemporalFormat::Date:
      buf[0] = '"';
      n = 1 + format_date_to(v, buf + 1);
      buf[n++] = '"';
      break;
    default:
      n = static_cast<size_t>(std::to_chars(buf, buf + sizeof buf, v).ptr - buf);
  }
  emit(buf, n);
}

std::optional<Bytes> OnePass::run(size_t after_meta) {
  // The wrapper up to the first value or key is not output: read it without
  // keeping a run.
  auto skip = [this] {
    while (p_ < end_ && is_json_whitespace(static_cast<uint8_t>(*p_))) ++p_;
  };
  p_ = begin_ + after_meta;
  skip();
  if (at('}')) return Bytes("{}");  // nothing after "_t"; what follows is not read
  if (!at(',')) return std::nullopt;
  ++p_;
  skip();
  if (!at('"')) return std::nullopt;
  const char* first_key = p_;
  const char* q = find_string_special(p_ + 1, end_);
  // A first key with escapes or other bytes is left to the checked decoder.
  if (q >= end_ || *q != '"') return std::nullopt;
  const std::string_view name(p_ + 1, static_cast<size_t>(q - p_ - 1));
  out_.reserve(std::min<uint64_t>(2 * static_cast<uint64_t>(doc_.size()), limit_));

  if (name == kArrayKey) {
    // The array form, if the object ends right after this value.
    p_ = q + 1;
    skip();
    if (!at(':')) return std::nullopt;
    ++p_;
    skip();
    run_ = p_;
    if (!value(0)) return std::nullopt;
    flush(p_);
    skip();
    if (!at('}') || failed_) return std::nullopt;
    return std::move(out_);
  }

  // The object form: the document's members after "_t", walked.
  out_.push_back('{');
  p_ = first_key;
  run_ = p_;
  for (;;) {
    const Field* field = nullptr;
    if (!at('"') || !key(field)) return std::nullopt;
    ws();
    if (!at(':')) return std::nullopt;
    ++p_;
    ws();
    if (!value(1)) return std::nullopt;
    ws();
    if (at(',')) {
      ++p_;
      ws();
      continue;
    }
    if (!at('}')) return std::nullopt;
    ++p_;
    flush(p_);
    if (failed_) return std::nullopt;
    return std::move(out_);
  }
}

}  // namespace

std::optional<Bytes> decode_kv_one_pass(ByteView doc, const TemporalMeta& meta, size_t after_meta, uint64_t limit) {
  return OnePass(doc, meta, limit).run(after_meta);
}

}  // namespace temporal
}  // namespace zelto
