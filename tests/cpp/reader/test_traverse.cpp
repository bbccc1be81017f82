/*
 * Tests the embedded-object expansion, which scans the first JSON value of a document, picks out
 * objects whose bytes begin with a strategy's exact opening text, hands each one to a decoder
 * along with a byte budget, and splices the decoded text back in one pass. A Recorder decoder
 * stands in for real strategies and answers numbered tags, so each test can see which payloads
 * were decoded and in what order. Further tests exercise the lower pieces on their own: the span
 * finder, the look-alike check that shares the scan's depth rule, and the splice of ordered
 * replacements.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "compressors/optimize/shared/traverse.h"
#include "compressors/optimize/strategies/columnar/types.h"
#include "compressors/optimize/strategies/pathtree/types.h"

using zelto::Bytes;
using zelto::ByteView;
using zelto::OptimizeError;
using zelto::Replacement;
using zelto::Result;

namespace {

// Payloads are matched against the columnar strategy's opening unless a test names another one.
constexpr std::string_view kCol = zelto::columnar::kOpening;
// The bound is high enough that no document here reaches it, so only the bound test exercises the
// limit; the name appears in the overflow message.
const zelto::OutputBound kUnbounded{"columnar", UINT64_MAX};

// A decoder that records what it was handed and answers a short tag per call.
struct Recorder {
  // Every object handed to the decoder, in call order.
  std::vector<std::string> seen;
  zelto::ObjectDecoder decoder() {
    // The second argument is the byte budget, which is ignored here. The tag counts calls, so <1>
    // marks the first payload decoded.
    return [this](ByteView obj, uint64_t) -> Result<Bytes, OptimizeError> {
      seen.emplace_back(obj);
      return Bytes("<" + std::to_string(seen.size()) + ">");
    };
  }
};

// Reduces a run to "ok" or the error text, for cases that only care whether the scan fails.
std::string expand_error(std::string_view doc) {
  Recorder rec;
  auto r = zelto::expand_embedded_objects(doc, kCol, rec.decoder(), kUnbounded);
  return r ? "ok" : r.error().message();
}

// Wraps inner in that many arrays; for example, nested(2, "1") gives [[1]], and the bracket
// opening level n sits at index n-1.
std::string nested(int levels, std::string_view inner) {
  return std::string(levels, '[') + std::string(inner) + std::string(levels, ']');
}

}  // namespace

// A document with no value is a parse error rather than an unchanged document, and the index
// counts the whitespace already read.
TEST(Traverse, EmptyOrBlankDocumentFails) {
  EXPECT_EQ(expand_error(""), "Deserialization failed: EOF while parsing a value at index 0");
  EXPECT_EQ(expand_error("   "), "Deserialization failed: EOF while parsing a value at index 3");
}

// A result with no value means nothing matched: marker text inside a string is not an object, so
// the decoder is never called.
TEST(Traverse, DocumentWithoutPayloadStandsAsItIs) {
  Recorder rec;
  auto r = zelto::expand_embedded_objects(R"({"a":[1,{"b":"{\"_y\":\"columnar\""}],"c":null})", kCol,
                                          rec.decoder(), kUnbounded);
  ASSERT_TRUE(r);
  EXPECT_FALSE(r.value().has_value());
  EXPECT_TRUE(rec.seen.empty());
}

TEST(Traverse, WholeDocumentPayloadKeepsSurroundingBytes) {
  Recorder rec;
  std::string payload = R"({"_y":"columnar","c":[1,2]})";
  // Only the payload's own bytes are replaced; leading whitespace and anything after the first
  // value, even stray brackets, are copied as they are.
  auto r = zelto::expand_embedded_objects(" \n" + payload + " trailing ]]", kCol, rec.decoder(), kUnbounded);
  ASSERT_TRUE(r);
  ASSERT_TRUE(r.value().has_value());
  EXPECT_EQ(*r.value(), " \n<1> trailing ]]");
  EXPECT_EQ(rec.seen, std::vector<std::string>{payload});
}

TEST(Traverse, PayloadsFoundInDocumentOrderAndReplacedInOnePass) {
  std::string doc = R"({"x":[{"_y":"columnar","n":1}, 5, {"_y":"columnar","n":2}],)"
                    R"( "y":{"z":{"_y":"columnar","n":3}}, "w":"tail"})";
  Recorder rec;
  auto r = zelto::expand_embedded_objects(doc, kCol, rec.decoder(), kUnbounded);
  ASSERT_TRUE(r);
  ASSERT_TRUE(r.value().has_value());
  // Payloads at three different depths are each replaced by one decoder call, with their tags in
  // document order.
  EXPECT_EQ(*r.value(), R"({"x":[<1>, 5, <2>], "y":{"z":<3>}, "w":"tail"})");
  ASSERT_EQ(rec.seen.size(), 3u);
  EXPECT_EQ(rec.seen[2], R"({"_y":"columnar","n":3})");
}

TEST(Traverse, MatchingRule) {
  struct Case {
    std::string_view doc;
    std::string_view expanded;  // empty: nothing matched
  } cases[] = {
      // Marker text inside a string is skipped with the string.
      {R"(["{\"_y\":\"columnar\",\"a\":1}"])", ""},
      {R"({"{\"_y\":\"columnar\"}":1})", ""},
      // Whitespace inside the opening, or another member first, makes an ordinary object.
      {R"([{ "_y":"columnar"}])", ""},
      {R"([{"_y" :"columnar"}])", ""},
      {R"([{"_y": "columnar"}])", ""},
      {R"([{"a":1,"_y":"columnar"}])", ""},
      // A longer name does not match: the closing quotation mark is part of the opening.
      {R"([{"_y":"columnar2"}])", ""},
      {R"([{"_y":"path_tree","a":1}])", ""},
      // The bare marker object matches; the decoder decides what it means.
      {R"([{"_y":"columnar"}])", "[<1>]"},
      // Whitespace around the payload is kept.
      {R"([ {"_y":"columnar" , "k" : 1} ,2])", "[ <1> ,2]"},
      // A payload inside another is not searched in the same pass.
      {R"({"_y":"columnar","in":{"_y":"columnar"}})", "<1>"},
  };
  for (const auto& c : cases) {
    Recorder rec;
    auto r = zelto::expand_embedded_objects(c.doc, kCol, rec.decoder(), kUnbounded);
    ASSERT_TRUE(r) << c.doc << ": " << r.error().message();
    // An empty expected text stands for a result with no value, which differs from expanding to an
    // empty string.
    if (c.expanded.empty()) {
      EXPECT_FALSE(r.value().has_value()) << c.doc;
    } else {
      ASSERT_TRUE(r.value().has_value()) << c.doc;
      EXPECT_EQ(*r.value(), c.expanded) << c.doc;
      EXPECT_EQ(rec.seen.size(), 1u);
    }
  }
}

TEST(Traverse, EachOpeningMatchesItsOwnPayloads) {
  std::string doc = R"([{"_y":"path_tree","t":{}},{"_y":"columnar"}])";
  Recorder rec;
  // Only the path tree opening is searched, so the columnar object stays ordinary JSON.
  auto r = zelto::expand_embedded_objects(doc, zelto::pathtree::kOpening, rec.decoder(), kUnbounded);
  ASSERT_TRUE(r);
  ASSERT_TRUE(r.value().has_value());
  EXPECT_EQ(*r.value(), R"([<1>,{"_y":"columnar"}])");
}

// Any matched payload yields a result, even when the decoder returns identical bytes, because the
// expander does not compare the text.
TEST(Traverse, DecodedTextEqualToSourceStillCountsAsChanged) {
  std::string doc = R"([{"_y":"columnar"}])";
  auto r = zelto::expand_embedded_objects(doc, kCol, [](ByteView obj, uint64_t) -> Result<Bytes, OptimizeError> {
    return Bytes(obj);
  }, kUnbounded);
  ASSERT_TRUE(r);
  ASSERT_TRUE(r.value().has_value());
  EXPECT_EQ(*r.value(), doc);
}

// The spliced document may not pass the bound: each payload is offered what the
// bytes outside the payloads and the payloads decoded before it leave over.
TEST(Traverse, DecodersShareTheOutputBound) {
  const std::string doc = R"([{"_y":"columnar","n":1},"outside",{"_y":"columnar","n":2}])";
  // Each payload is 23 bytes and the document is 59, which leaves 13 bytes outside the payloads.
  const uint64_t outside = doc.size() - 2 * std::string(R"({"_y":"columnar","n":1})").size();  // 13
  std::vector<uint64_t> budgets;
  auto decoder = [&](ByteView, uint64_t budget) -> Result<Bytes, OptimizeError> {
    budgets.push_back(budget);
    return Bytes(10, 'x');
  };
  // With a bound of 33, the first payload is offered 33 - 13 = 20. After it takes 10, the second
  // is offered 10, and the result is exactly 33 bytes.
  auto fits = zelto::expand_embedded_objects(doc, kCol, decoder, {"columnar", outside + 20});
  ASSERT_TRUE(fits) << fits.error().message();
  EXPECT_EQ(fits.value()->size(), outside + 20);
  EXPECT_EQ(budgets, (std::vector<uint64_t>{20, 10}));

  // A decoder that ignores its budget is caught by the splice's own count.
  budgets.clear();
  // With a bound of 32, the budgets are 19 and 9, but the decoder still returns 10 for each. That
  // makes 33 bytes, which the splice rejects.
  auto over = zelto::expand_embedded_objects(doc, kCol, decoder, {"columnar", outside + 19});
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().message(), "Decompression failed: columnar data decodes to more than 32 bytes");
  EXPECT_EQ(budgets, (std::vector<uint64_t>{19, 9}));

  // Bytes outside the payloads alone can pass it: no payload is decoded then.
  budgets.clear();
  // The 13 outside bytes already exceed a bound of 12, so the check fails before any decoder call.
  // The message uses the bound's name, not the opening's.
  auto outside_only = zelto::expand_embedded_objects(doc, kCol, decoder, {"path_tree", outside - 1});
  ASSERT_FALSE(outside_only);
  EXPECT_EQ(outside_only.error().message(), "Decompression failed: path_tree data decodes to more than 12 bytes");
  EXPECT_TRUE(budgets.empty());
}

TEST(Traverse, DecoderErrorIsReturnedUnchanged) {
  int calls = 0;
  auto r = zelto::expand_embedded_objects(R"([{"_y":"columnar"},{"_y":"columnar","b":1}])", kCol,
                                          [&](ByteView, uint64_t) -> Result<Bytes, OptimizeError> {
                                            ++calls;
                                            return OptimizeError(OptimizeError::Decompression, "bad payload");
                                          },
                                          kUnbounded);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "Decompression failed: bad payload");
  // The first failing decoder ends the run, so the second payload is never offered.
  EXPECT_EQ(calls, 1);
}

// In each case the message gives the reader's complaint and its byte index, and the decoder is
// handed nothing.
TEST(Traverse, MalformedJsonFailsBeforeAnyDecoding) {
  struct Case {
    std::string_view doc;
    std::string_view error;
  } cases[] = {
      {"[1,]", "Deserialization failed: trailing comma at index 3"},
      {R"({"a":)", "Deserialization failed: EOF while parsing a value at index 5"},
      {R"({"a" )", "Deserialization failed: EOF while parsing an object at index 5"},
      // A payload's syntax is validated by the skip, even when a later one is fine.
      {R"([{"_y":"columnar",}, {"_y":"columnar"}])", "Deserialization failed: trailing comma at index 18"},
      // Too short to hold the opening: walked as an ordinary object.
      {R"({"_y":"colu)", "Deserialization failed: EOF while parsing a string at index 11"},
      {"[tru]", "Deserialization failed: expected ident at index 4"},
  };
  for (const auto& c : cases) {
    Recorder rec;
    auto r = zelto::expand_embedded_objects(c.doc, kCol, rec.decoder(), kUnbounded);
    ASSERT_FALSE(r) << c.doc;
    EXPECT_EQ(r.error().message(), c.error) << c.doc;
    EXPECT_TRUE(rec.seen.empty()) << c.doc;
  }
}

// Scanning ends after the first complete value; later text, including a second marker object and
// broken JSON, is left as it is.
TEST(Traverse, OnlyTheFirstTopLevelValueIsScanned) {
  Recorder rec;
  auto r = zelto::expand_embedded_objects(R"([{"_y":"columnar"}] {"_y":"columnar"} [1,)", kCol, rec.decoder(), kUnbounded);
  ASSERT_TRUE(r);
  ASSERT_TRUE(r.value().has_value());
  EXPECT_EQ(*r.value(), R"([<1>] {"_y":"columnar"} [1,)");
}

TEST(Traverse, ScanDepthLimit) {
  int limit = zelto::kScanDepthLimit;
  Recorder rec;
  // At the depth limit a matched payload is still found, because it is skipped whole rather than
  // entered.
  auto ok = zelto::expand_embedded_objects(nested(limit, R"({"_y":"columnar"})"), kCol, rec.decoder(), kUnbounded);
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok.value(), nested(limit, "<1>"));

  // Objects count like arrays.
  std::string objects;
  for (int i = 0; i < limit; ++i) objects += R"({"k":)";
  objects += "1" + std::string(limit, '}');
  EXPECT_EQ(expand_error(objects), "ok");

  // One level past the limit fails at the index of the bracket that would be entered.
  EXPECT_EQ(expand_error(nested(limit + 1, "1")),
            "Deserialization failed: recursion limit exceeded at index " + std::to_string(limit));
  // Far deeper input ends in the same error instead of exhausting the stack.
  EXPECT_EQ(expand_error(nested(1000000, "")),
            "Deserialization failed: recursion limit exceeded at index " + std::to_string(limit));
}

TEST(Traverse, LookAlikesOfTheOpening) {
  auto look = [](std::string_view doc) -> std::string {
    // Reports objects that the exact opening misses but whose first member still reads as the
    // marker when whitespace or escapes in the name are allowed. The answer is the error text,
    // "found" or "none".
    auto r = zelto::holds_opening_look_alike(doc, kCol);
    if (!r) return r.error().message();
    return r.value() ? "found" : "none";
  };
  struct Case {
    std::string doc;
    std::string answer;
  } cases[] = {
      {R"({"a":{ "_y" : "columnar","x":1}})", "found"},
      {"[1,{\"_y\"\n:\t\"columnar\"}]", "found"},
      {R"([{"\u005f\u0079":"columnar"}])", "found"},
      {R"( { "_y":"columnar"} )", "found"},
      // A payload is not searched; nor are strings, later members, other values.
      {R"({"_y":"columnar","x":{ "_y":"columnar"}})", "none"},
      {R"(["{ \"_y\":\"columnar\"}"])", "none"},
      {R"({"x":1, "_y":"columnar"})", "none"},
      {R"({ "_y":"c\u006flumnar"})", "none"},
      {R"({ "_y":"columnar2"})", "none"},
      {R"({ "_y":["columnar"]})", "none"},
      {R"(1 { "_y":"columnar"})", "none"},
      // It fails where the scan would.
      {nested(zelto::kScanDepthLimit - 1, R"({ "_y":"columnar"})"), "found"},
      {nested(zelto::kScanDepthLimit, R"({ "_y":"columnar"})"),
       "Deserialization failed: recursion limit exceeded at index " + std::to_string(zelto::kScanDepthLimit)},
      {R"([{"a":1,}])", "Deserialization failed: trailing comma at index 8"},
  };
  // A look-alike is an ordinary object and is entered, so it needs one level below the limit,
  // which a matched payload does not.
  for (const Case& c : cases) EXPECT_EQ(look(c.doc), c.answer) << c.doc.substr(0, 40);
}

TEST(Traverse, FindLeavesReaderAfterTheValue) {
  std::string doc = R"(  [{"_y":"columnar"},{"a":{"_y":"columnar","b":[]}}]  )";
  zelto::JsonReader reader(doc);
  // The finder starts from a reader at the first value's peeked byte and appends spans whose
  // offsets index into doc.
  auto p = reader.peek();
  ASSERT_TRUE(p);
  std::vector<zelto::Span> spans;
  ASSERT_TRUE(zelto::find_embedded_objects(reader, p.value(), doc, kCol, spans));
  // The reader stops right after the closing bracket, before the two trailing spaces.
  EXPECT_EQ(reader.current_index(), doc.size() - 2);
  // The second payload is found inside an ordinary object, and its own inner array is not
  // searched.
  ASSERT_EQ(spans.size(), 2u);
  EXPECT_EQ(doc.substr(spans[0].start, spans[0].end - spans[0].start), R"({"_y":"columnar"})");
  EXPECT_EQ(doc.substr(spans[1].start, spans[1].end - spans[1].start), R"({"_y":"columnar","b":[]})");
}

TEST(Traverse, Splice) {
  struct Case {
    std::string_view name;
    std::vector<Replacement> reps;
    std::string_view out;
  } cases[] = {
      {"none", {}, "0123456789"},
      {"start and end", {{0, 2, "ab"}, {8, 10, "XYZ"}}, "ab234567XYZ"},
      {"adjacent", {{2, 4, "-"}, {4, 6, "+"}}, "01-+6789"},
      {"empty text", {{1, 9, ""}}, "09"},
      {"insertion", {{5, 5, "__"}}, "01234__56789"},
      {"whole", {{0, 10, "w"}}, "w"},
  };
  for (const auto& c : cases) {
    // Replacements come in ascending, non-overlapping order; a start equal to the end inserts, and
    // empty text deletes the range.
    Bytes out = zelto::splice_replacements("0123456789", c.reps);
    EXPECT_EQ(out, c.out) << c.name;
  }
}
