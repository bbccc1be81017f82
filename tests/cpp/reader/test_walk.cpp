#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "compressors/optimize/shared/walk.h"

using zelto::DepthLimit;
using zelto::JsonReader;
using zelto::JsonWalk;
using zelto::OptimizeError;
using zelto::Peek;
using zelto::Status;

namespace {

OptimizeError too_deep(size_t at) { return OptimizeError(OptimizeError::Compression, "too deep at " + std::to_string(at)); }
constexpr DepthLimit kLimit3{3, &too_deep};

// Notes every value it is handed as "<depth><first byte>", takes every object
// that begins with `take` whole, and stops the walk at a string value "stop".
struct Recorder {
  static constexpr bool kMayStop = true;
  std::string_view take = "{\"whole\"";
  std::vector<std::string> seen;

  Status<OptimizeError> at_value(JsonWalk<Recorder>& walk, Peek peek, int depth) {
    seen.push_back(std::to_string(depth) + static_cast<char>(peek));
    JsonReader& r = walk.reader();
    if (peek == '{' && r.input().substr(r.current_index()).starts_with(take)) return walk.skip();
    if (peek == '"' && r.input().substr(r.current_index()).starts_with("\"stop\"")) {
      walk.stop();
      return walk.skip();
    }
    return walk.descend(peek, depth);
  }
};

struct Outcome {
  std::string result;  // "ok <offset after the value>" or the error's message
  std::vector<std::string> seen;
};

Outcome walk_text(std::string_view text, DepthLimit limit = kLimit3) {
  JsonReader reader(text);
  Recorder recorder;
  auto peek = reader.peek();
  if (!peek) return {"no value", {}};
  auto st = zelto::walk_json(reader, peek.value(), recorder, limit);
  Outcome out{st ? "ok " + std::to_string(reader.current_index()) : st.error().message(), recorder.seen};
  return out;
}

}  // namespace

// Depth as depth.h counts it: the value the walk starts from is at 0, and an
// array or object is entered only below the limit. Empty ones count too.
TEST(Walk, DepthLimitAndTheErrorAtIt) {
  struct Case {
    std::string_view text;
    std::string_view result;
  } cases[] = {
      {R"([[["x"]]])", "ok 9"},
      {R"({"a":{"b":{"c":1}}})", "ok 19"},
      {R"([[[[1]]]])", "Compression failed: too deep at 3"},
      {R"([[[[]]]])", "Compression failed: too deep at 3"},
      {R"([[[{}]]])", "Compression failed: too deep at 3"},
      {R"({"a":[{"b":{}}]})", "Compression failed: too deep at 11"},
      // The offset is the bracket's, whitespace before it included in the count.
      {" [ [\n [ [1] ] ] ]", "Compression failed: too deep at 8"},
      // A value the visitor takes whole is never entered, however deep.
      {R"([[[{"whole":[[[[[1]]]]]}]]])", "ok 27"},
      // The first failure ends the walk: the too-deep array comes before the bad text.
      {R"([[[[1]]],tru])", "Compression failed: too deep at 3"},
  };
  for (const Case& c : cases) EXPECT_EQ(walk_text(c.text).result, c.result) << c.text;
}

TEST(Walk, EveryValueInDocumentOrderWithItsDepth) {
  const Outcome out = walk_text(R"( {"a": [1, {"b": null}], "c": "s", "d": {"whole": [1]}} tail)");
  EXPECT_EQ(out.result, "ok 55");  // the reader stands after the value, before " tail"
  EXPECT_EQ(out.seen, (std::vector<std::string>{"0{", "1[", "21", "2{", "3n", "1\"", "1{"}));
}

TEST(Walk, ReaderErrorsAreConverted) {
  struct Case {
    std::string_view text;
    std::string_view result;
  } cases[] = {
      {"[1,]", "Deserialization failed: trailing comma at index 3"},
      {R"({"a":)", "Deserialization failed: EOF while parsing a value at index 5"},
      {R"({"a" 1})", "Deserialization failed: expected `:` at index 5"},
      {"[1 2]", "Deserialization failed: expected `,` or `]` at index 3"},
      {R"([{"whole":}])", "Deserialization failed: expected value at index 10"},
  };
  for (const Case& c : cases) EXPECT_EQ(walk_text(c.text).result, c.result) << c.text;
}

// Stopping ends the walk successfully: nothing after the stop is read, not
// even text that would fail.
TEST(Walk, StopEndsTheWalkWithoutReadingFurther) {
  const Outcome out = walk_text(R"([1, {"k": ["stop", 2]}, 3, !!!)");
  EXPECT_EQ(out.result, "ok 17");
  EXPECT_EQ(out.seen, (std::vector<std::string>{"0[", "11", "1{", "2[", "3\""}));
}

TEST(Walk, MayEnterFollowsTheLimit) {
  std::string seen;
  struct Probe {
    std::string& seen;
    Status<OptimizeError> at_value(JsonWalk<Probe>& walk, Peek peek, int depth) {
      seen += walk.may_enter(depth) ? '+' : '-';
      return walk.descend(peek, depth);
    }
  } probe{seen};
  JsonReader reader("[[[1]]]");
  ASSERT_TRUE(zelto::walk_json(reader, '[', probe, DepthLimit{4, &too_deep}, 1));
  EXPECT_EQ(seen, "+++-");  // depths 1, 2, 3 may be entered; the scalar at 4 may not
}
