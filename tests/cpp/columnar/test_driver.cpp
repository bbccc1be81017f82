// The compress driver: the top-level answer, the nested-array pass, the two
// large-object passes, and what it leaves alone.
#include <gtest/gtest.h>

#include <string>

#include "columnar/columnar_helpers.h"

using namespace zelto;
using namespace zelto::columnar;
using namespace columnar_test;

namespace {

std::string row(int a, int b) {
  return R"({"alpha_long_key":)" + std::to_string(a) + R"(,"beta_long_key":)" + std::to_string(b) + "}";
}
const std::string kRows = "[" + row(1, 2) + "," + row(3, 4) + "," + row(5, 6) + "]";
const std::string kRowsPayload = R"({"_y":"columnar","_k":["alpha_long_key","beta_long_key"],"_c":[[1,3,5],[2,4,6]]})";

std::string nest(const std::string& open, const std::string& inner, const std::string& close, int levels) {
  std::string s;
  for (int i = 0; i < levels; ++i) s += open;
  s += inner;
  for (int i = 0; i < levels; ++i) s += close;
  return s;
}

// An object of rows padded by a trailing string member to exactly `size` bytes.
std::string map_of_rows(size_t size, const std::string& prefix) {
  std::string s = "{\"" + prefix + "1\":" + row(1, 2) + ",\"" + prefix + "2\":" + row(3, 4) + ",\"" + prefix +
                  "3\":" + row(5, 6) + ",\"pad\":\"\"}";
  s.insert(s.size() - 2, std::string(size - s.size(), 'x'));
  return s;
}

}  // namespace

TEST(ColumnarDriver, KindAndStrategyObject) {
  ColumnarStrategy s;
  EXPECT_EQ(s.kind(), StrategyKind::Columnar);
  EXPECT_EQ(columnar_kind(), StrategyKind::Columnar);
  auto c = s.compress(kRows);
  ASSERT_TRUE(c.has_value() && c.value().has_value());
  auto d = s.decompress(*c.value());
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(d.value(), kRows);
}

TEST(ColumnarDriver, Answers) {
  struct Case {
    const char* name;
    std::string doc, out;
  };
  const Case cases[] = {
      {"empty", "", "ERR: Deserialization failed: EOF while parsing a value at index 0"},
      {"whitespace", " \t\n", "ERR: Deserialization failed: EOF while parsing a value at index 3"},
      {"top-level array: the payload alone", "  " + kRows + "\n", kRowsPayload},
      {"top-level declined, no pass finds better", R"([{"ab":1},{"ab":2}])", kNone},
      {"nothing anywhere", R"({"a":1,"b":[1,2]})", kNone},
      {"array member spliced in place", R"({"list":)" + kRows + R"(,"n":1})", R"({"list":)" + kRowsPayload + R"(,"n":1})"},
      {"arrays inside a non-flat first element",
       R"([{"a":{"b":1},"l":)" + kRows + R"(},{"a":{"b":2}},5])",
       R"([{"a":{"b":1},"l":)" + kRowsPayload + R"(},{"a":{"b":2}},5])"},
      {"spaced marker: no top-level attempt, arrays still found",
       R"({ "_y" : "columnar", "x": )" + kRows + "}", R"({ "_y" : "columnar", "x": )" + kRowsPayload + "}"},
      // Bytes after the value are kept, and so is the payload's place.
      {"JSON lines", " " + kRows + "\n[1]\n", " " + kRowsPayload + "\n[1]\n"},
      {"JSON lines, splice not shorter", R"([{"ab":1},{"ab":2},{"ab":3}])" "\n" + std::string(200, 'x'), kNone},
      {"trailing bytes look like a payload", kRows + R"( {"_y":"columnar"})", kRowsPayload + R"( {"_y":"columnar"})"},
      // The decoder would take such an object for one of ours.
      {"document holds a payload opening", R"({"a":)" + kRows + R"(,"b":{"_y":"columnar","_k":["a"],"_c":[[1]]}})",
       kNone},
      {"temporal array form keeps _t first",
       R"({"_t":{"_f":{"d":"d"},"_m":"kv"},"_a":)" + kRows + "}",
       R"({"_t":{"_f":{"d":"d"},"_m":"kv"},"_a":)" + kRowsPayload + "}"},
      {"reader error in a candidate", R"({"a":[{"b":1},{"b":tru}]})",
       "ERR: Deserialization failed: expected ident at index 22"},
      {"skip limit inside a recorded array", R"({"a":[{"b":1},)" + nest("[", "1", "]", 201) + "]}",
       "ERR: Deserialization failed: recursion limit exceeded at index 213"},
      // The top-level map attempt skips member values with the reader's limit.
      {"objects deeper than the skip limit", nest("{\"a\":", "1", "}", 202),
       "ERR: Deserialization failed: recursion limit exceeded at index 1005"},
      {"scan depth", nest("[", "1", "]", 300), "ERR: Compression failed: nesting deeper than 256 levels at index 256"},
  };
  for (const Case& c : cases) EXPECT_EQ(compress(c.doc), c.out) << c.name;
}

TEST(ColumnarDriver, RoundTripsKeepOutsideBytes) {
  const std::string docs[] = {
      " " + kRows + "\n[1]\n",
      kRows + R"( {"_y":"columnar"})",
      R"({"list":)" + kRows + R"(,"n":1})",
      // Deep, but within what the decoder's scan walks.
      nest("{\"a\":", kRows, "}", 150),
      nest("[", "{\"l\":" + kRows + "}", "]", 250),
  };
  for (const std::string& d : docs) {
    const std::string c = compress(d);
    ASSERT_NE(c, kNone) << d.substr(0, 60);
    ASSERT_LT(c.size(), d.size());
    EXPECT_EQ(decompress(c), d) << d.substr(0, 60);
  }
}

TEST(ColumnarDriver, LargeObjectThreshold) {
  const std::string at = map_of_rows(500, "r");
  const std::string below = map_of_rows(499, "r");
  ASSERT_EQ(at.size(), 500u);
  ASSERT_EQ(below.size(), 499u);
  EXPECT_EQ(compress("[" + below + ",1]"), kNone);
  const std::string c = compress("[" + at + ",1]");
  ASSERT_EQ(c.rfind(R"([{"_y":"columnar","_n":["r1","r2","r3"],)", 0), 0u) << c;
  EXPECT_EQ(c.substr(c.size() - 3), ",1]");
  EXPECT_EQ(decompress(c), "[" + at + ",1]");
}

TEST(ColumnarDriver, SecondLargeObjectPass) {
  const std::string inner = map_of_rows(520, "s");
  const std::string outer =
      R"({"r1":)" + row(7, 8) + R"(,"r2":)" + row(9, 10) + R"(,"r3":)" + row(11, 12) + R"(,"inner":)" + inner + "}";
  const std::string doc = "[" + outer + ",1]";
  const std::string c = compress(doc);
  // The outer object holds the inner payload as a passthrough member.
  ASSERT_EQ(c.rfind(R"([{"_y":"columnar","_n":["r1","r2","r3"],)", 0), 0u) << c;
  EXPECT_NE(c.find(R"("inner":{"_y":"columnar","_n":["s1","s2","s3"],)"), std::string::npos) << c;
  EXPECT_EQ(decompress(c), doc);

  // A single pass would have left the outer object as it was.
  auto one = replace_large_objects(doc);
  ASSERT_TRUE(one.has_value() && one.value().has_value());
  EXPECT_EQ(one.value()->rfind(R"([{"r1":)", 0), 0u);
}

TEST(ColumnarDriver, OtherStrategiesPayloadsLeftWhole) {
  std::string node = "{";
  for (int i = 0; i < 12; ++i) {
    node += (i ? "," : "") + std::string("\"file") + std::to_string(i) + R"(.txt":{"size":)" + std::to_string(i) +
            R"(,"kind":"regular_file"})";
  }
  node += "}";
  ASSERT_GE(node.size(), 500u);
  // The node object alone would be rewritten; inside a path-tree payload it is not.
  EXPECT_NE(compress("[" + node + ",1]"), kNone);
  EXPECT_EQ(compress(R"([{"_y":"path_tree","_s":"/","_p":"path","_r":{"":{"data":)" + node + "}}},1]"), kNone);

  // A temporal document's top-level object keeps "_t" first.
  std::string temporal = R"({"_t":{"_f":{"d":"d"},"_m":"kv"},"x":)" + row(1, 2) + R"(,"y":)" + row(3, 4) +
                         R"(,"z":)" + row(5, 6) + R"(,"pad":")" + std::string(400, 'p') + "\"}";
  EXPECT_EQ(compress(temporal), kNone);
}

// The decoder's scan skips a payload with the reader's nesting limit; a payload
// sits one level deeper than the rows it replaces.
TEST(ColumnarDriver, PayloadsTheDecoderCannotSkipAreDeclined) {
  auto rows_with = [](const std::string& v) {
    return R"([{"alpha_long_key":)" + v + R"(,"beta_long_key":1},{"alpha_long_key":)" + v +
           R"(,"beta_long_key":2},{"alpha_long_key":)" + v + R"(,"beta_long_key":3}])";
  };
  const std::string fits = rows_with(nest("[", "1", "]", 197));
  const std::string too_deep = rows_with(nest("[", "1", "]", 198));
  EXPECT_NE(array_form(fits), kNone);
  EXPECT_EQ(array_form(too_deep), kNone);
  EXPECT_EQ(round_trip(fits), fits);
  EXPECT_EQ(compress(too_deep), kNone);
}

// The same limit at each place a payload holds input text: under "_c" (and
// "_d") three levels down, a passthrough value one level down, and a nested
// payload's own cells three levels below it. Empty arrays and objects, and
// brackets inside strings, are no levels.
TEST(ColumnarDriver, PayloadDepthAtEveryPlaceItHoldsText) {
  const std::string pad(40, 'p');
  auto rows_with = [&](const std::string& v) {
    return "[{\"" + pad + "\":" + v + ",\"b\":1},{\"" + pad + "\":" + v + ",\"b\":2}]";
  };
  auto map_with = [&](const std::string& v) {
    return "{\"x\":" + row(1, 2) + ",\"y\":" + row(3, 4) + ",\"z\":" + row(5, 6) + ",\"" + pad + "\":" + v + "}";
  };
  // Rows holding arrays of rows whose cells nest `levels` deep.
  auto nested_rows_with = [&](const std::string& v) {
    const std::string inner = "[{\"" + pad + "\":" + v + "},{\"" + pad + "\":" + v + "}]";
    return "[{\"list\":" + inner + ",\"b\":1},{\"list\":" + inner + ",\"b\":2}]";
  };
  struct Case {
    const char* name;
    std::string doc;
    bool map;
    bool kept;
  };
  const Case cases[] = {
      {"cell, empty innermost", rows_with(nest("[", "[]", "]", 197)), false, true},
      {"cell, empty innermost, too deep", rows_with(nest("[", "[ ]", "]", 198)), false, false},
      {"cell, brackets in strings", rows_with(nest("[\"]]\",", "\"[[\"", "]", 197)), false, true},
      {"cell, brackets in strings, too deep", rows_with(nest("[\"]]\",", "\"[[\"", "]", 198)), false, false},
      {"cell, objects", rows_with("[" + nest("{\"k\":", "{}", "}", 196) + "]"), false, true},
      {"cell, objects, too deep", rows_with("[" + nest("{\"k\" : ", "{ }", "}", 197) + "]"), false, false},
      {"passthrough", map_with(nest("[", "1", "]", 199)), true, true},
      {"passthrough, too deep", map_with(nest("[", "1", "]", 200)), true, false},
      {"nested payload", nested_rows_with(nest("[", "1", "]", 194)), false, true},
      {"nested payload, too deep", nested_rows_with(nest("[", "1", "]", 195)), false, false},
  };
  for (const Case& c : cases) {
    const std::string got = c.map ? map_form(c.doc) : array_form(c.doc);
    EXPECT_EQ(got != kNone, c.kept) << c.name << ": " << got.substr(0, 80);
    if (got != kNone) {
      EXPECT_EQ(decompress(got), c.doc) << c.name;
    }
  }
}

// Empty objects keep their text in the object's own column, so they come back
// as empty objects whether or not other rows give the member columns.
TEST(ColumnarDriver, EmptyAndNullObjectsComeBack) {
  const std::string docs[] = {
      R"([{"member_object":{},"number_value":1},{"member_object":{"k":1},"number_value":2},{"member_object":{},"number_value":3},{"member_object":null,"number_value":4}])",
      R"([{"member_object":{},"number_value":1},{"member_object":{},"number_value":2},{"member_object":{},"number_value":3}])",
      R"([{"member_object":{"inner":{}},"number_value":1},{"member_object":{"inner":{"k":2}},"number_value":2},{"number_value":3},{"member_object":{"inner":{}},"number_value":4},{"member_object":{"inner":{"k":5}},"number_value":5}])",
  };
  for (const std::string& d : docs) {
    const std::string c = compress(d);
    ASSERT_NE(c, kNone) << d;
    EXPECT_EQ(decompress(c), d);
  }
}

namespace {

// One large-object pass done the long way: every candidate the scan records is
// handed to the map encoder, with no shortcut for the ones it must decline.
std::string reference_large_object_pass(const std::string& doc) {
  JsonReader r(doc);
  auto p = r.peek();
  if (!p) return "error: " + json_error_to_optimize_error(p.error()).message();
  std::vector<Span> spans;
  if (auto st = collect_large_object_spans(r, p.value(), doc, spans); !st) return "error: " + st.error().message();
  std::vector<Replacement> accepted;
  for (const Span& s : spans) {
    if (!accepted.empty() && accepted.back().start >= s.start && accepted.back().end <= s.end) continue;
    auto encoded = encode_object_map(std::string_view(doc).substr(s.start, s.end - s.start));
    if (!encoded) return "error: " + encoded.error().message();
    if (encoded.value() && encoded.value()->size() < s.end - s.start) {
      accepted.push_back(Replacement{s.start, s.end, std::move(*encoded.value())});
    }
  }
  if (accepted.empty()) return "none";
  std::stable_sort(accepted.begin(), accepted.end(), [](const auto& a, const auto& b) { return a.start < b.start; });
  return splice_replacements(doc, accepted);
}

std::string large_object_pass(const std::string& doc) {
  auto got = replace_large_objects(doc);
  if (!got) return "error: " + got.error().message();
  return got.value() ? *got.value() : "none";
}

}  // namespace

// The pass skips candidates that cannot have two rows; it must answer exactly
// as trying each of them would, errors included.
TEST(ColumnarDriver, LargeObjectPassMatchesTryingEveryCandidate) {
  const std::string pad = R"("pad":")" + std::string(520, 'p') + "\"";
  const std::string record = R"({"id":1,"host":{"name":"a","ip":"10.0.0.1"},"user":{"name":"b","uid":7},)" + pad + "}";
  // Nodes of a tree whose members are further nodes or a single record.
  std::string tree = R"({"leaf.txt":)" + record + "}";
  for (int i = 0; i < 6; ++i) tree = R"({"d)" + std::to_string(i) + R"(":)" + tree + R"(,"n":1})";
  const std::string one_row = R"({"r":{"alpha_long_key":1,"beta_long_key":2},)" + pad + "}";
  const std::string two_rows = map_of_rows(600, "m");
  // A member nested past the skip limit: the scan reaches it, the encoder fails on it.
  const std::string too_deep = "{" + pad + R"(,"deep":)" + nest("[", "1", "]", 201) + "}";
  const std::string deep_one_row = "{" + pad + R"(,"r":{"a":1,"deep":)" + nest("[", "1", "]", 195) + "}}";
  const std::string rows_then_payload =
      "{" + pad + R"(,"a":{"k":1},"b":{"k":2},"p":{"_y":"path_tree","_r":)" + nest("[", "1", "]", 150) + "}}";
  const std::string e_member = R"({"_e":{"k":1},"a":{"k":2},)" + pad + "}";
  const std::string first_member_nested = R"({"a":{"o":{"k":1}},"b":{"o":{"k":2}},"c":{"k":[1]},)" + pad + "}";
  const std::string reserved_first = R"({"a":{"_t":1},"b":{"_e":2},"c":{"_y":3},"d":{},)" + pad + "}";

  for (const std::string& doc : {tree, "[" + tree + "," + tree + "]", one_row, two_rows, "[" + two_rows + "]", too_deep,
                                 deep_one_row, rows_then_payload, e_member, first_member_nested, reserved_first,
                                 "{\"x\":" + two_rows + ",\"y\":" + one_row + "}"}) {
    EXPECT_EQ(large_object_pass(doc), reference_large_object_pass(doc)) << doc.substr(0, 200);
  }
  EXPECT_EQ(large_object_pass(too_deep).rfind("error: ", 0), 0u);
  EXPECT_NE(large_object_pass(two_rows), "none");
}
