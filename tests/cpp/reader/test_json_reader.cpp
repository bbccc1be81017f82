/*
 * Tests JsonReader, a pull reader whose typed operations each consume one token or value and move
 * a single position that current_index reports. Every failure is a JsonError whose text ends in
 * "at index N". The walk helper drives the token-by-token operations recursively. skip_error and
 * walk_error reduce either a single skip or a walk to one comparable string, "ok@<position>" or
 * the error text. That string is what lets the fixed cases, and the randomized differential test
 * at the end, require the two paths to agree exactly, offsets included.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>

#include "compressors/optimize/shared/json_reader.h"

using zelto::JsonError;
using zelto::JsonReader;
using zelto::Peek;

namespace {

using namespace std::string_view_literals;

// Reads the whole value at the reader's position token by token (keys, strings,
// numbers, nulls decoded through the typed operations), the way strategies do.
zelto::Status<JsonError> walk(JsonReader& r) {
  // peek moves past whitespace and stops on the value's first byte without consuming it; that byte
  // picks the typed operation below.
  auto p = r.peek();
  if (!p) return p.error();
  switch (p.value()) {
    case '[': {
      // known_array is used because peek already saw '['. Its value is the next element's first
      // byte, or empty once ']' is consumed. array_step then consumes ',' or ']' and yields the
      // same kind of value.
      auto e = r.known_array();
      if (!e) return e.error();
      while (e.value()) {
        if (auto w = walk(r); !w) return w.error();
        e = r.array_step();
        if (!e) return e.error();
      }
      return {};
    }
    case '{': {
      // known_object yields the first decoded key, or nothing for an empty object, and leaves the
      // position just after the colon. The recursive walk therefore reads the member's value, and
      // next_key moves on to the next member or past '}'.
      auto k = r.known_object();
      if (!k) return k.error();
      while (k.value()) {
        if (auto w = walk(r); !w) return w.error();
        k = r.next_key();
        if (!k) return k.error();
      }
      return {};
    }
    case '"': {
      auto s = r.next_str();
      if (!s) return s.error();
      return {};
    }
    case 'n': {
      auto s = r.next_null();
      if (!s) return s.error();
      return {};
    }
    // Booleans have no typed operation, so known_skip consumes them; it still checks the spelling,
    // which is how "trUe" fails the same way on both paths.
    case 't':
    case 'f': {
      auto s = r.known_skip();
      if (!s) return s.error();
      return {};
    }
    // Every other byte, including ones that cannot start a value, goes to next_number_bytes. It
    // reports "expected value" or "invalid number" at the same index a skip would, e.g. "+1" fails
    // at 0 and "-a" at 1.
    default: {
      auto s = r.next_number_bytes();
      if (!s) return s.error();
      return {};
    }
  }
}

// One next_skip from a fresh reader. On success it reports where the value ended, so "[1] x" gives
// "ok@3".
std::string skip_error(std::string_view in) {
  JsonReader r(in);
  auto s = r.next_skip();
  return s ? "ok@" + std::to_string(r.current_index()) : s.error().to_string();
}

std::string walk_error(std::string_view in) {
  JsonReader r(in);
  auto s = walk(r);
  return s ? "ok@" + std::to_string(r.current_index()) : s.error().to_string();
}

// Wraps inner in levels copies of open and close, e.g. nested(2, "[", "1", "]") is "[[1]]".
std::string nested(int levels, std::string_view open, std::string_view inner, std::string_view close) {
  std::string s;
  for (int i = 0; i < levels; ++i) s += open;
  s += inner;
  for (int i = 0; i < levels; ++i) s += close;
  return s;
}

}  // namespace

TEST(JsonReader, ObjectWalkResultsAndPositions) {
  // The position after a key is right after its colon, before any whitespace.
  std::string_view doc = R"({ "a" :  1 , "b":"x" ,"a":[2] } tail)";
  JsonReader r(doc);
  auto k = r.next_object();
  ASSERT_TRUE(k);
  EXPECT_EQ(k.value(), "a");
  EXPECT_EQ(r.current_index(), doc.find(':') + 1);
  auto n = r.next_number_bytes();
  ASSERT_TRUE(n);
  EXPECT_EQ(n.value(), "1");
  // The number's bytes stop at its last digit, before the spaces and the comma; next_key then
  // consumes " , " itself.
  EXPECT_EQ(r.current_index(), doc.find('1') + 1);

  k = r.next_key();
  ASSERT_TRUE(k);
  EXPECT_EQ(k.value(), "b");
  // The colon after "b" is directly followed by the quotation mark, so the position after the key
  // is that quote's index.
  EXPECT_EQ(r.current_index(), doc.find(R"("x")"));
  auto s = r.next_str();
  ASSERT_TRUE(s);
  EXPECT_EQ(s.value(), "x");

  // A duplicate name is reported again, in order.
  k = r.next_key();
  ASSERT_TRUE(k);
  EXPECT_EQ(k.value(), "a");
  // next_skip consumes the whole member value "[2]" without decoding it.
  ASSERT_TRUE(r.next_skip());
  EXPECT_EQ(r.current_index(), doc.find(']') + 1);

  k = r.next_key();
  ASSERT_TRUE(k);
  // When the '}' is reached, next_key gives an empty optional rather than a key, so member loops
  // end on has_value.
  EXPECT_FALSE(k.value().has_value());
  EXPECT_EQ(r.current_index(), doc.find('}') + 1);  // trailing text is never looked at
}

TEST(JsonReader, EmptyContainers) {
  // Whitespace before and inside is accepted, and the position stops just past the first closing
  // byte, e.g. 3 for " []]".
  for (std::string_view doc : {"{}"sv, "{ \n}"sv, " {}x"sv}) {
    JsonReader r(doc);
    auto k = r.next_object();
    ASSERT_TRUE(k) << doc;
    EXPECT_FALSE(k.value().has_value());
    EXPECT_EQ(r.current_index(), doc.find('}') + 1) << doc;
  }
  for (std::string_view doc : {"[]"sv, "[\t]"sv, " []]"sv}) {
    JsonReader r(doc);
    auto e = r.next_array();
    ASSERT_TRUE(e) << doc;
    EXPECT_FALSE(e.value().has_value());
    EXPECT_EQ(r.current_index(), doc.find(']') + 1) << doc;
  }
}

TEST(JsonReader, ArrayWalkLeavesPositionOnEachElement) {
  std::string_view doc = R"([ "s" ,-1.5e3,{"k":null} , [ ] ,true])";
  JsonReader r(doc);
  std::vector<std::string_view> captured;
  auto e = r.next_array();
  ASSERT_TRUE(e);
  while (e.value()) {
    size_t start = r.current_index();
    // The Peek value returned for each element equals the element's first byte, so a caller can
    // dispatch on it without a separate peek.
    EXPECT_EQ(static_cast<Peek>(doc[start]), *e.value());
    ASSERT_TRUE(r.known_skip());
    // array_step has already skipped the whitespace before the element, and known_skip stops at
    // its last byte. The slice is therefore the bare element text, e.g. "[ ]" rather than " [ ] ".
    captured.push_back(r.slice_to_current(start));
    e = r.array_step();
    ASSERT_TRUE(e);
  }
  // The last array_step consumes the closing ']', which is the final byte.
  EXPECT_EQ(r.current_index(), doc.size());
  std::vector<std::string_view> want = {R"("s")", "-1.5e3", R"({"k":null})", "[ ]", "true"};
  EXPECT_EQ(captured, want);
}

TEST(JsonReader, NumbersKeepTheirExactText) {
  for (std::string_view num : {"0"sv, "-0"sv, "1.50"sv, "1e+10"sv, "-12.5E-03"sv, "123456789012345678901234567890"sv,
                               "0.0"sv, "2E5"sv}) {
    // The leading space checks that whitespace is skipped first, and the trailing comma that the
    // number stops before it. The returned bytes are the exact text, so "1.50" keeps its zero and
    // the 30-digit integer is never converted.
    std::string doc = " " + std::string(num) + ",";
    JsonReader r(doc);
    auto n = r.next_number_bytes();
    ASSERT_TRUE(n) << num;
    EXPECT_EQ(n.value(), num);
    EXPECT_EQ(r.current_index(), 1 + num.size());
  }
}

TEST(JsonReader, StringsAndKeysComeDecoded) {
  struct Case {
    std::string_view doc;
    std::string_view text;
  } cases[] = {
      {R"("plain")", "plain"},
      {R"("")", ""},
      {R"("\u0041")", "A"},
      {R"("a\"b\\c\/d\b\f\n\r\t")", "a\"b\\c/d\b\f\n\r\t"},
      {R"("\u00e9\u20AC")", "\xC3\xA9\xE2\x82\xAC"},
      {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
      {"\"caf\xC3\xA9 \xF0\x9F\x98\x80 \xE2\x82\xAC\"", "caf\xC3\xA9 \xF0\x9F\x98\x80 \xE2\x82\xAC"},
      {R"("0123456789abcdef0123\n456789")", "0123456789abcdef0123\n456789"},
      {"\"\x7F\"", "\x7F"},
  };
  for (const auto& c : cases) {
    JsonReader r(c.doc);
    auto s = r.next_str();
    ASSERT_TRUE(s) << c.doc << ": " << s.error().to_string();
    EXPECT_EQ(s.value(), c.text) << c.doc;
    EXPECT_EQ(r.current_index(), c.doc.size());

    // The same text as an object key must decode to the same bytes, so keys and string values are
    // decoded alike.
    std::string obj = "{" + std::string(c.doc) + ":0}";
    JsonReader k(obj);
    auto key = k.next_object();
    ASSERT_TRUE(key) << obj;
    EXPECT_EQ(key.value(), c.text) << obj;
  }
}

TEST(JsonReader, UnescapedStringIsAViewIntoTheInput) {
  std::string_view doc = R"(["abc","a\nb"])";
  JsonReader r(doc);
  ASSERT_TRUE(r.next_array());
  auto s = r.next_str();
  ASSERT_TRUE(s);
  // An escape-free string comes back as a view whose data pointer is inside doc, at offset 2 just
  // past `["`. The escaped one below must be decoded, so only its contents are checked.
  EXPECT_EQ(s.value().data(), doc.data() + 2);
  ASSERT_TRUE(r.array_step());
  s = r.next_str();
  ASSERT_TRUE(s);
  EXPECT_EQ(s.value(), "a\nb");
}

TEST(JsonReader, ErrorsTextAndOffset) {
  struct Case {
    std::string_view doc;
    std::string_view error;
  } cases[] = {
      {"", "EOF while parsing a value at index 0"},
      {"   ", "EOF while parsing a value at index 3"},
      {"[1,]", "trailing comma at index 3"},
      {"[1 , ]", "trailing comma at index 5"},
      {R"({"a":1,})", "trailing comma at index 7"},
      {"{1:2}", "key must be a string at index 1"},
      {R"({"a":1,2:3})", "key must be a string at index 7"},
      {"[1 2]", "expected `,` or `]` at index 3"},
      {R"({"a":1 "b":2})", "expected `,` or `}` at index 7"},
      {R"({"a" 1})", "expected `:` at index 5"},
      {"[", "EOF while parsing a list at index 1"},
      {"[1", "EOF while parsing a list at index 2"},
      {"[1,", "EOF while parsing a value at index 3"},
      {"{", "EOF while parsing an object at index 1"},
      {R"({"a")", "EOF while parsing an object at index 4"},
      {R"({"a":)", "EOF while parsing a value at index 5"},
      {R"({"a":1)", "EOF while parsing an object at index 6"},
      {"[,1]", "expected value at index 1"},
      {"/*c*/1", "expected value at index 0"},
      {"+1", "expected value at index 0"},
      {"NaN", "invalid number at index 0"},
      {"Infinity", "invalid number at index 0"},
      {"-Infinity", "invalid number at index 1"},
      {"[1,NaN]", "invalid number at index 3"},
      {"01", "invalid number at index 1"},
      {"-", "EOF while parsing a value at index 1"},
      {"-a", "invalid number at index 1"},
      {"1.", "EOF while parsing a value at index 2"},
      {"1.e5", "invalid number at index 2"},
      {".5", "expected value at index 0"},
      {"1e", "EOF while parsing a value at index 2"},
      {"1e+]", "invalid number at index 3"},
      {"tru", "EOF while parsing a value at index 3"},
      {"trUe", "expected ident at index 2"},
      {"[nul]", "expected ident at index 4"},
      {"falsy", "expected ident at index 4"},
      {R"("abc)", "EOF while parsing a string at index 4"},
      {R"("ab\)", "EOF while parsing a string at index 4"},
      {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at index 2"},
      {"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string at index 2"},
      {R"("\q")", "invalid escape at index 2"},
      {R"("\u12G4")", "invalid escape at index 5"},
      {R"("\u12)", "EOF while parsing a string at index 5"},
      {"\"\xFF\"", "invalid UTF-8 at index 1"},
      {"\"ab\x80\"", "invalid UTF-8 at index 3"},
      {"\"\xC0\x80\"", "invalid UTF-8 at index 1"},              // overlong NUL
      {"\"\xE0\x80\x80\"", "invalid UTF-8 at index 1"},          // overlong three-byte form
      {"\"\xED\xA0\x80\"", "invalid UTF-8 at index 1"},          // surrogate encoded in UTF-8
      {"\"\xF4\x90\x80\x80\"", "invalid UTF-8 at index 1"},      // above U+10FFFF
      {"\"\xE2\x82\"", "invalid UTF-8 at index 1"},              // cut short by the quotation mark
      {"\"\xE2\x82", "EOF while parsing a string at index 3"},   // cut short by the end
      {"{\"\xFF\":1}", "invalid UTF-8 at index 2"},
  };
  // Each index is where the fault is detected, not where the bad construct starts. For example,
  // "[1 , ]" reports the trailing comma at the ']' (5), and "01" is refused at its second digit.
  for (const auto& c : cases) {
    // Skipping and the token-by-token walk agree on every error.
    EXPECT_EQ(skip_error(c.doc), c.error) << "skip of " << c.doc;
    EXPECT_EQ(walk_error(c.doc), c.error) << "walk of " << c.doc;
  }
}

TEST(JsonReader, SurrogateEscapes) {
  // Decoded text must be UTF-8, so an unpaired surrogate escape is refused rather
  // than replaced; a skip refuses it the same way.
  struct Case {
    std::string_view doc;
    std::string_view decoded_error;
  } cases[] = {
      {R"("\ud800")", "lone leading surrogate in hex escape at index 1"},
      {R"("x\ud800\u0041")", "lone leading surrogate in hex escape at index 2"},
      {R"("\ud800\ud800")", "lone leading surrogate in hex escape at index 1"},
      {R"("\udc00")", "invalid unicode code point at index 1"},
      {R"("\ud800\)", "EOF while parsing a string at index 8"},
  };
  // next_str and a skip must both refuse, with the same text and index. The index is the backslash
  // of the leading escape, e.g. 2 when an "x" precedes it.
  for (const auto& c : cases) {
    JsonReader r(c.doc);
    auto s = r.next_str();
    ASSERT_FALSE(s) << c.doc;
    EXPECT_EQ(s.error().to_string(), c.decoded_error) << c.doc;
    EXPECT_EQ(skip_error(c.doc), c.decoded_error) << c.doc;
  }
}

TEST(JsonReader, WrongTypeNamesBothTypes) {
  using Op = std::function<std::string(JsonReader&)>;
  // A generic lambda turns any result type into "ok" or the error text; the std::function wrappers
  // let the table rows point at different operations.
  auto run = [](auto result) { return result ? std::string("ok") : result.error().to_string(); };
  Op object = [&](JsonReader& r) { return run(r.next_object()); };
  Op array = [&](JsonReader& r) { return run(r.next_array()); };
  Op str = [&](JsonReader& r) { return run(r.next_str()); };
  Op null = [&](JsonReader& r) { return run(r.next_null()); };
  Op number = [&](JsonReader& r) { return run(r.next_number_bytes()); };
  struct Case {
    Op* op;
    std::string_view doc;
    std::string_view error;
  } cases[] = {
      {&object, "[1]", "expected object but found array at index 0"},
      {&object, "  null", "expected object but found null at index 2"},
      {&object, "12", "expected object but found int at index 0"},
      {&object, "-0.5", "expected object but found float at index 0"},
      {&object, "1e3", "expected object but found float at index 0"},
      {&object, "01", "invalid number at index 1"},
      {&object, "NaN", "invalid number at index 0"},
      {&object, "}", "expected value at index 0"},
      {&array, "{}", "expected array but found object at index 0"},
      {&array, "\n\"s\"", "expected array but found string at index 1"},
      {&str, "true", "expected string but found bool at index 0"},
      {&str, "false", "expected string but found bool at index 0"},
      {&null, "[]", "expected null but found array at index 0"},
      {&null, "nulL", "expected ident at index 3"},
      {&number, "\"1\"", "expected int but found string at index 0"},
      {&number, "", "EOF while parsing a value at index 0"},
  };
  // For numbers the found type is int or float by form ("1e3" is float). A malformed number such
  // as "01" reports "invalid number" rather than a wrong type.
  for (const auto& c : cases) {
    JsonReader r(c.doc);
    EXPECT_EQ((*c.op)(r), c.error) << c.doc;
  }
}

TEST(JsonReader, PeekByHand) {
  JsonReader r(" \t\r\n[1]");
  auto p = r.peek();
  ASSERT_TRUE(p);
  EXPECT_EQ(p.value(), '[');
  // The four whitespace bytes are consumed, leaving the position on '['.
  EXPECT_EQ(r.current_index(), 4u);

  JsonReader empty(" \n ");
  auto e = empty.peek();
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().kind, JsonError::EofWhileParsingValue);
  // At end of input the error index is the input length, here 3.
  EXPECT_EQ(e.error().index, 3u);
  // Other bytes, such as a form feed, are not whitespace.
  JsonReader ff("\f1");
  EXPECT_EQ(ff.peek().value(), '\f');
}

TEST(JsonReader, TextAfterTheFirstValueIsIgnored) {
  for (std::string_view doc : {"[1] [2]"sv, "{} garbage"sv, "1x"sv, "\"a\"\"b\""sv, "null,"sv}) {
    JsonReader r(doc);
    // Neither path looks past the first value, so any trailing text, even a second value, is
    // accepted.
    EXPECT_TRUE(r.next_skip()) << doc;
    JsonReader w(doc);
    EXPECT_TRUE(walk(w)) << doc;
  }
}

TEST(JsonReader, SkipNestingLimit) {
  // 200 non-empty levels, counting the skipped value, are allowed; the 201st is not.
  EXPECT_EQ(skip_error(nested(200, "[", "1", "]")), "ok@401");
  // 200 levels give 200 + 1 + 200 = 401 bytes. With 201 levels the error index 200 is that of the
  // 201st '['.
  EXPECT_EQ(skip_error(nested(201, "[", "1", "]")), "recursion limit exceeded at index 200");
  // An empty container holds nothing to descend into and adds no level.
  EXPECT_EQ(skip_error(nested(200, "[", "[]", "]")), "ok@402");
  EXPECT_EQ(skip_error(nested(200, "[", "{}", "]")), "ok@402");
  EXPECT_EQ(skip_error(nested(200, "{\"a\":", "1", "}")), "ok@1201");
  // Each opener "{\"a\":" is 5 bytes, so the 201st starts at 200 * 5 = 1000.
  EXPECT_EQ(skip_error(nested(201, "{\"a\":", "1", "}")), "recursion limit exceeded at index 1000");
  EXPECT_EQ(skip_error(nested(100, "[{\"k\":", "0", "}]")), "ok@801");
  // Each repetition adds two levels in 6 bytes, so 101 repetitions reach 202. Level 201 is the '['
  // of repetition 100 (0-based), at 6 * 100 = 600.
  EXPECT_EQ(skip_error(nested(101, "[{\"k\":", "0", "}]")), "recursion limit exceeded at index 600");
  // Levels closed earlier do not count: many siblings at depth 200 are fine.
  std::string wide = nested(199, "[", "[1],[2],[3]", "]");
  EXPECT_EQ(skip_error(wide), "ok@" + std::to_string(wide.size()));

  // The limit counts from the skipped value, not from the document's top.
  std::string doc = "[" + nested(200, "[", "1", "]") + "]";
  JsonReader r(doc);
  ASSERT_TRUE(r.next_array());
  EXPECT_TRUE(r.known_skip());
  // The skipped value sits 201 levels below the document's top yet succeeds, and the position
  // stops just before the outer ']'.
  EXPECT_EQ(r.current_index(), doc.size() - 1);
}

TEST(JsonReader, DeepDocumentDoesNotExhaustTheStack) {
  std::string deep = nested(1000000, "[", "", "]");
  // A million levels fail exactly as 201 would, at the 201st '['.
  EXPECT_EQ(skip_error(deep), "recursion limit exceeded at index 200");
}

TEST(JsonReader, StringScanFindsEverySpecialByteAtEveryOffset) {
  // The string body is scanned several bytes at a time; each special byte must be
  // found exactly, wherever it falls within a block.
  for (size_t k = 0; k < 24; ++k) {
    std::string pad(k, 'a');
    std::string tail(17, 'b');
    auto doc = [&](std::string_view special) { return "\"" + pad + std::string(special) + tail + "\""; };
    // The opening quote occupies index 0, so the special byte sits at k + 1.
    std::string at = " at index " + std::to_string(k + 1);

    // A quotation mark ends the string there, so the skip stops at k + 2 and the 17 following
    // bytes are never read.
    EXPECT_EQ(skip_error(doc("\"")), "ok@" + std::to_string(k + 2)) << k;
    EXPECT_EQ(skip_error(doc("\x1F")), "control character (\\u0000-\\u001F) found while parsing a string" + at);
    EXPECT_EQ(skip_error(doc(std::string_view("\0", 1))),
              "control character (\\u0000-\\u001F) found while parsing a string" + at);
    EXPECT_EQ(skip_error(doc("\xBF")), "invalid UTF-8" + at);
    // An unknown escape is reported at the byte after the backslash, k + 2.
    EXPECT_EQ(skip_error(doc("\\x")), "invalid escape at index " + std::to_string(k + 2));

    std::string esc = doc("\\n\xC3\xA9");
    JsonReader r(esc);
    auto s = r.next_str();
    ASSERT_TRUE(s) << k;
    // Decoding copies the plain bytes around the escape unchanged and keeps the raw two-byte UTF-8
    // sequence as is.
    EXPECT_EQ(s.value(), pad + "\n\xC3\xA9" + tail);
  }
  // Bytes just around the special ones (0x1F/0x20, 0x21/0x22/0x23, 0x5B/0x5C/0x5D, 0x7F)
  // must not be confused with them.
  std::string ok = "\"" + std::string(" !#[]\x7F~ !#[]\x7F~ !#[]\x7F~") + "\"";
  EXPECT_EQ(skip_error(ok), "ok@" + std::to_string(ok.size()));
}

TEST(JsonReader, ConvertedErrorPrintsWithPrefix) {
  JsonReader r("[1,]");
  auto s = r.next_skip();
  ASSERT_FALSE(s);
  // The conversion keeps the JsonError text and adds the "Deserialization failed: " prefix.
  zelto::OptimizeError e = zelto::json_error_to_optimize_error(s.error());
  EXPECT_EQ(e.kind, zelto::OptimizeError::Deserialization);
  EXPECT_EQ(e.message(), "Deserialization failed: trailing comma at index 3");

  // A hand-built WrongType error names both the expected and the found type in its message.
  JsonError wrong;
  wrong.kind = JsonError::WrongType;
  wrong.expected = JsonError::Array;
  wrong.found = JsonError::String;
  wrong.index = 7;
  EXPECT_EQ(zelto::json_error_to_optimize_error(wrong).message(),
            "Deserialization failed: expected array but found string at index 7");
}

// A decoder reading a value inside a larger text counts offsets from the
// value's start; the columnar decoder reports the text once more behind its own kind.
TEST(JsonReader, ConversionOptions) {
  JsonError e;
  e.kind = JsonError::TrailingComma;
  e.index = 12;
  struct Case {
    zelto::JsonErrorAs as;
    zelto::OptimizeError::Kind kind;
    std::string_view message;
  } cases[] = {
      {{0, false}, zelto::OptimizeError::Deserialization, "Deserialization failed: trailing comma at index 12"},
      {{10, false}, zelto::OptimizeError::Deserialization, "Deserialization failed: trailing comma at index 2"},
      {{0, true}, zelto::OptimizeError::Decompression,
       "Decompression failed: Deserialization failed: trailing comma at index 12"},
      {{12, true}, zelto::OptimizeError::Decompression,
       "Decompression failed: Deserialization failed: trailing comma at index 0"},
  };
  for (const Case& c : cases) {
    // The first field of JsonErrorAs is subtracted from the index (12 - 10 = 2). The second
    // switches the kind to Decompression and adds a second prefix.
    const zelto::OptimizeError got = zelto::json_error_to_optimize_error(e, c.as);
    EXPECT_EQ(got.kind, c.kind) << c.message;
    EXPECT_EQ(got.message(), c.message);
  }
}

namespace {

// Small random JSON texts for the differential check below: every kind of token,
// escapes (surrogate pairs included), multi-byte UTF-8 and whitespace.
struct Gen {
  // Each next call advances state with a linear congruential step and reduces the high bits modulo
  // n, so n must be at least 1. A fixed seed makes every run produce the same documents.
  uint64_t state;
  uint32_t next(uint32_t n) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(state >> 33) % n;
  }
  // Appends whitespace while next(4) is 0, so each extra byte has a one-in-four chance and most
  // calls add nothing.
  void ws(std::string& s) {
    static const char kWs[] = {' ', '\t', '\n', '\r'};
    while (next(4) == 0) s += kWs[next(4)];
  }
  // From zero to five pieces. Each piece is a complete escape or a whole UTF-8 sequence, so the
  // string is always valid.
  void str(std::string& s) {
    static const char* kPieces[] = {"a", "Zq", "0", " ", "\\n", "\\\"", "\\\\", "\\/", "\\u00e9", "\\ud83d\\ude00",
                                    "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "{", "]", ":", ",", "~\x7F",
                                    "abcdefghijklmnopq"};
    s += '"';
    for (uint32_t k = next(6); k > 0; --k) s += kPieces[next(std::size(kPieces))];
    s += '"';
  }
  void value(std::string& s, int depth) {
    ws(s);
    // Containers can open only while depth is at most 4. Deeper values pick 2 to 5, all scalars,
    // so nesting stays shallow. Choice 5 falls to default, which makes strings twice as likely.
    switch (depth > 4 ? 2 + next(4) : next(6)) {
      case 0:
        s += '[';
        ws(s);
        // Commas go only between elements, so there is never a trailing comma, and k = 0 yields an
        // empty container.
        for (uint32_t k = next(4); k > 0; --k) {
          value(s, depth + 1);
          if (k > 1) s += ',';
        }
        s += ']';
        break;
      case 1:
        s += '{';
        ws(s);
        for (uint32_t k = next(4); k > 0; --k) {
          ws(s);
          str(s);
          ws(s);
          s += ':';
          value(s, depth + 1);
          if (k > 1) s += ',';
        }
        s += '}';
        break;
      case 2: str(s); break;
      case 3: {
        static const char* kNums[] = {"0", "-0", "12", "-3.25", "1e9", "6.02E+23", "4e-007", "100.000"};
        s += kNums[next(std::size(kNums))];
        break;
      }
      case 4: {
        static const char* kLits[] = {"true", "false", "null"};
        s += kLits[next(3)];
        break;
      }
      default: str(s); break;
    }
    ws(s);
  }
};

}  // namespace

TEST(JsonReader, SkipAndTokenWalkAgreeOnValidAndDamagedText) {
  static const char kBytes[] = {'"', '\\', ',', ']', '}', '[', '{', ':', '0', 'e', '.', '-', 'u', 'x', ' ', '\x01', '\xC3', '\xFF', '\x80', 'n'};
  Gen g{12345};
  for (int round = 0; round < 3000; ++round) {
    std::string doc;
    g.value(doc, 0);
    // The generated value may end in whitespace from ws, so a successful read must stop just after
    // the last non-whitespace byte.
    std::string want = "ok@" + std::to_string(doc.find_last_not_of(" \t\n\r") + 1);
    ASSERT_EQ(skip_error(doc), want) << doc;
    ASSERT_EQ(walk_error(doc), want) << doc;

    // Four damaged variants are made by deleting a byte, inserting a byte or truncating. Their
    // outcomes are not predicted; only agreement between skip and walk is required.
    for (int m = 0; m < 4; ++m) {
      std::string bad = doc;
      size_t at = g.next(static_cast<uint32_t>(bad.size()));
      switch (g.next(3)) {
        case 0: bad.erase(at, 1); break;
        case 1: bad.insert(bad.begin() + at, kBytes[g.next(std::size(kBytes))]); break;
        default: bad.resize(at); break;
      }
      ASSERT_EQ(skip_error(bad), walk_error(bad)) << bad;
    }
  }
}
