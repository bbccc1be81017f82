/*
 * Pins down JsonWriter's output byte for byte. It covers commas between members and elements,
 * top-level values with no separator, integer extremes, string escaping for every byte value, and
 * writers created with a size limit. The writer places separators itself, so the tests issue only
 * begin, end, key and value calls and then compare text. output() reads the text in place, while
 * take() is used once a document is finished. Unbalanced or misordered calls are not rejected: the
 * tests record that the writer emits exactly what it is told.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "compressors/optimize/shared/json_writer.h"

using zelto::JsonWriter;

TEST(JsonWriter, ContainersAndCommas) {
  JsonWriter w;
  w.begin_object();
  w.end_object();
  EXPECT_EQ(w.take(), "{}");

  JsonWriter a;
  a.begin_array();
  a.begin_object();
  a.write_key("a");
  a.write_i64(1);
  a.end_object();
  a.begin_object();
  a.end_object();
  // The comma comes after a nested object closes, and an empty object counts as an element like
  // any other.
  a.write_null();
  a.end_array();
  EXPECT_EQ(a.take(), R"([{"a":1},{},null])");

  JsonWriter m;
  m.begin_object();
  m.write_key("k");
  m.begin_array();
  m.write_str("x");
  m.write_u64(7);
  m.end_array();
  m.write_key("m");
  m.write_raw("1.50");
  m.end_object();
  EXPECT_EQ(m.take(), R"({"k":["x",7],"m":1.50})");
}

TEST(JsonWriter, TopLevelAndUnbalanced) {
  JsonWriter w;
  // Top-level values get no separator, so two integers run together as "12".
  w.write_i64(1);
  w.write_i64(2);
  EXPECT_EQ(w.output(), "12");
  // end_object with no open object still writes the brace.
  w.end_object();
  EXPECT_EQ(w.output(), "12}");

  JsonWriter k;
  k.begin_object();
  k.write_key("a");
  // A key right after a key gets no comma, only the colon after its own text.
  k.write_key("b");
  EXPECT_EQ(k.output(), R"({"a":"b":)");
}

TEST(JsonWriter, Integers) {
  JsonWriter w;
  w.begin_array();
  // The minimum int64 has no positive int64 counterpart, so it checks that the sign and digits are
  // produced without negating the value.
  w.write_i64(std::numeric_limits<int64_t>::min());
  w.write_u64(std::numeric_limits<uint64_t>::max());
  w.write_i64(0);
  w.write_i64(-42);
  w.end_array();
  EXPECT_EQ(w.take(), "[-9223372036854775808,18446744073709551615,0,-42]");
}

TEST(JsonWriter, Escaping) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"\"\\/", R"("\"\\/")"},
      {"\x0b", R"("\u000b")"},
      {"\x1f", R"("\u001f")"},
      {std::string("\x00", 1), R"("\u0000")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {"\x7f\xc3\xa9\xff", "\"\x7f\xc3\xa9\xff\""},
      {"plain run\"tail", R"("plain run\"tail")"},
  };
  for (const auto& c : cases) {
    JsonWriter w;
    w.write_str(c.in);
    EXPECT_EQ(w.output(), c.out) << c.in;
  }
}

TEST(JsonWriter, EveryByteEscapedByTheRule) {
  const char* shorts[0x20] = {};
  shorts[static_cast<unsigned char>('\b')] = "\\b";
  shorts[static_cast<unsigned char>('\t')] = "\\t";
  shorts[static_cast<unsigned char>('\n')] = "\\n";
  shorts[static_cast<unsigned char>('\f')] = "\\f";
  shorts[static_cast<unsigned char>('\r')] = "\\r";
  for (int b = 0; b < 256; ++b) {
    std::string expected;
    if (b == '"') expected = "\\\"";
    else if (b == '\\') expected = "\\\\";
    else if (b < 0x20 && shorts[b]) expected = shorts[b];
    else if (b < 0x20) expected = "\\u00" + std::string(1, "01"[b >> 4]) + "0123456789abcdef"[b & 15];
    else expected = std::string(1, static_cast<char>(b));
    JsonWriter w;
    w.begin_object();
    w.write_key(std::string(1, static_cast<char>(b)));
    // The byte sits between "a" and "z" to check that the plain text around an escape is kept
    // whole.
    w.write_str(std::string("a") + static_cast<char>(b) + "z");
    w.end_object();
    EXPECT_EQ(w.take(), "{\"" + expected + "\":\"a" + expected + "z\"}") << "byte " << b;
  }
}

namespace {

// Every operation once, escapes included, so that each can be the one that meets the limit.
void write_everything(JsonWriter& w) {
  w.begin_array();
  w.begin_object();
  // The key mixes a quote and a control byte, so the limit can fall inside escape output.
  w.write_key("q\"\x01");
  w.write_raw("1.50");
  w.write_key("n");
  w.write_null();
  w.end_object();
  w.write_u64(7);
  w.write_str("caf\xc3\xa9\t\\");
  w.write_i64(-3);
  w.end_array();
}

}  // namespace

// A bounded writer writes everything that fits exactly; the first operation that
// would pass the limit writes nothing, and neither does any later one.
TEST(JsonWriter, LimitIsExactAndSticky) {
  JsonWriter free_writer;
  write_everything(free_writer);
  const std::string full = free_writer.take();
  ASSERT_EQ(full, R"([{"q\"\u0001":1.50,"n":null},7,"café\t\\",-3])");
  // Runs every limit from 0 to one past the full length, so each cut point, the exact size and one
  // spare byte are all tried.
  for (uint64_t limit = 0; limit <= full.size() + 1; ++limit) {
    JsonWriter w = JsonWriter::with_limit(4, limit);
    write_everything(w);
    if (limit >= full.size()) {
      EXPECT_FALSE(w.overflowed()) << limit;
      EXPECT_EQ(w.output(), full) << limit;
    } else {
      EXPECT_TRUE(w.overflowed()) << limit;
      EXPECT_LE(w.output().size(), limit);
      // Whatever was written must be a prefix of the unbounded text, no longer than the limit.
      EXPECT_EQ(full.compare(0, w.output().size(), w.output()), 0) << limit << ": " << w.output();
    }
  }
}

TEST(JsonWriter, BoundedBufferNeverGrowsPastTheLimit) {
  const std::string chunk(100, 'x');
  // 100 writes of 100 bytes want 10,000 bytes. Exactly 50 fit the 5000 limit, and the 51st is
  // refused whole. Capacity stays within the limit, even though the first argument asks for 1 MiB.
  JsonWriter w = JsonWriter::with_limit(1 << 20, 5000);
  EXPECT_LE(w.output().capacity(), 5000u);
  for (int i = 0; i < 100; ++i) w.write_raw(chunk);
  EXPECT_TRUE(w.overflowed());
  EXPECT_EQ(w.output().size(), 5000u);
  EXPECT_LE(w.output().capacity(), 5000u);
}
