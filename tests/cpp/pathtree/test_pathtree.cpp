#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "compressors/optimize/strategies/pathtree/compress.h"
#include "compressors/optimize/strategies/pathtree/mod.h"
#include "compressors/optimize/strategies/pathtree/types.h"
#include "roundtrip_oracle.h"

using namespace zelto;
using namespace zelto::pathtree;

namespace {

// The strategy's answer, failing the test on an error.
std::optional<std::string> compress(std::string_view data) {
  auto r = pathtree_compress(data);
  if (!r.has_value()) {
    ADD_FAILURE() << "compress failed: " << r.error().message() << "\n  input: " << data;
    return std::nullopt;
  }
  return r.value();
}

std::string decompress(std::string_view data) {
  auto r = pathtree_decompress(data);
  if (!r.has_value()) {
    ADD_FAILURE() << "decompress failed: " << r.error().message() << "\n  input: " << data;
    return {};
  }
  return r.value();
}

std::string compress_error(std::string_view data) {
  auto r = pathtree_compress(data);
  return r.has_value() ? "<no error>" : r.error().message();
}

std::string decompress_error(std::string_view data) {
  auto r = pathtree_decompress(data);
  return r.has_value() ? "<no error>" : r.error().message();
}

// The same records with the same values, as strictly as the path tree allows: records
// in tree order and members reordered, every value's text kept.
::testing::AssertionResult same_records(const std::string& expected, const std::string& actual) {
  static const auto rules = *zelto::oracle::rules_for(std::vector<std::string>{"path_tree"});
  auto v = zelto::oracle::compare_round_trip(expected, actual, rules);
  if (v.same) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << v.reason << "\n  " << expected << "\n  " << actual;
}

std::string join(const std::vector<std::string>& records) {
  std::string out = "[";
  for (size_t i = 0; i < records.size(); ++i) {
    if (i) out += ',';
    out += records[i];
  }
  return out + "]";
}

const char kFourRecords[] =
    R"([{"path":"/data/logs/a.txt","size":1},{"path":"/data/logs/b.txt","size":2},)"
    R"({"path":"/data/logs/c.txt","size":3},{"path":"/data/logs/d.txt","size":4}])";
const char kFourPayload[] =
    R"({"_y":"path_tree","_s":"/","_p":"path","_r":{"":{"data":{"logs":{"a.txt":{"size":1},)"
    R"("b.txt":{"size":2},"c.txt":{"size":3},"d.txt":{"size":4}}}}}})";

// A prefix long enough that records sharing it always pay for the tree.
const std::string kDeep = "/srv/archive/2024/projects/alpha/logs/";

}  // namespace

TEST(PathTreeFormat, WorkedExamples) {
  EXPECT_EQ(std::string_view(kFourPayload).size(), 145u);
  EXPECT_EQ(compress(kFourRecords), std::optional<std::string>(kFourPayload));
  EXPECT_EQ(decompress(kFourPayload), kFourRecords);

  // Three of the four records do not pay for the tree: 6 * 5 + 23 is not below 48.
  const std::string three =
      R"([{"path":"/data/logs/a.txt","size":1},{"path":"/data/logs/b.txt","size":2},)"
      R"({"path":"/data/logs/c.txt","size":3}])";
  EXPECT_EQ(compress(three), std::nullopt);

  // A node with one record and children uses an "_e" object, two records an "_e" array.
  const std::string srv = R"({"_y":"path_tree","_s":"/","_p":"path","_r":{"":{"srv":{"_e":{"n":3,"meta":{"k":1}},)"
                          R"("a":{"_e":[{"n":1},{"n":2}]}}}}})";
  EXPECT_EQ(decompress(srv), R"([{"path":"/srv","n":3,"meta":{"k":1}},{"path":"/srv/a","n":1},{"path":"/srv/a","n":2}])");
}

TEST(PathTreeFormat, WriterForms) {
  // Each case is encoded and its payload's "_r" member compared; every payload
  // must also decode to the records in tree order.
  struct Case {
    const char* name;
    std::vector<std::string> records;
    std::string root;
    std::string rebuilt;
  } cases[] = {
      {"two passes inline",
       {R"({"p":"/longprefix/a","tag":{"x":1},"size":5})", R"({"p":"/longprefix/b","size":6})", R"({"p":"/longprefix/c","size":7})"},
       R"({"":{"longprefix":{"a":{"size":5,"tag":{"x":1}},"b":{"size":6},"c":{"size":7}}}})",
       R"([{"p":"/longprefix/a","size":5,"tag":{"x":1}},{"p":"/longprefix/b","size":6},{"p":"/longprefix/c","size":7}])"},
      {"two passes in an _e object",
       {R"({"p":"/longprefix/a","tag":{"x":1},"size":5})", R"({"p":"/longprefix/a/b","size":6})", R"({"p":"/longprefix/a/c","size":7})"},
       R"({"":{"longprefix":{"a":{"_e":{"size":5,"tag":{"x":1}},"b":{"size":6},"c":{"size":7}}}}})",
       R"([{"p":"/longprefix/a","size":5,"tag":{"x":1}},{"p":"/longprefix/a/b","size":6},{"p":"/longprefix/a/c","size":7}])"},
      {"two passes in an _e array, input order kept",
       {R"({"p":"/longprefix/a","tag":{"x":1},"size":5})", R"({"p":"/longprefix/a","size":6,"o":{},"s":"{"})",
        R"({"p":"/longprefix/b","size":7})"},
       R"({"":{"longprefix":{"a":{"_e":[{"size":5,"tag":{"x":1}},{"size":6,"s":"{","o":{}}]},"b":{"size":7}}}})",
       R"([{"p":"/longprefix/a","size":5,"tag":{"x":1}},{"p":"/longprefix/a","size":6,"s":"{","o":{}},)"
       R"({"p":"/longprefix/b","size":7}])"},
      {"arrays and brace strings go first",
       {R"({"p":"/longprefix/a","o":{"k":[1]},"l":[{"z":1}],"s":"{not an object}"})", R"({"p":"/longprefix/b","n":1})",
        R"({"p":"/longprefix/c","n":2})"},
       R"({"":{"longprefix":{"a":{"l":[{"z":1}],"s":"{not an object}","o":{"k":[1]}},"b":{"n":1},"c":{"n":2}}}})",
       R"([{"p":"/longprefix/a","l":[{"z":1}],"s":"{not an object}","o":{"k":[1]}},{"p":"/longprefix/b","n":1},{"p":"/longprefix/c","n":2}])"},
      {"children in byte order",
       {R"({"p":"/longprefix/ab","n":1})", R"({"p":"/longprefix/a","n":2})", R"({"p":"/longprefix/B","n":3})", R"({"p":"/longprefix/","n":4})",
        R"({"p":"/longprefix/\u00e9","n":5})"},
       "{\"\":{\"longprefix\":{\"\":{\"n\":4},\"B\":{\"n\":3},\"a\":{\"n\":2},\"ab\":{\"n\":1},\"\xc3\xa9\":{\"n\":5}}}}",
       "[{\"p\":\"/longprefix/\",\"n\":4},{\"p\":\"/longprefix/B\",\"n\":3},{\"p\":\"/longprefix/a\",\"n\":2},{\"p\":\"/longprefix/ab\",\"n\":1},"
       "{\"p\":\"/longprefix/\xc3\xa9\",\"n\":5}]"},
      {"keys in writer escaping, values byte for byte",
       {R"({"p":"/longprefix/q\"t","k\u0009":"a\u0041\/b"})", R"({"p":"/longprefix/b","k\u0009":1})", R"({"p":"/longprefix/c","k\u0009":2})"},
       R"({"":{"longprefix":{"b":{"k\t":1},"c":{"k\t":2},"q\"t":{"k\t":"a\u0041\/b"}}}})",
       R"([{"p":"/longprefix/b","k\t":1},{"p":"/longprefix/c","k\t":2},{"p":"/longprefix/q\"t","k\t":"a\u0041\/b"}])"},
      {"nested whitespace kept, outer whitespace dropped",
       {R"({ "p" : "/longprefix/a" , "v" : [ 1 , 2 ] , "n" : 1.50e3 })", R"({"p":"/longprefix/b","n":-0})",
        R"({"p":"/longprefix/c","n":2})"},
       R"({"":{"longprefix":{"a":{"v":[ 1 , 2 ],"n":1.50e3},"b":{"n":-0},"c":{"n":2}}}})",
       R"([{"p":"/longprefix/a","v":[ 1 , 2 ],"n":1.50e3},{"p":"/longprefix/b","n":-0},{"p":"/longprefix/c","n":2}])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string input = join(c.records);
    auto out = compress(input);
    ASSERT_TRUE(out.has_value());
    const std::string head = R"({"_y":"path_tree","_s":"/","_p":"p","_r":)";
    EXPECT_EQ(*out, head + c.root + "}");
    EXPECT_EQ(decompress(*out), c.rebuilt);
  }
}

TEST(PathTreeEncoder, IsPathLike) {
  struct Case {
    std::string_view text;
    bool path;
  } cases[] = {
      {"", false},         {"/", true},          {"a", false},          {"\\", false},
      {"C:\\", true},      {"C:/", true},        {"C:", false},         {"C:x", false},
      {"\\\\", false},     {"\\\\srv\\s", true}, {"/usr/bin", true},    {"\\a", true},
      {"\\9x", true},      {"\\.x", false},      {"readme", false},     {"http://x", false},
      {"//x", true},       {"ab/c", false},      {"\\\xc3\xa9", false}, {"1:\\", true},
  };
  for (const Case& c : cases) EXPECT_EQ(is_path_like(c.text), c.path) << '"' << c.text << '"';
}

TEST(PathTreeEncoder, PathMemberAndSeparatorChoice) {
  // Windows paths: the backslash wins, and "_s" holds it escaped.
  const std::string win = join({R"({"f":"C:\\Users\\x\\a.txt","n":1})", R"({"f":"C:\\Users\\x\\b.txt","n":2})",
                                R"({"f":"C:\\Users\\x\\c.txt","n":3})", R"({"f":"C:\\Users\\x\\d.txt","n":4})"});
  auto out = compress(win);
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(*out,
            R"({"_y":"path_tree","_s":"\\","_p":"f","_r":{"C:":{"Users":{"x":{"a.txt":{"n":1},"b.txt":{"n":2},)"
            R"("c.txt":{"n":3},"d.txt":{"n":4}}}}}})");
  EXPECT_EQ(decompress(*out), win);

  // One of each: a tie picks '/', so "\b" stays inside its segment.
  const std::string tie = join({R"({"f":"/alpha\\beta/one","n":1})", R"({"f":"/alpha\\beta/two","n":2})",
                                R"({"f":"/alpha\\beta/six","n":3})", R"({"f":"/alpha\\beta/ten","n":4})"});
  out = compress(tie);
  ASSERT_TRUE(out.has_value());
  EXPECT_NE(out->find(R"("_s":"/")"), std::string::npos);
  EXPECT_NE(out->find(R"("alpha\\beta":{)"), std::string::npos);
  EXPECT_EQ(decompress(*out), join({R"({"f":"/alpha\\beta/one","n":1})", R"({"f":"/alpha\\beta/six","n":3})",
                                    R"({"f":"/alpha\\beta/ten","n":4})", R"({"f":"/alpha\\beta/two","n":2})"}));

  // The first path-like string is the path; string members before it and
  // later path-like strings stay fields.
  std::vector<std::string> recs;
  for (const char* f : {"a", "b", "c", "d"}) {
    recs.push_back(std::string(R"({"name":"x","p":")") + kDeep + f + R"(","q":"/c"})");
  }
  out = compress(join(recs));
  ASSERT_TRUE(out.has_value());
  EXPECT_NE(out->find(R"("_p":"p")"), std::string::npos);
  EXPECT_NE(out->find(R"("a":{"name":"x","q":"/c"})"), std::string::npos);

  // Only "C:" and a lone backslash: no path member at all.
  EXPECT_EQ(compress(R"([{"a":"C:","b":"\\"},{"a":"C:","b":"\\"}])"), std::nullopt);
}

TEST(PathTreeEncoder, LaterRecords) {
  auto rec = [](const std::string& path, int n) { return R"({"p":")" + path + R"(","n":)" + std::to_string(n) + "}"; };
  const std::string a = rec(kDeep + "a", 1), b = rec(kDeep + "b", 2), c = rec(kDeep + "c", 3);

  // A later path need not look like a path: "readme" is one segment at the root.
  auto out = compress(join({a, b, c, rec("readme", 4)}));
  ASSERT_TRUE(out.has_value());
  EXPECT_NE(out->find(R"(,"readme":{"n":4}}})"), std::string::npos) << *out;
  EXPECT_EQ(decompress(*out), join({a, b, c, rec("readme", 4)}));

  // Spaces after colons are not part of a field's text.
  out = compress(join({a, b, c, R"({"size": 5, "p": ")" + kDeep + "d\"}"}));
  ASSERT_TRUE(out.has_value());
  EXPECT_NE(out->find(R"("d":{"size":5})"), std::string::npos) << *out;

  const std::string no_result[] = {
      join({a, b, c, R"({"p":5,"n":4})"}),    // path member holds a number
      join({a, b, c, R"({"q":"/x","n":4})"}),  // no path member
      join({a, b, c, "{}"}),                   // empty record
      join({a, b, c, "7"}),                    // not an object
      join({a, b, c, "[" + a + "]"}),          // not an object either
  };
  for (const std::string& input : no_result) EXPECT_EQ(compress(input), std::nullopt) << input;

  for (const char* input : {"[]", "[1,2]", " [ ] ", R"(["/a","/b"])", R"([{}])", R"([{"a":1}])"}) {
    EXPECT_EQ(compress(input), std::nullopt) << input;
  }
}

TEST(PathTreeEncoder, Errors) {
  struct Case {
    std::string input;
    std::string message;
  } cases[] = {
      {"", "Deserialization failed: EOF while parsing a value at index 0"},
      {" \t\r\n", "Deserialization failed: EOF while parsing a value at index 4"},
      // Malformed text inside a candidate array, whole-document and embedded.
      {std::string(kFourRecords).substr(0, 60), "Deserialization failed: "},
      {R"({"x":[{"p":"/a","n":1},{"p":"/b","n":tru}]})", "Deserialization failed: "},
      {R"({"x":[{"p":"/a"}],"y":)", "Deserialization failed: EOF while parsing a value at index 22"},
  };
  for (const Case& c : cases) {
    std::string got = compress_error(c.input);
    EXPECT_EQ(got.substr(0, c.message.size()), c.message) << c.input;
  }

  // The search refuses to descend without bound.
  std::string deep(600, '[');
  deep += std::string(600, ']');
  EXPECT_EQ(compress_error(deep).substr(0, 48), "Deserialization failed: recursion limit exceeded");
}

TEST(PathTreeEncoder, PayTestAndTopLevelPayload) {
  // The tree test alone decides a top-level array; the chain rejects the longer result.
  const std::string pad(17, 'a');
  const std::string input = "\n " + join({R"({"p":"/)" + pad + R"(/x","n":1})", R"({"p":"/)" + pad + R"(/y","n":1})"}) + " \n";
  auto out = compress(input);
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(out->front(), '{');
  EXPECT_EQ(out->back(), '}');
  EXPECT_GE(out->size(), input.size());

  // At equality (4 * 5 + 18 against 2 * 19 path bytes) the tree is not used.
  const std::string pad16(16, 'a');
  EXPECT_EQ(compress(join({R"({"p":"/)" + pad16 + R"(/x","n":1})", R"({"p":"/)" + pad16 + R"(/y","n":1})"})),
            std::nullopt);
}

TEST(PathTreeEncoder, EmbeddedArrays) {
  const std::string four = kFourRecords;
  // Replaced in place, everything else byte for byte.
  const std::string doc = "  {\"files\" : " + four + ",\n \"n\":1, \"more\": [ " + four + " ] }  ";
  auto out = compress(doc);
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(*out, "  {\"files\" : " + std::string(kFourPayload) + ",\n \"n\":1, \"more\": [ " + kFourPayload + " ] }  ");
  EXPECT_EQ(decompress(*out), doc);

  // A payload that is not shorter than its array is dropped.
  const std::string pad(17, 'a');
  const std::string small = join({R"({"p":"/)" + pad + R"(/x","n":1})", R"({"p":"/)" + pad + R"(/y","n":1})"});
  EXPECT_EQ(compress(R"({"files":)" + small + "}"), std::nullopt);

  // A candidate that fails is passed over, and arrays inside it are not searched.
  const std::string inner = R"([{"p":"/zz","inner":)" + four + R"(},5])";
  EXPECT_EQ(compress(R"({"a":)" + inner + "}"), std::nullopt);
  // A first element without a path-like string is no candidate: its inside is searched.
  out = compress(R"({"a":[{"name":"x","inner":)" + four + "}]}");
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(*out, R"({"a":[{"name":"x","inner":)" + std::string(kFourPayload) + "}]}");
}

TEST(PathTreeEncoder, DeclinesWhatWouldNotComeBack) {
  // Each input would pass the tree test; its controls show the tree is taken
  // once the troublesome record is gone. Declined inputs stay as they are.
  auto rec = [](const std::string& path, const std::string& members) {
    return R"({"p":")" + path + "\"" + (members.empty() ? "" : "," + members) + "}";
  };
  std::vector<std::string> base;
  for (const char* f : {"a.log", "b.log", "c.log", "d.log"}) base.push_back(rec(kDeep + f, R"("n":1)"));
  auto with = [&](const std::string& extra) {
    auto v = base;
    v.push_back(extra);
    return join(v);
  };
  const std::string deep_path = [] {
    std::string p;
    for (size_t i = 0; i < kMaxSegments; ++i) p += "/s";  // one segment too many with the leading empty one
    return p;
  }();

  struct Case {
    const char* name;
    std::string input;
    bool applies;
  } cases[] = {
      {"control", with(rec(kDeep + "e.log", R"("n":2)")), true},
      {"path only, alone at its node", with(rec(kDeep + "e.log", "")), false},
      {"path only, beside another record", with(rec(kDeep + "a.log", "")), false},
      {"path only, above other nodes", with(rec("/srv/archive", "")), false},
      {"only object members, inline", with(rec(kDeep + "e.log", R"("m":{"k":1})")), false},
      {"only object members, in an _e array", with(rec(kDeep + "a.log", R"("m":{"k":1})")), true},
      {"member _e", with(rec(kDeep + "e.log", R"("_e":1)")), false},
      {"member _e after others", with(rec(kDeep + "e.log", R"("n":1,"_e":{"x":1})")), false},
      {"member _y", with(rec(kDeep + "e.log", R"("_y":"columnar")")), false},
      {"member _t is fine", with(rec(kDeep + "e.log", R"("_t":1)")), true},
      {"segment _e", with(rec(kDeep + "_e/x", R"("n":1)")), false},
      {"segment _e last", with(rec(kDeep + "_e", R"("n":1)")), false},
      {"segment _ee is fine", with(rec(kDeep + "_ee", R"("n":1)")), true},
      {"empty path", with(rec("", R"("n":1)")), false},
      {"root alone", with(rec("/", R"("n":1)")), false},
      {"only separators", with(rec("///", R"("n":1)")), false},
      {"doubled separator inside", with(rec("/srv//archive", R"("n":1)")), false},
      {"leading double separator is fine", with(rec("//srv/archive", R"("n":1)")), true},
      {"trailing separators are fine", with(rec(kDeep + "x//", R"("n":1)")), true},
      {"too many segments", with(rec(deep_path, R"("n":1)")), false},
      {"repeated member", with(rec(kDeep + "e.log", R"("n":1,"n":2)")), false},
      {"repeated path member", with(R"({"p":"/srv/q","n":1,"p":"/srv/r"})"), false},
      {"repeated path in the first record",
       join({R"({"p":"/x","p":")" + kDeep + "a\",\"n\":1}", rec(kDeep + "b", R"("n":1)"), rec(kDeep + "c", R"("n":1)")}),
       false},
      {"repeated name by escape", with(rec(kDeep + "e.log", R"("n":1,"\u006e":2)")), false},
      {"payload opening in a string", with(rec(kDeep + "e.log", R"("s":"{\"_y\":\"path_tree\"")")), true},
      {"payload opening as bytes", with(rec(kDeep + "e.log", R"("o":{"_y":"path_tree"})")), false},
      {"payload opening after the array", with(rec(kDeep + "e.log", R"("n":1)")) + R"( {"_y":"path_tree"})", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto out = compress(c.input);
    EXPECT_EQ(out.has_value(), c.applies);
    if (out) {
      EXPECT_TRUE(same_records(c.input, decompress(*out)));
    }
  }
}

TEST(PathTreeEncoder, CountOpeningBrackets) {
  // Bytes one bit away from a bracket ({ is 0x7b, [ is 0x5b) must not count.
  std::string text;
  size_t expected = 0;
  for (int i = 0; i < 300; ++i) {
    const char c = "{[;[{{\x7f\xdb\xfb[;a"[i % 12];
    text += c;
    expected += c == '{' || c == '[';
    EXPECT_EQ(count_opening_brackets(text), expected) << i;
  }
}

TEST(PathTreeEncoder, OnePassFilingAgreesWithRoundTripTest) {
  // The encoder files a path and tests whether it comes back in one pass; it
  // must decline exactly the paths the separate test rejects.
  std::vector<std::string> paths = {"", "/", "//", "a", "/a", "a/", "a//b", "/a///b", "//srv/x", "a/b//", "///a",
                                    "a/_e/b", "_e", "/_e", "_e_/x", "\\", "\\\\srv\\x", "C:\\x\\\\y", "a\\/b"};
  std::string deep;
  for (size_t i = 0; i < kMaxSegments + 1; ++i) {
    deep += "/d";
    paths.push_back(deep);
  }
  for (char separator : {'/', '\\'}) {
    for (const std::string& path : paths) {
      PathTreeBuilder tree("");
      tree.separator = separator;
      const bool filed = insert_checked_path(tree, path) != kNone;
      EXPECT_EQ(filed, path_round_trips(path, separator)) << separator << " " << path;
    }
  }
}

// The search encodes each candidate where it finds it; the plain route finds
// every candidate first, then encodes each span on its own. They must agree,
// errors included, for documents without payload look-alikes.
std::string plain_search(std::string_view data) {
  auto as_text = [](const Result<std::optional<Bytes>, OptimizeError>& r) {
    return !r ? "E" + r.error().message() : r.value() ? "O" + *r.value() : std::string("N");
  };
  JsonReader reader(data);
  auto first = reader.peek();
  if (!first) return "E" + json_error_to_optimize_error(first.error()).message();
  if (first.value() == '[') {
    size_t end = 0;
    auto top = encode_path_tree(data, end);
    if (!top || (top.value() && skip_json_whitespace(data, end) == data.size())) return as_text(top);
  }
  std::vector<Span> spans;
  if (auto found = collect_path_array_spans(reader, first.value(), data, spans); !found) {
    return "E" + found.error().message();
  }
  return as_text(rewrite_spans(data, spans, [](size_t, ByteView array) { return encode_path_tree(array); }));
}

TEST(PathTreeEncoder, SearchThatEncodesAgreesWithPlainRoute) {
  const std::string recs = R"([{"p":"/srv/archive/logs/a","n":1,"o":{"k":[1]}},{"p":"/srv/archive/logs/a","n":2},)"
                           R"({"p":"/srv/archive/logs/b","n":3},{"p":"/srv/archive","n":4},)"
                           R"({"p":"/srv/archive/logs/c\u00e9","n":5}])";
  const std::vector<std::string> bases = {
      R"({"a":)" + recs + R"(,"b":[)" + recs + R"(,{"c":)" + recs + "}]}",
      recs + " " + recs,
      "[" + recs + "," + recs + "]",
  };
  std::vector<std::string> inputs;
  for (const std::string& base : bases) {
    inputs.push_back(base);
    for (size_t n = 0; n < base.size(); n += 3) inputs.push_back(base.substr(0, n));
    for (size_t i = 0; i < base.size(); ++i) {
      for (char c : {'{', ']', '"', ',', '/', ' ', 'x'}) {
        std::string m = base;
        m[i] = c;
        inputs.push_back(std::move(m));
      }
    }
  }
  size_t rewritten = 0;
  for (const std::string& input : inputs) {
    auto r = pathtree_compress(input);
    const std::string got = !r ? "E" + r.error().message() : r.value() ? "O" + *r.value() : std::string("N");
    EXPECT_EQ(got, plain_search(input)) << input;
    rewritten += got[0] == 'O';
  }
  EXPECT_GT(rewritten, inputs.size() / 4);
}

TEST(PathTreeEncoder, CandidatesLeftInPlaceStayWithinTheDecoderScan) {
  // The search skips a candidate array with the reader's limit, counted from
  // the array; a candidate that is not replaced is walked by the decoder's
  // scan, counted from the top and through empty arrays too. The deepest array
  // or object in it must stand at a depth below the scan's limit.
  auto repeat = [](const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
  };
  auto nested_empty = [&](int n) { return repeat("[", n) + repeat("]", n); };
  auto doc = [&](int arrays, const std::string& candidate) {
    return R"({"x":)" + std::string(kFourRecords) + R"(,"y":)" + repeat("[", arrays) + candidate +
           repeat("]", arrays) + "}";
  };
  // Four records that pay, the last holding more levels than its payload may.
  std::string too_deep = "[";
  for (const char* f : {"a", "b", "c"}) too_deep += R"({"p":")" + kDeep + f + R"(","n":1},)";
  too_deep += R"({"p":")" + kDeep + R"(d","n":)" + nested_empty(195) + "}]";

  struct Case {
    const char* name;
    std::string candidate;
    int height;  // depth of its deepest array below the candidate
  } cases[] = {
      {"tree does not pay", R"([{"path":"/a","n":)" + nested_empty(120) + "}]", 121},
      {"later element not an object", R"([{"path":"/a","n":)" + nested_empty(120) + "},5]", 121},
      {"payload would be too deep", too_deep, 196},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The candidate lies inside the top object and `arrays` arrays.
    const int arrays = kScanDepthLimit - 1 - 1 - c.height;
    const std::string fits = doc(arrays, c.candidate);
    auto out = compress(fits);
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(out->find(kFourPayload), 5u);
    EXPECT_EQ(decompress(*out), fits);

    const std::string deeper = doc(arrays + 1, c.candidate);
    EXPECT_FALSE(compress(deeper).has_value());
    // What the decoder would make of it with the first array replaced regardless.
    std::string replaced = deeper;
    replaced.replace(5, std::string_view(kFourRecords).size(), kFourPayload);
    EXPECT_EQ(decompress_error(replaced),
              "Deserialization failed: recursion limit exceeded at index " + std::to_string(replaced.find("[]")));
  }
}

TEST(PathTreeEncoder, DeclinesLookAlikesOfTheOpening) {
  // Another decoder may write a caller's object back with its key decoded and
  // without whitespace (the temporal decoder writes whole documents so); when
  // that gives the payload opening, this decoder would take it for a payload.
  const std::string four = kFourRecords;
  auto in_object = [&](const std::string& o) { return R"({"files":)" + four + R"(,"o":)" + o + "}"; };
  struct Case {
    const char* name;
    std::string doc;
    bool applies;
  } cases[] = {
      {"space before the colon", in_object(R"({"_y" :"path_tree","_s":"/","_p":"p","_r":{"":{"x":{"n":1}}}})"), false},
      {"space after the colon", in_object(R"({"_y": "path_tree"})"), false},
      {"space after the brace", in_object(R"({ "_y":"path_tree","v":1})"), false},
      {"line breaks and tabs", in_object("{\n\t\"_y\"\r\n:\t\"path_tree\"}"), false},
      {"escaped key", in_object(R"({"\u005fy":"path_tree"})"), false},
      {"escaped key, every byte", in_object(R"({"\u005f\u0079":"path_tree"})"), false},
      {"the document itself", R"({ "_y":"path_tree","files":)" + four + "}", false},
      {"in a candidate left in place", in_object(R"([{"path":"/a","o":{ "_y":"path_tree"}}])"), false},
      {"inside an array", in_object(R"([1,[{"_y" :"path_tree"}]])"), false},
      // Values are written back as they are.
      {"escaped value", in_object(R"({"_y":"path\u005ftree"})"), true},
      {"longer value", in_object(R"({ "_y":"path_tree2"})"), true},
      {"not the first member", in_object(R"({"a":1, "_y" :"path_tree"})"), true},
      {"value in an array", in_object(R"({ "_y":["path_tree"]})"), true},
      {"in a string", in_object(R"("{ \"_y\":\"path_tree\"}")"), true},
      {"after the first value", in_object("1") + R"( {"_y" :"path_tree"})", true},
      // A record's members are copied into the payload, which is not searched.
      {"in a replaced record",
       R"({"files":[{"path":"/data/logs/a.txt","size":1,"o":{ "_y":"path_tree"}})" + four.substr(four.find("},{") + 1) +
           "}",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto out = compress(c.doc);
    EXPECT_EQ(out.has_value(), c.applies);
    if (out) {
      EXPECT_EQ(decompress(*out), c.doc);
    }
  }
}

TEST(PathTreeEncoder, TrailingBytesAfterTopLevelArray) {
  const std::string four = kFourRecords;
  struct Case {
    std::string input;
    std::string expected;  // nullopt shown as ""
  } cases[] = {
      {four + "\n", kFourPayload},
      {" " + four + " \t", kFourPayload},
      {four + "  [1]", std::string(kFourPayload) + "  [1]"},
      {" " + four + "x", " " + std::string(kFourPayload) + "x"},
  };
  for (const Case& c : cases) {
    auto out = compress(c.input);
    ASSERT_TRUE(out.has_value()) << c.input;
    EXPECT_EQ(*out, c.expected);
  }
  EXPECT_EQ(decompress(std::string(kFourPayload) + "  [1]"), four + "  [1]");
}

TEST(PathTreeEncoder, PayloadDepthBound) {
  // A node k segments deep stands at level 2 + k of the payload, its "_e"
  // object one level lower and its "_e" array's objects two; the decoder's
  // readers skip at most 200 levels. Every accepted payload must decode, and
  // one level more must be declined.
  auto path_of = [](size_t segments, const std::string& leaf) {
    std::string p;
    for (size_t i = 2; i < segments; ++i) p += "/a";
    return p + "/" + leaf;  // the leading empty segment, the "a"s, the leaf
  };
  enum Form { Inline, Array, Object };
  struct Case {
    Form form;
    size_t segments;    // of the node holding the record under test
    std::string value;  // of that record's extra member
    bool applies;
  } cases[] = {
      {Inline, 198, "1", true},          {Inline, 199, "1", false},
      {Inline, 197, R"({"k":1})", true}, {Inline, 198, R"([1])", false},
      {Inline, 196, R"([[1]])", true},   {Inline, 196, R"([[[1]]])", false},
      {Inline, 197, R"([[],{}])", true}, {Inline, 197, R"([[1],{}])", false},
      {Array, 196, "1", true},           {Array, 197, "1", false},
      {Array, 195, R"([1])", true},      {Array, 196, R"([1])", false},
      {Object, 197, "1", true},          {Object, 196, R"([1])", true},
      {Object, 197, R"([1])", false},
      // Long values at the limit: brackets inside strings do not nest.
      {Inline, 197, "[" + std::string(600, '7') + "]", true},
      {Inline, 197, R"(["[[[[{{{{",{"k":"]]]"}])", false},
      {Inline, 198, R"(["[[[[{{{{",{},")" + std::string(600, '[') + R"("])", false},
      {Inline, 197, R"(["[[[[{{{{",{},")" + std::string(600, '[') + R"("])", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.form) + " " + std::to_string(c.segments) + " " + c.value);
    std::vector<std::string> recs;
    const size_t leaf_segments = c.form == Object ? c.segments + 1 : c.segments;
    for (int i = 0; i < 4; ++i) {
      recs.push_back(R"({"p":")" + path_of(leaf_segments, "f" + std::to_string(i)) + R"(","n":1})");
    }
    const std::string target = c.form == Object ? path_of(c.segments, "a")
                               : c.form == Array ? path_of(c.segments, "f0")
                                                 : path_of(c.segments, "g");
    recs.push_back(R"({"p":")" + target + R"(","n":2,"v":)" + c.value + "}");
    const std::string input = join(recs);
    auto out = compress(input);
    EXPECT_EQ(out.has_value(), c.applies);
    if (out) {
      auto back = pathtree_decompress(*out);
      ASSERT_TRUE(back.has_value()) << back.error().message();
      EXPECT_TRUE(same_records(input, back.value()));
    }
  }
}

TEST(PathTreeDecoder, JoinPath) {
  struct Case {
    std::string_view parent, segment, sep, joined;
  } cases[] = {
      {"", "", "/", "/"},       {"/", "", "/", "//"},     {"a", "", "/", "a/"},     {"", "usr", "/", "usr"},
      {"/", "usr", "/", "/usr"}, {"/usr", "bin", "/", "/usr/bin"}, {"a/", "b", "/", "a/b"},
      {"", "C:", "\\", "C:"},   {"C:", "Users", "\\", "C:\\Users"}, {"\\", "", "\\", "\\\\"},
      {"x", "y", "::", "x::y"}, {"x::", "y", "::", "x::y"},
  };
  for (const Case& c : cases) EXPECT_EQ(join_path(c.parent, c.segment, c.sep), c.joined);
}

TEST(PathTreeDecoder, PayloadShapes) {
  const std::string head = R"({"_y":"path_tree","_s":"/","_p":"path","_r":)";
  struct Case {
    const char* name;
    std::string payload;
    std::string rebuilt;
  } cases[] = {
      {"members in another order, extra member skipped",
       R"({"_y":"path_tree","_r":{"":{"a":{"n":1}}},"x":[1,{"_e":2}],"_p":"path","_s":"/"})",
       R"([{"path":"/a","n":1}])"},
      {"other marker value, later duplicate wins",
       R"({"_y":"other","_s":"\\","_p":"q","_p":"path","_r":{"C:":{"x":{"n":1}}}})", R"([{"path":"C:\\x","n":1}])"},
      {"empty entry list and empty child", head + R"({"":{"_e":[],"a":{},"b":{"n":1}}}})", R"([{"path":"/b","n":1}])"},
      {"empty root", head + "{}}", "[]"},
      {"inline record with an object second", head + R"({"":{"a":{"size":1,"tag":{"x":1}}}}})",
       R"([{"path":"/a","size":1,"tag":{"x":1}}])"},
      {"object first reads as children", head + R"({"":{"a":{"tag":{"x":1},"size":{"y":2}}}}})",
       R"([{"path":"/a/tag","x":1},{"path":"/a/size","y":2}])"},
      {"escapes: path rewritten, values kept", head + R"({"":{"\u0041\/b":{"s":"\u0041\/"}}}})",
       R"([{"path":"/A/b","s":"\u0041\/"}])"},
      {"own records before children", head + R"({"":{"b":{"n":1},"_e":[{"n":0}]}}})",
       R"([{"path":"/b","n":1},{"path":"/","n":0}])"},
      {"paths joined across nodes without records",
       R"({"_y":"path_tree","_s":"::","_p":"p","_r":{"":{"a":{"_e":[]},"b":{"c":{"_e":{"n":1}},"d":{},"":{"e":{"n":2}}},"f::":{"g":{"n":3}},"h":{"n":4}}}})",
       R"([{"p":"::b::c","n":1},{"p":"::b::e","n":2},{"p":"::f::g","n":3},{"p":"::h","n":4}])"},
      {"whitespace inside the payload", R"({"_y":"path_tree" , "_s" : "/" , "_p" : "path" , "_r" : { "" : { "a" : { "n" : 1 , "m" : 2 } } } })",
       R"([{"path":"/a","n":1,"m": 2}])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = decode_path_tree(c.payload);
    ASSERT_TRUE(r.has_value()) << r.error().message();
    EXPECT_EQ(r.value(), c.rebuilt);
  }
}

// A node's path is joined only when a record needs it: 100,000 nodes without
// records under a one-megabyte separator cost a copy of the separator each
// when every node joins its path (four seconds, for no output).
TEST(PathTreeDecoder, LongSeparatorNodesWithoutRecords) {
  const std::string separator(1 << 20, '/');
  std::string children;
  for (int i = 0; i < 100000; ++i) children += "\"k" + std::to_string(i) + R"(":{"_e":[]},)";
  auto r = decode_path_tree(R"({"_y":"path_tree","_s":")" + separator + R"(","_p":"p","_r":{"x":{)" + children +
                            R"("y":{"n":1}}}})");
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_TRUE(r.value() == R"([{"p":"x)" + separator + R"(y","n":1}])");
}

TEST(PathTreeDecoder, Errors) {
  const std::string head = R"({"_y":"path_tree","_s":"/","_p":"path","_r":)";
  struct Case {
    std::string document;
    std::string message;
  } cases[] = {
      {"", "Deserialization failed: EOF while parsing a value at index 0"},
      {"   ", "Deserialization failed: EOF while parsing a value at index 3"},
      {R"({"_y":"path_tree"})", "Invalid format: missing _sep"},
      {R"({"_y":"path_tree","_r":{},"_p":"p"})", "Invalid format: missing _sep"},
      {R"({"_y":"path_tree","_s":"/","_r":{}})", "Invalid format: missing _path_field"},
      {R"({"_y":"path_tree","_s":"/","_p":"p"})", "Invalid format: missing _tree"},
      {R"({"_y":"path_tree","_s":1})", "Deserialization failed: expected string but found int at index 23"},
      {head + R"({"":{"_e":{}}}})", "Invalid format: empty leaf node"},
      {head + R"({"":{"_e":[{"a":1},{}]}}})", "Invalid format: empty leaf node"},
      {head + R"({"":{"_e":[{"a":1},2]}}})", "Invalid format: multi-leaf: expected object in array"},
      {head + R"({"":{"_e":3}}})", "Deserialization failed: expected object but found int at index 0"},
      {head + R"({"":{"_e":{"a":1},"b":"x"}}})", "Deserialization failed: expected object but found string at index 0"},
      {head + R"(5})", "Deserialization failed: expected object but found int at index 0"},
      // Offsets count from the start of the value being read.
      {R"({"_y":"path_tree","_s":"/","_p":"p","_r" :  [1]})", "Deserialization failed: expected object but found array at index 2"},
      {head + R"({"":{"a":{"b":{"_e":[{"n":1}],"c":{"x":{"d":true},"y":7}}}}}})", "Deserialization failed: expected object but found int at index 0"},
      {head + R"({"":{"a":{"_e":{"n":1},"b":{"_e" : "x"}}}}})", "Deserialization failed: expected object but found string at index 0"},
      // The scan validates the whole payload before decoding it.
      {R"([1,{"_y":"path_tree","_s":"/",}])", "Deserialization failed: trailing comma at index 30"},
  };
  for (const Case& c : cases) EXPECT_EQ(decompress_error(c.document), c.message) << c.document;
}

TEST(PathTreeDecoder, Documents) {
  // No payload: the same bytes. Two payloads: both replaced, the rest kept.
  EXPECT_EQ(decompress(R"( {"a":[1,"{\"_y\":\"path_tree\""]} x)"), R"( {"a":[1,"{\"_y\":\"path_tree\""]} x)");
  const std::string p = R"({"_y":"path_tree","_s":"/","_p":"f","_r":{"x":{"n":1}}})";
  EXPECT_EQ(decompress("[" + p + ", {\"k\": " + p + "}] tail"), R"([[{"f":"x","n":1}], {"k": [{"f":"x","n":1}]}] tail)");
  // Decoded records are not searched again.
  const std::string nested = R"({"_y":"path_tree","_s":"/","_p":"f","_r":{"x":{"v":"1","o":)" + p + "}}}";
  EXPECT_EQ(decompress(nested), R"([{"f":"x","v":"1","o":)" + p + "}]");
}

// The decoder reads each payload once, straight from the document; wherever it
// cannot vouch for its answer the checked route (scan, then decode each payload
// on its own) answers instead. Both must agree on bytes and on error text.
std::string either(const Result<Bytes, OptimizeError>& r) { return r ? "O" + r.value() : "E" + r.error().message(); }

TEST(PathTreeDecoder, OnePassAgreesWithCheckedRoute) {
  const std::string settings = R"({"_y":"path_tree","_s":"/","_p":"p",)";
  // A field value `levels` arrays deep under one node: the payload, its root and
  // the node enclose it, so the payload's skip allows 197 levels there, while a
  // skip of the field alone would allow 200.
  auto deep_field = [&](int levels, std::string pad) {
    return settings + R"("_r":{"a":{"v":)" + std::string(levels, '[') + "1" + std::string(levels, ']') + pad + "}}}";
  };
  const std::string pad = R"(,"pad":")" + std::string(600, 'x') + "\"";
  struct Case {
    std::string document;
    std::string expected;  // empty: only agreement is checked
  } cases[] = {
      {deep_field(197, ""), ""},
      {deep_field(198, ""), "Edeserialization"},
      {deep_field(198, pad), "Edeserialization"},
      {"[" + deep_field(197, pad) + "]", ""},
      // Settings after the root, twice, or of the wrong type; a marker of the wrong type later on.
      {R"({"_y":"path_tree","_r":{"":{"a":{"n":1}}},"_s":"/","_p":"path"})", R"(O[{"path":"/a","n":1}])"},
      {settings + R"("_s":"\\","_r":{"a":{"b":{"n":1}}}})", R"(O[{"p":"a\\b","n":1}])"},
      {settings + R"("_r":{"a":{"n":1}},"_p":"q"})", R"(O[{"q":"a","n":1}])"},
      {settings + R"("_r":{"a":{"n":1}},"_r":{"b":{"n":2}}})", R"(O[{"p":"b","n":2}])"},
      {settings + R"("_r":{"a":{"n":1}},"_y":7})", "EDeserialization failed: expected string but found int at index 60"},
      {settings + R"("_r":{"a":{"n":1}},"x":[1,2})", "EDeserialization failed: expected `,` or `]` at index 63"},
      // The decoder's own errors, behind a later syntax error that the checked scan meets first.
      {settings + R"("_r":{"a":{"_e":{}}},"z":})", "EDeserialization failed: expected value at index 61"},
      {"[" + settings + R"("_r":{"a":{"_e":[2]}}}, 1, tru])", "EDeserialization failed: expected ident at index 67"},
      // Whitespace inside the payload, kept where the format keeps it.
      {settings + R"( "_r" : { "a" : { "_e" : [ { "n" : 1 } , { "m" : [ 2 ] } ] } } } )",
       R"(O[{"p":"a","n": 1},{"p":"a","m": [ 2 ]}] )"},
      // The opening only inside strings, and no payload at all.
      {R"({"k":"{\"_y\":\"path_tree\"","n":[1,2]})", R"(O{"k":"{\"_y\":\"path_tree\"","n":[1,2]})"},
      {R"({"k":1,"n":[1,2})", "EDeserialization failed: expected `,` or `]` at index 15"},
  };
  for (const Case& c : cases) {
    const std::string fast = either(pathtree_decompress(c.document));
    EXPECT_EQ(fast, either(pathtree_decompress_checked(c.document))) << c.document;
    if (c.expected == "Edeserialization") {
      EXPECT_EQ(fast.rfind("EDeserialization failed: recursion limit exceeded", 0), 0u) << fast;
    } else if (!c.expected.empty()) {
      EXPECT_EQ(fast, c.expected) << c.document;
    }
  }
  // Output limits: every limit around the decoded size agrees.
  const std::string doc = " [" + settings + R"("_r":{"":{"srv":{"_e":[{"n":1},{"n":2}],"a":{"n":3}}}}}, 7] )";
  const size_t full = pathtree_decompress(doc).value().size();
  for (uint64_t limit = full - 40; limit <= full + 1; ++limit) {
    EXPECT_EQ(either(pathtree_decompress(doc, limit)), either(pathtree_decompress_checked(doc, limit))) << limit;
  }
}

TEST(PathTreeRobustness, CutAndMutatedInput) {
  // Every prefix and single-byte change of a document and of a payload ends
  // in a result or an error; whatever the encoder accepts must decode.
  const std::string doc = R"({"a":[{"p":"/srv/archive/logs/a","n":1,"o":{"k":[1]}},{"p":"/srv/archive/logs/a","n":2},)"
                          R"({"p":"/srv/archive/logs/b","n":3},{"p":"/srv/archive","n":4},)"
                          R"({"p":"/srv/archive/logs/c\u00e9","n":5}]})";
  const std::string payload = R"({"_y":"path_tree","_s":"/","_p":"p","_r":{"":{"srv":{"_e":{"n":4},)"
                              R"("logs":{"a":{"_e":[{"n":1,"o":{"k":[1]}},{"n":2}]},"b":{"n":3}}}}}})";
  ASSERT_TRUE(pathtree_compress(doc).has_value() && pathtree_compress(doc).value().has_value());
  ASSERT_TRUE(pathtree_decompress(payload).has_value());
  std::vector<std::string> inputs;
  for (const std::string* base : {&doc, &payload}) {
    for (size_t n = 0; n < base->size(); ++n) inputs.push_back(base->substr(0, n));
    for (size_t i = 0; i < base->size(); ++i) {
      for (char c : {'{', '}', '[', ']', '"', ',', ':', '\\', '/', ' ', 'x', '\0'}) {
        std::string m = *base;
        m[i] = c;
        inputs.push_back(std::move(m));
      }
    }
  }
  for (const std::string& input : inputs) {
    auto c = pathtree_compress(input);
    if (c.has_value() && c.value()) {
      auto back = pathtree_decompress(*c.value());
      EXPECT_TRUE(back.has_value()) << input;
    }
    EXPECT_EQ(either(pathtree_decompress(input)), either(pathtree_decompress_checked(input))) << input;
  }
}

namespace {

struct Rng {
  uint64_t s;
  uint64_t next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
  }
  size_t below(size_t n) { return next() % n; }
  template <class T, size_t N>
  const T& pick(const T (&a)[N]) {
    return a[below(N)];
  }
};

// JSON text of one generated document of path records, with escapes,
// whitespace, nested values and, now and then, a shape the encoder declines.
std::string generate_document(Rng& rng) {
  static const char* kSegments[] = {"usr", "lib", "data", "logs", "2024", "caf\\u00e9", "a\\\"b", "x\\/y",
                                    "My Docs", "\\u0041", "_y", "tab\\tx", "a.txt", "b.json", "{x}"};
  static const char* kValues[] = {"1", "-0.5e3", "\"s\"", "\"{\"", "null", "true", "[]", "{}", "[1,[2,{}]]",
                                  "{\"k\":1}", "{ \"a\" : [ 1 , 2 ] }", "\"\\u00e9\\n\"", "\"/a/b\"", "1.50"};
  static const char* kKeys[] = {"size", "meta", "tags", "mtime", "n\\u0061me", "_t", "_e", "x"};
  static const char* kSpace[] = {"", "", "", " ", "\n  "};
  const bool windows = rng.below(3) == 0;
  const std::string sep = windows ? "\\\\" : "/";
  const std::string root = windows ? (rng.below(2) ? "C:\\\\" : "\\\\\\\\srv\\\\") : "/";
  const std::string path_key = rng.below(4) ? "path" : "f";
  std::vector<std::string> base;
  static const char* kDirs[] = {"home", "projects", "archive-2024", "application", "Program Files"};
  for (size_t i = 0, n = 1 + rng.below(3); i < n; ++i) base.push_back(rng.pick(kDirs));
  base.push_back(rng.pick(kSegments));
  std::string records;
  for (size_t r = 0, count = 2 + rng.below(16); r < count; ++r) {
    std::string path = root;
    for (size_t i = 0; i < base.size(); ++i) path += (i ? sep : "") + base[i];
    for (size_t i = 0, n = rng.below(3); i < n; ++i) path += sep + rng.pick(kSegments);
    if (rng.below(40) == 0) path = rng.pick({"", "/", "a//b", "/x/_e/y", "readme", "C:"});
    std::vector<std::string> members;
    members.push_back("\"" + path_key + "\":" + rng.pick(kSpace) + "\"" + path + "\"");
    bool used[std::size(kKeys)] = {};
    if (rng.below(40) != 0) {  // rarely a record of nothing but its path
      used[0] = true;
      members.push_back("\"size\":" + std::to_string(rng.below(100000)));
    }
    for (size_t i = 0, n = rng.below(4); i < n; ++i) {
      size_t k = rng.below(std::size(kKeys));
      if ((used[k] || k >= 5) && rng.below(20) != 0) continue;  // rare: reserved or repeated names
      used[k] = true;
      members.push_back("\"" + std::string(kKeys[k]) + "\"" + rng.pick(kSpace) + ":" + rng.pick(kValues));
    }
    std::swap(members[0], members[rng.below(members.size())]);
    std::string rec = "{";
    for (size_t i = 0; i < members.size(); ++i) rec += (i ? "," : "") + std::string(rng.pick(kSpace)) + members[i];
    records += (r ? "," : "") + std::string(rng.pick(kSpace)) + rec + "}";
  }
  const std::string array = "[" + records + "]";
  switch (rng.below(4)) {
    case 0: return array;
    case 1: return " " + array + "\n";
    case 2: return R"({"files":)" + array + R"(,"more":[)" + array + "]}";
    default: return array + " 7";
  }
}

}  // namespace

TEST(PathTreeRobustness, GeneratedDocumentsComeBack) {
  Rng rng{0x9e3779b97f4a7c15ull};
  int rewritten = 0;
  for (int i = 0; i < 400; ++i) {
    const std::string doc = generate_document(rng);
    auto out = pathtree_compress(doc);
    ASSERT_TRUE(out.has_value()) << out.error().message() << "\n" << doc;
    if (!out.value()) continue;
    ++rewritten;
    auto back = pathtree_decompress(*out.value());
    ASSERT_TRUE(back.has_value()) << back.error().message() << "\n" << doc;
    // The records in tree order; what follows the array must be kept.
    EXPECT_TRUE(same_records(doc, back.value()));
  }
  EXPECT_GT(rewritten, 100);
}
