// Row ingestion, the dictionary cost rule and the array and map encoders.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "columnar/columnar_helpers.h"

using namespace zelto;
using namespace zelto::columnar;
using namespace columnar_test;

namespace {

// Rows are placed one after another in one input text, as the encoders do.
struct Ingested {
  // The rows joined in order; the byte offsets handed to ingest_row point into this text, and
  // cell_text reads each cell's exact text back from it.
  std::string input;
  // One state shared by every ingest_row call, so columns, the key index and the cell bound carry
  // over from row to row.
  ColumnState state;
  // One flag per input row, true only when ingest_row answered Accepted; a reader error also
  // counts as false.
  std::vector<bool> accepted;
};

// Feeds the rows to one state in order, moving the byte offset past every row but the row index
// only past accepted rows, so a refused row's index goes to the next row.
Ingested ingest(const std::vector<std::string>& rows) {
  Ingested out;
  // Built before any row is ingested so that every offset below already lines up with this text.
  for (const auto& r : rows) out.input += r;
  uint64_t offset = 0, index = 0;
  for (const auto& r : rows) {
    auto got = ingest_row(r, offset, index, out.state);
    EXPECT_TRUE(got.has_value()) << r;
    // A read that fails is recorded as not accepted, after the expectation above has reported it.
    const bool ok = got && got.value() == Ingest::Accepted;
    out.accepted.push_back(ok);
    // Rows {a}, {bad}, {b} get indexes 0 and 1 for the two accepted rows; the refused row takes
    // none.
    if (ok) ++index;
    // The offset moves for every row, accepted or not, because the refused row's bytes still sit
    // in input.
    offset += r.size();
  }
  return out;
}

// "key=cell,cell" per column; paths in brackets, absent cells as "-".
std::string describe(const Ingested& in) {
  // Lists columns in the state's order and cells by row index; rows {"a":1,"b":2} and
  // {"b":3,"c":4} give "a=1,- b=2,3 c=-,4".
  std::string s;
  for (const Column& c : in.state.columns) {
    if (!s.empty()) s += ' ';
    // Path keys print joined with dots inside brackets, so "[x.z.w]" is a path while a bare "a.b"
    // is a dotted member name.
    s += c.key.is_path() ? "[" + c.key.joined() + "]" : c.key.joined();
    s += '=';
    for (size_t i = 0; i < c.cells.size(); ++i) {
      if (i) s += ',';
      // Absent cells have no text, so they print as "-"; every other cell, null included, prints
      // its exact input text.
      s += c.cells[i].kind == Cell::Absent ? std::string("-") : std::string(cell_text(c.cells[i], in.state, in.input));
    }
  }
  return s;
}

// Long member names are what let the payload win: three of these rows in an array take 118 bytes,
// and their payload 80.
const std::string kRow1 = R"({"alpha_long_key":1,"beta_long_key":2})";
const std::string kRow2 = R"({"alpha_long_key":3,"beta_long_key":4})";
const std::string kRow3 = R"({"alpha_long_key":5,"beta_long_key":6})";

}  // namespace

// Pins the exact bytes of three payloads, an array, a map with a passthrough member, and rows with
// absent members, a dictionary and path columns, and checks that each decodes back to its input.
TEST(ColumnarExamples, EncodeByteForByteAndDecodeBack) {
  struct Case {
    std::string input, payload;
  };
  // In the third case "_a" gives, per column, the rows where the member is absent: owner is
  // missing from row 1, and owner.name from rows 1 and 3 because row 3's owner is null; "_d" turns
  // active and closed into 0 and 1.
  const Case cases[] = {
      {"[" + kRow1 + "," + kRow2 + "," + kRow3 + "]",
       R"({"_y":"columnar","_k":["alpha_long_key","beta_long_key"],"_c":[[1,3,5],[2,4,6]]})"},
      {R"({"x":)" + kRow1 + R"(,"y":)" + kRow2 + R"(,"z":)" + kRow3 + R"(,"n":true})",
       R"({"_y":"columnar","_n":["x","y","z"],"_k":["alpha_long_key","beta_long_key"],"_c":[[1,3,5],[2,4,6]],"n":true})"},
      {R"([{"identifier":1,"status":"active","description":"first","owner":{"name":"ann"}},{"identifier":2,"status":"active","description":"second"},{"identifier":3,"status":"active","description":"third","owner":{"name":"bob"}},{"identifier":4,"status":"closed","description":"fourth","owner":null}])",
       R"({"_y":"columnar","_k":["identifier","status","description",["owner"],["owner","name"]],"_d":{"status":["active","closed"]},"_a":[[],[],[],[1],[1,3]],"_c":[[1,2,3,4],[0,0,0,1],["first","second","third","fourth"],[1,null,1,null],["ann",null,"bob",null]]})"},
  };
  // Sizes are pinned so any change to the written form shows here: 118 shrinks to 80, 139 to 108
  // and 290 to 252.
  EXPECT_EQ(cases[0].input.size(), 118u);
  EXPECT_EQ(cases[0].payload.size(), 80u);
  EXPECT_EQ(cases[1].input.size(), 139u);
  EXPECT_EQ(cases[1].payload.size(), 108u);
  EXPECT_EQ(cases[2].input.size(), 290u);
  EXPECT_EQ(cases[2].payload.size(), 252u);
  // Both directions must be byte-exact: compress must write the pinned payload, and decompress
  // must restore the input text, not just an equal value.
  for (const Case& c : cases) {
    EXPECT_EQ(compress(c.input), c.payload);
    EXPECT_EQ(decompress(c.payload), c.input);
  }
}

TEST(ColumnarIngestion, ColumnsCellsAndKeys) {
  struct Case {
    const char* name;
    std::vector<std::string> rows;
    std::string columns;
  };
  // A present nested object shows as 1 in its own path column, as [x]=1 shows; in "null then
  // object" the plain column m becomes the path [m] so that m.k can hang under it.
  const Case cases[] = {
      {"absent back-filled", {R"({"a":1,"b":2})", R"({"b":3,"c":4})"}, "a=1,- b=2,3 c=-,4"},
      {"cells follow columns, not row order", {R"({"a":1,"b":2})", R"({"b":3,"a":4})"}, "a=1,4 b=2,3"},
      {"nested objects become path columns",
       {R"({"x":{"y":1,"z":{"w":2}}})"},
       "[x]=1 [x.y]=1 [x.z]=1 [x.z.w]=2"},
      {"object then null", {R"({"m":{"k":1}})", R"({"m":null})"}, "[m]=1,null [m.k]=1,-"},
      {"null then object: plain key becomes the path", {R"({"m":null})", R"({"m":{"k":1}})"}, "[m]=null,1 [m.k]=-,1"},
      {"empty row", {R"({"a":1})", "{}"}, "a=1,-"},
      {"empty object keeps its text", {R"({"e":{ }})", R"({"e":{"k":1}})"}, "[e]={ },1 [e.k]=-,1"},
      {"array of numbers keeps its text", {R"({"l":[1, 2.50]})", R"({"l":[]})"}, "l=[1, 2.50],[]"},
      {"exact value texts", {R"({"s":"a\u0041","n":-0.0e+1,"t":true})"}, R"(s="a\u0041" n=-0.0e+1 t=true)"},
      {"nested array of objects encoded in the cell",
       {R"({"l":[{"long_member_name":1},{"long_member_name":2},{"long_member_name":3}]})"},
       R"(l={"_y":"columnar","_k":["long_member_name"],"_c":[[1,2,3]]})"},
  };
  // Every row in these cases must be accepted; only the column layout is under test.
  for (const Case& c : cases) {
    auto in = ingest(c.rows);
    for (bool ok : in.accepted) EXPECT_TRUE(ok) << c.name;
    EXPECT_EQ(describe(in), c.columns) << c.name;
  }
}

// Rows the decoder could not give back as they were are refused before they
// change anything; the next row takes the refused row's index.
TEST(ColumnarIngestion, UnacceptableRowsLeaveColumnsAlone) {
  struct Case {
    const char* name;
    std::string first, bad;
  };
  // The refused rows hold a repeated name, a dotted name that joins to the same text as a path, a
  // member switching between object and scalar or array, or a _y member or columnar marker,
  // escaped or not, even inside nested objects.
  const Case cases[] = {
      {"repeated member", R"({"a":1,"b":2})", R"({"a":3,"a":4})"},
      {"repeated member of a new column", R"({"a":1,"b":2})", R"({"c":3,"c":4})"},
      {"repeated member in a nested object", R"({"a":1,"b":2})", R"({"o":{"k":1,"k":2}})"},
      {"dotted name against a path", R"({"a.b":1,"b":2})", R"({"a":{"b":2}})"},
      {"path against a dotted name", R"({"a":{"b":1},"b":2})", R"({"a.b":2})"},
      {"dotted segment against two segments", R"({"a":{"b.c":1},"b":2})", R"({"a.b":{"c":2}})"},
      {"dotted names colliding in one row", R"({"a":1,"b":2})", R"({"x.y":1,"x":{"y":2}})"},
      {"object then scalar", R"({"a":{"k":1},"b":2})", R"({"a":5})"},
      {"scalar then object", R"({"a":5,"b":2})", R"({"a":{"k":1}})"},
      {"object then array", R"({"a":{"k":1},"b":2})", R"({"a":[1]})"},
      {"_y member", R"({"a":1,"b":2})", R"({"a":2,"_y":"x"})"},
      {"_y member in a nested object", R"({"a":1,"b":2})", R"({"a":2,"o":{"p":1,"_y":3}})"},
      {"already columnar object inside", R"({"a":1,"b":2})", R"({"o":{"_y":"columnar","_k":["a"],"_c":[[1]]}})"},
      {"escaped columnar marker inside", R"({"a":1,"b":2})", R"({"o":{ "\u005fy" : "columnar"}})"},
  };
  // Each case runs twice, with and without the bad row before {"b":9}; equal descriptions show
  // that the refused row left no column, cell or key behind.
  for (const Case& c : cases) {
    // Reference run without the bad row; in both runs the trailing row lands at index 1.
    auto without = ingest({c.first, R"({"b":9})"});
    auto in = ingest({c.first, c.bad, R"({"b":9})"});
    // Only the middle row is refused; the row after it is still accepted.
    EXPECT_EQ(in.accepted, (std::vector<bool>{true, false, true})) << c.name;
    EXPECT_EQ(describe(in), describe(without)) << c.name;
    // Any key the refused row added must leave the index too, keeping exactly one index entry per
    // column.
    EXPECT_EQ(in.state.key_index.size(), in.state.columns.size()) << c.name;
  }
}

// Each case puts one value per row in column "v" and prints the dictionary's texts, then each
// cell's entry index, or "plain" when no dictionary is built.
TEST(ColumnarDictionaries, CostRule) {
  struct Case {
    const char* name;
    std::vector<std::string> values;  // one row per value, column "v"
    std::string expected;             // "plain", or the texts and then the cells
  };
  // Concatenates `times` copies of the list, keeping its order within each copy.
  auto repeat = [](std::vector<std::string> v, int times) {
    std::vector<std::string> out;
    for (int i = 0; i < times; ++i) out.insert(out.end(), v.begin(), v.end());
    return out;
  };
  // Ten and eleven distinct four-byte texts "aa" to "ak": with eleven entries the last index, 10,
  // needs two digits, and that extra cost turns the saving into a tie.
  std::vector<std::string> ten, eleven;
  for (char c = 'a'; c < 'a' + 11; ++c) {
    std::string t = std::string("\"a") + c + "\"";
    if (ten.size() < 10) ten.push_back(t);
    eleven.push_back(t);
  }
  // A tie keeps the column plain, so a dictionary must be strictly cheaper: "12" twice is such a
  // tie while "a" twice is not.
  const Case cases[] = {
      {"repeated strings", {R"("active")", R"("active")", R"("active")", R"("closed")"},
       R"("active" "closed" | 0 0 0 1)"},
      {"equal cost stays plain", {"12", "12"}, "plain"},
      {"one short text twice", {R"("a")", R"("a")"}, R"("a" | 0 0)"},
      {"ten texts, one digit each", repeat(ten, 2), "dict"},
      {"eleven texts cost two digits: a tie", repeat(eleven, 2), "plain"},
      {"distinct values", {"1", "2", "3"}, "plain"},
      {"only nulls", {"null", "null", "null"}, "plain"},
      {"nulls are not entries", {R"("xyz")", "null", R"("xyz")", "null"}, R"("xyz" | 0 - 0 -)"},
      {"texts compared byte for byte", {"10.5", "10.50", "10.5", "10.50"}, "10.5 10.50 | 0 1 0 1"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> rows;
    for (const auto& v : c.values) rows.push_back(R"({"v":)" + v + "}");
    auto in = ingest(rows);
    // One optional dictionary per column, in column order; an empty optional means the column
    // stays plain.
    auto dicts = build_column_dictionaries(in.state, in.input);
    ASSERT_EQ(dicts.size(), 1u) << c.name;
    std::string got = "plain";
    if (dicts[0]) {
      got.clear();
      for (auto t : dicts[0]->texts) got += std::string(t) + " ";
      got += "|";
      // Null cells get kNoIndex, printed as "-", so nulls never become dictionary entries.
      for (auto i : dicts[0]->cell_index) got += i == ColumnDictionary::kNoIndex ? " -" : " " + std::to_string(i);
      // For the long cases only whether a dictionary was built is compared, not its twenty
      // indexes.
      if (c.expected == "dict") got = "dict";
    }
    EXPECT_EQ(got, c.expected) << c.name;
  }
}

// Four equal rows give columns [o] and [o.a]; the [o] cells only mark that the object is there, so
// they get no dictionary although they repeat, while "xyz" under o.a does.
TEST(ColumnarDictionaries, NestedObjectMarkersNeverFormOne) {
  auto in = ingest({R"({"o":{"a":"xyz"}})", R"({"o":{"a":"xyz"}})", R"({"o":{"a":"xyz"}})", R"({"o":{"a":"xyz"}})"});
  auto dicts = build_column_dictionaries(in.state, in.input);
  ASSERT_EQ(dicts.size(), 2u);
  EXPECT_FALSE(dicts[0].has_value());
  EXPECT_TRUE(dicts[1].has_value());
}

// Runs each input through the array encoder and, when a map answer is given, the map encoder;
// kNone means declined and "ERR:" a reader error.
TEST(ColumnarEncoders, WrittenForms) {
  struct Case {
    const char* name;
    std::string input, array, map;
  };
  // Three long rows joined by commas, ready to be wrapped in brackets.
  const std::string rows3 = kRow1 + "," + kRow2 + "," + kRow3;
  // The array encoder declines fewer than two rows, rows with no members, a later element that is
  // not an object, a row holding a payload, or a payload no shorter than the input.
  const Case cases[] = {
      {"empty array", "[]", kNone, "ERR: Deserialization failed: expected object but found array at index 0"},
      {"numbers", "[1,2]", kNone, "ERR: Deserialization failed: expected object but found array at index 0"},
      {"single row", "[" + kRow1 + "]", kNone, "ERR: Deserialization failed: expected object but found array at index 0"},
      {"rows without members", "[{},{}]", kNone, "ERR: Deserialization failed: expected object but found array at index 0"},
      {"later element not an object", "[" + kRow1 + "," + kRow2 + ",\"x\"]", kNone, ""},
      {"not shorter", R"([{"ab":1},{"ab":2}])", kNone, ""},
      {"whitespace counts", " \n[" + rows3 + "]  ",
       R"({"_y":"columnar","_k":["alpha_long_key","beta_long_key"],"_c":[[1,3,5],[2,4,6]]})", ""},
      {"dictionary with null and absent",
       R"([{"state":"waiting"},{"state":null},{},{"state":"waiting"},{"state":"waiting"},{"state":"waiting"}])",
       R"({"_y":"columnar","_k":["state"],"_d":{"state":["waiting"]},"_a":[[2]],"_c":[[0,null,null,0,0,0]]})", ""},
      {"dictionary under a joined path key",
       R"([{"owner":{"team":"platform"}},{"owner":{"team":"platform"}},{"owner":{"team":"platform"}},{"owner":{"team":"platform"}}])",
       R"({"_y":"columnar","_k":[["owner"],["owner","team"]],"_d":{"owner.team":["platform"]},"_c":[[1,1,1,1],[0,0,0,0]]})", ""},
      {"row holding a payload", "[" + kRow1 + "," + kRow2 + R"(,{"p":{"_y":"columnar","_k":["a"],"_c":[[1]]}}])",
       kNone, ""},
      {"empty object", "{}", "ERR: Deserialization failed: expected array but found object at index 0", kNone},
      {"one row", R"({"x":)" + kRow1 + "}", "ERR: Deserialization failed: expected array but found object at index 0",
       kNone},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(array_form(c.input), c.array) << c.name;
    // An empty expected map answer leaves the map encoder unchecked for that case.
    if (!c.map.empty()) {
      EXPECT_EQ(map_form(c.input), c.map) << c.name;
    }
  }
}

TEST(ColumnarEncoders, MapFormPassthroughMembers) {
  struct Case {
    const char* name;
    std::string input, output;
  };
  // Row members are listed in "_n" and other members follow the columns in input order; members
  // named _k, _c, _a or _n, a passthrough before a row of the same name, or a leading _t or _y
  // member make the encoder decline.
  const Case cases[] = {
      {"kinds of passthrough, in input order",
       R"({"n":1,"x":)" + kRow1 + R"(,"s":"t","_e": 5,"y":)" + kRow2 +
           R"(,"p":{"_t":1},"q":{"a":{"b":1}},"z":)" + kRow3 + "}",
       R"({"_y":"columnar","_n":["x","y","z"],"_k":["alpha_long_key","beta_long_key"],"_c":[[1,3,5],[2,4,6]],"n":1,"s":"t","_e": 5,"p":{"_t":1},"q":{"a":{"b":1}}})"},
      {"_e is never a row; first members _y, _e; arrays; empty objects",
       R"({"x":)" + kRow1 + R"(,"_e":)" + kRow2 + R"(,"y":)" + kRow3 +
           R"(,"a":{"_y":1},"b":{"_e":1},"c":{"l":[1]},"d":{ },"z":)" + kRow1 + "}",
       R"({"_y":"columnar","_n":["x","y","z"],"_k":["alpha_long_key","beta_long_key"],"_c":[[1,5,1],[2,6,2]],"_e":{"alpha_long_key":3,"beta_long_key":4},"a":{"_y":1},"b":{"_e":1},"c":{"l":[1]},"d":{ }})"},
      {"an unacceptable row passes through",
       R"({"x":)" + kRow1 + R"(,"dup":{"alpha_long_key":1,"alpha_long_key":2},"y":)" + kRow2 + R"(,"z":)" + kRow3 +
           "}",
       R"({"_y":"columnar","_n":["x","y","z"],"_k":["alpha_long_key","beta_long_key"],"_c":[[1,3,5],[2,4,6]],"dup":{"alpha_long_key":1,"alpha_long_key":2}})"},
      {"escaped names come out in the writer's form",
       R"({"\u0078":)" + kRow1 + R"(,"y":)" + kRow2 + R"(,"z":)" + kRow3 + R"(,"\u0041":0})",
       R"({"_y":"columnar","_n":["x","y","z"],"_k":["alpha_long_key","beta_long_key"],"_c":[[1,3,5],[2,4,6]],"A":0})"},
      // The payload reader would take these members for its own.
      {"passthrough named _k", R"({"x":)" + kRow1 + R"(,"y":)" + kRow2 + R"(,"z":)" + kRow3 + R"(,"_k":0})", kNone},
      {"passthrough named _c", R"({"x":)" + kRow1 + R"(,"y":)" + kRow2 + R"(,"_c":[1],"z":)" + kRow3 + "}", kNone},
      {"passthrough named _a", R"({"x":)" + kRow1 + R"(,"y":)" + kRow2 + R"(,"z":)" + kRow3 + R"(,"_a":{"b":{}}})",
       kNone},
      {"passthrough named _n", R"({"x":)" + kRow1 + R"(,"y":)" + kRow2 + R"(,"z":)" + kRow3 + R"(,"_n":[]})", kNone},
      // Moving one of two members of the same name behind the other would change
      // which one a reader that keeps the last takes.
      {"a name both row and passthrough",
       R"({"x":5,"x":)" + kRow1 + R"(,"y":)" + kRow2 + R"(,"z":)" + kRow3 + "}", kNone},
      {"a repeated name whose first object cannot be a row",
       R"({"x":{"alpha_long_key":1,"alpha_long_key":2},"x":)" + kRow1 + R"(,"y":)" + kRow2 + R"(,"z":)" + kRow3 + "}",
       kNone},
      {"a passthrough after the row of its name keeps its place",
       R"({"x":)" + kRow1 + R"(,"y":)" + kRow2 + R"(,"x":5,"z":)" + kRow3 + "}",
       R"({"_y":"columnar","_n":["x","y","z"],"_k":["alpha_long_key","beta_long_key"],"_c":[[1,3,5],[2,4,6]],"x":5})"},
      {"repeated row names keep their order",
       R"({"x":)" + kRow1 + R"(,"x":)" + kRow2 + R"(,"z":)" + kRow3 + R"(,"n":0})",
       R"({"_y":"columnar","_n":["x","x","z"],"_k":["alpha_long_key","beta_long_key"],"_c":[[1,3,5],[2,4,6]],"n":0})"},
      // Their decoders need the first member to stay first.
      {"temporal document", R"({"_t":{"_f":{"d":"d"},"_m":"kv"},"x":)" + kRow1 + R"(,"y":)" + kRow2 + R"(,"z":)" + kRow3 + "}",
       kNone},
      {"first member _y", R"({"_y":"path_tree","x":)" + kRow1 + R"(,"y":)" + kRow2 + R"(,"z":)" + kRow3 + "}", kNone},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(map_form(c.input), c.output) << c.name;
    // Whatever was written decodes to the same members.
    if (c.output != kNone) {
      // Each written payload must decode with z's row restored from the columns.
      EXPECT_NE(decompress(c.output).find("\"z\":{\"alpha_long_key\""), std::string::npos) << c.name;
    }
  }
}

TEST(ColumnarEncoders, ReaderErrorsAreErrors) {
  const std::string rows = kRow1 + "," + kRow2;
  // Each row is 38 bytes, so "[" plus two rows and a comma fill indexes 0 to 77; index 79 is the
  // byte after the separator at 78.
  EXPECT_EQ(array_form("[" + rows + ",]"), "ERR: Deserialization failed: trailing comma at index 79");
  EXPECT_EQ(array_form("[" + rows + " " + kRow3), "ERR: Deserialization failed: expected `,` or `]` at index 79");
  EXPECT_EQ(array_form(R"([{"a":1},{"a":tru}])"), "ERR: Deserialization failed: expected ident at index 17");
  EXPECT_EQ(map_form(R"({"x":{"a":1},"y":{"a":[1,}})"), "ERR: Deserialization failed: expected value at index 25");
}

// Rows that each bring new members would give every new column one absent
// cell per earlier row; the encoders stop once the payload cannot be shorter.
TEST(ColumnarEncoders, DistinctMembersPerRowStopEarly) {
  // Forty thousand one-member rows, each bringing a new key, written once as an array and once as
  // a map with a new name per row.
  std::string array = "[", map = "{";
  for (int i = 0; i < 40000; ++i) {
    const std::string row = "{\"k" + std::to_string(i) + "\":1}";
    array += (i ? "," : "") + row;
    map += (i ? ",\"r" : "\"r") + std::to_string(i) + "\":" + row;
  }
  array += "]";
  map += "}";
  // All three entry points decline rather than build forty thousand columns of mostly absent
  // cells.
  EXPECT_EQ(array_form(array), kNone);
  EXPECT_EQ(map_form(map), kNone);
  EXPECT_EQ(compress(array), kNone);

  // At the edge: two columns of two rows, and an input too short for them.
  ColumnState st;
  st.max_cells = 6;  // 2 columns * (2 * 2 - 1) bytes
  // Two 7-byte rows in one text; the second starts at offset 7.
  const std::string rows = R"({"a":1}{"b":2})";
  // The first row adds column a and stays under the bound.
  ASSERT_EQ(ingest_row(rows.substr(0, 7), 0, 0, st).value(), Ingest::Accepted);
  // Column b would take the count past max_cells of 6, so the second row is refused and the
  // bound's flag is set.
  EXPECT_EQ(ingest_row(rows.substr(7), 7, 1, st).value(), Ingest::Unacceptable);
  EXPECT_TRUE(st.too_many_cells);
  // The refusal leaves only column a and its key in place.
  EXPECT_EQ(st.columns.size(), 1u);
  EXPECT_EQ(st.key_index.size(), 1u);
}

// Each path key repeats the names above it, so deep rows with long names would
// make keys much longer than the input; they count against the same bound.
TEST(ColumnarEncoders, LongPathKeysStopEarly) {
  // A row of 150 objects nested under 1000-byte names: the deepest path key alone joins 150 names,
  // far more bytes than the row.
  const std::string name(1000, 'n');
  std::string row;
  for (int i = 0; i < 150; ++i) row += "{\"" + name + "\":";
  row += "1";
  for (int i = 0; i < 150; ++i) row += "}";
  ColumnState st;
  // The first row's path keys already pass the bound that an array of two such rows would get.
  st.max_cells = 2 * row.size() + 2;  // an array of two such rows
  EXPECT_EQ(ingest_row(row, 0, 0, st).value(), Ingest::Unacceptable);
  EXPECT_TRUE(st.too_many_cells);
  // Nothing of the refused row is kept, not even its outermost column.
  EXPECT_TRUE(st.columns.empty());
  // The array encoder meets the same bound and declines.
  EXPECT_EQ(array_form("[" + row + "," + row + "]"), kNone);
}

// The first row is only ingested once a second element follows; what comes
// after it must still decide between a decline and an error as before.
TEST(ColumnarEncoders, FirstRowAndTheSyntaxAfterIt) {
  const struct {
    const char* input;
    const char* expected;
  } cases[] = {
      {R"([{"a":{"b":1},"c":[{"d":2}]}])", kNone},
      {R"([{"a":1}] trailing)", kNone},
      {R"([{"a":1} {"a":2}])", "ERR: Deserialization failed: expected `,` or `]` at index 9"},
      {R"([{"a":1},])", "ERR: Deserialization failed: trailing comma at index 9"},
      {R"([{"a":1})", "ERR: Deserialization failed: EOF while parsing a list at index 8"},
      // An unacceptable first row declines before the bad syntax after it is seen.
      {R"([{"_y":1} {"a":2}])", kNone},
      {R"([{"a":{"_y":1}},])", kNone},
      {R"([{"_y":1},{"a":tru}])", kNone},
      {R"([{"a":1},{"a":tru}])", "ERR: Deserialization failed: expected ident at index 17"},
  };
  // A single row, or a row followed by other text, declines; missing separators and trailing
  // commas are errors at the byte after the first row, and a first row with a _y member declines
  // before any later error is read.
  for (const auto& c : cases) EXPECT_EQ(array_form(c.input), c.expected) << c.input;
}

// Encoders decline early when the payload cannot be shorter; around the tie
// they must answer exactly as writing the payload and comparing would. Bytes
// after the value count towards the length, so padding moves the tie.
TEST(ColumnarEncoders, LengthTieWithEarlyDecline) {
  // Inputs with absent members, nulls, escapes, nested objects and arrays, so the early estimate
  // must agree with the written payload at the tie.
  const std::string array_inputs[] = {
      R"([{"a":1,"b":null},{"a":2},{"c":"x\"y","a":1},{"b":[{"k":1},{"k":2}],"f":{"n":null,"m":{}}}])",
      R"([{"long_name_here":"same"},{"long_name_here":"same"},{"long_name_here":"same"},{"z":"\u00e9"}])",
      R"([{"a\tb":{"c":{"d":1}}},{"e":true},{"a\tb":{"c":{"d":2}},"e":false}])",
  };
  // Map inputs mixing passthrough members, _e, escaped names and nested rows.
  const std::string map_inputs[] = {
      R"({"p":1,"x":{"a":1,"b":"t"},"q":[1,2],"y":{"a":2},"z":{"b":"t","c":null},"_e":{"a":3},"w":{}})",
      R"({"r\"1":{"k":"v","n":{"m":1}},"r2":{"k":"v"},"r3":{"k":"w","n":{"m":2}},"s":"tail"})",
  };
  // Finds the tie by padding: with 4096 trailing spaces the payload is surely shorter, and big's
  // size minus the value's size is the padding at which input and payload lengths are equal.
  auto check = [](const std::string& value, auto encode) {
    const std::string big = encode(value + std::string(4096, ' '));
    ASSERT_NE(big, kNone) << value;
    // The payload must be longer than the bare value, or there would be no padding at which the
    // two tie.
    ASSERT_GT(big.size(), value.size()) << value;
    const size_t pad = big.size() - value.size();
    // Input exactly as long as the payload declines, since the payload must be strictly shorter.
    EXPECT_EQ(encode(value + std::string(pad, ' ')), kNone) << value;
    // One more byte and the same payload is written, so trailing bytes only move the length test,
    // not the output.
    EXPECT_EQ(encode(value + std::string(pad + 1, ' ')), big) << value;
  };
  for (const std::string& v : array_inputs) check(v, array_form);
  for (const std::string& v : map_inputs) check(v, map_form);
}

// The key bound stops a map only for a row that would be kept. A deep row whose
// path keys pass the bound but that passes through anyway (for what it holds
// below or after the deep part) leaves the other rows their payload.
TEST(ColumnarEncoders, KeyBoundCountsOnlyKeptRows) {
  // Thirty-byte names nested 101 deep give path keys that pass the bound through this one row
  // alone.
  const std::string name(30, 'n');
  // Builds {"x":1, name:{name:...bottom}} with 101 opening braces, then drops the final brace to
  // append `after` as further members of the row itself.
  auto deep = [&](const std::string& bottom, const std::string& after) {
    std::string v = R"({"x":1,")" + name + "\":";
    for (int i = 0; i < 100; ++i) v += "{\"" + name + "\":";
    v += bottom;
    for (int i = 0; i < 101; ++i) v += "}";
    return v.substr(0, v.size() - 1) + after + "}";
  };
  // Four rows before and four after the deep row; the before text keeps its trailing comma so "d"
  // can follow it directly.
  std::string rows_before, rows_after;
  for (int i = 0; i < 4; ++i) rows_before += R"("a)" + std::to_string(i) + "\":" + kRow1 + ",";
  for (int i = 0; i < 4; ++i) rows_after += R"(,"b)" + std::to_string(i) + "\":" + kRow2;
  // Payload of the eight plain rows alone, the expected shape whenever d passes through.
  const std::string plain = map_form("{" + rows_before.substr(0, rows_before.size() - 1) + rows_after + "}");
  ASSERT_NE(plain, kNone);

  const struct {
    const char* name;
    std::string row;
    bool passes_through;
  } cases[] = {
      {"columnar object without the exact opening", deep(R"({ "_y":"columnar","_k":["a"],"_c":[[1]]})", ""), true},
      {"escaped marker name", deep(R"({"k":1,"\u005fy":2})", ""), true},
      {"repeated member at the bottom", deep(R"({"k":1,"k":2})", ""), true},
      {"repeated member after the deep part", deep("1", R"(,"x":2)"), true},
      {"existing column repeated after the deep part", deep("1", R"(,"beta_long_key":1,"beta_long_key":2)"), true},
      {"object where the rows have a number", deep("1", R"(,"alpha_long_key":{"z":1})"), true},
      {"dotted name equal to a deep path", deep("1", ",\"" + name + "." + name + "\":3"), true},
      {"nothing against it", deep(R"({"k":1})", R"(,"alpha_long_key":7)"), false},
  };
  // A row that would be refused anyway passes through, giving the plain payload with "d" as its
  // last member; a row that would be kept makes the whole map decline.
  for (const auto& c : cases) {
    const std::string input = "{" + rows_before + R"("d":)" + c.row + rows_after + "}";
    std::string expected = kNone;
    if (c.passes_through) expected = plain.substr(0, plain.size() - 1) + R"(,"d":)" + c.row + "}";
    const std::string got = map_form(input);
    EXPECT_EQ(got, expected) << c.name;
    // The row that passed through comes back after the rows.
    if (c.passes_through && got == expected) {
      // The passthrough d decodes after all eight rows, so the expected text moves it behind b0 to
      // b3.
      EXPECT_EQ(decompress(got), "{" + rows_before + rows_after.substr(1) + R"(,"d":)" + c.row + "}") << c.name;
    }
  }
}

// A row whose keys pass the bound is walked again without storing them; that
// walk must refuse exactly the rows the full walk refuses.
TEST(ColumnarIngestion, RowsPastTheKeyBoundGetTheSameVerdict) {
  // Each case is a first row and the members that follow "new":0 in a second row, mixing the
  // refusals from UnacceptableRowsLeaveColumnsAlone with rows the full walk accepts, such as an
  // empty object gaining members.
  const struct {
    std::string before, members;  // of the row, after a new member that passes the bound
  } cases[] = {
      {R"({"a":1,"b":2})", R"("b":3,"c":4)"},
      {R"({"a":1,"b":2})", R"("a":3,"a":4)"},
      {R"({"a":1,"b":2})", R"("c":3,"c":4)"},
      {R"({"a":1,"b":2})", R"("c":3,"o":{"k":1,"k":2})"},
      {R"({"a.b":1,"b":2})", R"("c":1,"a":{"b":2})"},
      {R"({"a":{"b":1},"b":2})", R"("c":1,"a.b":2)"},
      {R"({"a":{"b.c":1},"b":2})", R"("c":1,"a.b":{"c":2})"},
      {R"({"a":1,"b":2})", R"("x.y":1,"x":{"y":2})"},
      {R"({"a":1,"b":2})", R"("x":{"y":2},"x.y":1)"},
      {R"({"a":1,"b":2})", R"("x.y":1,"x":{"z":2})"},
      {R"({"a":{"k":1},"b":2})", R"("c":1,"a":5)"},
      {R"({"a":5,"b":2})", R"("c":1,"a":{"k":1})"},
      {R"({"a":{"k":1},"b":2})", R"("c":1,"a":[1])"},
      {R"({"a":{"k":1},"b":2})", R"("c":1,"a":null,"b":null)"},
      {R"({"m":null})", R"("m":{"k":1},"n":1)"},
      {R"({"a":{"k":1}})", R"("a":{"k":2},"a":{"k":3})"},
      {R"({"a":{"k":1}})", R"("a":{"k":2,"j":{"k":3}},"b":{"k":4})"},
      {R"({"e":{ }})", R"("e":{"k":1},"f":1)"},
      {R"({"a":1})", R"("a":2,"x":{"y":{"z":[{"q":1},{"q":2}]}})"},
      {R"({"a":1})", R"("c":1,"o":{"p":1,"_y":3})"},
      {R"({"a":1})", R"("c":1,"o":{ "\u005fy" : "columnar"})"},
  };
  for (const auto& c : cases) {
    const std::string row = R"({"new":0,)" + c.members + "}";
    ColumnState full, bounded;
    // Both states take the same first row, so they differ only in the bound set below.
    ASSERT_EQ(ingest_row(c.before, 0, 0, full).value(), Ingest::Accepted);
    ASSERT_EQ(ingest_row(c.before, 0, 0, bounded).value(), Ingest::Accepted);
    // Verdict of the ordinary walk, with the default bound, for the second row.
    const Ingest verdict = ingest_row(row, c.before.size(), 1, full).value();
    // Column count before the bounded row, which must not change after it.
    const size_t columns = bounded.columns.size();
    bounded.max_cells = bounded.key_bytes + 1;  // any new key passes it
    // Past the bound the row is always refused; the verdict the full walk would give shows only in
    // too_many_cells.
    EXPECT_EQ(ingest_row(row, c.before.size(), 1, bounded).value(), Ingest::Unacceptable) << row;
    EXPECT_FALSE(bounded.check.nodes.empty()) << row;
    // too_many_cells is set exactly when the full walk accepts the row, so a row refused for its
    // content is never blamed on the bound.
    EXPECT_EQ(bounded.too_many_cells, verdict == Ingest::Accepted) << row;
    EXPECT_EQ(bounded.columns.size(), columns) << row;
    EXPECT_EQ(bounded.key_index.size(), columns) << row;
  }
}

// Columns dropped after an unacceptable row take their keys out of the index;
// the keys left must all still be found, whatever runs the removals broke,
// and the same names may come back as new columns.
TEST(ColumnarKeyIndex, TruncateKeepsEveryEarlierKeyFindable) {
  // Each seed builds a fresh index, and the checks must hold for all three.
  for (const uint64_t seed : {0ull, 1ull, 0x9e3779b97f4a7c15ull}) {
    KeyIndex index(seed);
    std::vector<std::string> keys;
    // Keys from i*7919 mod 1000: 7919 has no factor 2 or 5, so the 600 keys are distinct and are
    // added out of numeric order.
    for (int i = 0; i < 600; ++i) keys.push_back("k" + std::to_string(i * 7919 % 1000));
    for (const std::string& k : keys) index.add(k);
    // Keep counts shrink from 590 to zero; each round re-adds five keys and truncates back, so the
    // next round starts from exactly keep entries.
    for (const size_t keep : {590u, 333u, 100u, 17u, 0u}) {
      index.truncate(keep);
      ASSERT_EQ(index.size(), keep);
      for (size_t i = 0; i < keys.size(); ++i) {
        // A key added before position keep must still be found at its add position; every later
        // key must be gone.
        EXPECT_EQ(index.find(keys[i]), i < keep ? i : KeyIndex::kNone) << "seed " << seed << " keep " << keep;
      }
      // Removed keys can be added again and take positions keep to keep+4.
      for (size_t i = keep; i < keep + 5; ++i) index.add(keys[i]);
      for (size_t i = 0; i < keep + 5; ++i) ASSERT_EQ(index.find(keys[i]), i);
      index.truncate(keep);
    }
  }
}
