// The strict round-trip check: what it must tell apart, and what it must let pass
// only after the strategies that reorder.
#include <gtest/gtest.h>

#include <string>

#include "roundtrip_oracle.h"

namespace {

using zelto::oracle::compare_round_trip;
using zelto::oracle::rules_for;

// One row of the verdict table: the original and restored texts, the strategies said to have run,
// and the verdict compare_round_trip must reach under the rules those strategies give.
struct Case {
  const char* name;
  std::string original;
  std::string restored;
  // A comma-separated list of strategy names handed to rules_for, and every row's list must parse,
  // since the test stops on a list that does not.
  const char* applied;
  // The expected verdict; a false one must also come with a non-empty reason, as the test body
  // checks.
  bool same;
};

// Deeper than any recursive walk would comfortably go.
std::string nested(int depth, const std::string& inner) {
  // For example, nested(2, "1") gives "[[1]]", and the depth-5000 rows use it to build a deeply
  // nested document.
  return std::string(depth, '[') + inner + std::string(depth, ']');
}

// Each row becomes its own test case through the instantiation below, named by its first field, so
// names must be unique and usable as test identifiers.
const Case kCases[] = {
    // Nothing, or only the byte-exact strategy, ran: bytes must match.
    {"bytes_equal", " [1, 2] x", " [1, 2] x", "", true},
    {"bytes_whitespace", "[1, 2]", "[1,2]", "static_dict", false},
    {"bytes_not_json", "\xff\x00z", "\xff\x00z", "static_dict", true},
    // Values: exact number text, decoded strings, every member kept.
    {"number_text", R"([{"a":1.50}])", R"([{"a":1.5}])", "columnar", false},
    {"number_exponent", R"({"a":1e5})", R"({"a":100000})", "temporal", false},
    {"negative_zero", R"([-0])", R"([0])", "temporal", false},
    {"lost_repeated_key", R"({"k":1,"k":2})", R"({"k":2})", "columnar", false},
    {"repeated_key_kept", R"({"k":1,"k":2})", R"({"k":1,"k":2})", "temporal", true},
    {"repeated_member_count", R"({"k":1,"k":1,"j":2})", R"({"k":1,"j":2,"j":2})", "columnar", false},
    {"escaped_string", R"(["\u0041\/b\n"])", "[\"A/b\\n\"]", "temporal", true},
    {"escaped_key", R"({"\u005fy":1})", R"({"_y":1})", "temporal", true},
    {"string_vs_number", R"(["1"])", R"([1])", "temporal", false},
    {"literal", R"([true])", R"([false])", "temporal", false},
    {"whitespace_inside", "{ \"a\" : [ 1 , 2 ] }", R"({"a":[1,2]})", "temporal", true},
    // Order: scalar arrays never reorder; records only after the path tree; members after
    // the path tree or columnar.
    {"scalar_array_order", "[1,2]", "[2,1]", "path_tree,columnar", false},
    {"mixed_array_order", R"([{"a":1},2])", R"([2,{"a":1}])", "path_tree", false},
    {"records_temporal", R"([{"a":1},{"a":2}])", R"([{"a":2},{"a":1}])", "temporal", false},
    {"records_columnar", R"([{"a":1},{"a":2}])", R"([{"a":2},{"a":1}])", "columnar", false},
    {"records_path_tree", R"([{"a":1},{"a":2}])", R"([{"a":2},{"a":1}])", "path_tree", true},
    {"records_nested", R"({"x":[{"a":1},{"b":[{"c":1},{"c":2}]}]})", R"({"x":[{"b":[{"c":2},{"c":1}]},{"a":1}]})",
     "path_tree,static_dict", true},
    {"records_lost_one", R"([{"a":1},{"a":1}])", R"([{"a":1}])", "path_tree", false},
    {"members_temporal", R"({"a":1,"b":2})", R"({"b":2,"a":1})", "temporal", false},
    {"members_columnar", R"({"a":1,"b":2})", R"({"b":2,"a":1})", "temporal,columnar", true},
    {"members_path_tree", R"({"a":1,"b":{"c":2}})", R"({"b":{"c":2},"a":1})", "path_tree", true},
    {"members_pair_swap", R"({"a":1,"b":2})", R"({"a":2,"b":1})", "columnar", false},
    {"scalars_in_row_order", R"([{"t":[1,2]}])", R"([{"t":[2,1]}])", "path_tree,columnar", false},
    // Around the first value: whitespace may go, anything else stays byte for byte.
    {"lead_dropped", "  [1]", "[1]", "columnar", true},
    {"lead_changed", "  [1]", " [1]", "columnar", false},
    {"lead_added", "[1]", " [1]", "columnar", false},
    {"trailing_whitespace_dropped", "[1] \n", "[1]", "path_tree", true},
    {"trailing_whitespace_changed", "[1] \n", "[1]\n", "path_tree", false},
    {"trailing_kept", "[1] x\n", "[1] x\n", "columnar", true},
    {"trailing_dropped", "[1] x", "[1]", "temporal", false},
    {"trailing_changed", "[1]\n[2]", "[1]\n[3]", "columnar", false},
    {"trailing_added", "[1]", "[1]x", "columnar", false},
    // Documents that do not read.
    {"original_unreadable", "[1,]", "[1,]", "columnar", false},
    {"restored_unreadable", "[1]", "[1", "columnar", false},
    {"empty", "", "", "columnar", false},
    {"deep_equal", nested(5000, "1.0"), nested(5000, "1.0"), "columnar", true},
    {"deep_number", nested(5000, "1.0"), nested(5000, "1"), "columnar", false},
};

class OracleTest : public ::testing::TestWithParam<Case> {};

// The test parses the row's strategy list, compares the two texts under the resulting rules, and
// checks both the verdict and that a reason appears exactly when the verdict is false.
TEST_P(OracleTest, Verdict) {
  const Case& c = GetParam();
  auto rules = rules_for(std::string_view(c.applied));
  ASSERT_TRUE(rules.has_value());
  auto v = compare_round_trip(c.original, c.restored, *rules);
  // The reason is streamed into the failure message, so a wrong verdict shows the comparison's own
  // explanation.
  EXPECT_EQ(v.same, c.same) << v.reason;
  // A reason is present exactly when the texts differ: it is empty for a match and non-empty for a
  // mismatch.
  EXPECT_EQ(v.reason.empty(), v.same);
}

// For example, the first row runs as Cases/OracleTest.Verdict/bytes_equal.
INSTANTIATE_TEST_SUITE_P(Cases, OracleTest, ::testing::ValuesIn(kCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// Reasons name the difference: the number text 1.50 that became 1.5, a note on the bytes after the
// first value, and for "[1,]" an exact message at index 3, the closing bracket just after the
// comma.
TEST(Oracle, ReasonsPointAtTheDifference) {
  auto rules = *rules_for(std::string_view("columnar"));
  auto v = compare_round_trip(R"({"id":7,"v":1.50})", R"({"id":7,"v":1.5})", rules);
  EXPECT_NE(v.reason.find("1.50"), std::string::npos) << v.reason;
  v = compare_round_trip("[1] tail", "[1] tall", rules);
  EXPECT_NE(v.reason.find("after the first value"), std::string::npos) << v.reason;
  v = compare_round_trip("[1,]", "[1]", rules);
  EXPECT_EQ(v.reason, "the original's first value does not read: trailing comma at index 3");
}

TEST(Oracle, StrategyNames) {
  // An unknown name, a trailing empty name and a wrongly capitalised name are all rejected, so
  // names must match exactly.
  EXPECT_FALSE(rules_for(std::string_view("columnar,structure")).has_value());
  EXPECT_FALSE(rules_for(std::string_view("columnar,")).has_value());
  EXPECT_FALSE(rules_for(std::vector<std::string>{"Columnar"}).has_value());
  // No strategies at all is still a valid list, and it marks the JSON as not rewritten.
  auto none = rules_for(std::vector<std::string>{});
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->json_rewritten);

  // The buffer is deliberately short at 16 bytes, so the mismatch reason below cannot fit whole.
  char reason[16];
  const std::string a = "[1.50]", b = "[1.5]";
  // The C entry point returns 1 for a match, 0 for a mismatch and -1 for a bad strategy list, and
  // on a match it writes an empty reason.
  EXPECT_EQ(zelto_oracle_compare(a.data(), a.size(), a.data(), a.size(), "path_tree", reason, sizeof reason), 1);
  EXPECT_STREQ(reason, "");
  EXPECT_EQ(zelto_oracle_compare(a.data(), a.size(), b.data(), b.size(), "temporal", reason, sizeof reason), 0);
  // A longer reason is cut to 15 characters plus the terminator, so it fills the buffer without
  // running past it.
  EXPECT_EQ(std::string(reason).size(), sizeof reason - 1);  // cut to fit
  // An unknown strategy name gives -1 even though both texts are identical.
  EXPECT_EQ(zelto_oracle_compare(a.data(), a.size(), a.data(), a.size(), "nope", reason, sizeof reason), -1);
}

}  // namespace
