#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "compressors/optimize/strategies/staticdict/dictionary.h"
#include "compressors/optimize/strategies/staticdict/staticdict.h"

using zelto::OptimizeError;
using zelto::static_dict_decode;
using zelto::static_dict_encode;

namespace {

using namespace std::string_view_literals;

struct EncodeCase {
  const char* name;
  std::string_view input;
  std::optional<std::string_view> output;  // nullopt: the encoder declines
};

// Inputs hold raw document bytes: "\\\\" in a literal is the two-byte JSON
// escape of one backslash.
const EncodeCase kEncodeCases[] = {
    {"empty", "", std::nullopt},
    {"no string literal", "[1,2,null,true]", std::nullopt},
    {"string null", "\"null\"", "\"\x07\x09\""sv},
    {"literal null untouched", "{\"a\":null}", std::nullopt},
    {"key name", "{\"name\":1}", "{\"\x07\x06\":1}"sv},
    {"names is not name", "{\"names\":1}", std::nullopt},
    {"suffix inside a string", "\"filename\"", "\"file\x07\x06\""sv},
    {"two-byte words gain nothing", "{\"_y\":\"_k\",\"_d\":[\"_c\",\"_a\",\"_n\"]}", std::nullopt},
    {"longest unix root", "\"/usr/local/bin/app\"", "\"\x10\x02" "app\""sv},
    {"duplicate text takes earlier table", "\"/etc/hosts\"", "\"\x10\x11hosts\""sv},
    {"separator consumed by directory", "\"/usr/src/main.rs\"", "\"\x10\x0emain.rs\""sv},
    {"file name after plain text", "\"/x/package.json\"", "\"/x\x13\x02\""sv},
    {"eslintrc.js not eslintrc", "\"a/.eslintrc.js\"", "\"a\x13\x04\""sv},
    {"failed end test tries nothing shorter", "\"/.eslintrc.jsx\"", std::nullopt},
    {"escaped windows path", "\"C:\\\\Windows\\\\System32\\\\drivers\"", "\"C:\x01\x07" "drivers\""sv},
    {"single backslashes", "\"C:\\Windows\\System32\\drivers\"", std::nullopt},
    {"other letter case", "\"c:\\\\windows\\\\system32\\\\x\"", std::nullopt},
    {"windows binary at end", "\"\\\\Windows\\\\System32\\\\svchost.exe\"", "\"\x01\x07svchost.exe\""sv},
    {"backslash then binary", "\"D:\\\\svchost.exe\"", "\"D:\x05\x03\""sv},
    {"escaped quote keeps string open", "\"a\\\"/usr/bin/x\"", "\"a\\\"\x10\x0cx\""sv},
    {"escaped byte never starts a match", "\"x\\/usr/bin/y\"", "\"x\\/usr\x11\x12y\""sv},
    {"four bytes after \\u unexamined", "\"\\u/usr/local/x\"", "\"\\u/usr\x11\x0cx\""sv},
    {"unclosed string, word at end kept", "\"/usr/bin/name", "\"\x10\x0cname"sv},
    {"unclosed string after escape u", "\"/usr/bin/\\u12", "\"\x10\x0c\\u12"sv},
    {"record", "{\"path\":\"/home/u/.cache/x\",\"type\":\"file\"}",
     "{\"\x07\x05\":\"\x10\x0fu\x12\x04x\",\"\x07\x07\":\"file\"}"sv},
    {"text outside strings untouched", "/usr/bin/ \"/usr/bin/\"", "/usr/bin/ \"\x10\x0c\""sv},
    {"NUL inside a string is plain", "\"a\0/usr/bin/\""sv, "\"a\0\x10\x0c\""sv},
    {"control byte outside a string", "\x05\"/usr/bin/\"", "\x05\"\x10\x0c\""sv},
    {"control byte after a backslash", "\"\\\x05/usr/bin/\"", "\"\\\x05\x10\x0c\""sv},
    {"control byte inside a string", "\"a\x05/usr/bin/\"", std::nullopt},
    {"control byte inside a later string", "\"/usr/bin/\",\"\x1f\"", std::nullopt},
};

TEST(StaticDictEncode, Cases) {
  for (const EncodeCase& c : kEncodeCases) {
    SCOPED_TRACE(c.name);
    const std::optional<std::string> got = static_dict_encode(c.input);
    ASSERT_EQ(got.has_value(), c.output.has_value()) << (got ? *got : std::string());
    if (!got) continue;
    EXPECT_EQ(*got, *c.output);
    EXPECT_LT(got->size(), c.input.size());
    auto back = static_dict_decode(*got);
    ASSERT_TRUE(back.has_value()) << back.error().message();
    EXPECT_EQ(back.value(), c.input);
  }
}

struct DecodeCase {
  const char* name;
  std::string_view input;
  std::string_view output;
};

const DecodeCase kDecodeCases[] = {
    {"empty", "", ""},
    {"no strings", "[1,2]", "[1,2]"},
    {"word", "\"\x07\x09\"", "\"null\""},
    {"tokens the encoder never writes", "\"\x11\x14\x12\x08\x12\x09\"", "\"/etc//lib//bin/\""},
    {"longest text", "[\"\x01\x00\"]"sv, "[\"\\\\Windows\\\\SoftwareDistribution\\\\Download\\\\\"]"},
    {"NUL inside a string", "\"a\0b\""sv, "\"a\0b\""sv},
    {"control bytes outside strings", "\x05\x13[\"\x10\x0f\"]\x07", "\x05\x13[\"/home/\"]\x07"},
    {"control byte after backslash", "\"\\\x05\"", "\"\\\x05\""},
    {"four bytes after \\u copied", "\"\\u\x05\x06\x07\x08\x07\x09\"", "\"\\u\x05\x06\x07\x08null\""},
    {"\\u cut by the end", "\"\\u\x05", "\"\\u\x05"},
    {"unclosed string", "\"\x10\x0c", "\"/usr/bin/"},
};

TEST(StaticDictDecode, Cases) {
  for (const DecodeCase& c : kDecodeCases) {
    SCOPED_TRACE(c.name);
    auto got = static_dict_decode(c.input);
    ASSERT_TRUE(got.has_value()) << got.error().message();
    EXPECT_EQ(got.value(), c.output);
  }
}

TEST(StaticDictDecode, Errors) {
  struct Case {
    std::string_view input;
    std::string_view message;
  };
  const Case cases[] = {
      {"\"ab\x05", "Truncated token"},
      {"[\"\x10", "Truncated token"},
      {"\"\x14\x00\""sv, "Unknown token: table=0x14 idx=0x00"},
      {"\"\x12\x0e\"", "Unknown token: table=0x12 idx=0x0e"},
      {"\"\x01\x0f\"", "Unknown token: table=0x01 idx=0x0f"},
      {"\"\x08\x05\"", "Unknown token: table=0x08 idx=0x05"},
      {"\"\x07\xff\"", "Unknown token: table=0x07 idx=0xff"},
      // The first bad token stops the walk; nothing after it matters.
      {"\"\x10\x0c\x1f\x1b\x05", "Unknown token: table=0x1f idx=0x1b"},
  };
  for (const Case& c : cases) {
    auto got = static_dict_decode(c.input);
    ASSERT_FALSE(got.has_value()) << c.message;
    EXPECT_EQ(got.error().kind, OptimizeError::Decompression);
    EXPECT_EQ(got.error().text, c.message);
  }
  EXPECT_EQ(static_dict_decode("\"\x05").error().message(), "Decompression failed: Truncated token");
}

TEST(StaticDictStrategy, KindAndDelegation) {
  const zelto::StaticDictStrategy s;
  EXPECT_EQ(s.kind(), zelto::StrategyKind::StaticDict);
  EXPECT_EQ(s.kind().name(), "static_dict");
  auto c = s.compress("\"null\"");
  ASSERT_TRUE(c.has_value());
  ASSERT_TRUE(c.value().has_value());
  EXPECT_EQ(*c.value(), "\"\x07\x09\"");
  auto d = s.decompress("\"\x08\x00\""sv);
  ASSERT_FALSE(d.has_value());
  EXPECT_EQ(d.error().message(), "Decompression failed: Unknown token: table=0x08 idx=0x00");
}

// ---- Generated inputs ------------------------------------------------------

namespace sd = zelto::staticdict;

// A byte-at-a-time encoder over a brute-force matcher, for differential checks.
std::optional<std::string> reference_encode(std::string_view in) {
  const sd::StaticDictionary& dict = *sd::STATIC_DICTIONARY;
  enum { Outside, InString, Escape } state = Outside;
  std::string out;
  std::size_t pos = 0;
  while (pos < in.size()) {
    const char b = in[pos];
    if (state == Outside) {
      out += b;
      if (b == '"') state = InString;
      ++pos;
    } else if (state == Escape) {
      const std::size_t width = b == 'u' ? std::min<std::size_t>(5, in.size() - pos) : 1;
      out += in.substr(pos, width);
      pos += width;
      state = InString;
    } else {
      bool replaced = false;
      for (std::size_t id = 0; id < sd::kPatternCount; ++id) {
        const std::string_view text = dict.patterns[id];
        if (!in.substr(pos).starts_with(text)) continue;
        const sd::TokenEntry e = dict.entries[id];
        const std::size_t end = pos + text.size();
        if (!e.end_of_string || (end < in.size() && in[end] == '"')) {
          out += static_cast<char>(e.table_id);
          out += static_cast<char>(e.index);
          pos = end;
          replaced = true;
        }
        break;
      }
      if (replaced) continue;
      const auto u = static_cast<unsigned char>(b);
      if (u >= 0x01 && u < 0x20) return std::nullopt;
      out += b;
      if (b == '\\') state = Escape;
      if (b == '"') state = Outside;
      ++pos;
    }
  }
  if (out.size() >= in.size()) return std::nullopt;
  return out;
}

// The decoder's rules byte by byte: the output, or the error text.
struct Decoded {
  bool ok;
  std::string text;
  bool operator==(const Decoded&) const = default;
};

Decoded reference_decode(std::string_view in) {
  enum { Outside, InString } state = Outside;
  std::string out;
  std::size_t pos = 0;
  while (pos < in.size()) {
    const auto b = static_cast<unsigned char>(in[pos]);
    if (state == Outside) {
      out += in[pos++];
      if (b == '"') state = InString;
    } else if (b == '\\') {
      const std::size_t width = pos + 1 < in.size() && in[pos + 1] == 'u' ? 6 : 2;
      out += in.substr(pos, width);
      pos += width;
    } else if (b >= 0x01 && b < 0x20) {
      if (pos + 1 == in.size()) return {false, "Truncated token"};
      const auto index = static_cast<unsigned char>(in[pos + 1]);
      const sd::DictTable* table = sd::find_table(b);
      if (table == nullptr || index >= table->texts.size()) {
        char msg[64];
        std::snprintf(msg, sizeof msg, "Unknown token: table=0x%02x idx=0x%02x", b, index);
        return {false, msg};
      }
      out += table->texts[index];
      pos += 2;
    } else {
      out += in[pos++];
      if (b == '"') state = Outside;
    }
  }
  return {true, out};
}

Decoded decode(std::string_view in) {
  auto r = static_dict_decode(in);
  if (!r) {
    EXPECT_EQ(r.error().kind, OptimizeError::Decompression);
    return {false, r.error().text};
  }
  return {true, r.value()};
}

// The walk goes 64 bytes at a time; every fixture is tried at every offset
// across the first two block boundaries, after padding outside a string,
// inside a string, and after an escape (which takes the slower path through
// the first block).
TEST(StaticDictBlocks, FixturesAtEveryOffset) {
  const std::string_view fixtures[] = {
      "\"/usr/local/share/doc/x\""sv,                               // a long text across a boundary
      "\"/usr/local/shar\""sv,                                      // falls back to a shorter text
      "\"x/package.json\""sv,                                       // end-of-string text, quote next
      "\"x/package.jsonx\""sv,                                      // ... and the quote not next
      "{\"name\":\"filename\"}"sv,                                  // words at the closing quote
      "\"modification_time\""sv,                                    // the longest word
      "\"_y\",\"names\",\"nam\",\"e\""sv,                           // two bytes, no gain; near misses
      "\"a\\\"name\""sv,                                            // escaped quote, then a word
      "\"\\name\""sv,                                             // a word may not begin at an escaped byte
      "\"\\uname\""sv,                                            // ... nor after backslash-u
      "\"a\\\\\"name\""sv,                                          // escaped backslash ends the string
      "\"C:\\\\Windows\\\\System32\\\\drivers\\\\svchost.exe\""sv,
      "\"\\\\Windows\\\\x\\\\svchost.exe\""sv,
      "\"\\/usr/bin/\""sv,                                          // the byte after a backslash starts nothing
      "\"\\u/usr/local/x\""sv,                                      // nor the four after backslash-u
      "\"\\u00\"/usr/bin/\""sv,                                     // a quote inside them closes nothing
      "\"/usr/bin/\\u12"sv,                                         // backslash-u cut by the end
      "\"/usr/bin/name"sv,                                          // unclosed string
      "\"a\x05/usr/bin/\""sv,                                       // raw control byte in a string
      "\x05\"/usr/bin/\"\x1f"sv,                                    // control bytes outside strings
      "\"\\\x05/usr/bin/\""sv,                                      // control byte after a backslash
      "\"a\0/usr/bin/\""sv,                                         // NUL in a string is plain
      "\"\x10\x0c\x07\x09\""sv,                                     // tokens, one at the string's end
      "\"\x10\x0c"sv,                                               // token at the end of an unclosed string
      "\"\\u\x05\x06\x07\x08\x07\x09\""sv,                          // bytes after backslash-u are copied
      "\"ab\x05"sv,                                                 // truncated token
      "\"\x14\x00\""sv,                                             // unknown table
      "\"\x12\x0e\""sv,                                             // index past the table
      "\"\x07\"\""sv,                                               // a quote as index
      "\"\x07\\\""sv,                                               // a backslash as index
  };
  for (std::string_view fixture : fixtures) {
    for (std::size_t k = 0; k <= 2 * 64 + 2; ++k) {
      const std::string pads[] = {
          std::string(k, ' '),
          "\"" + std::string(k, 'x') + "\",",
          "\"\\n" + std::string(k, 'x') + "\",",
      };
      for (const std::string& pad : pads) {
        const std::string doc = pad + std::string(fixture);
        SCOPED_TRACE(testing::PrintToString(doc));
        const std::optional<std::string> enc = static_dict_encode(doc);
        ASSERT_EQ(enc, reference_encode(doc));
        if (enc) {
          ASSERT_EQ(decode(*enc), (Decoded{true, doc}));
        }
        ASSERT_EQ(decode(doc), reference_decode(doc));
      }
    }
  }
}

// Decoding arbitrary bytes agrees with the byte-by-byte rules, errors and
// their texts included.
TEST(StaticDictDecode, AgreesWithByteByByteRules) {
  std::mt19937 rng(31);
  static constexpr std::string_view kSpecial = "\"\"\\uax/";
  for (int i = 0; i < 20000; ++i) {
    std::string doc(rng() % 300, '\0');
    for (char& c : doc) {
      switch (rng() % 4) {
        case 0: c = kSpecial[rng() % kSpecial.size()]; break;
        case 1: c = static_cast<char>(rng() % 0x20); break;
        default: c = static_cast<char>(rng() % 256); break;
      }
    }
    // Mostly valid tokens, so that decoding runs on past the first one.
    for (std::size_t at = 0; at + 1 < doc.size(); at += 1 + rng() % 8) {
      if (static_cast<unsigned char>(doc[at]) < 0x20 && doc[at] != 0) doc[at + 1] = static_cast<char>(rng() % 14);
    }
    SCOPED_TRACE(testing::PrintToString(doc));
    ASSERT_EQ(decode(doc), reference_decode(doc));
  }
}

// Documents built from table texts, quotes, escapes and stray bytes of every
// kind, so that strings open, close, escape and break off everywhere.
std::string random_document(std::mt19937& rng, bool any_bytes) {
  static const std::string_view pieces[] = {
      "\"", "\"", "\\", "\\\"", "\\u", "\\\\", ",", ":", "{", "}", "[", "]", " ", "file", "x", "u",
      "/usr/local", "/.eslintrc", "\\\\Windows", "nam", "\"name\"", "\"_y\"", "e\"",
  };
  const sd::StaticDictionary& dict = *sd::STATIC_DICTIONARY;
  std::string doc;
  const int count = static_cast<int>(rng() % 40);
  for (int i = 0; i < count; ++i) {
    switch (rng() % 4) {
      case 0: doc += dict.patterns[rng() % sd::kPatternCount]; break;
      case 1: doc += pieces[rng() % std::size(pieces)]; break;
      case 2:
        if (any_bytes) {
          doc += static_cast<char>(rng() % 256);
          break;
        }
        [[fallthrough]];
      default: doc += static_cast<char>('a' + rng() % 26); break;
    }
  }
  return doc;
}

TEST(StaticDictRoundTrip, GeneratedDocuments) {
  std::mt19937 rng(20261212);
  int tokenised = 0;
  for (int i = 0; i < 4000; ++i) {
    const std::string doc = random_document(rng, i % 2 == 1);
    SCOPED_TRACE(testing::PrintToString(doc));
    const std::optional<std::string> enc = static_dict_encode(doc);
    ASSERT_EQ(enc, reference_encode(doc));
    if (!enc) continue;
    ++tokenised;
    ASSERT_LT(enc->size(), doc.size());
    auto dec = static_dict_decode(*enc);
    ASSERT_TRUE(dec.has_value()) << dec.error().message();
    ASSERT_EQ(dec.value(), doc);
  }
  // Guards the generator: most documents must actually exercise tokens.
  EXPECT_GT(tokenised, 1000);
}

// Decoding arbitrary bytes ends in a result or an error, never out of bounds
// (meaningful under the sanitizer build).
TEST(StaticDictDecode, ArbitraryBytes) {
  std::mt19937 rng(7);
  for (int i = 0; i < 3000; ++i) {
    std::string doc(rng() % 64, '\0');
    static constexpr std::string_view kSpecial = "\"\\u";
    for (char& c : doc) {
      c = static_cast<char>(rng() % 3 == 0 ? kSpecial[rng() % kSpecial.size()] : rng() % 0x28);
    }
    auto r = static_dict_decode(doc);
    if (r.has_value()) {
      EXPECT_GE(r.value().size(), doc.size());
    }
  }
}

}  // namespace
