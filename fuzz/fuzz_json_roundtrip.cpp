// Optimize round trip of JSON shaped like the documents the strategies look for,
// built from the fuzzer's bytes: arrays and maps of similar records with paths,
// dates, date-times, epoch numbers, nested objects and awkward strings.
#include <cstdint>
#include <string>

#include "roundtrip_check.h"

namespace {

// Deterministic byte stream over the fuzzer input. After the last byte it yields zeros, so
// generation always finishes, and the same input always gives the same document.
class Source {
 public:
  Source(const uint8_t* d, size_t n) : d_(d), n_(n) {}
  uint8_t byte() { return i_ < n_ ? d_[i_++] : 0; }
  // Returns a value in [0, n). When n is zero it returns 0 without consuming a byte.
  size_t pick(size_t n) { return n ? byte() % n : 0; }
  bool done() const { return i_ >= n_; }

 private:
  const uint8_t* d_;
  size_t n_;
  size_t i_ = 0;
};

const char* const kKeys[] = {"path", "name", "size", "at", "day", "ts", "user", "meta", "_e", "_y",
                             "a.b", "a", "tags", "file", "mtime", "pid", "_t", "id"};
// Each segment, like each entry of kStrings, is copied verbatim between quotes, so the entries are
// written as JSON string text that is already escaped.
const char* const kSegs[] = {"usr", "lib", "data", "logs", "a.txt", "Windows", "System32", "_e", "", "x\\\"y",
                             "caf\xc3\xa9", "node_modules", "index.js", "config.json"};
const char* const kStrings[] = {"null", "true", "application/json", "\\u0041b", "\\n", "C:\\\\Users\\\\x",
                                "2024-01-15", "2024-01-15 08:30:00", "2024-01-15T08:30:00", "2024-02-30",
                                "0000-00-00", "{\\\"_y\\\":\\\"columnar\\\"", "", "exe", "value"};

void write_scalar(Source& s, std::string& out) {
  switch (s.pick(9)) {
    case 0: out += "null"; break;
    case 1: out += s.pick(2) ? "true" : "false"; break;
    // Bytes 0..255 give integers -64..191.
    case 2: out += std::to_string(static_cast<int>(s.byte()) - 64); break;
    case 3: out += std::to_string(1700000000000LL + s.byte() * 86400000LL); break;
    case 4: out += std::to_string(1700000000LL + s.byte() * 3600LL); break;
    case 5: out += s.pick(2) ? "1.50" : "-2e10"; break;
    case 6: {
      char buf[32];
      // Years 2000..2039, months 1..12, days 1..28.
      std::snprintf(buf, sizeof buf, "\"20%02d-%02d-%02d\"", static_cast<int>(s.pick(40)),
                    static_cast<int>(1 + s.pick(12)), static_cast<int>(1 + s.pick(28)));
      out += buf;
      break;
    }
    case 7: {
      char buf[40];
      // The separator is 'T' or a space, with even odds.
      std::snprintf(buf, sizeof buf, "\"2024-%02d-%02d%c%02d:%02d:%02d\"", static_cast<int>(1 + s.pick(12)),
                    static_cast<int>(1 + s.pick(28)), s.pick(2) ? 'T' : ' ', static_cast<int>(s.pick(24)),
                    static_cast<int>(s.pick(60)), static_cast<int>(s.pick(60)));
      out += buf;
      break;
    }
    default:
      out += '"';
      out += kStrings[s.pick(std::size(kStrings))];
      out += '"';
  }
}

void write_path(Source& s, std::string& out) {
  // One path in three is Windows-style: "C:" followed by 1..5 segments, each preceded by an
  // escaped backslash. The rest use "/". An empty segment puts two separators in a row.
  const bool windows = s.pick(3) == 0;
  out += '"';
  if (windows) out += "C:";
  size_t n = 1 + s.pick(5);
  for (size_t i = 0; i < n; ++i) {
    out += windows ? "\\\\" : "/";
    out += kSegs[s.pick(std::size(kSegs))];
  }
  out += '"';
}

// Declared ahead because write_record and write_value call each other.
void write_value(Source& s, std::string& out, int depth);

// Objects that are no payload but read like one once written compactly.
const char* const kLookAlikes[] = {
    "{\"_y\" :\"path_tree\",\"_s\":\"/\",\"_p\":\"p\",\"_r\":{\"\":{\"x\":{\"n\":1}}}}",
    "{ \"_y\":\"path_tree\"}",
    "{\"\\u005fy\":\"path_tree\"}",
    "{\"_y\":\"path\\u005ftree\"}",
    "{\"_y\" : \"columnar\",\"_k\":[\"a\"],\"_c\":[[1,2]]}",
    "{\"\\u005fy\":\"columnar\"}",
};

void write_record(Source& s, std::string& out, int depth) {
  out += '{';
  // Keys are drawn with repetition, so a record may repeat a key, "path" included. A record with
  // no path and zero members is just {}.
  size_t members = s.pick(6);
  bool first = true;
  if (s.pick(4)) {
    out += "\"path\":";
    write_path(s, out);
    first = false;
  }
  for (size_t i = 0; i < members; ++i) {
    if (!first) out += ',';
    first = false;
    out += '"';
    out += kKeys[s.pick(std::size(kKeys))];
    out += "\":";
    write_value(s, out, depth + 1);
  }
  out += '}';
}

void write_value(Source& s, std::string& out, int depth) {
  // Past depth 4 every value is a scalar, which bounds the recursion. Otherwise choices 0–3 give a
  // scalar, 4–5 a record, 6–7 an array, 8 a look-alike and 9 deep nesting.
  size_t choice = depth > 4 ? 0 : s.pick(10);
  if (choice <= 3) {
    write_scalar(s, out);
  } else if (choice <= 5) {
    write_record(s, out, depth);
  } else if (choice == 8) {
    out += kLookAlikes[s.pick(std::size(kLookAlikes))];
  } else if (choice == 9) {
    // Around the depth limits of the walks: the reader's skip, the scans.
    const size_t n = 150 + 2 * static_cast<size_t>(s.byte());
    out.append(n, '[');
    write_record(s, out, 4);
    out.append(n, ']');
  } else {
    out += '[';
    size_t n = s.pick(4);
    for (size_t i = 0; i < n; ++i) {
      if (i) out += ',';
      write_value(s, out, depth + 1);
    }
    out += ']';
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Source s(data, size);
  std::string doc;
  const size_t shape = s.pick(4);
  // Between 2 and 41 records, cut short once the input runs out, so a short input may give "[]" or
  // "{}".
  const size_t records = 2 + s.pick(40);
  // Shape 0 wraps the array in an object, 1 builds an object with keys k0, k1 and so on, 2 is a
  // bare array, and 3 adds a second JSON text after the array.
  if (shape == 0) doc += "{\"items\":";
  if (shape == 1) {
    doc += '{';
    for (size_t i = 0; i < records && !s.done(); ++i) {
      if (i) doc += ',';
      doc += "\"k" + std::to_string(i) + "\":";
      write_record(s, doc, 1);
    }
    doc += '}';
  } else {
    doc += '[';
    for (size_t i = 0; i < records && !s.done(); ++i) {
      // One separator in eight has whitespace around the comma.
      if (i) doc += s.pick(8) ? "," : " ,\n ";
      write_record(s, doc, 1);
    }
    doc += ']';
  }
  if (shape == 0) doc += '}';
  if (shape == 3) doc += "\n{\"next\":1}\n";
  fuzz::check_roundtrip(doc);
  return 0;
}
