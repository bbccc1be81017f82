// Payloads nested in payloads: the decoder must give exactly what repeating the
// scan-decode-splice pass until it finds nothing gives, errors included.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "columnar/columnar_helpers.h"

using namespace zelto;
using namespace zelto::columnar;
using namespace columnar_test;

namespace {

const std::string kTooLarge = "Decompression failed: columnar data decodes to more than ";

// The plain loop: scan the whole document, decode every payload found (no
// pass giving back more than `limit`), splice, repeat.
std::string passes_oracle(const std::string& data, uint64_t limit) {
  const OutputBound bound{"columnar", limit};
  if (data.size() > limit) return "ERR: " + bound.exceeded().message();
  auto decode = [&](ByteView object, uint64_t budget) -> Result<Bytes, OptimizeError> {
    auto out = columnar_decode_object(object, budget);
    // The object's own budget is named in its message; the loop names its limit.
    if (!out && out.error().message().rfind(kTooLarge, 0) == 0) return bound.exceeded();
    return out;
  };
  Bytes current = data;
  for (;;) {
    auto next = expand_embedded_objects(current, kOpening, decode, bound);
    if (!next) return "ERR: " + next.error().message();
    if (!next.value()) return current;
    current = std::move(*next.value());
  }
}

std::string decompress_within(const std::string& doc, uint64_t limit) {
  auto r = columnar_decompress(doc, limit);
  return r ? r.value() : "ERR: " + r.error().message();
}

std::string payload(const std::string& keys, const std::string& cols, const std::string& more = "") {
  return R"({"_y":"columnar","_k":[)" + keys + "]" + more + R"(,"_c":[)" + cols + "]}";
}

std::string repeat(const std::string& item, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += (i ? "," : "") + item;
  return s;
}

// Random documents of payloads inside dictionary values, cells, passthrough
// members and rows the writer itself makes into payloads, some of them faulty.
struct Generator {
  std::mt19937_64 rng;
  explicit Generator(uint64_t seed) : rng(seed) {}
  int pick(int n) { return static_cast<int>(rng() % static_cast<uint64_t>(n)); }

  std::string value(int depth) {
    if (depth > 0 && pick(3) == 0) return pick(4) ? payload_text(depth - 1) : "[1," + payload_text(depth - 1) + "]";
    static const char* const scalars[] = {"1", "\"s\"", "null", "true", "[2,3]", "{\"k\":4}", "\"columnar\""};
    return scalars[pick(7)];
  }

  std::string payload_text(int depth) {
    if (depth > 0 && pick(6) == 0) {
      // Rows that begin with "_y":"columnar" are payloads of the next pass.
      const int rows = 1 + pick(2);
      std::string cells;
      for (int r = 0; r < rows; ++r) cells += std::string(r ? "," : "") + "[[" + value(depth - 1) + "]]";
      return payload(R"("_y","_k","_c")",
                     "[" + repeat("\"columnar\"", rows) + "],[" + repeat(R"(["v"])", rows) + "],[" + cells + "]");
    }
    const bool map_form = pick(4) == 0;
    const int rows = map_form ? 1 + pick(3) : pick(4);
    const int columns = 1 + pick(2);
    const bool dictionary = pick(2) == 0;
    const int dict_size = 1 + pick(2);
    std::string keys = R"("a")", cols, more;
    if (columns == 2) keys += pick(2) ? R"(,["o"],["o","p"])" : R"(,"b")";
    const int entries = columns == 2 && keys.find("[\"o\"]") != std::string::npos ? 3 : columns;
    for (int c = 0; c < entries; ++c) {
      std::string entry;
      for (int r = 0; r < rows; ++r) {
        std::string cell;
        if (c == 0 && dictionary) cell = pick(8) ? std::to_string(pick(dict_size + (pick(10) == 0))) : "null";
        else cell = value(depth);
        entry += (r ? "," : "") + cell;
      }
      if (pick(25) == 0 && rows > 0) entry = entry.substr(0, entry.rfind(',') == std::string::npos ? 0 : entry.rfind(','));
      cols += std::string(c ? "," : "") + "[" + entry + "]";
    }
    if (dictionary) {
      std::string values;
      for (int i = 0; i < dict_size; ++i) values += (i ? "," : "") + value(depth);
      more += R"(,"_d":{"a":[)" + values + "]}";
    }
    if (pick(5) == 0 && rows > 0) more += R"(,"_a":[[0]])";
    if (map_form) {
      std::string names;
      for (int r = 0; r < rows; ++r) names += std::string(r ? "," : "") + "\"r" + std::to_string(r) + "\"";
      more += R"(,"_n":[)" + names + "]";
      if (pick(2)) more += R"(,"x":)" + value(depth);
    }
    if (pick(30) == 0) keys += R"(,"extra")";
    if (pick(40) == 0) return R"({"_y":"columnar","_k":[)" + keys + "]" + more + "}";
    return payload(keys, cols, more);
  }

  std::string document() {
    const int depth = 1 + pick(4);
    switch (pick(5)) {
      case 0: return payload_text(depth);
      case 1: return "[" + payload_text(depth) + ", " + payload_text(depth) + "]";
      case 2: return R"( {"x":)" + payload_text(depth) + R"(,"y":[1,)" + payload_text(depth) + "]} tail";
      case 3: {
        // Deep enough that what later passes rebuild may pass the scan's limit.
        const int levels = 490 + pick(20);
        return std::string(levels, '[') + payload_text(depth) + std::string(levels, ']');
      }
      default: return R"({"_y":"columnar","_k":["a"],"_d":{"a":[)" + payload_text(depth) + R"(]},"_c":[[0,0,0]]})";
    }
  }
};

}  // namespace

// Against the plain loop, at limits that end some documents at every pass.
TEST(ColumnarNestedPasses, AgreeWithThePlainLoop) {
  Generator gen(20240611);
  int nested = 0, failed = 0;
  for (int i = 0; i < 3000; ++i) {
    const std::string doc = gen.document();
    for (uint64_t limit : {uint64_t{700}, uint64_t{4000}, uint64_t{40000}, kMaxDecodedBytes}) {
      const std::string expected = passes_oracle(doc, limit);
      ASSERT_EQ(decompress_within(doc, limit), expected) << "limit " << limit << "\n" << doc;
      if (limit == kMaxDecodedBytes) {
        const bool ok = expected.rfind("ERR: ", 0) != 0;
        failed += !ok;
        nested += ok && doc.find(kOpening) != doc.rfind(kOpening);
      }
    }
  }
  // The generator must reach both outcomes often enough to mean something.
  EXPECT_GT(nested, 300);
  EXPECT_GT(failed, 300);
}

TEST(ColumnarNestedPasses, ShapesAndFirstErrors) {
  const std::string leaf = payload(R"("x")", "[1,2]");
  const std::string bad_keys = payload(R"("x","y")", "[1]");           // pass 2: count mismatch
  const std::string bad_index = R"({"_y":"columnar","_k":["x"],"_d":{"x":[1]},"_c":[[3]]})";  // pass 2
  const std::string deeper_bad = payload(R"("l")", "[" + bad_index + "]");  // fails in pass 3
  struct Case {
    const char* name;
    std::string doc, out;
  };
  const Case cases[] = {
      {"a dictionary value used by every row comes out in each",
       R"({"_y":"columnar","_k":["a"],"_d":{"a":[)" + leaf + R"(]},"_c":[[0,0,0]]})",
       R"([{"a":[{"x":1},{"x":2}]},{"a":[{"x":1},{"x":2}]},{"a":[{"x":1},{"x":2}]}])"},
      {"the same payload as a cell and as a dictionary value",
       R"({"_y":"columnar","_k":["a","b"],"_d":{"a":[)" + leaf + R"(]},"_c":[[0,null],[)" + leaf + ",1]]}",
       R"([{"a":[{"x":1},{"x":2}],"b":[{"x":1},{"x":2}]},{"a":null,"b":1}])"},
      {"a row the writer builds is decoded by the next pass",
       payload(R"("_y","_k","_c")", R"(["columnar"],[["v"]],[[[7,8]]])"), R"([[{"v":7},{"v":8}]])"},
      {"a passthrough member of the map form",
       R"({"_y":"columnar","_n":["r"],"_k":["a"],"_c":[[1]],"p":)" + leaf + "}", R"({"r":{"a":1},"p":[{"x":1},{"x":2}]})"},
      {"the first failing copy in document order decides",
       R"({"_y":"columnar","_k":["a","b"],"_d":{"a":[)" + bad_index + R"(]},"_c":[[null,0],[)" + bad_keys + ",1]]}",
       "ERR: Invalid format: keys count (2) != cols count (1)"},
      {"an error of an earlier pass wins over one met first in the document",
       "[" + payload(R"("a")", "[" + deeper_bad + "]") + "," + payload(R"("a")", "[" + bad_keys + "]") + "]",
       "ERR: Invalid format: keys count (2) != cols count (1)"},
      {"an error inside a shared value fails the whole document",
       R"({"_y":"columnar","_k":["a"],"_d":{"a":[)" + deeper_bad + R"(]},"_c":[[0,0]]})",
       "ERR: Decompression failed: dict index 3 out of range (dict size: 1)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decompress(c.doc), c.out) << c.name;
    EXPECT_EQ(passes_oracle(c.doc, kMaxDecodedBytes), c.out) << c.name;
  }
}

// The scan's nesting limit met by what the third pass rebuilds, at the offset
// in the document that the fourth pass scans.
TEST(ColumnarNestedPasses, ScanLimitOfALaterPass) {
  const std::string middle = payload(R"("m")", "[" + payload(R"("a")", "[[[1]]]") + "]");
  auto wrapped = [&](int n) {
    return std::string(n, '[') + payload(R"("t")", "[" + middle + "]") + std::string(n, ']');
  };
  for (int levels : {500, 504, 505, 506, 507, 509, 511}) {
    EXPECT_EQ(decompress(wrapped(levels)), passes_oracle(wrapped(levels), kMaxDecodedBytes)) << levels;
  }
  EXPECT_EQ(decompress(wrapped(504)), std::string(504, '[') + R"([{"t":[{"m":[{"a":[[1]]}]}]}])" + std::string(504, ']'));
  EXPECT_EQ(decompress(wrapped(505)), "ERR: Deserialization failed: recursion limit exceeded at index 524");
}

// A shared value's copies count against the limit of every pass: this
// document's passes give back 6,441, 12,801 and 30,801 bytes.
TEST(ColumnarNestedPasses, LimitOfEveryPass) {
  const std::string inner = payload(R"("a")", "[0,0,0,0,0,0]", R"(,"_d":{"a":["0123456789abcdefghijklmnopqrstuv"]})");
  const std::string middle = payload(R"("m")", "[0,0,0]", R"(,"_d":{"m":[)" + inner + "]}");
  const std::string shared = payload(R"("a")", "[" + repeat("0", 40) + "]", R"(,"_d":{"a":[)" + middle + "]}");
  for (uint64_t limit : {uint64_t{6440}, uint64_t{6441}, uint64_t{12800}, uint64_t{12801}, uint64_t{30800},
                         uint64_t{30801}}) {
    EXPECT_EQ(decompress_within(shared, limit), passes_oracle(shared, limit)) << limit;
  }
  EXPECT_EQ(decompress_within(shared, 12800), "ERR: " + kTooLarge + "12800 bytes");
  EXPECT_EQ(decompress_within(shared, 30800), "ERR: " + kTooLarge + "30800 bytes");
  EXPECT_EQ(decompress_within(shared, 30801).size(), 30801u);
}

// One dictionary value, a payload nested sixty deep, used by 20,000 rows: the
// loop rescans every copy at every level (nine seconds in a release build);
// decoding each distinct text once takes a fifth of a second for the same ten
// megabytes.
TEST(ColumnarNestedPasses, SharedDeepValueIsDecodedOnce) {
  constexpr int kDepth = 60, kCopies = 20000;
  std::string chain = R"({"x":1})";
  for (int i = 0; i < kDepth; ++i) chain = payload(R"("a")", "[" + chain + "]");
  const std::string doc =
      R"({"_y":"columnar","_k":["a"],"_d":{"a":[)" + chain + R"(]},"_c":[[)" + repeat("0", kCopies) + "]]}";

  std::string expanded;
  for (int i = 0; i < kDepth; ++i) expanded += R"([{"a":)";
  expanded += R"({"x":1})";
  for (int i = 0; i < kDepth; ++i) expanded += "}]";
  const std::string expected = "[" + repeat(R"({"a":)" + expanded + "}", kCopies) + "]";
  const std::string out = decompress(doc);
  EXPECT_EQ(out.size(), expected.size());
  EXPECT_TRUE(out == expected);
}

// Long arrays and objects are read once, however deep payloads nest around
// them; remembering every one of them must change nothing.
TEST(ColumnarNestedPasses, RememberedValuesAgreeWithThePlainLoop) {
  Generator gen(20250107);
  for (int i = 0; i < 1500; ++i) {
    const std::string doc = gen.document();
    for (uint64_t limit : {uint64_t{4000}, kMaxDecodedBytes}) {
      for (uint64_t remember_from : {uint64_t{1}, uint64_t{40}}) {
        auto r = columnar_decompress_remembering(doc, limit, remember_from);
        ASSERT_EQ(r ? r.value() : "ERR: " + r.error().message(), passes_oracle(doc, limit))
            << "limit " << limit << ", from " << remember_from << "\n" << doc;
      }
    }
  }
}

// A long leaf forty payloads deep, in cells and once in a dictionary value,
// with strings that hold brackets and escaped quotation marks.
TEST(ColumnarNestedPasses, LongLeafDeepInPayloads) {
  std::string leaf = "[";
  for (int i = 0; i < 3000; ++i) leaf += (i ? ",\"" : "\"") + std::to_string(i) + R"([{\"x\"}])" + "\"";
  leaf += "]";
  std::string chain = payload(R"("a")", "[" + leaf + "]");
  for (int i = 0; i < 40; ++i) {
    chain = i != 20 ? payload(R"("a")", "[" + chain + "]")
                    : R"({"_y":"columnar","_k":["a"],"_d":{"a":[)" + chain + R"(]},"_c":[[0,0]]})";
  }
  const std::string doc = R"({"x":[)" + chain + "]}";
  EXPECT_EQ(decompress(doc), passes_oracle(doc, kMaxDecodedBytes));
}
