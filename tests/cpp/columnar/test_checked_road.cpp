// The decoder's one-pass road for payloads the scan has checked: wherever it
// answers it must give the checking decoder's text, it must answer for the
// shapes the encoder writes (or it is no faster), and it must leave every
// payload that fails to the checking decoder, which gives the error.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "compressors/optimize/shared/json_reader.h"
#include "compressors/optimize/strategies/columnar/checked_decode.h"
#include "columnar/columnar_helpers.h"

using namespace zelto;
using namespace zelto::columnar;
using namespace columnar_test;

namespace {

// Arrays and objects nested in valid JSON text, at most.
int nesting(const std::string& text) {
  // Each bracket raises depth and each closer lowers it, so deepest keeps the highest count
  // reached; for [{"a":[1]}] it climbs to 1, 2, 3 and returns 3. Valid JSON keeps the count
  // balanced, so it never goes below zero.
  int depth = 0, deepest = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      // A bracket inside a string must not count, so skip_checked_string is handed the byte after
      // the opening quote and its returned pointer is turned back into an index. The index is set
      // one short of that position so that the loop's ++i resumes exactly there.
      i = static_cast<size_t>(skip_checked_string(text.data() + i + 1, text.data() + text.size()) - text.data()) - 1;
    } else if (c == '{' || c == '[') {
      deepest = std::max(deepest, ++depth);
    } else if (c == '}' || c == ']') {
      --depth;
    }
  }
  return deepest;
}

// Holds what one call of decode_checked_object produced: whether it answered, the text it answered
// with, and the facts and pieces it filled in through its out-parameters.
struct Road {
  bool answered = false;
  std::string text;
  WrittenFacts facts;
  std::vector<RawPiece> pieces;
};

// The budget defaults to kMaxDecodedBytes; the Budget test narrows it to the exact output length.
Road fast_road(const std::string& object, uint64_t budget = kMaxDecodedBytes) {
  // Only text the scan's skip accepted reaches the road.
  JsonReader r(object);
  // EXPECT rather than ASSERT, because an ASSERT cannot return from a function that returns a
  // value; a failure names the object and the road is still tried.
  EXPECT_TRUE(r.next_skip().has_value()) << object;
  Road road;
  CheckedScratch scratch;
  auto out = decode_checked_object(object, budget, &road.pieces, road.facts, scratch);
  // When the road declines, text stays empty and only answered tells the two cases apart.
  road.answered = out.has_value();
  if (out) road.text = *out;
  return road;
}

// Every payload built from kHead opens with the marker member and a trailing comma, so a case
// appends only the remaining members and the closing brace.
const std::string kHead = R"({"_y":"columnar",)";

}  // namespace

// Each case must pass four checks: the road answers, its text is the expected one, decode_object
// gives that same text, and the text nests no deeper than facts.height claims.
TEST(ColumnarCheckedRoad, AnswersAsTheCheckingDecoder) {
  struct Case {
    const char* name;
    std::string object;
    const char* out;
  };
  // In array form the row count follows the first column, so "no rows" gives [] while the second
  // column still holds two cells. In the repeated-members case the last "_k", "_c" and "_d" win
  // (the later "k" inside the last dictionary gives [9]), while the names a and b add up to two
  // rows, each with index 0, so each row has k 9.
  const Case cases[] = {
      {"array form", kHead + R"("_k":["a","b"],"_c":[[1,2],["x","y"]]})", R"([{"a":1,"b":"x"},{"a":2,"b":"y"}])"},
      {"dictionary, null and absent cells",
       kHead + R"("_k":["c","n"],"_d":{"c":["red","blue"]},"_a":[[],[1]],"_c":[[0,1,null],[5,6,7]]})",
       R"([{"c":"red","n":5},{"c":"blue"},{"c":null,"n":7}])"},
      {"map form with passthrough members after the rows",
       R"({"_y":"columnar","_n":["r1","r2"],"x":true,"_k":["a"],"_c":[[1,2]],"z":[1, 2]})",
       R"({"r1":{"a":1},"r2":{"a":2},"x":true,"z":[1, 2]})"},
      {"nested objects, a null parent, an omitted parent",
       kHead + R"("_k":["id",["m"],["m","k"],["m","j"]],"_a":[[],[1],[1],[]],"_c":[[1,2,3],[1,null,null],["a",null,"c"],[true,null,false]]})",
       R"([{"id":1,"m":{"k":"a","j":true}},{"id":2},{"id":3,"m":null}])"},
      {"a two-segment path without its parent is never written",
       kHead + R"("_k":["a",["p","q"]],"_c":[[1],[2]]})", R"([{"a":1}])"},
      {"a path without segments gives no member", kHead + R"("_k":["a",[]],"_c":[[1],[2]]})", R"([{"a":1}])"},
      {"a parent column named twice writes its children once",
       kHead + R"("_k":[["m"],["m"],["m","k"]],"_c":[[1],[1],[2]]})", R"([{"m":{"k":2},"m":{}}])"},
      {"whitespace anywhere between tokens",
       "{ \"_y\" : \"columnar\" , \"_k\" : [ \"a\" , [ \"b\" ] , [ \"b\" , \"c\" ] ] ,\n \"_c\" : [ [ 1 , { \"x\" : 2 } ] ,"
       " [ 1 , 1 ] , [ \"s\" , null ] ] }",
       R"([{"a":1,"b":{"c":"s"}},{"a":{ "x" : 2 },"b":{"c":null}}])"},
      {"escaped member and row names are decoded and written again",
       R"({"_y":"columnar","_\u006e":["r\u0031","a\"b"],"_k":["\u0061","t\/u",["\n"]],"_c":[[1,2],[3,4],[5,6]]})",
       R"({"r1":{"a":1,"t/u":3,"\n":5},"a\"b":{"a":2,"t/u":4,"\n":6}})"},
      {"a dictionary named by a nested column's joined key",
       kHead + R"("_k":[["o"],["o","t"]],"_d":{"o.t":["x","y"]},"_c":[[1,1],[1,0]]})",
       R"([{"o":{"t":"y"}},{"o":{"t":"x"}}])"},
      {"repeated members: later keys, cols and dictionary replace, names add up",
       R"({"_y":"columnar","_n":["a"],"_k":["z"],"_d":{"k":[1]},"_d":{"k":[7,8],"k":[9]},"_k":["k"],"_c":[[5]],"_c":[[0,0]],"_n":["b"]})",
       R"({"a":{"k":9},"b":{"k":9}})"},
      {"cells beyond the rows are ignored", kHead + R"("_n":["r"],"_k":["a"],"_c":[[1,2,3]]})", R"({"r":{"a":1}})"},
      {"numbers keep their text in a column without dictionary", kHead + R"("_k":["a"],"_c":[[1.50,-0,1e3]]})",
       R"([{"a":1.50},{"a":-0},{"a":1e3}])"},
      {"no rows, however long the other entries", kHead + R"("_k":["a","b"],"_c":[[],[1,2]]})", "[]"},
      {"a row that has no member at all", kHead + R"("_k":["a"],"_a":[[1]],"_c":[[1,2]]})", R"([{"a":1},{}])"},
  };
  for (const Case& c : cases) {
    const Road road = fast_road(c.object);
    EXPECT_TRUE(road.answered) << c.name;
    EXPECT_EQ(road.text, c.out) << c.name;
    EXPECT_EQ(decode_object(c.object), c.out) << c.name;
    // Output whose nesting stays within height needs no new scan for depth; this is what the
    // PiecesAndFacts comment relies on.
    EXPECT_LE(nesting(road.text), road.facts.height) << c.name;
  }
}

TEST(ColumnarCheckedRoad, LeavesEveryFailureToTheCheckingDecoder) {
  // Builds kRowDepthLimit+1 paths, each one segment longer than the last: ["p0"], ["p0","p1"],
  // ["p0","p1","p2"] and so on. Each column holds the single cell 1, so there is one row, and its
  // deepest path nests one level past the limit.
  const std::string too_deep_keys = [] {
    std::string keys;
    std::string prefix;
    for (int i = 0; i <= kRowDepthLimit; ++i) {
      prefix += (i ? ",\"p" : "\"p") + std::to_string(i) + "\"";
      keys += (i ? ",[" : "[") + prefix + "]";
    }
    std::string cols;
    for (int i = 0; i <= kRowDepthLimit; ++i) cols += i ? ",[1]" : "[1]";
    return kHead + "\"_k\":[" + keys + "],\"_c\":[" + cols + "]}";
  }();
  struct Case {
    const char* name;
    std::string object;
    const char* error;
  };
  // A negative index and an index with a fraction fail the same digit check, so the dictionary
  // index is read as an unsigned integer.
  const Case cases[] = {
      {"no members", "{}", "ERR: Invalid format: empty columnar object"},
      {"no cols", kHead + R"("_k":["a"]})", "ERR: Invalid format: missing keys or cols"},
      {"map form without names", kHead + R"("_n":[],"_k":["a"],"_c":[[1]]})",
       "ERR: Invalid format: missing names, keys, or cols"},
      {"counts differ", kHead + R"("_k":["a","b"],"_c":[[1]]})", "ERR: Invalid format: keys count (2) != cols count (1)"},
      {"a marker that is no string", R"({"_y":1,"_k":["a"],"_c":[[1]]})",
       "ERR: Decompression failed: Deserialization failed: expected string but found int at index 6"},
      {"a path segment that is no string", kHead + R"("_k":[["a",1]],"_c":[[1]]})",
       "ERR: Decompression failed: Deserialization failed: expected string but found int at index 28"},
      {"a dictionary index out of range in an absent cell",
       kHead + R"("_k":["c"],"_d":{"c":["x"]},"_a":[[1]],"_c":[[0,4]]})",
       "ERR: Decompression failed: dict index 4 out of range (dict size: 1)"},
      {"a negative dictionary index", kHead + R"("_k":["c"],"_d":{"c":["x"]},"_c":[[-1]]})",
       "ERR: Decompression failed: invalid digit found in string"},
      {"an absent index with a fraction", kHead + R"("_k":["a"],"_a":[[1.0]],"_c":[[1]]})",
       "ERR: Decompression failed: invalid digit found in string"},
      {"a cols entry that is an object", kHead + R"("_k":["a","b"],"_c":[[1],{"x":1}]})",
       "ERR: Decompression failed: Deserialization failed: expected array but found object at index 0"},
      {"a column shorter than the rows", kHead + R"("_k":["a","b"],"_c":[[1,2],[3]]})",
       "ERR: Invalid format: cols entry 1 has no cell for row 1"},
      {"a row nested deeper than the writer goes", too_deep_keys,
       "ERR: Decompression failed: columnar row nested deeper than 200 levels"},
  };
  for (const Case& c : cases) {
    // The road only reports whether it answered, so each failure case checks that it declined and
    // that the checking decoder gives the full error text.
    EXPECT_FALSE(fast_road(c.object).answered) << c.name;
    EXPECT_EQ(decode_object(c.object), c.error) << c.name;
  }
}

// The budget is the checking decoder's: the road answers up to it and leaves
// anything longer, whose error names the budget, to the checking decoder.
TEST(ColumnarCheckedRoad, Budget) {
  // Each row {"a":"0123456789"} is 18 bytes, so three rows, two commas and the brackets make 58. A
  // budget of exactly 58 is enough and 57 is not, so the limit includes its own value.
  const std::string object = kHead + R"("_k":["a"],"_d":{"a":["0123456789"]},"_c":[[0,0,0]]})";
  const std::string out = R"([{"a":"0123456789"},{"a":"0123456789"},{"a":"0123456789"}])";
  EXPECT_EQ(fast_road(object, out.size()).text, out);
  EXPECT_FALSE(fast_road(object, out.size() - 1).answered);
  EXPECT_EQ(decode_object(object), out);
}

// What the road reports lets the pass loop skip scanning its text: every
// copied value that holds the opening is a piece, standing at its depth, and
// a column named "_y" may make a row that begins with the opening.
TEST(ColumnarCheckedRoad, PiecesAndFacts) {
  // The same inner payload is copied four ways: as dictionary value 0 of column a, inside an array
  // cell of path m.k, as a passthrough member "p", and as the plain payload it is.
  const std::string inner = kHead + R"("_k":["x"],"_c":[[1]]})";
  const std::string object = R"({"_y":"columnar","_n":["r"],"_k":["a",["m"],["m","k"]],"_d":{"a":[)" + inner +
                             R"(]},"_c":[[0],[1],[[)" + inner + R"(]]],"p":)" + inner + "}";
  const Road road = fast_road(object);
  ASSERT_TRUE(road.answered);
  // Column m's cell 1 never appears, because a parent with children becomes an object of those
  // children.
  EXPECT_EQ(road.text, R"({"r":{"a":)" + inner + R"(,"m":{"k":[)" + inner + R"(]}},"p":)" + inner + "}");
  ASSERT_EQ(road.pieces.size(), 3u);
  // Depth counts the containers around each copied value: 2 for the dictionary value under the
  // outer object and "r", 3 for the cell [inner] under "r" and "m", 1 for the passthrough "p".
  const int depths[] = {2, 3, 1};
  for (size_t i = 0; i < 3; ++i) {
    // The at and size fields must locate the piece in the output, and the bytes found there must
    // equal the bytes at the piece's source.
    EXPECT_EQ(road.text.substr(road.pieces[i].at, road.pieces[i].size), std::string(road.pieces[i].source, road.pieces[i].size));
    EXPECT_EQ(road.pieces[i].depth, depths[i]) << i;
  }
  EXPECT_FALSE(road.facts.rows_may_open);
  EXPECT_LE(nesting(road.text), road.facts.height);

  // A column named "_y" whose first cell is "columnar" makes the row itself start like a payload,
  // so rows_may_open must be set. No piece is reported, since no copied value holds the opening.
  const Road rows = fast_road(kHead + R"("_k":["_y","v"],"_c":[["columnar"],[1]]})");
  EXPECT_EQ(rows.text, R"([{"_y":"columnar","v":1}])");
  EXPECT_TRUE(rows.facts.rows_may_open);
  EXPECT_TRUE(rows.pieces.empty());
}

// The search inside copied values finds what the payload scan finds there.
TEST(ColumnarCheckedRoad, FindsPayloadsAsTheScan) {
  const std::string p = kHead + R"("_k":["x"],"_c":[[1]]})";
  // The second text hides the marker in an escaped string, where it must not be found. The third
  // has "columnar2", which is no marker, and a payload three arrays deep. The last opens with a
  // spaced marker whose "_k" holds a payload.
  const std::string texts[] = {
      p,
      "[1," + p + ",{\"a\":[" + p + "]},\"{\\\"_y\\\":\\\"columnar\\\"\"," + p + "]",
      R"({"k":{"_y":"columnar2"},"l":[[[)" + p + "]]]}",
      R"({ "_y":"columnar","_k":[)" + p + "]}",
  };
  for (const std::string& text : texts) {
    // Two starting depths check that the reported depths follow the depth the search is given, as
    // the scan's do.
    for (int depth : {0, 7}) {
      std::vector<Span> spans, expected_spans;
      std::vector<int> depths, expected_depths;
      find_checked_payloads(text, 0, depth, spans, depths);
      JsonReader reader(text);
      auto first = reader.peek();
      ASSERT_TRUE(first.has_value());
      ASSERT_TRUE(
          find_embedded_objects_at(reader, first.value(), text, kOpening, expected_spans, depth, expected_depths).has_value());
      ASSERT_EQ(spans.size(), expected_spans.size()) << text;
      for (size_t i = 0; i < spans.size(); ++i) {
        EXPECT_EQ(spans[i].start, expected_spans[i].start) << text;
        EXPECT_EQ(spans[i].end, expected_spans[i].end) << text;
      }
      EXPECT_EQ(depths, expected_depths) << text;
    }
  }
}

// Strings end at the first quotation mark after an even run of backslashes,
// wherever the run falls against the blocks the road reads at once.
TEST(ColumnarCheckedRoad, BackslashRunsInStrings) {
  // Each cell has an odd run before an escaped quote, an even run before the closing quote, or
  // single escapes in a row. Each extra lead byte shifts every run by one, so the runs fall at
  // each offset across the blocks.
  for (int lead = 0; lead < 40; ++lead) {
    const std::string a = std::string(lead, 'a');
    const std::string cells = "\"" + a + R"(\\\"b\\")" + ",\"" + a + R"(\\\\")" + ",\"" + a + R"(\"\"")";
    const std::string object = kHead + R"("_k":["s","t"],"_c":[[)" + cells + "],[1,2,3]]}";
    const Road road = fast_road(object);
    EXPECT_TRUE(road.answered) << lead;
    EXPECT_EQ(road.text, decode_object(object)) << lead;
  }
}
