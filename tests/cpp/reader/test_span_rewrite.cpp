#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "compressors/optimize/shared/span_rewrite.h"

using zelto::Bytes;
using zelto::ByteView;
using zelto::OptimizeError;
using zelto::Span;
using zelto::SpanEncoding;

namespace {

constexpr std::string_view kDoc = "0123456789abcdefghij";

struct Outcome {
  std::string result;             // the rewritten document, "none", or the error's message
  std::vector<size_t> encoded;    // the spans handed to the encoder, by index
};

// Encodes span i as codes[i]: "-" for no result, "!" for an error.
Outcome rewrite(const std::vector<Span>& spans, const std::vector<std::string>& codes) {
  Outcome out;
  auto encode = [&](size_t i, ByteView text) -> SpanEncoding {
    out.encoded.push_back(i);
    EXPECT_EQ(text, kDoc.substr(spans[i].start, spans[i].end - spans[i].start));
    if (codes[i] == "!") return OptimizeError(OptimizeError::Compression, "span " + std::to_string(i));
    if (codes[i] == "-") return std::optional<Bytes>();
    return std::optional<Bytes>(codes[i]);
  };
  auto r = zelto::rewrite_spans(kDoc, spans, encode);
  if (!r) {
    out.result = r.error().message();
  } else {
    out.result = r.value() ? *r.value() : "none";
  }
  return out;
}

}  // namespace

TEST(SpanRewrite, KeepsOnlyStrictlyShorterEncodingsAndSplicesThemExactly) {
  struct Case {
    std::string_view name;
    std::vector<Span> spans;
    std::vector<std::string> codes;
    std::string_view result;
  } cases[] = {
      {"shorter kept", {{2, 5}}, {"X"}, "01X56789abcdefghij"},
      {"equal length not kept", {{2, 5}}, {"XYZ"}, "none"},
      {"longer not kept", {{2, 5}}, {"WXYZ"}, "none"},
      {"no result not kept", {{2, 5}}, {"-"}, "none"},
      {"empty encoding kept", {{2, 5}}, {""}, "0156789abcdefghij"},
      {"no spans", {}, {}, "none"},
      {"only the shorter of several", {{0, 3}, {5, 7}, {10, 20}}, {"A", "BB", "C"}, "A3456789C"},
      {"adjacent spans", {{0, 4}, {4, 8}}, {"a", "b"}, "ab89abcdefghij"},
      {"the whole document", {{0, 20}}, {"w"}, "w"},
      // Spans handed over out of order still splice in document order.
      {"out of order", {{12, 16}, {1, 5}}, {"q", "p"}, "0p56789abqghij"},
  };
  for (const Case& c : cases) EXPECT_EQ(rewrite(c.spans, c.codes).result, c.result) << c.name;
}

// A walk lists an object after the objects inside it: once an inner one is
// kept, the one holding it is not even encoded.
TEST(SpanRewrite, InnerFirstSpansPassOverWhatHoldsAKeptOne) {
  const std::vector<Span> spans = {{2, 4}, {6, 8}, {1, 10}, {12, 14}, {0, 20}};
  Outcome kept_inner = rewrite(spans, {"-", "x", "O", "y", "R"});
  EXPECT_EQ(kept_inner.result, "012345x89abyefghij");
  EXPECT_EQ(kept_inner.encoded, (std::vector<size_t>{0, 1, 3}));

  // Nothing inside kept: the holder is encoded and kept in their place, and
  // then passes over what holds it in turn.
  Outcome kept_outer = rewrite(spans, {"-", "-", "O", "-", "R"});
  EXPECT_EQ(kept_outer.result, "0Oabcdefghij");
  EXPECT_EQ(kept_outer.encoded, (std::vector<size_t>{0, 1, 2, 3}));
}

TEST(SpanRewrite, AnEncoderErrorEndsTheRewrite) {
  Outcome out = rewrite({{0, 3}, {5, 7}, {10, 20}}, {"A", "!", "C"});
  EXPECT_EQ(out.result, "Compression failed: span 1");
  EXPECT_EQ(out.encoded, (std::vector<size_t>{0, 1}));
}

TEST(SpanRewrite, SpliceFromAnOffset) {
  struct Item {
    uint64_t start;
    uint64_t end;
    char mark;
  };
  const std::vector<Item> items = {{4, 6, 'x'}, {6, 6, '+'}, {9, 10, 'y'}};
  Bytes out = "head:";
  zelto::splice_into(out, kDoc, 2, items, [](const Item& item, Bytes& into) { into.push_back(item.mark); });
  EXPECT_EQ(out, "head:23x+678yabcdefghij");
}
