// JsonReader against the frozen reference copy (tests/support/reference_json_reader):
// the same operations on the same bytes give the same values, positions, errors and
// offsets. The inputs put every kind of tricky byte at every offset of a 64-byte
// block, since the reader classifies bytes a block at a time.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "compressors/optimize/shared/json_reader.h"
#include "reader_trace.h"
#include "reference_json_reader.h"

namespace {

using namespace std::string_view_literals;
using zelto::JsonReader;
using zelto::reference::ReferenceJsonReader;
namespace t = zelto::trace;

// Walks with a few choice seeds, skips from every offset (or a spread of them in
// long inputs) and any operation at any position.
::testing::AssertionResult same_as_reference(std::string_view doc) {
  for (uint64_t seed : {1u, 2u, 3u}) {
    auto want = t::walk_trace<ReferenceJsonReader>(doc, seed);
    auto got = t::walk_trace<JsonReader>(doc, seed);
    if (want != got) return ::testing::AssertionFailure() << "walk " << seed << "\nwant:\n" << want << "got:\n" << got;
  }
  const size_t every = doc.size() / 300 + 1;
  auto want = t::skip_trace<ReferenceJsonReader>(doc, every);
  auto got = t::skip_trace<JsonReader>(doc, every);
  if (want != got) return ::testing::AssertionFailure() << "skips\nwant:\n" << want << "got:\n" << got;
  want = t::random_trace<ReferenceJsonReader>(doc, doc.size(), 40);
  got = t::random_trace<JsonReader>(doc, doc.size(), 40);
  if (want != got) return ::testing::AssertionFailure() << "random\nwant:\n" << want << "got:\n" << got;
  return ::testing::AssertionSuccess();
}

std::string printable(std::string_view s) {
  std::string out;
  t::put_bytes(out, s);
  return out;
}

// `inner` placed so that its first byte falls at each offset of a 64-byte block
// (plus a block more, so that it also straddles a block edge), inside a string or
// as an array element, with text before and after.
std::vector<std::string> at_every_offset(std::string_view before, std::string_view inner, std::string_view after) {
  std::vector<std::string> docs;
  for (size_t pad = 0; pad < 130; ++pad) {
    std::string d = "{\"k\":[";
    d += std::string(pad, ' ');
    d += before;
    d += inner;
    d += after;
    d += ",\"tail\",{\"x\":[1,2,{}]}]}";
    docs.push_back(std::move(d));
  }
  return docs;
}

// Small JSON texts with whitespace runs, strings longer than a block, escapes
// (backslash runs, surrogate pairs), multi-byte UTF-8 and every scalar form.
struct Gen {
  t::Rng rng;
  void ws(std::string& s) {
    static const char kWs[] = {' ', '\t', '\n', '\r'};
    switch (rng.next(6)) {
      case 0: s += kWs[rng.next(4)]; break;
      case 1: s += "\n" + std::string(rng.next(40), ' '); break;
      case 2: s += std::string(rng.next(20), kWs[rng.next(4)]); break;
      default: break;
    }
  }
  void str(std::string& s) {
    static const char* kPieces[] = {"a", "Zq", " ", "\\n", "\\\"", "\\\\", "\\\\\\\\", "\\/", "\\u00e9", "\\ud83d\\ude00",
                                    "\\uD834\\uDD1E", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "{", "]", ":",
                                    ",", "~\x7F", "abcdefghijklmnopqrstuvwxyz0123456789", "\\t\\r\\b\\f", "[\\\\\\\"]"};
    s += '"';
    for (uint32_t k = rng.next(12); k > 0; --k) s += kPieces[rng.next(std::size(kPieces))];
    s += '"';
  }
  void value(std::string& s, int depth) {
    ws(s);
    switch (depth > 5 ? 2 + rng.next(4) : rng.next(7)) {
      case 0:
      case 6:
        s += '[';
        ws(s);
        for (uint32_t k = rng.next(5); k > 0; --k) {
          value(s, depth + 1);
          if (k > 1) s += ',';
        }
        s += ']';
        break;
      case 1:
        s += '{';
        ws(s);
        for (uint32_t k = rng.next(5); k > 0; --k) {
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
        static const char* kNums[] = {"0", "-0", "12", "-3.25", "1e9", "6.02E+23", "4e-007", "100.000",
                                      "123456789012345678901234567890", "-0.0e-0", "9.999999999999999999"};
        s += kNums[rng.next(std::size(kNums))];
        break;
      }
      case 4: {
        static const char* kLits[] = {"true", "false", "null"};
        s += kLits[rng.next(3)];
        break;
      }
      default: str(s); break;
    }
    ws(s);
  }
};

}  // namespace

TEST(ReaderReference, GeneratedDocumentsAndTheirDamagedForms) {
  static const char kBytes[] = {'"', '\\', ',', ']', '}', '[', '{', ':', '0', 'e', '.', '-', 'u', 'x', ' ', '\n',
                                '\x01', '\x1F', '\xC3', '\xFF', '\x80', 'n', '\0', '\t', 't'};
  Gen g{{2024}};
  for (int round = 0; round < 600; ++round) {
    std::string doc;
    g.value(doc, 0);
    ASSERT_TRUE(same_as_reference(doc)) << printable(doc);
    for (int m = 0; m < 6; ++m) {
      std::string bad = doc;
      const size_t at = g.rng.next(static_cast<uint32_t>(bad.size()));
      switch (g.rng.next(4)) {
        case 0: bad.erase(at, 1); break;
        case 1: bad.insert(bad.begin() + static_cast<std::ptrdiff_t>(at), kBytes[g.rng.next(std::size(kBytes))]); break;
        case 2: bad[at] = kBytes[g.rng.next(std::size(kBytes))]; break;
        default: bad.resize(at); break;
      }
      ASSERT_TRUE(same_as_reference(bad)) << printable(bad);
    }
  }
}

TEST(ReaderReference, TruncationAtEveryOffset) {
  Gen g{{77}};
  for (int round = 0; round < 12; ++round) {
    std::string doc;
    g.value(doc, 0);
    for (size_t cut = 0; cut <= doc.size(); ++cut) {
      std::string_view part(doc.data(), cut);
      // Fewer traces per cut: the skip from offset 0 and one walk cover what a cut changes.
      const std::string want = t::walk_trace<ReferenceJsonReader>(part, cut) + t::skip_trace<ReferenceJsonReader>(part, 7);
      const std::string got = t::walk_trace<JsonReader>(part, cut) + t::skip_trace<JsonReader>(part, 7);
      ASSERT_EQ(want, got) << printable(part);
    }
  }
}

TEST(ReaderReference, StringBytesAtEveryOffsetOfABlock) {
  // Valid and invalid UTF-8, control bytes, escapes and backslash runs, each with
  // its first byte at every offset of a block, inside a long string.
  const std::string body(70, 'b');
  for (std::string_view inner : {
           "\xC3\xA9"sv, "\xE2\x82\xAC"sv, "\xF0\x9F\x98\x80"sv,         // valid, possibly split by a block edge
           "\x80"sv, "\xBF"sv, "\xC0\x80"sv, "\xC1\xBF"sv, "\xE0\x80\x80"sv, "\xE0\x9F\xBF"sv, "\xED\xA0\x80"sv,
           "\xF0\x80\x80\x80"sv, "\xF4\x90\x80\x80"sv, "\xF5\x80\x80\x80"sv, "\xFF"sv, "\xC3"sv, "\xE2\x82"sv,
           "\xF0\x9F\x98"sv, "\xC3\x28"sv,                                 // cut short by the next byte
           "\x01"sv, "\x1F"sv, "\n"sv, "\t"sv, "\x7F"sv, std::string_view("\0", 1),
           "\\\""sv, "\\\\"sv, "\\\\\\\""sv, "\\\\\\\\"sv, "\\/"sv, "\\b"sv, "\\q"sv, "\\ "sv, "\\\xC3\xA9"sv,
           "\\u0041"sv, "\\u00"sv, "\\u00G1"sv, "\\uD83D\\uDE00"sv, "\\uD83D"sv, "\\uD83Dx"sv, "\\uD83D\\u0041"sv,
           "\\uDE00"sv, "\\uD83D\\uD83D"sv, "\\uD83D\\"sv, "\\uD83D\\u"sv, "\\uD83D\\uDE"sv,
       }) {
    for (const std::string& doc : at_every_offset("\"a", inner, body + "\"")) {
      ASSERT_TRUE(same_as_reference(doc)) << printable(doc);
    }
    // The same bytes as a key, and cut off by the end of the input right after them.
    for (const std::string& doc : at_every_offset("{\"a", inner, "\":1}")) {
      ASSERT_TRUE(same_as_reference(doc)) << printable(doc);
    }
    for (size_t pad = 0; pad < 70; ++pad) {
      std::string doc = "[\"" + std::string(pad, 'a') + std::string(inner);
      ASSERT_TRUE(same_as_reference(doc)) << printable(doc);
    }
  }
}

TEST(ReaderReference, TokensAtEveryOffsetOfABlock) {
  // Numbers, literals, whitespace runs and misplaced bytes straddling block edges,
  // where a token's start and end fall in different blocks.
  for (std::string_view inner : {
           "0"sv, "-0"sv, "1234567890123"sv, "-12.5e+3"sv, "1.0E-10"sv, "0.5"sv, "01"sv, "1."sv, "1.e3"sv, "-"sv,
           "1e"sv, "1e+"sv, "--1"sv, "1x"sv, "+1"sv, ".5"sv, "NaN"sv, "Infinity"sv, "-Infinity"sv, "true"sv,
           "false"sv, "null"sv, "tru"sv, "nul"sv, "truex"sv, "nulll"sv, "True"sv, "1 2"sv, "\"a\"\"b\""sv,
           "\"a\" 1"sv, "[]"sv, "{}"sv, "[ ]"sv, "{ }"sv, "[,]"sv, "[1,]"sv, "{\"a\":1,}"sv, "{\"a\" 1}"sv,
           "{\"a\":}"sv, "{1:1}"sv, "{\"a\":1 \"b\":2}"sv, "[1 2]"sv, "]"sv, "}"sv, ":"sv, ",,"sv, "[}"sv,
           "{]"sv, "\x01"sv, "\xC3\xA9"sv, "\\"sv, "/"sv, "\f"sv, "\v"sv,
           "                                                                         1"sv,
           "\n\t\r \n\t\r \n\t\r \n\t\r \n\t\r \n\t\r \n\t\r \n\t\r \n\t\r \n\t\r \n\t\r \n\t\r \n\t\r \n\t\r \"s\""sv,
       }) {
    for (const std::string& doc : at_every_offset("", inner, "")) {
      ASSERT_TRUE(same_as_reference(doc)) << printable(doc);
    }
    for (size_t pad = 0; pad < 70; ++pad) {
      std::string doc = std::string(pad, ' ') + "[" + std::string(pad % 5, '\n') + std::string(inner);
      ASSERT_TRUE(same_as_reference(doc)) << printable(doc);
      ASSERT_TRUE(same_as_reference(doc + "]")) << printable(doc);
    }
  }
}

TEST(ReaderReference, NestingAroundTheSkipLimit) {
  auto nest = [](int levels, std::string_view open, std::string_view inner, std::string_view close,
                 std::string_view gap) {
    std::string s;
    for (int i = 0; i < levels; ++i) s += std::string(open) + std::string(gap);
    s += inner;
    for (int i = 0; i < levels; ++i) s += std::string(gap) + std::string(close);
    return s;
  };
  for (int levels : {63, 64, 65, 128, 199, 200, 201, 202, 256}) {
    for (std::string_view gap : {""sv, " "sv, "\n  "sv}) {
      for (std::string_view inner : {"1"sv, "[]"sv, "{}"sv, "[ ]"sv, "\"s\""sv, ""sv, "[1]"sv, "x"sv}) {
        for (const auto& [open, close] : {std::pair{"["sv, "]"sv}, std::pair{"{\"a\":"sv, "}"sv},
                                          std::pair{"[{\"k\":"sv, "}]"sv}, std::pair{"[1,"sv, ",2]"sv}}) {
          const std::string doc = nest(levels, open, inner, close, gap);
          // Skips only: the walk recurses, and the limit belongs to the skip.
          for (size_t start : {size_t{0}, size_t{1}, open.size(), doc.size() / 2}) {
            ReferenceJsonReader a(doc);
            JsonReader b(doc);
            a.set_index(start);
            b.set_index(start);
            std::string want, got;
            t::note(want, a, "known_skip", a.known_skip());
            t::note(got, b, "known_skip", b.known_skip());
            ASSERT_EQ(want, got) << levels << " levels of " << open << " around " << inner << " from " << start;
          }
        }
      }
    }
  }
  // Many siblings at the deepest level, closed and reopened across block edges.
  std::string wide(199, '[');
  for (int i = 0; i < 300; ++i) wide += i ? ",[1]" : "[1]";
  wide += std::string(199, ']');
  ASSERT_TRUE(same_as_reference(wide));
}

TEST(ReaderReference, TextAfterTheFirstValueIsNeverRead) {
  // Whatever follows the value, in the same block or the next, changes nothing.
  for (std::string_view rest : {"\"unterminated"sv, "\x01\x02"sv, "\xFF\xFE"sv, "\\"sv, "]]]}}}"sv, "[[[["sv,
                                "\"\\q\""sv, ",1"sv, " \"\xC3\""sv}) {
    for (size_t pad = 0; pad < 70; ++pad) {
      std::string doc = "{\"a\":[" + std::string(pad, '1') + "]}" + std::string(rest) + std::string(80, 'z');
      ASSERT_TRUE(same_as_reference(doc)) << printable(doc);
    }
  }
}
