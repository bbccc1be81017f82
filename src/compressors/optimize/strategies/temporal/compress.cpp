// Temporal encoder: one scan gathers the temporal members of flat records, then
// the input is copied with each selected value replaced by an integer, behind a
// leading "_t" meta member.
#include <algorithm>
#include <charconv>
#include <cstring>
#include <map>

#include "compressors/optimize/shared/int_parse.h"
#include "compressors/optimize/shared/span_rewrite.h"
#include "compressors/optimize/shared/walk.h"
#include "compressors/optimize/strategies/temporal/temporal.h"
#include "compressors/optimize/strategies/temporal/types.h"

namespace zelto {
namespace temporal {
namespace {

// Epoch ranges: 2000-01-01 to 2100-01-01, both excluded.
constexpr int64_t kEpochSecondsLow = 946684800;
constexpr int64_t kEpochSecondsHigh = 4102444800;
constexpr int64_t kEpochMillisLow = 946684800001;
constexpr int64_t kEpochMillisHigh = 4102444799999;

// Every member name met in an object, temporal or not; its position is its id.
struct FieldInfo {
  std::string name;
  std::vector<int64_t> values;  // every temporal value under the name, repeats allowed
  uint64_t stamp = 0;           // last counted leaf that merged this name
  TemporalFormat format = TemporalFormat::Date;
  bool has_format = false;  // met with a temporal value in a counted leaf
  bool excluded = false;
};

struct Patch {
  size_t start;
  size_t end;
  int64_t value;
  uint32_t field;
  TemporalFormat format;
};

inline int two_digits_at(std::string_view t, size_t at) { return (t[at] - '0') * 10 + (t[at + 1] - '0'); }

inline int days_in_month(int year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month != 2) return kDays[month - 1];
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return leap ? 29 : 28;
}

// A date text is temporal only when its count formats back to the same bytes, so
// out-of-range fields (2024-02-30, 24:00:00) never come back normalised. With
// four-digit years that is exactly a real calendar day and time of day.
std::optional<std::pair<TemporalFormat, int64_t>> classify_text(std::string_view raw) {
  auto format = detect_date_format(raw);
  if (!format) return std::nullopt;
  const int year = two_digits_at(raw, 0) * 100 + two_digits_at(raw, 2);
  const int month = two_digits_at(raw, 5);
  const int day = two_digits_at(raw, 8);
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month)) return std::nullopt;
  if (*format == TemporalFormat::Date) {
    auto days = parse_date(raw);
    if (!days) return std::nullopt;
    return std::make_pair(*format, *days);
  }
  if (two_digits_at(raw, 11) > 23 || two_digits_at(raw, 14) > 59 || two_digits_at(raw, 17) > 59) return std::nullopt;
  auto seconds = parse_datetime(raw);
  if (!seconds) return std::nullopt;
  return std::make_pair(*format, *seconds);
}

std::optional<std::pair<TemporalFormat, int64_t>> classify_number(std::string_view text) {
  auto parsed = parse_i64(text);
  if (!parsed) return std::nullopt;
  const int64_t v = parsed.value();
  if (v > kEpochSecondsLow && v < kEpochSecondsHigh) return std::make_pair(TemporalFormat::EpochSeconds, v);
  if (v >= kEpochMillisLow && v <= kEpochMillisHigh) return std::make_pair(TemporalFormat::EpochMillis, v);
  return std::nullopt;
}

// Never shown: the encoder answers with no result whenever its scan fails.
[[gnu::cold]] OptimizeError scan_declined(size_t = 0) { return OptimizeError(OptimizeError::Compression, {}); }
constexpr DepthLimit kEncoderDepth{kEncoderDepthLimit, &scan_declined};

class Scanner {
 public:
  explicit Scanner(ByteView input) : input_(input), reader_(input) {}

  // Reads the top-level value; false when the document cannot be encoded.
  bool run() {
    auto peek = reader_.peek();
    // A value that is no array or object holds no record.
    if (!peek || !is_container(peek.value())) return false;
    if (!walk_json(reader_, peek.value(), *this, kEncoderDepth)) return false;
    // Only whitespace may follow: anything else would end up inside the wrapper.
    return skip_json_whitespace(input_, reader_.current_index()) == input_.size();
  }

  std::vector<FieldInfo>& fields() { return fields_; }
  const std::vector<Patch>& patches() const { return patches_; }
  uint64_t counted() const { return counted_; }
  bool top_is_single_array_member() const { return top_single_a_; }

  Status<OptimizeError> at_value(JsonWalk<Scanner>& walk, Peek peek, int depth) {
    if (peek == '{') return scan_object(walk, depth);
    return walk.descend(peek, depth);
  }

 private:
  // Records of one kind repeat their names in order, so a name is first
  // compared with the one last met at its position in an object at its
  // depth; the ordered map, which no choice of names can slow down, is asked
  // only when that differs.
  uint32_t intern(std::string_view name, int depth, size_t position) {
    uint32_t* slot = position < kSlotsPerDepth
                         ? &slots_[static_cast<size_t>(depth & 7) * kSlotsPerDepth + position]
                         : nullptr;
    if (slot && *slot < fields_.size() && fields_[*slot].name == name) return *slot;
    uint32_t id;
    auto it = ids_.lower_bound(name);
    if (it != ids_.end() && it->first == name) {
      id = it->second;
    } else {
      id = static_cast<uint32_t>(fields_.size());
      fields_.emplace_back();
      fields_.back().name.assign(name);
      ids_.emplace_hint(it, fields_.back().name, id);
    }
    if (slot) *slot = id;
    return id;
  }

  void note_value(FieldInfo& f, int64_t v) {
    if (f.values.empty() || f.values.back() != v) f.values.push_back(v);
  }

  // One member whose value is no array or object, the reader on its first byte.
  Status<OptimizeError> scan_scalar(std::string_view name, Peek p, bool leaf, bool record, int depth,
                                    size_t position) {
    const uint32_t id = intern(name, depth, position);
    if (leaf && record) keys_.push_back(id);
    if (!name.empty() && name[0] == '_') {
      ZELTO_TRY_JSON(reader_.known_skip());
    } else if (p == '"') {
      const size_t start = reader_.current_index();
      ZELTO_TRY_JSON(reader_.known_skip());
      const size_t end = reader_.current_index();
      // An escaped text never equals a formatted date, so the raw bytes decide.
      auto hit = classify_text(input_.substr(start + 1, end - start - 2));
      if (!hit) {
        fields_[id].excluded = true;
      } else {
        note_value(fields_[id], hit->second);
        if (leaf && record) patches_.push_back({start, end, hit->second, id, hit->first});
      }
    } else if (is_number_start(p)) {
      const size_t start = reader_.current_index();
      ZELTO_TRY_JSON_ASSIGN(std::string_view text, reader_.next_number_bytes());
      auto hit = classify_number(text);
      if (!hit) {
        fields_[id].excluded = true;
      } else {
        note_value(fields_[id], hit->second);
        if (leaf && record) patches_.push_back({start, reader_.current_index(), hit->second, id, hit->first});
      }
    } else {
      // The decoder restores null but cannot restore true or false in a temporal field.
      if (p == 't' || p == 'f') fields_[id].excluded = true;
      ZELTO_TRY_JSON(reader_.known_skip());
    }
    return {};
  }

  Status<OptimizeError> scan_object(JsonWalk<Scanner>& walk, int depth) {
    // The document object is never restored as a record, so it is never patched.
    const bool record = depth > 0;
    bool leaf = true;
    const size_t patch_start = patches_.size();
    if (record) keys_.clear();
    size_t members = 0;
    bool first_is_array_key = false;

    auto member = [&](std::string_view name, Peek p) -> Status<OptimizeError> {
      if (members++ == 0) first_is_array_key = name == kArrayKey;
      if (!is_container(p)) return scan_scalar(name, p, leaf, record, depth, members - 1);
      // The object is no leaf, so its key list is never compared, and the
      // name needs no field unless a scalar value brings it (fields are
      // written sorted by name, so when they were met does not show).
      if (leaf) {
        leaf = false;
        patches_.resize(patch_start);
      }
      return walk.value(p, depth + 1);
    };
    ZELTO_TRY(walk.members(depth, member));
    if (members == 0) return {};

    if (depth == 0) top_single_a_ = members == 1 && first_is_array_key;
    if (!leaf || !record) return {};

    if (!has_reference_) {
      if (patches_.size() == patch_start) return {};
      reference_ = keys_;
      has_reference_ = true;
    } else if (keys_ != reference_) {
      return {};
    }
    // Merge the leaf's formats; of duplicate members the later one speaks for the leaf.
    ++leaf_serial_;
    for (size_t i = patches_.size(); i-- > patch_start;) {
      const Patch& patch = patches_[i];
      FieldInfo& f = fields_[patch.field];
      if (f.stamp == leaf_serial_) continue;
      f.stamp = leaf_serial_;
      if (!f.has_format) {
        f.has_format = true;
        f.format = patch.format;
      } else if (f.format != patch.format) {
        return scan_declined();
      }
    }
    ++counted_;
    return {};
  }

  ByteView input_;
  JsonReader reader_;
  std::vector<FieldInfo> fields_;
  std::map<std::string, uint32_t, std::less<>> ids_;
  static constexpr size_t kSlotsPerDepth = 32;
  // Per depth modulo 8 and member position, the id of the name last met there
  // (none: past the end of fields_).
  std::vector<uint32_t> slots_ = std::vector<uint32_t>(8 * kSlotsPerDepth, UINT32_MAX);
  std::vector<uint32_t> keys_;  // key list of the object being read, as ids
  std::vector<uint32_t> reference_;
  bool has_reference_ = false;
  std::vector<Patch> patches_;
  uint64_t counted_ = 0;
  uint64_t leaf_serial_ = 0;
  bool top_single_a_ = false;
};

void append_int(Bytes& out, uint64_t magnitude, bool negative) {
  char buf[24];
  char* p = buf;
  if (negative) *p++ = '-';
  auto r = std::to_chars(p, buf + sizeof buf, magnitude);
  out.append(buf, static_cast<size_t>(r.ptr - buf));
}

struct MappedPatch {
  size_t start;
  size_t end;
  uint64_t magnitude;
  bool negative;
};

// The input from `first` on, each patched value written as its integer.
void splice_patches(Bytes& out, ByteView input, const std::vector<MappedPatch>& patches, size_t first) {
  splice_into(out, input, first, patches,
              [](const MappedPatch& m, Bytes& into) { append_int(into, m.magnitude, m.negative); });
}

// The meta object: formats of the fields kept as counts, the mode, and with
// packing the packed fields.
void write_meta(JsonWriter& w, const std::vector<FieldInfo>& fields, const std::vector<uint32_t>& active,
                bool packing) {
  w.begin_object();
  w.write_key(kFormatsKey);
  w.begin_object();
  if (!packing) {
    for (uint32_t id : active) {
      w.write_key(fields[id].name);
      w.write_str(temporal_format_name(fields[id].format));
    }
  }
  w.end_object();
  w.write_key(kModeKey);
  w.write_str(temporal_mode_name(TemporalMode::KeyValue));
  if (packing) {
    w.write_key(kPackedKey);
    w.begin_object();
    w.write_key(kPackedNamesKey);
    w.begin_array();
    for (uint32_t id : active) w.write_str(fields[id].name);
    w.end_array();
    w.write_key(kPackedFormatsKey);
    w.begin_array();
    for (uint32_t id : active) w.write_str(temporal_format_name(fields[id].format));
    w.end_array();
    w.write_key(kPackedTablesKey);
    w.begin_array();
    for (uint32_t id : active) {
      w.begin_array();
      uint64_t previous = 0;
      for (int64_t v : fields[id].values) {
        // Differences wrap in 64 bits; the reader's running sum wraps back.
        w.write_i64(static_cast<int64_t>(static_cast<uint64_t>(v) - previous));
        previous = static_cast<uint64_t>(v);
      }
      w.end_array();
    }
    w.end_array();
    w.end_object();
  }
  w.end_object();
}

}  // namespace

std::optional<Bytes> encode_temporal(ByteView input) {
  // Its decoder gives back no more than this and refuses to pass the bound.
  if (input.size() > kMaxDecodedBytes) return std::nullopt;
  Scanner scan(input);
  if (!scan.run()) return std::nullopt;
  if (scan.counted() == 0) return std::nullopt;

  std::vector<FieldInfo>& fields = scan.fields();
  // A record member of another format than its field (an uncounted leaf, a
  // duplicate member) would be rewritten in the wrong format: drop the field.
  for (const Patch& p : scan.patches()) {
    FieldInfo& f = fields[p.field];
    if (f.has_format && f.format != p.format) f.excluded = true;
  }

  std::vector<uint32_t> active;
  for (uint32_t id = 0; id < fields.size(); ++id) {
    if (fields[id].has_format && !fields[id].excluded) active.push_back(id);
  }
  if (active.empty()) return std::nullopt;
  std::sort(active.begin(), active.end(), [&](uint32_t a, uint32_t b) { return fields[a].name < fields[b].name; });

  // Packing pays when every field repeats: fewer distinct values than half the counted leaves.
  bool packing = true;
  for (uint32_t id : active) {
    auto& v = fields[id].values;
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
    // 2 * size >= counted, without the doubling that could overflow.
    if (v.size() >= scan.counted() - scan.counted() / 2) packing = false;
  }


  std::vector<MappedPatch> mapped;
  mapped.reserve(scan.patches().size());
  for (const Patch& p : scan.patches()) {
    const FieldInfo& f = fields[p.field];
    if (!f.has_format || f.excluded) continue;
    if (packing) {
      auto it = std::lower_bound(f.values.begin(), f.values.end(), p.value);
      mapped.push_back({p.start, p.end, static_cast<uint64_t>(it - f.values.begin()), false});
    } else if (!is_epoch_format(f.format)) {
      const bool negative = p.value < 0;
      const uint64_t magnitude = negative ? uint64_t{0} - static_cast<uint64_t>(p.value) : static_cast<uint64_t>(p.value);
      mapped.push_back({p.start, p.end, magnitude, negative});
    }
  }

  const size_t k = skip_json_whitespace(input, 0);
  // An array, or an object whose only member is "_a", which the object form
  // would turn into the array form: the whole value goes under "_a".
  const bool object_form = input[k] == '{' && !scan.top_is_single_array_member();

  JsonWriter w = JsonWriter::with_capacity(256);
  w.begin_object();
  w.write_key(kMetaKey);
  write_meta(w, fields, active, packing);
  if (!object_form) w.write_key(kArrayKey);
  // The rest is the input's own text with the values patched: the writer's
  // object stays open for it.
  Bytes out = w.take();
  out.reserve(out.size() + input.size() + 2);
  if (object_form) {
    out.push_back(',');  // then the input object's members and its closing brace
    splice_patches(out, input, mapped, k + 1);
  } else {
    splice_patches(out, input, mapped, 0);
    out.push_back('}');
  }
  return out;
}

}  // namespace temporal

Result<std::optional<Bytes>, OptimizeError> TemporalStrategy::compress(ByteView data) const {
  return temporal::encode_temporal(data);
}

}  // namespace zelto
