/*
 * Tests read_container and write_container on containers built by hand: the bytes "ZOPT", a
 * version byte, a four-byte big-endian meta length, the meta JSON, then zero or more zstd frames.
 * Because the helpers assemble headers, metas and frames separately, each case can break exactly
 * one part. The reader tests pin the order in which checks fail, the parser's exact messages with
 * line and column, the bound on strategy names, the nesting limit, and how the version and
 * strategies members are read. The writer test checks the exact layout, the flags of the frame
 * header, and a round trip back through the reader.
 */
#include <gtest/gtest.h>
#include <zstd.h>

#include <random>
#include <string>
#include <vector>

#include "compressors/optimize/container.h"

using namespace zelto;

namespace {

// Nine bytes: magic, version, then the meta length with its most significant byte first, so the
// 29-byte meta used below gives 00 00 00 1D.
Bytes header(ByteView meta, uint8_t version = 3) {
  const uint32_t n = static_cast<uint32_t>(meta.size());
  Bytes h = "ZOPT";
  h += static_cast<char>(version);
  h += static_cast<char>(n >> 24);
  h += static_cast<char>(n >> 16);
  h += static_cast<char>(n >> 8);
  h += static_cast<char>(n);
  return h;
}

// An empty payload is the default; the reader accepts it as empty data.
Bytes container(ByteView meta, ByteView payload = "") { return header(meta) + Bytes(meta) + Bytes(payload); }

// Compresses at level 3 into a buffer of ZSTD_compressBound bytes, then shrinks it to the size
// written.
Bytes zstd_frame(ByteView doc) {
  Bytes out(ZSTD_compressBound(doc.size()), '\0');
  size_t n = ZSTD_compress(out.data(), out.size(), doc.data(), doc.size(), 3);
  EXPECT_FALSE(ZSTD_isError(n));
  out.resize(n);
  return out;
}

// Returns "<success>" so that an unexpected success compares unequal to every expected message.
std::string read_error(ByteView bytes) {
  auto r = read_container(bytes);
  if (r.has_value()) return "<success>";
  return r.error().message();
}

// Reads a container with no payload; on failure it reports the message and gives an empty list.
std::vector<std::string> read_names(ByteView meta) {
  auto r = read_container(container(meta));
  EXPECT_TRUE(r.has_value()) << (r.has_value() ? "" : r.error().message());
  return r.has_value() ? r.value().strategies : std::vector<std::string>{};
}

// "Deserialization failed: <message> at line L column C", L and C decimal.
bool is_parser_error(const std::string& e) {
  // Uses rfind for both markers, so the message itself may contain " at line " without confusing
  // the check.
  const std::string head = "Deserialization failed: ";
  if (e.rfind(head, 0) != 0) return false;
  const size_t at = e.rfind(" at line ");
  const size_t col = e.rfind(" column ");
  // at <= head.size() rejects an empty message, and col < at rejects a column marker placed before
  // the line marker.
  if (at == std::string::npos || col == std::string::npos || at <= head.size() || col < at) return false;
  auto digits = [](const std::string& s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
  };
  return digits(e.substr(at + 9, col - at - 9)) && digits(e.substr(col + 8));
}

}  // namespace

// Each case breaks one check, and its message shows which check runs first: total length under
// nine bytes, then magic, then version, then meta length, then meta type.
TEST(ReadContainer, FramingChecksInOrder) {
  const Bytes meta = R"({"version":3,"strategies":[]})";
  const struct {
    const char* what;
    Bytes input;
    const char* expected;
  } cases[] = {
      {"empty", "", "Invalid format: Data too short"},
      {"eight bytes", Bytes("ZOPT\x03\0\0\0", 8), "Invalid format: Data too short"},
      {"eight bytes of junk", "abcdefgh", "Invalid format: Data too short"},
      {"magic", "ZOPX" + container(meta).substr(4), "Invalid format: Invalid magic bytes"},
      {"lowercase magic", "zopt" + container(meta).substr(4), "Invalid format: Invalid magic bytes"},
      // The version is checked before the meta length is looked at.
      {"version 2", Bytes("ZOPT\x02\xff\xff\xff\xff", 9), "Unsupported version: 2"},
      {"version 0", Bytes("ZOPT\x00\0\0\0\0", 9), "Unsupported version: 0"},
      {"version 255", Bytes("ZOPT\xff\0\0\0\0", 9), "Unsupported version: 255"},
      {"meta one byte short", header(meta + "x") + meta, "Invalid format: Data too short for meta"},
      {"meta length near 2^32", Bytes("ZOPT\x03\xff\xff\xff\xff", 9) + meta, "Invalid format: Data too short for meta"},
      {"meta not an object", container("[]"), "Deserialization failed: Expected object"},
      {"meta a number", container("3"), "Deserialization failed: Expected object"},
  };
  // Eight bytes fail as too short even with a valid magic and version, because the header alone is
  // nine bytes.
  for (const auto& c : cases) EXPECT_EQ(read_error(c.input), c.expected) << c.what;
}

TEST(ReadContainer, MetaParseErrorsCarryTheParserPosition) {
  // Each text is malformed in a different way, but every one must produce a parser message that
  // carries a position.
  const Bytes bad[] = {
      "",                                                  // the 9-byte header alone
      R"({"version":3,"strategies":[]} x)",                // text after the object
      R"({"version":3,"strategies":[]}{})",                 // a second value
      R"({"version":3,"strategies":[],})",                 // trailing comma
      "{\"version\":3,\n\"strategies\":[\"\xff\"]}",        // not UTF-8
      R"({"version":NaN,"strategies":[]})",                // not JSON
      R"({'version':3})",
  };
  for (const auto& meta : bad) {
    const std::string e = read_error(container(meta));
    EXPECT_TRUE(is_parser_error(e)) << e;
  }
  // Splitting the meta across lines moves the reported position onto the third line, where "[1 2]"
  // fails.
  EXPECT_EQ(read_error(container("{\n  \"version\": 3,\n  \"strategies\": [1 2]}")).substr(0, 24),
            "Deserialization failed: ");
  EXPECT_NE(read_error(container("{\n  \"version\": 3,\n  \"strategies\": [1 2]}")).find(" at line 3 column "),
            std::string::npos);
  // Only JSON whitespace may follow the object.
  EXPECT_TRUE(read_container(container("{\"version\":3,\"strategies\":[]} \t\r\n")).has_value());
}

// Numbers the parser cannot hold and a byte order mark read like every other
// parse error: the parser's message, its line and column, no library tag.
TEST(ReadContainer, MetaNumbersOutOfRangeAndByteOrderMark) {
  // 400 nines overflow the parser's numbers; "{\"version\":" fills columns 1 to 11, so the last
  // digit is at column 411, the column that is reported.
  const std::string digits400(400, '9');
  const struct {
    Bytes meta;
    std::string expected;
  } cases[] = {
      {R"({"version":1e999,"strategies":[]})", "number overflow parsing '1e999' at line 1 column 16"},
      {R"({"version":3,"strategies":[],"x":-1e999})", "number overflow parsing '-1e999' at line 1 column 39"},
      {"{\n\"version\":\n  1e999,\"strategies\":[]}", "number overflow parsing '1e999' at line 3 column 7"},
      {R"({"version":)" + digits400 + R"(,"strategies":[]})",
       "number overflow parsing '" + digits400 + "' at line 1 column 411"},
      {"\xEF\xBB\xBF{\"version\":3,\"strategies\":[]}",
       "syntax error while parsing value - invalid literal; last read: '\xEF' at line 1 column 1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_error(container(c.meta)), "Deserialization failed: " + c.expected) << c.meta.substr(0, 40);
  }
  // A mark anywhere else was never skipped.
  EXPECT_TRUE(is_parser_error(read_error(container("  \xEF\xBB\xBF{}"))));
}

// Each listed name is undone with a pass over the whole document, so the list is
// bounded, before any payload is decoded; repeats within it still work.
TEST(ReadContainer, StrategyListIsBounded) {
  // Builds an array of `names` copies of "static_dict", with `extra` appended as raw text inside
  // the array.
  auto meta_of = [](size_t names, std::string_view extra = "") {
    std::string list;
    for (size_t i = 0; i < names; ++i) list += std::string(i ? "," : "") + "\"static_dict\"";
    return R"({"version":3,"strategies":[)" + list + std::string(extra) + "]}";
  };
  const Bytes not_a_frame = "not a frame";
  // Seventeen names fail before the payload is touched; the payload "not a frame" would otherwise
  // give a zstd error.
  EXPECT_EQ(read_error(container(meta_of(17), not_a_frame)), "Invalid format: too many strategies: 17");
  EXPECT_EQ(read_error(container(meta_of(5000), not_a_frame)), "Invalid format: too many strategies: 5000");
  EXPECT_EQ(read_names(meta_of(16)).size(), 16u);
  // Elements that are not names are skipped, and do not count.
  EXPECT_EQ(read_names(meta_of(16, ",null,1,[],{},true,false,2,3,4,5,6,7,8,9")).size(), 16u);
  EXPECT_EQ(read_error(container(meta_of(16), not_a_frame)).rfind("Decompression failed: zstd: ", 0), 0u);
}

TEST(ReadContainer, NestingLimit) {
  // The object is level 1 and the strategies array level 2, so depth 128 adds 126 brackets; 128
  // reads and 129 fails.
  auto nested = [](int depth) {  // the meta object itself is the first level
    return R"({"version":3,"strategies":[)" + std::string(depth - 2, '[') + std::string(depth - 2, ']') + "]}";
  };
  EXPECT_TRUE(read_container(container(nested(128))).has_value());
  const std::string e = read_error(container(nested(129)));
  EXPECT_TRUE(is_parser_error(e)) << e;
  // Far past the limit must still end in an error, not a deep recursion.
  const std::string deep = read_error(container(nested(200000)));
  EXPECT_TRUE(is_parser_error(deep)) << deep.substr(0, 200);
}

// A version must be a non-negative integer literal that fits in 64 bits; 3.0, 1e0, -1, -0, a
// string, null and 2^64 all count as missing.
TEST(ReadContainer, VersionAndStrategiesMembers) {
  const struct {
    const char* meta;
    const char* expected;
  } bad[] = {
      {R"({"strategies":[]})", "Deserialization failed: Missing version"},
      {R"({"version":3.0,"strategies":[]})", "Deserialization failed: Missing version"},
      {R"({"version":1e0,"strategies":[]})", "Deserialization failed: Missing version"},
      {R"({"version":-1,"strategies":[]})", "Deserialization failed: Missing version"},
      {R"({"version":-0,"strategies":[]})", "Deserialization failed: Missing version"},
      {R"({"version":"3","strategies":[]})", "Deserialization failed: Missing version"},
      {R"({"version":null,"strategies":[]})", "Deserialization failed: Missing version"},
      {R"({"version":18446744073709551616,"strategies":[]})", "Deserialization failed: Missing version"},
      {R"({"version":3,"strategies":"path_tree"})", "Deserialization failed: Missing strategies"},
      {R"({"version":3,"strategies":{}})", "Deserialization failed: Missing strategies"},
      {R"({"version":3})", "Deserialization failed: Missing strategies"},
      // The version is looked at before the strategies.
      {R"({})", "Deserialization failed: Missing version"},
      // A repeated member counts with its last value.
      {R"({"version":3,"version":"x","strategies":[]})", "Deserialization failed: Missing version"},
  };
  for (const auto& c : bad) EXPECT_EQ(read_error(container(c.meta)), c.expected) << c.meta;

  // The stored version keeps only the low eight bits: 999 becomes 231, and 2^64-1 becomes 255.
  const struct {
    const char* meta;
    uint8_t version;
  } good[] = {
      {R"({"version":3,"strategies":[]})", 3},
      {R"({"version":999,"strategies":[]})", 999 & 0xff},
      {R"({"version":18446744073709551615,"strategies":[]})", 0xff},
      {R"({"strategies":[],"version":0})", 0},
      {R"({"version":"x","version":3,"strategies":[],"other":{"a":[1]}})", 3},
  };
  for (const auto& c : good) {
    auto r = read_container(container(c.meta));
    ASSERT_TRUE(r.has_value()) << c.meta << ": " << r.error().message();
    EXPECT_EQ(r.value().version, c.version) << c.meta;
  }

  // Elements that are not strings are dropped, and the names keep their order.
  EXPECT_EQ(read_names(R"({"version":3,"strategies":["path_tree",7,null,{},["x"],"static_dict"]})"),
            (std::vector<std::string>{"path_tree", "static_dict"}));
  // Names come back decoded and untouched: the chain decides what they mean.
  EXPECT_EQ(read_names(R"({"version":3,"strategies":["Columnar","columnar ","\u0063olumnar"]})"),
            (std::vector<std::string>{"Columnar", "columnar ", "columnar"}));
}

// Concatenated frames are decoded and joined; an empty payload and a frame of empty content both
// give empty data.
TEST(ReadContainer, Payload) {
  const Bytes meta = R"({"version":3,"strategies":[]})";
  auto data = [&](ByteView payload) {
    auto r = read_container(container(meta, payload));
    EXPECT_TRUE(r.has_value()) << (r.has_value() ? "" : r.error().message());
    return r.has_value() ? r.value().data : Bytes("<error>");
  };
  EXPECT_EQ(data(""), "");
  EXPECT_EQ(data(zstd_frame("hello ") + zstd_frame("world")), "hello world");
  EXPECT_EQ(data(zstd_frame("")), "");

  // Each truncation ends inside a frame: the last byte missing, only six bytes, or five bytes of a
  // second frame after a whole one.
  const Bytes frame = zstd_frame(Bytes(100000, 'q') + "tail");
  EXPECT_EQ(read_error(container(meta, frame.substr(0, frame.size() - 1))), "Decompression failed: zstd: incomplete frame");
  EXPECT_EQ(read_error(container(meta, frame.substr(0, 6))), "Decompression failed: zstd: incomplete frame");
  EXPECT_EQ(read_error(container(meta, frame + frame.substr(0, 5))), "Decompression failed: zstd: incomplete frame");
  // Bytes that are not a frame give a zstd error; only the prefix of its detail is pinned.
  EXPECT_EQ(read_error(container(meta, "not a frame")).rfind("Decompression failed: zstd: ", 0), 0u);
}

// The meta of an empty chain is 29 bytes, so its frame starts at 9 + 29 = 38; the meta of the full
// chain is 76 bytes, so its frame starts at 85.
TEST(WriteContainer, LayoutAndFrameHeader) {
  ChainResult chain;
  auto empty = write_container(chain);
  ASSERT_TRUE(empty.has_value());
  const Bytes& e = empty.value();
  EXPECT_EQ(e.substr(0, 38), header(R"({"version":3,"strategies":[]})") + R"({"version":3,"strategies":[]})");

  chain.strategies = {"path_tree", "temporal", "columnar", "static_dict"};
  std::mt19937 rng(3);
  // 300,000 letters drawn from a to d give data that compresses but is not trivial.
  for (int i = 0; i < 300000; ++i) chain.data += static_cast<char>('a' + rng() % 4);
  auto full = write_container(chain);
  ASSERT_TRUE(full.has_value());
  const Bytes meta = R"({"version":3,"strategies":["path_tree","temporal","columnar","static_dict"]})";
  ASSERT_EQ(meta.size(), 76u);
  EXPECT_EQ(full.value().substr(0, 9 + 76), header(meta) + meta);

  // The frame announces no content size and carries no checksum.
  for (const Bytes& frame : {e.substr(38), full.value().substr(85)}) {
    EXPECT_EQ(ZSTD_getFrameContentSize(frame.data(), frame.size()), ZSTD_CONTENTSIZE_UNKNOWN);
    // Byte 4 follows the four-byte zstd magic and is the frame header descriptor; 0x04 is its
    // checksum flag, and 0xe0 covers the content-size and single-segment flags.
    const auto descriptor = static_cast<uint8_t>(frame[4]);
    EXPECT_EQ(descriptor & 0x04, 0) << "checksum flag";
    EXPECT_EQ(descriptor & 0xe0, 0) << "content size or single segment flag";
  }

  // The reader must give back the names, data and version that the writer was given.
  auto back = read_container(full.value());
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back.value().strategies, chain.strategies);
  EXPECT_EQ(back.value().data, chain.data);
  EXPECT_EQ(back.value().version, 3);
}
