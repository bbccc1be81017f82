// The payload reader, row rebuilding and the decompress loop.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "colliding_names.h"
#include "columnar/columnar_helpers.h"

using namespace zelto;
using namespace zelto::columnar;
using namespace columnar_test;

namespace {

// Prefix the decoder puts before errors that come from the JSON reader; the reader's own message
// follows it.
const std::string kWrapped = "ERR: Decompression failed: Deserialization failed: ";

std::string keys_of(const std::string& text) {
  JsonReader r(text);
  auto keys = parse_keys_field(r);
  if (!keys) return "ERR: " + keys.error().message();
  std::string s;
  for (const auto& k : keys.value()) s += (k.is_path() ? "[" + k.joined() + "]" : k.joined()) + ";";
  return s;
}

std::string dict_of(const std::string& text, const std::string& name) {
  JsonReader r(text);
  auto dict = parse_dict_field(r);
  if (!dict) return "ERR: " + dict.error().message();
  auto it = dict.value().find(name);
  if (it == dict.value().end()) return "<missing>";
  std::string s;
  for (auto t : it->second) s += std::string(t) + "|";
  return s;
}

// Absent indices must be plain unsigned 64-bit integers: 18446744073709551615 fits, one more
// overflows, and fractions, exponents and signs fail the digit check.
std::string absent_of(const std::string& text) {
  JsonReader r(text);
  auto lists = parse_absent_field(r);
  if (!lists) return "ERR: " + lists.error().message();
  std::string s;
  for (const auto& l : lists.value()) {
    s += "[";
    for (auto i : l) s += std::to_string(i) + " ";
    s += "]";
  }
  return s;
}

// Any JSON value is accepted as a cols entry here, including objects and bare numbers; their types
// are only checked when the decoder reads the rows.
std::string cols_of(const std::string& text) {
  JsonReader r(text);
  auto spans = parse_cols_field(r);
  if (!spans) return "ERR: " + spans.error().message();
  std::string s;
  for (const auto& sp : spans.value()) s += text.substr(sp.start, sp.end - sp.start) + "|";
  return s;
}

}  // namespace

TEST(ColumnarReader, FieldParsers) {
  EXPECT_EQ(keys_of(R"(["a",5,["b","c"],null,[]])"), "a;[b.c];[];");
  EXPECT_EQ(keys_of(R"([["a",1]])"), "ERR: Decompression failed: Deserialization failed: expected string but found int at index 6");
  EXPECT_EQ(keys_of(R"({"a":1})"), kWrapped + "expected array but found object at index 0");

  EXPECT_EQ(dict_of("{}", "x"), "<missing>");
  EXPECT_EQ(dict_of(R"({"x":[1,"a",{ "b" : 2 }]})", "x"), R"(1|"a"|{ "b" : 2 }|)");
  EXPECT_EQ(dict_of(R"({"x":[1],"\u0078":[2,3]})", "x"), "2|3|");
  EXPECT_EQ(dict_of(R"({"a.b":[]})", "a.b"), "");
  EXPECT_EQ(dict_of(R"(["x"])", "x"), kWrapped + "expected object but found array at index 0");
  EXPECT_EQ(dict_of(R"({"x":5})", "x"), kWrapped + "expected array but found int at index 5");

  EXPECT_EQ(cols_of(R"([[1,2], {"a":1} ,7])"), R"([1,2]|{"a":1}|7|)");
  EXPECT_EQ(cols_of("[]"), "");
  EXPECT_EQ(cols_of("[[1,]]"), kWrapped + "trailing comma at index 4");

  EXPECT_EQ(absent_of("[[],[0,3],[3,0,3]]"), "[][0 3 ][3 0 3 ]");
  EXPECT_EQ(absent_of("[[1.0]]"), "ERR: Decompression failed: invalid digit found in string");
  EXPECT_EQ(absent_of("[[-1]]"), "ERR: Decompression failed: invalid digit found in string");
  EXPECT_EQ(absent_of("[[2e1]]"), "ERR: Decompression failed: invalid digit found in string");
  EXPECT_EQ(absent_of("[[18446744073709551616]]"), "ERR: Decompression failed: number too large to fit in target type");
  EXPECT_EQ(absent_of("[[18446744073709551615]]"), "[18446744073709551615 ]");
  EXPECT_EQ(absent_of(R"([[0,"1"]])"), kWrapped + "expected int but found string at index 3");
  EXPECT_EQ(absent_of(R"([5])"), kWrapped + "expected array but found int at index 0");
}

// In these cases is_columnar_object holds only when the first member is "_y" with the string
// "columnar", after escapes are decoded, whatever spacing surrounds it; text cut off after that
// member still counts. has_names_key finds "_n" only at the top level, and not behind malformed
// text.
TEST(ColumnarReader, Probes) {
  struct Case {
    const char* text;
    bool names, columnar;
  };
  const Case cases[] = {
      {R"({"_y":"columnar"})", false, true},
      {R"({ "_y" : "columnar" , "x" : 1 })", false, true},
      {R"({"\u005fy":"colum\u006ear","_n":[]})", true, true},
      {R"({"a":1,"_y":"columnar"})", false, false},
      {R"({"_y":5})", false, false},
      {R"({"_y":"columnar2"})", false, false},
      {"[]", false, false},
      {"{}", false, false},
      {R"({"_y":"columnar",)", false, true},
      {R"({"a":{"_n":1},"b":2})", false, false},
      {R"({"a":1,"b":2,"_n":[]})", true, false},
      {R"({"a":[1,,],"_n":[]})", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(has_names_key(c.text), c.names) << c.text;
    EXPECT_EQ(is_columnar_object(c.text), c.columnar) << c.text;
  }
}

// "no rows" passes although its second entry is a number, because with zero rows no cell of it is
// read. In "parent whose only extension is deeper", the path a.b.c lacks its parent a.b and is
// dropped, yet a still becomes an empty object.
TEST(ColumnarDecoder, RebuildsRows) {
  struct Case {
    const char* name;
    std::string payload, rows;
  };
  const Case cases[] = {
      {"plain columns", R"({"_y":"columnar","_k":["a","b"],"_c":[[1,2],["x","y"]]})", R"([{"a":1,"b":"x"},{"a":2,"b":"y"}])"},
      {"absent and nested",
       R"({"_y":"columnar","_k":["id",["m"],["m","k"]],"_c":[[1,2],[1,null],["a",null]],"_a":[[],[1],[1]]})",
       R"([{"id":1,"m":{"k":"a"}},{"id":2}])"},
      {"dictionary", R"({"_y":"columnar","_k":["c"],"_d":{"c":["red","blue"]},"_c":[[0,1,0,null]]})",
       R"([{"c":"red"},{"c":"blue"},{"c":"red"},{"c":null}])"},
      {"numbers copied", R"({"_y":"columnar","_k":["n"],"_c":[[1.50,-0]]})", R"([{"n":1.50},{"n":-0}])"},
      {"map form", R"({"_y":"columnar","_n":["r1","r2"],"x":true,"_k":["a"],"_c":[[1,2]]})",
       R"({"r1":{"a":1},"r2":{"a":2},"x":true})"},
      {"no rows", R"({"_y":"columnar","_k":["a","b"],"_c":[[],5]})", "[]"},
      {"longer entry", R"({"_y":"columnar","_k":["a","b"],"_c":[[1,2],[3,4,5]]})", R"([{"a":1,"b":3},{"a":2,"b":4}])"},
      {"null parent and number parent", R"({"_y":"columnar","_k":[["m"],["m","k"]],"_c":[[null,7],[5,6]]})",
       R"([{"m":null},{"m":{"k":6}}])"},
      {"two segments without their parent", R"({"_y":"columnar","_k":["a",["x","y"]],"_c":[[1],[2]]})", R"([{"a":1}])"},
      {"parent whose only extension is deeper", R"({"_y":"columnar","_k":[["a"],["a","b","c"]],"_c":[[1],[2]]})",
       R"([{"a":{}}])"},
      {"path without segments", R"({"_y":"columnar","_k":["a",[]],"_c":[[1],[2]]})", R"([{"a":1}])"},
      {"a repeated parent finds its children done",
       R"({"_y":"columnar","_k":[["m"],["m"],["m","k"]],"_c":[[1,null],[1,1],[5,6]]})",
       R"([{"m":{"k":5},"m":{}},{"m":null,"m":{}}])"},
      {"a leaf path keeps its text", R"({"_y":"columnar","_k":[["e"]],"_c":[[{ },1]]})", R"([{"e":{ }},{"e":1}])"},
      {"later members replace, names add up",
       R"({"_y":"columnar","_n":["a"],"_k":["x"],"_c":[[0]],"_n":["b"],"_k":["y"],"_c":[[1,2]]})",
       R"({"a":{"y":1},"b":{"y":2}})"},
      {"other members dropped in the array form", R"({"_y":"columnar","zz":[1],"_k":["a"],"_c":[[1]]})", R"([{"a":1}])"},
      {"names from decoded text", R"({"_y":"columnar","_k":["\u0041\"",["\u0042"]],"_c":[["\u0043"],[1]]})",
       R"([{"A\"":"\u0043","B":1}])"},
  };
  for (const Case& c : cases) EXPECT_EQ(decode_object(c.payload), c.rows) << c.name;
}

// In "counts differ" the keys count is 2 because the entry 5 is dropped, as keys_of shows.
TEST(ColumnarDecoder, Errors) {
  struct Case {
    const char* name;
    std::string payload, error;
  };
  const Case cases[] = {
      {"empty", "{}", "ERR: Invalid format: empty columnar object"},
      {"no cols", R"({"_y":"columnar","_k":["a"]})", "ERR: Invalid format: missing keys or cols"},
      {"no keys", R"({"_y":"columnar","_k":[],"_c":[[1]]})", "ERR: Invalid format: missing keys or cols"},
      {"map without keys", R"({"_y":"columnar","_n":["r"],"_c":[[1]]})", "ERR: Invalid format: missing names, keys, or cols"},
      {"map without names", R"({"_y":"columnar","_n":[],"_k":["a"],"_c":[[1]]})",
       "ERR: Invalid format: missing names, keys, or cols"},
      {"counts differ", R"({"_y":"columnar","_k":["a",5,"b"],"_c":[[1],[2],[3]]})",
       "ERR: Invalid format: keys count (2) != cols count (3)"},
      {"counts differ, more digits",
       R"({"_y":"columnar","_k":["a","b","c","d","e","f","g","h","i","j","k","l"],"_c":[[1]]})",
       "ERR: Invalid format: keys count (12) != cols count (1)"},
      {"dictionary index", R"({"_y":"columnar","_k":["c"],"_d":{"c":["red","blue"]},"_c":[[0,1,2]]})",
       "ERR: Decompression failed: dict index 2 out of range (dict size: 2)"},
      {"dictionary index, larger", R"({"_y":"columnar","_k":["c"],"_d":{"c":[1,2,3,4,5,6,7,8,9,10,11,12]},"_c":[[123]]})",
       "ERR: Decompression failed: dict index 123 out of range (dict size: 12)"},
      {"dictionary index with a fraction", R"({"_y":"columnar","_k":["c"],"_d":{"c":[1]},"_c":[[0.0]]})",
       "ERR: Decompression failed: invalid digit found in string"},
      {"short entry", R"({"_y":"columnar","_k":["a","b"],"_c":[[1,2],[3]]})",
       "ERR: Invalid format: cols entry 1 has no cell for row 1"},
      {"_y not a string", R"({"_y":5,"_k":["a"],"_c":[[1]]})", kWrapped + "expected string but found int at index 6"},
      {"_n not strings", R"({"_y":"columnar","_n":[1],"_k":["a"],"_c":[[1]]})",
       kWrapped + "expected string but found int at index 23"},
      {"date column object", R"({"_y":"columnar","_k":["d"],"_c":[{"_td":"d","_b":19723,"_d":[0,1]}]})",
       kWrapped + "expected array but found object at index 0"},
      {"date column object in a later entry", R"({"_y":"columnar","_k":["a","d"],"_c":[[1],{"_td":"d"}]})",
       kWrapped + "expected array but found object at index 0"},
      {"object entry in the map form", R"({"_y":"columnar","_n":["r"],"_k":["d"],"_c":[{"a":1}]})",
       kWrapped + "expected array but found object at index 0"},
      {"malformed passthrough", R"({"_y":"columnar","_n":["r"],"_k":["a"],"_c":[[1]],"p":[1,]})",
       kWrapped + "trailing comma at index 57"},
  };
  for (const Case& c : cases) EXPECT_EQ(decode_object(c.payload), c.error) << c.name;
}

// Dictionary names and path segments all of one std::hash value: every column
// looks up its dictionary and links its path, which with hashed maps costs
// columns times names (four seconds in a release build, against a tenth).
TEST(ColumnarDecoder, CollidingNames) {
  // Fourteen choice steps give 2^14 = 16384 names of 224 bytes each, all with one hash value under
  // libstdc++.
  const std::vector<std::string> names = colliding_names::make(14);
  if (!colliding_names::all_collide(names)) GTEST_SKIP() << "this library hashes strings otherwise";
  std::string keys, dicts, cols, row;
  // Column i is the one-segment path of name i, with a dictionary holding the value i and one cell
  // 0, so the single row maps each name to its own number.
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string sep = i ? "," : "";
    keys += sep + "[\"" + names[i] + "\"]";
    dicts += sep + "\"" + names[i] + "\":[" + std::to_string(i) + "]";
    cols += sep + "[0]";
    row += sep + "\"" + names[i] + "\":" + std::to_string(i);
  }
  const std::string out = decode_object(R"({"_y":"columnar","_k":[)" + keys + R"(],"_d":{)" + dicts + R"(},"_c":[)" +
                                        cols + "]}");
  // The result is compared with == instead of EXPECT_EQ, so that a failure prints only the first
  // 200 bytes rather than the whole row.
  EXPECT_TRUE(out == "[{" + row + "}]") << out.substr(0, 200);
}

TEST(ColumnarDecoder, NestingIsBounded) {
  // A chain of nested objects one level deeper than rows can be.
  auto chain = [](int levels) {
    std::string keys, cols;
    for (int i = 1; i <= levels; ++i) {
      keys += "[";
      for (int j = 0; j < i; ++j) keys += std::string(j ? "," : "") + "\"a\"";
      keys += "],";
      cols += i == levels ? "[5]," : "[1],";
    }
    // Removes the comma left after the last key and the last column.
    keys.pop_back();
    cols.pop_back();
    return R"({"_y":"columnar","_k":[)" + keys + R"(],"_c":[)" + cols + "]}";
  };
  const std::string ok = decode_object(chain(kRowDepthLimit));
  // rfind at position 0 is a prefix test: the row must open with two nested "a" objects.
  ASSERT_EQ(ok.rfind("[{\"a\":{\"a\":", 0), 0u) << ok.substr(0, 80);
  EXPECT_NE(ok.find("{\"a\":5}"), std::string::npos);
  EXPECT_EQ(decode_object(chain(kRowDepthLimit + 1)),
            "ERR: Decompression failed: columnar row nested deeper than 200 levels");
}

// Dictionary values are referenced, not copied; what the rows add up to is
// held to a budget, so a small payload cannot claim unbounded memory.
TEST(ColumnarDecoder, OutputIsBudgeted) {
  // All 100 cells point at the same 200-byte dictionary value. Each row {"v":"..."} is 208 bytes,
  // and 99 commas plus two brackets add 101, for 20901 bytes: inside 30000 and over 10000.
  std::string big(200, 'x');
  std::string cells;
  for (int i = 0; i < 100; ++i) cells += i ? ",0" : "0";
  const std::string payload =
      R"({"_y":"columnar","_k":["v"],"_d":{"v":[")" + big + R"("]},"_c":[[)" + cells + "]]}";
  auto fits = columnar_decode_object(payload, 30000);
  ASSERT_TRUE(fits.has_value());
  EXPECT_EQ(fits.value().size(), 100 * (big.size() + 8) + 101);
  auto over = columnar_decode_object(payload, 10000);
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error().message(), "Decompression failed: columnar data decodes to more than 10000 bytes");

  // Each level multiplies: ten references to a payload of ten references ...
  std::string inner = R"({"_y":"columnar","_k":["v"],"_c":[["xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"]]})";
  // Five levels, each with ten references to the payload below, end in 100000 copies of the
  // 32-byte string, at least 3.2 million bytes. That is over the 1048576-byte budget but within 64
  // MiB, where the decode succeeds.
  for (int level = 0; level < 5; ++level) {
    inner = R"({"_y":"columnar","_k":["v"],"_d":{"v":[)" + inner + R"(]},"_c":[[0,0,0,0,0,0,0,0,0,0]]})";
  }
  auto bomb = columnar_decompress(inner, 1 << 20);
  ASSERT_FALSE(bomb.has_value());
  EXPECT_EQ(bomb.error().message(), "Decompression failed: columnar data decodes to more than 1048576 bytes");
  EXPECT_TRUE(columnar_decompress(inner, 64 << 20).has_value());
}

// decompress works on a whole document: text with no payload comes back unchanged, surrounding
// whitespace included, and one bad payload fails the whole document.
TEST(ColumnarDecompress, Passes) {
  struct Case {
    const char* name;
    std::string doc, out;
  };
  const Case cases[] = {
      {"nothing to do", R"( {"a":[1,2]} x)", R"( {"a":[1,2]} x)"},
      {"nested payload needs a second pass",
       R"({"d":{"_y":"columnar","_k":["l"],"_c":[[{"_y":"columnar","_k":["a"],"_c":[[1,2]]}]]},"e":1})",
       R"({"d":[{"l":[{"a":1},{"a":2}]}],"e":1})"},
      {"payloads in arrays and objects, whitespace around",
       " [{\"_y\":\"columnar\",\"_k\":[\"a\"],\"_c\":[[1]]}, {\"k\":{\"_y\":\"columnar\",\"_k\":[\"b\"],\"_c\":[[2]]}}]\n",
       " [[{\"a\":1}], {\"k\":[{\"b\":2}]}]\n"},
      {"a spaced marker is not a payload", R"([{ "_y":"columnar","_k":["a"],"_c":[[1]]}])",
       R"([{ "_y":"columnar","_k":["a"],"_c":[[1]]}])"},
      {"empty", "", "ERR: Deserialization failed: EOF while parsing a value at index 0"},
      {"whitespace", "   ", "ERR: Deserialization failed: EOF while parsing a value at index 3"},
      {"a bad payload fails the document", R"([1,{"_y":"columnar"}])", "ERR: Invalid format: missing keys or cols"},
  };
  for (const Case& c : cases) EXPECT_EQ(decompress(c.doc), c.out) << c.name;
}

// A pass whose output holds no payload ends the loop without another scan; the
// scan's nesting limit must still apply to what the pass rebuilt.
TEST(ColumnarDecompress, RebuiltRowsStillMeetTheScanLimit) {
  const std::string payload = R"({"_y":"columnar","_k":["a","b"],"_c":[[[[1]],2],[3,4]]})";
  const std::string rows = R"([{"a":[[1]],"b":3},{"a":2,"b":4}])";
  auto wrapped = [](const std::string& s, int n) { return std::string(n, '[') + s + std::string(n, ']'); };
  // The rows nest two levels deeper than the payload's cell [[1]] shows. At 509 wrappers the error
  // index 516 is the second bracket of [[1]] in the rebuilt rows, and at 511 it is 512, the brace
  // of the first rebuilt row; neither index falls on a bracket of the payload text.
  EXPECT_EQ(decompress(wrapped(payload, 508)), wrapped(rows, 508));
  EXPECT_EQ(decompress(wrapped(payload, 509)), "ERR: Deserialization failed: recursion limit exceeded at index 516");
  EXPECT_EQ(decompress(wrapped(payload, 511)), "ERR: Deserialization failed: recursion limit exceeded at index 512");
  // Marker text inside strings is no payload; a rebuilt payload is decoded in turn.
  const std::string inner = R"({"_y":"columnar","_k":["x"],"_c":[[1,2]]})";
  // The cells are strings holding marker text and an escaped backslash; they come out untouched
  // and are not decoded.
  const std::string quoted = R"({"_y":"columnar","_k":["s"],"_c":[["{\"_y\":\"columnar\"","b\\"]]})";
  EXPECT_EQ(decompress(quoted), R"([{"s":"{\"_y\":\"columnar\""},{"s":"b\\"}])");
  // Both cells of p are payloads that the first pass copies into the rows; a later pass decodes
  // each of them.
  EXPECT_EQ(decompress(R"({"_y":"columnar","_k":["p"],"_c":[[)" + inner + "," + inner + "]]}"),
            R"([{"p":[{"x":1},{"x":2}]},{"p":[{"x":1},{"x":2}]}])");
}

// Inside a document the decoder learns the form while reading the payload;
// alone it looks for "_n" first. Both must agree, extra members included.
TEST(ColumnarDecompress, FormLearntOnTheWayMatchesLookingFirst) {
  // The third case names "_n" with an escape and after "_c", so the form can be known only once
  // the whole payload is read. The fifth has an empty "_n", which decode_object rejects.
  const std::string cases[] = {
      R"({"_y":"columnar","x":{"a":[1]},"_k":["a"],"_c":[[1,2]],"z":3})",
      R"({"_y":"columnar","x":{"a":[1]},"_k":["a"],"_n":["p","q"],"_c":[[1,2]],"z":3})",
      R"({"_y":"columnar","_k":["a"],"_c":[[1,2]],"\u005fn":["p","q"]})",
      R"({"_y":"columnar","_k":["a"],"_c":[[1,2]]})",
      R"({"_y":"columnar","_n":[],"_k":["a"],"_c":[[1,2]]})",
  };
  for (const std::string& c : cases) {
    const std::string alone = decode_object(c);
    // An error from decoding alone must come back unchanged from the document; otherwise the
    // document gives the rows wrapped in the outer array.
    EXPECT_EQ(decompress("[" + c + "]"), alone.rfind("ERR: ", 0) == 0 ? alone : "[" + alone + "]") << c;
  }
  EXPECT_EQ(decode_object(cases[0]), R"([{"a":1},{"a":2}])");
  EXPECT_EQ(decode_object(cases[1]), R"({"p":{"a":1},"q":{"a":2},"x":{"a":[1]},"z":3})");
}
