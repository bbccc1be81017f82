/*
 * Checks the temporal strategy from both ends: exact encoder output and refusals, the epoch range,
 * how the decoder restores key-value, by-position and delta-table documents, its exact error
 * texts, round trips of fixed and generated documents, fuzzed damage, and agreement between the
 * one-pass key-value decoder and its checked fallback. Small helpers build a fresh
 * TemporalStrategy per call, record a gtest failure when the outcome is not the one wanted, and
 * return a harmless value so the test can go on. Most suites are parameterized tables whose name
 * field becomes the gtest case name through the lambda passed to each instantiation.
 */
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "colliding_names.h"
#include "compressors/optimize/strategies/temporal/temporal.h"
#include "compressors/optimize/strategies/temporal/types.h"

using zelto::Bytes;
using zelto::TemporalStrategy;

namespace {

// Tests that want no result call this too, so an empty outcome must travel as an empty value
// inside a successful compress result. Only a compress error trips the EXPECT, and then nullopt is
// returned as well.
std::optional<Bytes> encode(std::string_view input) {
  auto r = TemporalStrategy().compress(input);
  EXPECT_TRUE(r.has_value()) << "the encoder never fails: " << input;
  if (!r.has_value()) return std::nullopt;
  return r.value();
}

// On an error the message is attached to the failure and an empty string is returned, so a
// following EXPECT_EQ fails too without touching a missing value.
std::string decode_ok(std::string_view input) {
  auto r = TemporalStrategy().decompress(input);
  EXPECT_TRUE(r.has_value()) << (r.has_value() ? "" : r.error().message());
  return r.has_value() ? r.value() : std::string();
}

// The mirror of decode_ok: here a success is the failure, printed with what it decoded to, and the
// returned message is then empty.
std::string decode_err(std::string_view input) {
  auto r = TemporalStrategy().decompress(input);
  EXPECT_FALSE(r.has_value()) << "decoded to " << (r.has_value() ? r.value() : "");
  return r.has_value() ? std::string() : r.error().message();
}

// Compress, and when there is a result, decompress it again.
struct RoundTrip {
  // Empty when the encoder declined the input.
  std::optional<Bytes> encoded;
  std::string decoded;
};
RoundTrip round_trip(std::string_view input) {
  RoundTrip rt;
  rt.encoded = encode(input);
  // An input the encoder declines stands for its own decoded text, so one comparison of decoded
  // with the input covers both the encoded and the declined path.
  rt.decoded = rt.encoded ? decode_ok(*rt.encoded) : std::string(input);
  return rt;
}

// Concatenates n copies; an n of zero or less gives an empty string.
std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

}  // namespace

// ---------------------------------------------------------------------------
// Encoder output, byte for byte.

struct EncodeCase {
  const char* name;
  const char* input;
  // Null means the encoder must decline, as in NoTemporalValue or Empty.
  const char* expected;  // nullptr: no result
};

class Encode : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(Encode, WritesExactDocument) {
  const EncodeCase& c = GetParam();
  auto out = encode(c.input);
  if (!c.expected) {
    // The streamed *out is only evaluated when the expectation fails, which is exactly when out
    // holds bytes.
    EXPECT_FALSE(out.has_value()) << *out;
    return;
  }
  ASSERT_TRUE(out.has_value());
  // Compared as whole strings, so key order, whitespace kept from the input and the spelling of
  // numbers all count.
  EXPECT_EQ(*out, c.expected);
}

// PackedBelowHalf has five records with two distinct dates, fewer than half, so "_p" lists d with
// deltas [19723,2], that is 19723 (2024-01-01) and 19725 (2024-01-03), and the records hold
// indexes 0 and 1. ExactlyHalfIsNotPacked has two distinct dates in four records, exactly half, so
// the day counts stay in the records. In TopLevelDateJoinsTable the top-level 2023-12-31 becomes
// table entry 0 but is left as text. In every expected output "_t" is the first member.
INSTANTIATE_TEST_SUITE_P(
    Temporal, Encode,
    ::testing::Values(
        // Names met first with an object or array value still become fields
        // when a record holds them, listed by name.
        EncodeCase{"NamesFirstSeenAsContainers",
                   R"({"z":{"b":{"x":1},"a":[1]},"r":[{"b":"2024-01-02","a":"2024-01-03 10:00:00"},{"b":"2024-01-05","a":"2024-01-03 11:00:00"}]})",
                   R"({"_t":{"_f":{"a":"dts","b":"d"},"_m":"kv"},"z":{"b":{"x":1},"a":[1]},"r":[{"b":19724,"a":1704276000},{"b":19727,"a":1704279600}]})"},
        EncodeCase{"ArrayFormUnpacked",
                   R"([{"id":1,"day":"2024-01-01","at":"2024-01-01 10:00:00"},{"id":2,"day":"2024-01-02","at":"2024-01-02 11:30:00"}])",
                   R"({"_t":{"_f":{"at":"dts","day":"d"},"_m":"kv"},"_a":[{"id":1,"day":19723,"at":1704103200},{"id":2,"day":19724,"at":1704195000}]})"},
        EncodeCase{"PackedBelowHalf",
                   R"([{"d":"2024-01-01"},{"d":"2024-01-01"},{"d":"2024-01-03"},{"d":"2024-01-01"},{"d":"2024-01-03"}])",
                   R"({"_t":{"_f":{},"_m":"kv","_p":{"k":["d"],"f":["d"],"d":[[19723,2]]}},"_a":[{"d":0},{"d":0},{"d":1},{"d":0},{"d":1}]})"},
        EncodeCase{"ExactlyHalfIsNotPacked",
                   R"([{"d":"2024-01-01"},{"d":"2024-01-03"},{"d":"2024-01-01"},{"d":"2024-01-03"}])",
                   R"({"_t":{"_f":{"d":"d"},"_m":"kv"},"_a":[{"d":19723},{"d":19725},{"d":19723},{"d":19725}]})"},
        EncodeCase{"ObjectFormEpochKeepsNumbers", R"({"rows":[{"t":1700000000},{"t":1700000001}]})",
                   R"({"_t":{"_f":{"t":"ts"},"_m":"kv"},"rows":[{"t":1700000000},{"t":1700000001}]})"},
        EncodeCase{"ObjectWhitespaceBeforeBraceDropped", " \n{ \"r\" : [{\"d\":\"1969-12-31\"}] } ",
                   "{\"_t\":{\"_f\":{\"d\":\"d\"},\"_m\":\"kv\"}, \"r\" : [{\"d\":-1}] } "},
        EncodeCase{"ArrayWhitespaceKeptInsideWrapper", " [{\"d\":\"2024-01-01\"}]\n",
                   "{\"_t\":{\"_f\":{\"d\":\"d\"},\"_m\":\"kv\"},\"_a\": [{\"d\":19723}]\n}"},
        EncodeCase{"PackedEpochBecomesIndex",
                   R"([{"t":1700000000},{"t":1700000000},{"t":1700000060},{"t":1700000000},{"t":1700000060}])",
                   R"({"_t":{"_f":{},"_m":"kv","_p":{"k":["t"],"f":["ts"],"d":[[1700000000,60]]}},"_a":[{"t":0},{"t":0},{"t":1},{"t":0},{"t":1}]})"},
        EncodeCase{"TopLevelDateJoinsTableButStays",
                   R"({"d":"2023-12-31","r":[{"d":"2024-01-01"},{"d":"2024-01-01"},{"d":"2024-01-01"},{"d":"2024-01-01"},{"d":"2024-01-01"}]})",
                   R"({"_t":{"_f":{},"_m":"kv","_p":{"k":["d"],"f":["d"],"d":[[19722,1]]}},"d":"2023-12-31","r":[{"d":1},{"d":1},{"d":1},{"d":1},{"d":1}]})"},
        EncodeCase{"MillisAndIsoSortedByName",
                   R"([{"z":"2024-01-01T00:00:01","b":1700000000000},{"z":"2024-01-01T00:00:02","b":1700000000001}])",
                   R"({"_t":{"_f":{"b":"tm","z":"dti"},"_m":"kv"},"_a":[{"z":1704067201,"b":1700000000000},{"z":1704067202,"b":1700000000001}]})"},
        EncodeCase{"UnderscoreKeysNeverFields",
                   R"([{"_day":"2024-01-01","d":"2024-01-01"},{"_day":"x","d":"2024-01-02"}])",
                   R"({"_t":{"_f":{"d":"d"},"_m":"kv"},"_a":[{"_day":"2024-01-01","d":19723},{"_day":"x","d":19724}]})"},
        EncodeCase{"RecordsUnderUnderscoreKeyScanned", R"({"_r":[{"d":"2024-01-01"},{"d":"2024-01-02"}]})",
                   R"({"_t":{"_f":{"d":"d"},"_m":"kv"},"_r":[{"d":19723},{"d":19724}]})"},
        EncodeCase{"NullAndOtherKeyOrderStillRestored",
                   R"([{"a":1,"d":"2024-01-01"},{"d":"2024-01-02","a":2},{"a":null,"d":null}])",
                   R"({"_t":{"_f":{"d":"d"},"_m":"kv"},"_a":[{"a":1,"d":19723},{"d":19724,"a":2},{"a":null,"d":null}]})"},
        EncodeCase{"FormatConflictBetweenCountedLeaves", R"([{"d":"2024-01-01"},{"d":"2024-01-01 10:00:00"}])", nullptr},
        EncodeCase{"NonDateStringExcludesName", R"([{"d":"2024-01-01"},{"x":{"d":"soon"}}])", nullptr},
        EncodeCase{"NoTemporalValue", R"([{"a":1},{"a":2}])", nullptr},
        EncodeCase{"Empty", "", nullptr}, EncodeCase{"Whitespace", "  \n", nullptr},
        EncodeCase{"Scalar", R"("2024-01-01")", nullptr}, EncodeCase{"ReaderError", R"([{"d":"2024-01-01"},])", nullptr}),
    [](const auto& row) { return std::string(row.param.name); });

// Epoch bounds: 2000-01-01 and 2100-01-01 in seconds and milliseconds, both excluded.
struct EpochCase {
  const char* number;
  // Null when the number must not be taken as an epoch, in which case the encoder declines the
  // whole one-record document.
  const char* format;  // nullptr: not an epoch value
};

class EpochBounds : public ::testing::TestWithParam<EpochCase> {};

TEST_P(EpochBounds, Classifies) {
  const EpochCase& c = GetParam();
  // A one-record array, so this number is the only temporal candidate.
  const std::string input = std::string(R"([{"t":)") + c.number + "}]";
  auto out = encode(input);
  if (!c.format) {
    EXPECT_FALSE(out.has_value());
    return;
  }
  ASSERT_TRUE(out.has_value());
  // On success the input array comes back unchanged under "_a" and only the format map names t:
  // epoch values stay numbers rather than being rewritten.
  EXPECT_EQ(*out, std::string(R"({"_t":{"_f":{"t":")") + c.format + R"("},"_m":"kv"},"_a":)" + input + "}");
}

// Each bound is exclusive: 946684800, the first second of 2000, is refused and 946684801 is taken
// as seconds; 4102444800 is refused while one less is taken. The same values times a thousand mark
// the millisecond range, tagged "tm". The fraction, exponent, negative and twenty-digit cases are
// not classed as epochs.
INSTANTIATE_TEST_SUITE_P(Temporal, EpochBounds,
                         ::testing::Values(EpochCase{"946684800", nullptr}, EpochCase{"946684801", "ts"},
                                           EpochCase{"4102444799", "ts"}, EpochCase{"4102444800", nullptr},
                                           EpochCase{"946684800000", nullptr}, EpochCase{"946684800001", "tm"},
                                           EpochCase{"4102444799999", "tm"}, EpochCase{"4102444800000", nullptr},
                                           EpochCase{"1.7e9", nullptr}, EpochCase{"1700000000.0", nullptr},
                                           EpochCase{"-5", nullptr}, EpochCase{"99999999999999999999", nullptr}));

// ---------------------------------------------------------------------------
// Decoder: recognition, records, and the output of every form.

struct DecodeCase {
  const char* name;
  const char* input;
  // The exact decoded text; inputs whose meta is not recognized are expected back byte for byte.
  const char* expected;
};

class Decode : public ::testing::TestWithParam<DecodeCase> {};

// One body serves the four instantiations below, each under its own prefix.
TEST_P(Decode, Restores) { EXPECT_EQ(decode_ok(GetParam().input), GetParam().expected); }

// A day count for a and epoch seconds for t; the macro leaves the outer object open, so each case
// appends its own members and the closing brace.
#define KV_META R"({"_t":{"_f":{"a":"d","t":"ts"},"_m":"kv"})"
// One packed field a whose table is the running sum of [19000,5]: index 0 is 19000 (2022-01-08)
// and index 1 is 19005 (2022-01-13).
#define PACKED_META R"({"_t":{"_f":{},"_m":"kv","_p":{"k":["a"],"f":["d"],"d":[[19000,5]]}})"
// By-position mode: a record is an array whose elements pair with the key list a, b, and only a is
// a day count.
#define OBJ_META R"({"_t":{"_k":["a","b"],"_f":{"a":"d"},"_m":"obj"})"

// A meta the decoder does not recognize leaves the document exactly as given, as in
// FirstMemberNotMeta, UnknownMode or OnlyUnknownFormats. Once it is recognized, "_t" is dropped, a
// lone "_a" unwraps to its value and bytes after the closing brace are ignored. Packed deltas add
// with wrap-around: 9223372036854775807 plus 1 gives the smallest 64-bit value in
// DeltaWrapsAround, and a null entry keeps the running sum, so [5,null,3] yields 5, null and 8.
INSTANTIATE_TEST_SUITE_P(
    Recognition, Decode,
    ::testing::Values(
        // Brackets, braces and escaped quotation marks inside strings do not
        // make a record look nested, and a nested value does.
        DecodeCase{"FlatnessIgnoresStrings",
                   KV_META R"(,"_a":[{"s":"a\\","a":0},{"s":"\"{[","a":1,"k\\":"]}"},{"s":"x","o":{"a":2},"a":3},{}]})",
                   R"([{"s":"a\\","a":"1970-01-01"},{"s":"\"{[","a":"1970-01-02","k\\":"]}"},{"s":"x","o":{"a":"1970-01-03"},"a":3},{}])"},
        DecodeCase{"Empty", "", ""}, DecodeCase{"Whitespace", "   ", "   "},
        DecodeCase{"FirstMemberNotMeta", R"({"a":1,"_t":{"_f":{"a":"d"},"_m":"kv"}})",
                   R"({"a":1,"_t":{"_f":{"a":"d"},"_m":"kv"}})"},
        DecodeCase{"MetaNotObject", R"({"_t":[1],"_a":[{"a":0}]})", R"({"_t":[1],"_a":[{"a":0}]})"},
        DecodeCase{"UnknownMode", R"({"_t":{"_f":{"a":"d"},"_m":"xx"},"_a":[{"a":0}]})",
                   R"({"_t":{"_f":{"a":"d"},"_m":"xx"},"_a":[{"a":0}]})"},
        DecodeCase{"NoMode", R"({"_t":{"_f":{"a":"d"}},"_a":[{"a":0}]})", R"({"_t":{"_f":{"a":"d"}},"_a":[{"a":0}]})"},
        DecodeCase{"OnlyUnknownFormats", R"({"_t":{"_f":{"a":"x"},"_m":"kv"},"_a":[{"a":0}]})",
                   R"({"_t":{"_f":{"a":"x"},"_m":"kv"},"_a":[{"a":0}]})"},
        DecodeCase{"EmptyPackedAndFormats", R"({"_t":{"_f":{},"_m":"kv","_p":{}},"_a":[{"a":0}]})",
                   R"({"_t":{"_f":{},"_m":"kv","_p":{}},"_a":[{"a":0}]})"},
        DecodeCase{"PackedWithoutListsCounts", R"({"_t":{"_m":"kv","_p":{"x":1}},"_a":[{"a":0}]})", R"([{"a":0}])"},
        DecodeCase{"MetaAlone", R"({"_t":{"_f":{"a":"d"},"_m":"kv"}})", "{}"},
        DecodeCase{"ArrayForm", R"( {"_t":{"_f":{"a":"d"},"_m":"kv"},"_a":[{"a":0}]} trailing)", R"([{"a":"1970-01-01"}])"},
        DecodeCase{"ArrayMemberPlusOther", R"({"_t":{"_f":{"a":"d"},"_m":"kv"},"_a":[{"a":0}],"b":1})",
                   R"({"_a":[{"a":"1970-01-01"}],"b":1})"},
        DecodeCase{"TrailingValueInsideWrapper", R"({"_t":{"_f":{"a":"d"},"_m":"kv"},"_a":[1] [2]})",
                   R"({"_t":{"_f":{"a":"d"},"_m":"kv"},"_a":[1] [2]})"},
        DecodeCase{"RowWithFractionIsNoMeta", R"({"_t":{"_m":"kv","_p":{"k":["a"],"f":["d"],"d":[[1.5]]}},"_a":[{"a":0}]})",
                   R"({"_t":{"_m":"kv","_p":{"k":["a"],"f":["d"],"d":[[1.5]]}},"_a":[{"a":0}]})"},
        DecodeCase{"WhitespaceEverywhere",
                   " { \"_t\" : { \"_f\" : { \"a\" : \"d\" } , \"_m\" : \"kv\" } , \"x\" :   {\"a\" : 0 } } ",
                   R"({"x":{"a":"1970-01-01"}})"},
        DecodeCase{"UnknownMetaMembersAndKeysInKv",
                   R"({"_t":{"_z":[{"q":1}],"_k":["a"],"_f":{"a":"d"},"_m":"kv"},"_a":[{"a":0}]})", R"([{"a":"1970-01-01"}])"},
        DecodeCase{"SecondFormatMapAddsAndOverrides",
                   R"({"_t":{"_f":{"a":"d","b":"d"},"_m":"kv","_f":{"a":"dti"}},"_a":[{"a":0,"b":1}]})",
                   R"([{"a":"1970-01-01T00:00:00","b":"1970-01-02"}])"},
        DecodeCase{"FormatListSkipsUnknownNames",
                   R"({"_t":{"_m":"kv","_p":{"k":["a","b"],"f":["zz","d"],"d":[[0],[1]]}},"_a":[{"a":0}]})",
                   R"([{"a":"1970-01-01"}])"},
        DecodeCase{"PackedWinsOverFormatMap",
                   R"({"_t":{"_f":{"a":"ts"},"_m":"kv","_p":{"k":["a"],"f":["d"],"d":[[1]]}},"_a":[{"a":0}]})",
                   R"([{"a":"1970-01-02"}])"},
        DecodeCase{"DeltaWrapsAround",
                   R"({"_t":{"_m":"kv","_p":{"k":["t"],"f":["ts"],"d":[[9223372036854775807,1]]}},"_a":[{"t":1},{"t":0}]})",
                   R"([{"t":-9223372036854775808},{"t":9223372036854775807}])"},
        DecodeCase{"NullEntriesKeepSum",
                   R"({"_t":{"_m":"kv","_p":{"k":["a"],"f":["d"],"d":[[5,null,3]]}},"_a":[{"a":0},{"a":1},{"a":2}]})",
                   R"([{"a":"1970-01-06"},{"a":null},{"a":"1970-01-09"}])"}),
    [](const auto& row) { return std::string(row.param.name); });

// Day counts become dates, 19000 giving 2022-01-08 and -1 giving 1969-12-31, and null stays null.
// Only an object whose members are all scalars is restored: NotFlatIsWalked keeps its own a as 0
// and only walks its children, and the document object's own members are never restored. A
// repeated packed name takes its first position, and a second "k" list appends to the first, so b
// pairs with the second table.
INSTANTIATE_TEST_SUITE_P(
    KeyValue, Decode,
    ::testing::Values(
        DecodeCase{"DateAndOtherMember", KV_META R"(,"_a":{"a":19000,"b":"x"}})", R"({"a":"2022-01-08","b":"x"})"},
        DecodeCase{"NegativeDays", KV_META R"(,"_a":{"a":-1}})", R"({"a":"1969-12-31"})"},
        DecodeCase{"Null", KV_META R"(,"_a":{"a":null}})", R"({"a":null})"},
        DecodeCase{"EpochCopied", KV_META R"(,"_a":[{"t":1700000000},{"t":1.5e9}]})", R"([{"t":1700000000},{"t":1.5e9}])"},
        DecodeCase{"NotFlatIsWalked", KV_META R"(,"_a":{"a":0,"c":[1]}})", R"({"a":0,"c":[1]})"},
        DecodeCase{"UnderscoreObjectMakesNoRecord", KV_META R"(,"_a":{"_x":{"a":0},"a":0}})",
                   R"({"_x":{"a":"1970-01-01"},"a":0})"},
        DecodeCase{"EmptyContainers", KV_META R"(,"_a":[{},[],[[{"a":0}]]]})", R"([{},[],[[{"a":"1970-01-01"}]]])"},
        DecodeCase{"EscapedKeyMatches", KV_META R"(,"_a":{"\u0061":0}})", R"({"a":"1970-01-01"})"},
        DecodeCase{"DuplicateMembers", KV_META R"(,"_a":{"a":0,"a":1}})", R"({"a":"1970-01-01","a":"1970-01-02"})"},
        DecodeCase{"TopLevelMembersAreValues", KV_META R"(,"a":0,"r":{"a":0}})", R"({"a":0,"r":{"a":"1970-01-01"}})"},
        DecodeCase{"PackedIndexes", PACKED_META R"(,"_a":[{"a":0},{"a":1},{"a":null}]})",
                   R"([{"a":"2022-01-08"},{"a":"2022-01-13"},{"a":null}])"},
        DecodeCase{"PackedNullEntry",
                   R"({"_t":{"_m":"kv","_p":{"k":["a"],"f":["d"],"d":[[19000,null,5]]}},"_a":[{"a":1},{"a":2}]})",
                   R"([{"a":null},{"a":"2022-01-13"}])"},
        DecodeCase{"RepeatedPackedNameFirstWins",
                   R"({"_t":{"_m":"kv","_p":{"k":["a","b","a"],"f":["d","d","ts"],"d":[[1],[2],[3]]}},"_a":[{"a":0,"b":0}]})",
                   R"([{"a":"1970-01-02","b":"1970-01-03"}])"},
        DecodeCase{"SecondNameListAppends",
                   R"({"_t":{"_m":"kv","_p":{"k":["a"],"f":["d","d"],"d":[[1],[2]],"k":["b","a"]}},"_a":[{"a":0,"b":0}]})",
                   R"([{"a":"1970-01-02","b":"1970-01-03"}])"},
        DecodeCase{"UnequalListsUnusedFieldIsFine",
                   R"({"_t":{"_m":"kv","_p":{"k":["a","b"],"f":["d"],"d":[[1],[2]]}},"_a":[{"a":0,"c":"b"}]})",
                   R"([{"a":"1970-01-02","c":"b"}])"}),
    [](const auto& row) { return std::string(row.param.name); });

// Elements pair with "_k" by position, so [0,"x"] becomes {"a":"1970-01-01","b":"x"}. An array
// whose length differs from the key list, or which holds a nested array, is copied, and objects
// are only walked, their members still able to hold records. Without "_k" the document unwraps
// unchanged, and "_p" plays no part in this mode.
INSTANTIATE_TEST_SUITE_P(
    ByPosition, Decode,
    ::testing::Values(
        DecodeCase{"Record", OBJ_META R"(,"_a":[0,"x"]})", R"({"a":"1970-01-01","b":"x"})"},
        DecodeCase{"NullElement", OBJ_META R"(,"_a":[null,"x"]})", R"({"a":null,"b":"x"})"},
        DecodeCase{"ArrayOfRecords", OBJ_META R"(,"_a":[[0,"x"],[1,"y"]]})",
                   R"([{"a":"1970-01-01","b":"x"},{"a":"1970-01-02","b":"y"}])"},
        DecodeCase{"WrongLengths", OBJ_META R"(,"_a":[[0],[0,"x",1]]})", R"([[0],[0,"x",1]])"},
        DecodeCase{"NestedArrayNoRecord", OBJ_META R"(,"_a":[0,[1]]})", R"([0,[1]])"},
        DecodeCase{"ObjectsOnlyWalked", OBJ_META R"(,"_a":[{"a":0},{"c":[5,"z"]}]})",
                   R"([{"a":0},{"c":{"a":"1970-01-06","b":"z"}}])"},
        DecodeCase{"NoKeyList", R"({"_t":{"_f":{"a":"d"},"_m":"obj"},"_a":[0,"x"]})", R"([0,"x"])"},
        DecodeCase{"PackedNotUsed",
                   R"({"_t":{"_k":["a","b"],"_f":{"a":"d"},"_m":"obj","_p":{"k":["b"],"f":["d"],"d":[[0]]}},"_a":[0,0]})",
                   R"({"a":"1970-01-01","b":0})"}),
    [](const auto& row) { return std::string(row.param.name); });

// Delta tables: each field has a format, a base text and deltas summed from it, so day lists
// 2024-01-01, 2024-01-02 and 2024-01-03, and t lists midnight and 01:00:00. A record member holds
// an index into its field's list.
#define TABLES                                                                       \
  R"({"_t":{"day":{"_f":"d","_b":"2024-01-01","_d":[0,1,1]},"t":{"_f":"dti","_b":)" \
  R"("2024-01-01T00:00:00","_d":[0,3600]}})"

// Indexes that are out of range, negative, fractional, strings or null are copied rather than
// failing, unlike packed indexes. An entry with an unknown format, no base or a mistyped member is
// left out, yet the base "2024-13-45" is read, month 13 and day 45 carrying forward to 2025-02-14.
// A later valid entry for a repeated field replaces the earlier one, while a later invalid one is
// skipped. A "_t" inside a record is dropped, and with no usable entry the document comes back as
// given.
INSTANTIATE_TEST_SUITE_P(
    DeltaTables, Decode,
    ::testing::Values(
        DecodeCase{"ArrayForm", TABLES R"(,"_a":[{"day":2,"t":1,"x":5}]})",
                   R"([{"day":"2024-01-03","t":"2024-01-01T01:00:00","x":5}])"},
        DecodeCase{"ArrayFormLeadingWhitespace", " " TABLES R"(,"_a": [{"day":0}]} junk)", R"([{"day":"2024-01-01"}])"},
        DecodeCase{"BadIndexesCopied", TABLES R"(,"_a":[{"day":3},{"day":-1},{"day":2.0},{"day":"1"},{"day":null}]})",
                   R"([{"day":3},{"day":-1},{"day":2.0},{"day":"1"},{"day":null}])"},
        DecodeCase{"ObjectFormTopLevelNotFlat", TABLES R"(,"rows":[{"day":0}],"day":1})",
                   R"({"rows":[{"day":"2024-01-01"}],"day":1})"},
        DecodeCase{"NestedObjectMakesNoRecord", TABLES R"(,"_a":[{"day":0,"meta":{"day":0}}]})",
                   R"([{"day":0,"meta":{"day":"2024-01-01"}}])"},
        DecodeCase{"NestedMetaDropped", TABLES R"(,"_a":[{"_t":1,"day":0}]})", R"([{"day":"2024-01-01"}])"},
        DecodeCase{"EpochEntry", R"({"_t":{"s":{"_f":"ts","_b":"1700000000","_d":[0,60]}},"_a":[{"s":1}]})",
                   R"([{"s":1700000060}])"},
        DecodeCase{"BadEntriesLeftOut",
                   R"({"_t":{"x":{"_f":"zz","_b":"1","_d":[0]},"y":{"_f":"d","_d":[0]},"z":{"_f":"d","_b":"2024-13-45","_d":[0]}},"_a":[{"x":0,"y":0,"z":0}]})",
                   R"([{"x":0,"y":0,"z":"2025-02-14"}])"},
        DecodeCase{"MistypedMembersLeaveEntryOut",
                   R"({"_t":{"x":{"_f":1,"_b":"1","_d":[0]},"y":{"_f":"ts","_b":"1","_d":[0.5]},"z":{"_f":"ts","_b":"7","_d":[0]}},"_a":[{"x":0,"y":0,"z":0}]})",
                   R"([{"x":0,"y":0,"z":7}])"},
        DecodeCase{"RepeatedFieldLaterEntryCounts",
                   R"({"_t":{"x":{"_f":"ts","_b":"1","_d":[0]},"y":{"_f":"ts","_b":"7","_d":[0]},"x":{"_f":"ts","_b":"5","_d":[0]},"y":{"_f":"zz","_b":"8","_d":[0]}},"_a":[{"x":0,"y":0}]})",
                   R"([{"x":5,"y":7}])"},
        DecodeCase{"AllEntriesLeftOut", R"({"_t":{"x":{"_f":"zz"}},"_a":[{"x":0}]})", R"({"_t":{"x":{"_f":"zz"}},"_a":[{"x":0}]})"},
        DecodeCase{"EmptyTables", R"({"_t":{},"_a":[{"x":0}]})", R"({"_t":{},"_a":[{"x":0}]})"},
        DecodeCase{"BaseAndDeltasWrap",
                   R"({"_t":{"s":{"_f":"ts","_b":"9223372036854775807","_d":[1]}},"_a":[{"s":0}]})",
                   R"([{"s":-9223372036854775808}])"}),
    [](const auto& row) { return std::string(row.param.name); });

// Every failure of the decoder, with its exact text.
struct ErrorCase {
  const char* name;
  const char* input;
  // The full message, with the kind prefix and any byte offset.
  const char* message;
};

class DecodeError : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(DecodeError, FailsWithText) { EXPECT_EQ(decode_err(GetParam().input), GetParam().message); }

// Record errors count offsets from the record's opening brace: in {"a":"2022-01-08"} the string
// starts at byte 5, and in {"b":1,"a":true} the bool starts at byte 11. Syntax errors count from
// the document's start: KV_META is 41 bytes, so in ,"x":[1,] the opening bracket sits at 46 and
// the closing bracket after the comma at 49. Packed indexes must be plain integers below the table
// size, so 2, -0, 1.0 and 2 to the 64th fail; counts must fit a signed 64-bit integer.
INSTANTIATE_TEST_SUITE_P(
    Temporal, DecodeError,
    ::testing::Values(
        ErrorCase{"IndexPastTable", PACKED_META R"(,"_a":[{"a":2}]})", "Deserialization failed: index out of range"},
        ErrorCase{"IndexOneInTableOfOne", R"({"_t":{"_m":"kv","_p":{"k":["a"],"f":["d"],"d":[[7]]}},"_a":[{"a":1}]})",
                  "Deserialization failed: index out of range"},
        ErrorCase{"IndexNegativeZero", PACKED_META R"(,"_a":[{"a":-0}]})",
                  "Deserialization failed: invalid digit found in string"},
        ErrorCase{"IndexFraction", PACKED_META R"(,"_a":[{"a":1.0}]})",
                  "Deserialization failed: invalid digit found in string"},
        ErrorCase{"IndexTooLarge", PACKED_META R"(,"_a":[{"a":18446744073709551616}]})",
                  "Deserialization failed: number too large to fit in target type"},
        ErrorCase{"IndexString", PACKED_META R"(,"_a":[{"a":"0"}]})",
                  "Deserialization failed: expected int but found string at index 5"},
        ErrorCase{"CountFraction", KV_META R"(,"_a":{"a":1.5}})", "Deserialization failed: invalid digit found in string"},
        ErrorCase{"CountExponent", KV_META R"(,"_a":{"a":1e3}})", "Deserialization failed: invalid digit found in string"},
        ErrorCase{"CountTooLarge", KV_META R"(,"_a":{"a":9223372036854775808}})",
                  "Deserialization failed: number too large to fit in target type"},
        ErrorCase{"CountTooSmall", KV_META R"(,"_a":{"a":-9223372036854775809}})",
                  "Deserialization failed: number too small to fit in target type"},
        ErrorCase{"CountString", KV_META R"(,"_a":{"a":"2022-01-08"}})",
                  "Deserialization failed: expected int but found string at index 5"},
        ErrorCase{"CountBool", KV_META R"(,"_a":[{"b":1,"a":true}]})",
                  "Deserialization failed: expected int but found bool at index 11"},
        ErrorCase{"EpochString", KV_META R"(,"_a":{"t":"x"}})", "Deserialization failed: expected int but found string at index 5"},
        ErrorCase{"UnequalPackedLists", R"({"_t":{"_m":"kv","_p":{"k":["a","b"],"f":["d"],"d":[[1],[2]]}},"_a":[{"b":0}]})",
                  "Deserialization failed: packed field without a format or a table"},
        ErrorCase{"MissingTable", R"({"_t":{"_m":"kv","_p":{"k":["a"],"f":["d"]}},"_a":[{"a":0}]})",
                  "Deserialization failed: packed field without a format or a table"},
        ErrorCase{"SyntaxInObjectForm", KV_META R"(,"x":[1,]})", "Deserialization failed: trailing comma at index 49"},
        ErrorCase{"ObjRowString", OBJ_META R"(,"_a":["1970-01-01","x"]})",
                  "Deserialization failed: expected int but found string at index 1"},
        ErrorCase{"ObjRowFraction", OBJ_META R"(,"_a":[1.5,"x"]})", "Deserialization failed: invalid digit found in string"},
        // Offsets count from the record's own brace, however deep it lies.
        ErrorCase{"NestedRecordOffset", KV_META R"(,"_a":[[{"x":[{"b":1,"a":"s"}]}]]})",
                  "Deserialization failed: expected int but found string at index 11"},
        ErrorCase{"RecordUnderMixedNesting", KV_META R"(,"x":{"y":[{"z":{"a":1},"w":[1,{"b":2,"t":true}]}]}})",
                  "Deserialization failed: expected int but found bool at index 11"},
        // The tables document in the object form reports syntax at its own offsets.
        ErrorCase{"TablesObjectFormSyntax", R"({"_t":{"d":{"_f":"d","_b":"2024-01-01","_d":[0,1]}},"x":{"y":[1,{"d":1}],"z":[1,]}})",
                  "Deserialization failed: trailing comma at index 80"}),
    [](const auto& row) { return std::string(row.param.name); });

// 202 brackets fail and 201 decode unchanged. The array starts at offset 46, after the 41-byte
// meta and ,"x":, so offset 246 is the 201st opening bracket.
TEST(TemporalDecode, NestingBeyondSkipLimitFails) {
  // The innermost empty array adds no level to the reader's skip.
  const std::string deep = repeat("[", 202) + repeat("]", 202);
  EXPECT_EQ(decode_err(KV_META R"(,"x":)" + deep + "}"),
            "Deserialization failed: recursion limit exceeded at index 246");
  const std::string ok = repeat("[", 201) + repeat("]", 201);
  // The nested empty arrays are copied unchanged and only the meta is dropped.
  EXPECT_EQ(decode_ok(KV_META R"(,"x":)" + ok + "}"), "{\"x\":" + ok + "}");
}

// A member is matched to its packed field by a lookup, not by a walk along "k":
// with 50,000 names of one length and a long shared prefix, 20,000 members
// take three seconds with a walk in a release build, a tenth with a lookup.
TEST(TemporalDecode, ManyPackedNames) {
  // Fifty thousand packed names and two thousand records make the cost of each member lookup show
  // in run time.
  constexpr int kNames = 50000, kRecords = 2000;
  // Zero-pads the number to six digits, so all names of one tag have the same length and differ
  // only in their last bytes.
  auto name = [](const char* tag, int i) {
    std::string digits = std::to_string(i);
    return "\"a_field_name_with_a_rather_long_shared_prefix_" + std::string(tag) + std::string(6 - digits.size(), '0') +
           digits + "\"";
  };
  // The first name comes again last: its first position counts.
  std::string names = name("n", 0), formats = R"("ts")", rows = "[7]";
  // Name i gets the table [i], so a member holding index 0 decodes to the epoch value i.
  for (int i = 1; i < kNames; ++i) {
    names += "," + name("n", i);
    formats += R"(,"ts")";
    rows += ",[" + std::to_string(i) + "]";
  }
  // Name 0 is listed again with table [8]; the expected 7 shows its first listing wins.
  names += "," + name("n", 0);
  formats += R"(,"ts")";
  rows += ",[8]";
  // The members use the last, the second and the first name, so lookups land at both ends of the
  // list.
  std::string record = "{" + name("n", kNames - 1) + ":0," + name("n", 1) + ":0," + name("n", 0) + ":0";
  std::string expected = "{" + name("n", kNames - 1) + ":" + std::to_string(kNames - 1) + "," + name("n", 1) + ":1," +
                         name("n", 0) + ":7";
  // Seven "m" members have no packed field and must come back unchanged.
  for (int m = 0; m < 7; ++m) {
    record += "," + name("m", m) + ":" + std::to_string(m);
    expected += "," + name("m", m) + ":" + std::to_string(m);
  }
  record += "}";
  expected += "}";
  // One array of kRecords identical records under "_a", so the output is those records restored in
  // a bare array.
  const std::string doc = R"({"_t":{"_m":"kv","_p":{"k":[)" + names + R"(],"f":[)" + formats + R"(],"d":[)" + rows +
                          R"(]}},"_a":[)" + repeat(record + ",", kRecords - 1) + record + "]}";
  const std::string out = decode_ok(doc);
  // kRecords copies of the record, kRecords minus one commas and the two brackets add up to this
  // length.
  EXPECT_EQ(out.size(), expected.size() * kRecords + kRecords + 1);
  // EXPECT_TRUE rather than EXPECT_EQ, so a failure does not print both multi-megabyte strings.
  EXPECT_TRUE(out == "[" + repeat(expected + ",", kRecords - 1) + expected + "]");
}

// Field names all of one std::hash value: the format map and the field tables
// are looked up per member, so a hashed map would make this document cost
// names times members (four seconds in a release build, against a twentieth).
TEST(TemporalDecode, CollidingFieldNames) {
  // Thirteen names sharing one std::hash value; where this standard library hashes them apart, the
  // case cannot arise and the test is skipped.
  const std::vector<std::string> names = colliding_names::make(13);
  if (!colliding_names::all_collide(names)) GTEST_SKIP() << "this library hashes strings otherwise";
  std::string formats, tables, record, expected;
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string sep = i ? "," : "";
    const std::string n = "\"" + names[i] + "\"";
    // Every name is formatted as epoch seconds, which the decoder copies, so the first document
    // must decode to its record unchanged.
    formats += sep + n + R"(:"ts")";
    // Name i gets base "0" and the single delta i+1, so index 0 in the record decodes to i+1.
    tables += sep + n + R"(:{"_f":"ts","_b":"0","_d":[)" + std::to_string(i + 1) + "]}";
    record += sep + n + ":0";
    expected += sep + n + ":" + std::to_string(i + 1);
  }
  // Only the "_a" array comes back, with every value as written.
  EXPECT_TRUE(decode_ok(R"({"_t":{"_f":{)" + formats + R"(},"_m":"kv"},"_a":[{)" + record + "}]}") ==
              "[{" + record + "}]");
  // The delta-table form of the same record, each member replaced by its own field's value.
  EXPECT_TRUE(decode_ok(R"({"_t":{)" + tables + R"(},"_a":[{)" + record + "}]}") == "[{" + expected + "}]");
}

// Names that share one std::hash value are told apart by the encoder too, each
// with its own field, in records of more members than it remembers by position.
TEST(TemporalEncode, CollidingFieldNames) {
  // Eleven colliding names, skipped like the decoder test when the library hashes them apart.
  const std::vector<std::string> names = colliding_names::make(11);
  if (!colliding_names::all_collide(names)) GTEST_SKIP() << "this library hashes strings otherwise";
  std::string first, second;
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string sep = i ? "," : "";
    // Epoch seconds inside the accepted range, different for each name, so each name must be
    // classed as a field of its own.
    first += sep + "\"" + names[i] + "\":" + std::to_string(1700000000 + i);
    second += sep + "\"" + names[i] + "\":" + std::to_string(1800000000 + i);
  }
  const std::string doc = "[{" + first + "},{" + second + "}]";
  RoundTrip rt = round_trip(doc);
  ASSERT_TRUE(rt.encoded.has_value());
  EXPECT_EQ(rt.decoded, doc);
  // The encoded text up to the close of "_f" holds the format map; counting :"ts" in it gives one
  // per field, and all eleven must be there.
  const std::string meta = rt.encoded->substr(0, rt.encoded->find("},\"_m\""));
  size_t listed = 0;
  for (size_t at = meta.find(":\"ts\""); at != std::string::npos; at = meta.find(":\"ts\"", at + 1)) ++listed;
  EXPECT_EQ(listed, names.size());
}

TEST(TemporalDecode, ExtremeCountsGiveText) {
  // Counts far outside the calendar still decode to some text, never fail or overflow.
  for (const char* format : {"d", "dts", "dti"}) {
    // The two 64-bit extremes and two further counts; only the kind of output is checked, not its
    // spelling.
    for (const char* count : {"9223372036854775807", "-9223372036854775808", "-719469", "2932897"}) {
      const std::string doc = std::string(R"({"_t":{"_f":{"a":")") + format + R"("},"_m":"kv"},"_a":[{"a":)" + count + "}]}";
      const std::string out = decode_ok(doc);
      // rfind at 0 tests that the output starts with this prefix, the value's opening quote
      // included, so the count became text.
      EXPECT_EQ(out.rfind(R"([{"a":")", 0), 0u) << out;
    }
  }
}

// read_delta_list returns running sums: [19723,2] gives 19723 and 19725. A null keeps the sum,
// sums wrap at 64 bits, and a fraction, a string, a number above the signed range or a non-array
// gives nullopt for the whole list.
TEST(TemporalDecode, ReadDeltaList) {
  struct Row {
    const char* text;
    std::optional<std::vector<std::optional<int64_t>>> expected;
  };
  const std::vector<Row> rows = {
      {"[19723,2]", std::vector<std::optional<int64_t>>{19723, 19725}},
      {"[5,null,3]", std::vector<std::optional<int64_t>>{5, std::nullopt, 8}},
      {"[]", std::vector<std::optional<int64_t>>{}},
      {"[9223372036854775807,1]", std::vector<std::optional<int64_t>>{INT64_MAX, INT64_MIN}},
      {"[-9223372036854775808,-1]", std::vector<std::optional<int64_t>>{INT64_MIN, INT64_MAX}},
      {"[1.5]", std::nullopt},
      {"[\"x\"]", std::nullopt},
      {"[9223372036854775808]", std::nullopt},
      {"{}", std::nullopt},
  };
  for (const Row& row : rows) {
    // A reader over the list text alone, so the list is the first value it meets.
    zelto::JsonReader r(row.text);
    EXPECT_EQ(zelto::temporal::read_delta_list(r), row.expected) << row.text;
  }
}

// ---------------------------------------------------------------------------
// Inputs that must come back as they were handed in (compact inputs, so the
// decoder's compact output must equal them byte for byte).

struct RoundTripCase {
  const char* name;
  std::string input;
  // Whether the encoder must give a result; either way the decoded text must equal the input.
  bool encodes;
};

class RoundTripFixed : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(RoundTripFixed, ComesBack) {
  const RoundTripCase& c = GetParam();
  RoundTrip rt = round_trip(c.input);
  EXPECT_EQ(rt.encoded.has_value(), c.encodes) << (rt.encoded ? *rt.encoded : "");
  // round_trip substitutes the input when there is no result, so this one check covers the encoded
  // and the declined path alike.
  EXPECT_EQ(rt.decoded, c.input);
}

// One record with n date fields, even indexes on 2024-01-02 and odd ones on 2024-01-01.
std::string many_names(int n) {
  std::string s = "[{";
  for (int i = 0; i < n; ++i) {
    if (i) s += ",";
    s += "\"f" + std::to_string(i) + "\":\"2024-01-" + (i % 2 ? "01" : "02") + "\"";
  }
  return s + "}]";
}

// One record nested inside the given number of arrays.
std::string nested(int arrays) { return repeat("[", arrays) + R"({"d":"2024-01-01"})" + repeat("]", arrays); }

// Documents that could not come back exactly must be declined: a date text that parses but formats
// otherwise (Feb30, LeapSecond, Hour24, escaped digits), a field met with another format or a
// bool, or a meta lookalike. Depth 199 still encodes and 200 does not. Years before 1970, years 0
// and 9999, nulls, an empty key and keys needing escapes round trip, and OtherFieldStillEncoded
// shows one excluded name leaving the other field encoded.
INSTANTIATE_TEST_SUITE_P(
    Temporal, RoundTripFixed,
    ::testing::Values(
        // A lone "_a" member would read back as the array form without its object.
        RoundTripCase{"LoneArrayMember", R"({"_a":[{"d":"2024-01-01"},{"d":"2024-01-02"}]})", true},
        RoundTripCase{"ArrayMemberWithOthers", R"({"_a":[{"d":"2024-01-01"}],"b":1})", true},
        // The document object is never restored as a record.
        RoundTripCase{"TopLevelLeaf", R"({"d":"2024-01-01","x":1})", false},
        RoundTripCase{"TopLevelScalarsBesideRecords", R"({"d":"2024-01-01","r":[{"d":"2024-01-02"}]})", true},
        // Another format under a field's name in an uncounted leaf or a duplicate member.
        RoundTripCase{"DateUnderDateTimeField",
                      R"([{"d":"2024-01-01 10:00:00"},{"d":"2024-01-02 10:00:00"},{"x":1,"d":"2024-01-03"}])", false},
        RoundTripCase{"DateUnderEpochField", R"([{"t":1700000000},{"t":1700000001},{"x":1,"t":"2024-01-01"}])", false},
        RoundTripCase{"EpochUnderDateField", R"([{"d":"2024-01-01"},{"x":1,"d":1700000000}])", false},
        RoundTripCase{"DuplicateMemberFormats", R"([{"d":"2024-01-01","d":"2024-01-01 10:00:00"}])", false},
        RoundTripCase{"OtherFieldStillEncoded",
                      R"([{"a":"2024-01-01","d":"2024-01-01 10:00:00"},{"a":"2024-01-02","x":1,"d":"2024-01-03"}])", true},
        // Texts that parse but do not format back to themselves.
        RoundTripCase{"Feb30", R"([{"d":"2024-01-01"},{"d":"2024-02-30"}])", false},
        RoundTripCase{"ZeroDate", R"([{"d":"0000-00-00"}])", false},
        RoundTripCase{"LeapSecond", R"([{"t":"2024-01-01 23:59:60"}])", false},
        RoundTripCase{"Hour24", R"([{"t":"2024-01-01T24:00:00"}])", false},
        RoundTripCase{"EscapedDigits", R"([{"d":"2024\u002d01-01"}])", false},
        RoundTripCase{"YearZero", R"([{"d":"0000-01-01"},{"d":"9999-12-31"}])", true},
        RoundTripCase{"BoolInField", R"([{"d":"2024-01-01"},{"d":true}])", false},
        RoundTripCase{"BoolInNestedObject", R"([{"d":"2024-01-01"},{"x":[{"d":false}]}])", false},
        RoundTripCase{"NullInField", R"([{"d":"2024-01-01"},{"d":null}])", true},
        RoundTripCase{"ManyNames", many_names(300), true},
        RoundTripCase{"DepthAtLimit", nested(199), true}, RoundTripCase{"DepthPastLimit", nested(200), false},
        RoundTripCase{"VeryDeep", nested(100000), false},
        RoundTripCase{"ExistingMetaMember", R"({"_t":{"_m":"kv"},"r":[{"d":"2024-01-01"}]})", true},
        RoundTripCase{"MetaLookalikeExcludesItsNames", R"({"_t":{"_f":{"d":"d"},"_m":"kv"},"_a":[{"d":"2024-01-01"}]})", false},
        RoundTripCase{"NegativeYearsAndPacking",
                      R"([{"d":"1900-01-01"},{"d":"1900-01-01"},{"d":"1900-01-01"},{"d":"1969-12-31"},{"d":"1900-01-01"}])",
                      true},
        RoundTripCase{"UncountedLeafSameFormat", R"([{"d":"2024-01-01","a":1},{"a":2,"d":"2024-01-05"}])", true},
        RoundTripCase{"EmptyKeyField", R"([{"":"2024-01-01"},{"":"2024-01-02"}])", true},
        RoundTripCase{"KeysNeedEscaping", R"([{"q\"k\\":"2024-01-01","\u0001":1}])", true}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(TemporalRoundTrip, TrailingBytes) {
  // Bytes other than whitespace after the document make the encoder decline, in the array and the
  // object form alike.
  EXPECT_FALSE(encode(R"([{"d":"2024-01-01"}] x)").has_value());
  EXPECT_FALSE(encode(R"({"r":[{"d":"2024-01-01"}]} {})").has_value());
  // Trailing space, CR, LF and tab are accepted but do not come back: the decoded text ends at the
  // closing bracket.
  RoundTrip rt = round_trip("[{\"d\":\"2024-01-01\"}] \r\n\t");
  ASSERT_TRUE(rt.encoded.has_value());
  EXPECT_EQ(rt.decoded, R"([{"d":"2024-01-01"}])");
}

TEST(TemporalRoundTrip, EscapedKeyComesBackDecoded) {
  // Keys are rewritten from their decoded text: the record, not its bytes, comes back.
  RoundTrip rt = round_trip(R"([{"\u0064ay":"2024-01-01","s":"\u00e9"}])");
  ASSERT_TRUE(rt.encoded.has_value());
  EXPECT_EQ(rt.decoded, "[{\"day\":\"2024-01-01\",\"s\":\"\\u00e9\"}]");
  // An escaped lone "_a" member still comes back inside its object.
  rt = round_trip(R"({"\u005fa":[{"d":"2024-01-01"}]})");
  ASSERT_TRUE(rt.encoded.has_value());
  EXPECT_EQ(rt.decoded, R"({"_a":[{"d":"2024-01-01"}]})");
}

// ---------------------------------------------------------------------------
// Generated documents: records with dates, date-times of both separators and
// epoch numbers mixed with other values and nesting, all written compactly so
// that the decoded text must equal the input byte for byte.

namespace {

// Deterministic from its seed, so a failing document comes back on a rerun with the same seed.
class Generator {
 public:
  explicit Generator(uint32_t seed) : rng_(seed) {}

  // One document in four is an object of one to three members, each a scalar or a records array;
  // the rest are a records array alone.
  std::string document() {
    std::string out;
    if (pick(4) == 0) {
      out += "{";
      const int n = 1 + pick(3);
      for (int i = 0; i < n; ++i) {
        if (i) out += ",";
        out += "\"" + key() + "\":";
        if (pick(3) == 0) {
          // The scalar's kind comes from a second key draw, not from the member name just written.
          out += scalar(key());
        } else {
          out += records();
        }
      }
      out += "}";
    } else {
      out = records();
    }
    return out;
  }

 private:
  // A draw in [0, n) by the remainder of the 32-bit generator output.
  int pick(int n) { return static_cast<int>(rng_() % static_cast<uint32_t>(n)); }

  std::string key() {
    // Underscore keys and keys whose names suggest each temporal format, so both sides of the
    // field rules come up.
    static const char* const kKeys[] = {"d", "at", "t", "ms", "id", "name", "_r", "_x", "iso", "x"};
    return kKeys[pick(10)];
  }

  // Zero-pads a value below 10 to two digits.
  std::string two(int v) { return (v < 10 ? "0" : "") + std::to_string(v); }

  std::string date() {
    // Years 1990 to 2029 and days 1 to 28, so every generated date exists in its month.
    return std::to_string(1990 + pick(40)) + "-" + two(1 + pick(12)) + "-" + two(1 + pick(28));
  }

  std::string time() { return two(pick(24)) + ":" + two(pick(60)) + ":" + two(pick(60)); }

  // Mostly the value the key's name suggests, sometimes something that clashes.
  std::string scalar(const std::string& k) {
    // Five rolls in twenty give a clashing value whatever the key: null, a bool, a date-time of
    // either separator, a number with or without .5, or 2024-02-30 or 2024-02-31, which do not
    // exist.
    const int roll = pick(20);
    if (roll == 0) return "null";
    if (roll == 1) return pick(2) ? "true" : "false";
    if (roll == 2) return "\"" + date() + (pick(2) ? " " : "T") + time() + "\"";
    if (roll == 3) return std::to_string(pick(1000)) + (pick(2) ? ".5" : "");
    if (roll == 4) return "\"2024-02-3" + std::to_string(pick(2)) + "\"";
    if (k == "d") return "\"" + date() + "\"";
    if (k == "at") return "\"" + date() + " " + time() + "\"";
    if (k == "iso") return "\"" + date() + "T" + time() + "\"";
    // Seconds from 946684801, the first accepted, up to about 1.05e9, well inside the seconds
    // range.
    if (k == "t") return std::to_string(946684801 + static_cast<int64_t>(rng_() % 100000000));
    // Milliseconds from 1.6e12 upward by less than a million, inside the millisecond range.
    if (k == "ms") return std::to_string(int64_t{1600000000000} + static_cast<int64_t>(rng_() % 1000000));
    if (k == "name") return "\"n" + std::to_string(pick(5)) + "\"";
    // Other keys, the underscore ones included, get a small integer.
    return std::to_string(pick(50));
  }

  // Below depth 3 one member in twelve holds a nested records array, so records nest at most three
  // arrays deeper than the outer one.
  std::string record(int depth) {
    std::string out = "{";
    const int n = 1 + pick(4);
    for (int i = 0; i < n; ++i) {
      if (i) out += ",";
      const std::string k = key();
      out += "\"" + k + "\":";
      if (depth < 3 && pick(12) == 0) {
        out += records(depth + 1);
      } else {
        out += scalar(k);
      }
    }
    return out + "}";
  }

  // Zero to eleven elements: about seven in twelve are the shared shape, one in three a fresh
  // record and one in twelve a bare number, which is no record at all.
  std::string records(int depth = 0) {
    std::string out = "[";
    const int n = pick(12);
    // Repeat one shape so that records share their key list.
    const std::string shape = record(depth);
    for (int i = 0; i < n; ++i) {
      if (i) out += ",";
      if (pick(3) == 0) {
        out += record(depth);
      } else if (pick(8) == 0) {
        out += std::to_string(i);
      } else {
        out += shape;
      }
    }
    return out + "]";
  }

  // std::mt19937 yields the same sequence for a seed on every standard library, so the documents
  // do not vary by platform.
  std::mt19937 rng_;
};

}  // namespace

// Three thousand documents from a fixed seed; ASSERT stops at the first mismatch and shows its
// encoding.
TEST(TemporalRoundTrip, GeneratedDocuments) {
  Generator gen(20261212);
  int encoded = 0;
  for (int i = 0; i < 3000; ++i) {
    const std::string doc = gen.document();
    RoundTrip rt = round_trip(doc);
    if (rt.encoded) ++encoded;
    ASSERT_EQ(rt.decoded, doc) << "encoded as " << (rt.encoded ? *rt.encoded : "(no result)");
  }
  // The generator must exercise the encoder, not only its refusals.
  EXPECT_GT(encoded, 300);
}

// Damaged temporal documents end in a result or an error; under the sanitizer
// build this also checks that no list or table is read out of bounds.
TEST(TemporalDecode, DamagedDocumentsNeverCrash) {
  // One seed per form: packed key-value with a null delta, by-position with nested arrays, delta
  // tables with a wrapping delta, and a format map holding the 64-bit extremes.
  const std::vector<std::string> seeds = {
      R"({"_t":{"_f":{},"_m":"kv","_p":{"k":["d","t"],"f":["d","ts"],"d":[[19723,2],[1700000000,60,null]]}},"_a":[{"d":0,"t":1},{"d":1,"t":2}]})",
      R"({"_t":{"_k":["a","b"],"_f":{"a":"dts"},"_m":"obj"},"_a":[[0,"x"],[[1,2],{"a":3}]]})",
      R"({"_t":{"day":{"_f":"d","_b":"2024-01-01","_d":[0,1]},"s":{"_f":"ts","_b":"-5","_d":[9223372036854775807,9]}},"r":[{"day":1,"s":1}]})",
      R"({"_t":{"_f":{"a":"dti","b":"tm"},"_m":"kv"},"x":{"a":-9223372036854775808,"b":1},"y":[{"a":9223372036854775807}]})",
  };
  // JSON syntax, literal letters, meta key letters and escape bytes, so edits tend to give
  // documents close to valid ones.
  const std::string alphabet = "{}[]\":,0123456789-.eEnulltruefalse_tafkpdmobj \\u";
  std::mt19937 rng(7);
  for (const std::string& seed : seeds) {
    for (int i = 0; i < 2000; ++i) {
      std::string doc = seed;
      // One to three edits, each a replacement, an erasure of up to four bytes or an insertion;
      // erase stops at the end of the string.
      const int edits = 1 + static_cast<int>(rng() % 3);
      // Stops once erasures empty the document, since a remainder by zero size is undefined.
      for (int e = 0; e < edits && !doc.empty(); ++e) {
        const size_t at = rng() % doc.size();
        switch (rng() % 3) {
          case 0: doc[at] = alphabet[rng() % alphabet.size()]; break;
          case 1: doc.erase(at, 1 + rng() % 4); break;
          default: doc.insert(at, 1, alphabet[rng() % alphabet.size()]);
        }
      }
      // Success needs no check; a failure must be of the Deserialization kind, and a crash or
      // sanitizer report fails the run.
      auto r = TemporalStrategy().decompress(doc);
      if (!r.has_value()) {
        EXPECT_EQ(r.error().kind, zelto::OptimizeError::Deserialization) << doc;
      }
    }
  }
}

// ---------------------------------------------------------------------------
// The one-pass road of the "kv" decoder against the checked road it falls back
// to: the same bytes or the same error text, whatever the document.

namespace {

// Folds value and error into one string, so the two roads compare with a single EXPECT_EQ and the
// difference shows which one failed.
std::string outcome(const zelto::Result<Bytes, zelto::OptimizeError>& r) {
  return r.has_value() ? "ok " + r.value() : "error " + r.error().message();
}

// Both roads get the same output bound; the default is the library's decoded-size limit.
void expect_same_roads(const std::string& doc, uint64_t limit = zelto::kMaxDecodedBytes) {
  EXPECT_EQ(outcome(zelto::temporal::temporal_decompress(doc, limit)),
            outcome(zelto::temporal::temporal_decompress_checked(doc, limit)))
      << doc;
}

}  // namespace

struct OnePassCase {
  const char* name;
  const char* input;
  // The whole outcome string as outcome() writes it.
  const char* expected;  // "ok <bytes>" or "error <text>"
};

class OnePass : public ::testing::TestWithParam<OnePassCase> {};

// Checks the fast road's exact outcome first, then that the checked road agrees.
TEST_P(OnePass, AgreesWithCheckedRoad) {
  const std::string doc = GetParam().input;
  EXPECT_EQ(outcome(zelto::temporal::temporal_decompress(doc)), GetParam().expected);
  expect_same_roads(doc);
}

// In RestoredThenNested the first record is read as one until "n" holds an array, so its a members
// stay 0 and 1, while the second record becomes 1970-01-02. An unrestorable member fails only in a
// record that stays flat. KeysChangePosition shows b, a and ab each matched correctly despite
// shifting positions. A syntax fault inside "_a" leaves the document unrecognized and copied; in
// another member it is the walk's error at a document offset.
INSTANTIATE_TEST_SUITE_P(
    Temporal, OnePass,
    ::testing::Values(
        // Read as a record until a member holds an array or object: what was
        // restored by then is read again as walked text.
        OnePassCase{"RestoredThenNested", KV_META R"(,"_a":[{"a":0,"n":[1],"a":1},{"a":1}]})",
                    R"(ok [{"a":0,"n":[1],"a":1},{"a":"1970-01-02"}])"},
        OnePassCase{"PlainThenNested", KV_META R"(,"_a":[{"x":"s","n":{"a":2}}]})",
                    R"(ok [{"x":"s","n":{"a":"1970-01-03"}}])"},
        // A member that cannot be restored is an error only in a record.
        OnePassCase{"UnrestorableThenNested", KV_META R"(,"_a":[{"a":"x","n":{}},{"a":0,"a":"y","n":[]}]})",
                    R"(ok [{"a":"x","n":{}},{"a":0,"a":"y","n":[]}])"},
        OnePassCase{"UnrestorableInRecord", KV_META R"(,"_a":[{"a":0},{"a":true}]})",
                    "error Deserialization failed: expected int but found bool at index 5"},
        // Whitespace anywhere, the reread object's included, is left out.
        OnePassCase{"Whitespace", KV_META " ,\n \"_a\" :\t[ {\r \"a\" : 0 , \"n\" : [ ] } , { \"a\" : 1 } ] \n}",
                    R"(ok [{"a":0,"n":[]},{"a":"1970-01-02"}])"},
        // Keys are compared with the previous object's key at the same position.
        OnePassCase{"KeysChangePosition", KV_META R"(,"_a":[{"a":0,"b":0},{"b":1,"a":1},{"ab":2,"a":2}]})",
                    R"(ok [{"a":"1970-01-01","b":0},{"b":1,"a":"1970-01-02"},{"ab":2,"a":"1970-01-03"}])"},
        OnePassCase{"EscapedAndUtf8Keys", KV_META R"(,"_a":[{"\u0061":0,"\n\/":1,"é":"\t"}]})",
                    "ok [{\"a\":\"1970-01-01\",\"\\n/\":1,\"é\":\"\\t\"}]"},
        OnePassCase{"ObjectForm", PACKED_META R"(, "r" : [{"a":1,"a":null}], "a" : 0 })",
                    R"(ok {"r":[{"a":"2022-01-13","a":null}],"a":0})"},
        OnePassCase{"EpochAsItIs", KV_META R"(,"_a":[{"t":1.5e9,"u":-0}]})", R"(ok [{"t":1.5e9,"u":-0}])"},
        OnePassCase{"ArrayThenAnotherMember", KV_META R"(,"_a":[{"a":0}],"b":1})",
                    R"(ok {"_a":[{"a":"1970-01-01"}],"b":1})"},
        // A fault inside "_a" makes no temporal document; in the object form it
        // is the walk's error.
        OnePassCase{"SyntaxFaultInArray", KV_META R"(,"_a":[{"a":0},{"a":1,}]})",
                    R"(ok {"_t":{"_f":{"a":"d","t":"ts"},"_m":"kv"},"_a":[{"a":0},{"a":1,}]})"},
        OnePassCase{"SyntaxFaultInMember", KV_META R"(,"r":[{"a":0},{"a":1,}]})",
                    "error Deserialization failed: trailing comma at index 62"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(TemporalDecode, OnePassAgreesOnDamagedDocuments) {
  // Seeds for the packed array form with a nested record and whitespace, and the object form with
  // escapes and nested objects.
  const std::vector<std::string> seeds = {
      PACKED_META R"(,"_a":[{"a":0,"x":"s"},{"a":1,"n":[{"a":0}]},{ "a" : null }]})",
      KV_META R"(,"r":[{"a":19000,"t":1700000000,"s":"\u00e9\\"}],"o":{"a":1,"k":{"a":-1}}})",
  };
  const std::string alphabet = "{}[]\":,0123456789-.eEnulltruefalse_ta \\u\t";
  std::mt19937 rng(11);
  for (const std::string& seed : seeds) {
    // The unedited seed first, so a disagreement on valid input shows apart from the fuzzed cases.
    expect_same_roads(seed);
    for (int i = 0; i < 3000; ++i) {
      std::string doc = seed;
      const int edits = 1 + static_cast<int>(rng() % 3);
      for (int e = 0; e < edits && !doc.empty(); ++e) {
        const size_t at = rng() % doc.size();
        switch (rng() % 3) {
          case 0: doc[at] = alphabet[rng() % alphabet.size()]; break;
          case 1: doc.erase(at, 1 + rng() % 4); break;
          default: doc.insert(at, 1, alphabet[rng() % alphabet.size()]);
        }
      }
      // The default bound here; the next line repeats the comparison with half the document's size
      // as the bound.
      expect_same_roads(doc);
      // Under a bound the output passes, both roads refuse alike.
      expect_same_roads(doc, doc.size() / 2);
    }
  }
}
