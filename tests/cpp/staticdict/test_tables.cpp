// The tables are stored format: counts, lengths, ids and pattern numbering
// must never drift.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string_view>
#include <vector>

#include "compressors/optimize/strategies/staticdict/dictionary.h"
#include "compressors/optimize/strategies/staticdict/tables.h"

namespace sd = zelto::staticdict;

namespace {

struct ExpectedTable {
  uint8_t id;
  std::string_view name;
  bool end_of_string;
  uint32_t first_pattern;
  uint32_t last_pattern;
  std::vector<std::size_t> lengths;  // byte length of each text, by index
};

const std::vector<ExpectedTable>& expected_tables() {
  static const std::vector<ExpectedTable> t = {
      {0x01, "WINDOWS_ROOTS", false, 120, 134, {43, 35, 33, 30, 30, 23, 25, 21, 21, 19, 17, 17, 15, 11, 9}},
      {0x02, "WINDOWS_SUBDIRS", false, 0, 27, {26, 22, 21, 21, 20, 18, 18, 16, 16, 13, 13, 13, 13, 12, 11, 11, 11, 11, 11, 10, 10, 10, 9, 9, 9, 8, 7, 7}},
      {0x03, "WINDOWS_SYSTEM_SUBDIRS", false, 28, 43, {19, 21, 16, 15, 12, 12, 10, 9, 9, 9, 9, 8, 8, 8, 7, 9}},
      {0x04, "VENDOR_DIRS", false, 44, 59, {18, 18, 19, 13, 12, 11, 11, 10, 9, 9, 9, 8, 7, 7, 7, 6}},
      {0x05, "WINDOWS_BINARIES", true, 163, 190, {20, 19, 19, 13, 14, 14, 11, 12, 14, 13, 12, 14, 11, 13, 12, 14, 14, 11, 11, 13, 14, 13, 14, 13, 9, 16, 13, 13}},
      {0x06, "PROJECT_FILES_BACKSLASH", true, 191, 218, {19, 15, 14, 14, 15, 16, 18, 16, 20, 16, 13, 11, 12, 12, 19, 11, 12, 10, 10, 9, 9, 9, 8, 8, 11, 12, 12, 10}},
      {0x07, "COMMON_WORDS", true, 135, 162, {17, 13, 11, 8, 4, 4, 4, 4, 4, 4, 4, 5, 2, 2, 2, 2, 2, 2, 7, 6, 5, 5, 5, 5, 5, 5, 5, 5}},
      {0x10, "UNIX_ROOTS", false, 60, 82, {17, 15, 15, 15, 15, 11, 11, 11, 9, 9, 9, 9, 9, 9, 9, 6, 6, 5, 5, 5, 5, 5, 5}},
      {0x11, "UNIX_SUBDIRS", false, 83, 105, {9, 9, 9, 9, 8, 8, 8, 8, 7, 7, 7, 7, 7, 7, 7, 6, 5, 5, 5, 5, 5, 5, 5}},
      {0x12, "DEV_DIRS", false, 106, 119, {14, 15, 9, 8, 8, 6, 6, 5, 5, 5, 5, 5, 5, 5}},
      {0x13, "PROJECT_FILES_SLASH", true, 219, 246, {18, 14, 13, 18, 13, 14, 15, 17, 15, 19, 15, 12, 10, 11, 11, 10, 11, 9, 9, 8, 8, 8, 7, 7, 10, 11, 11, 9}},
  };
  return t;
}

}  // namespace

TEST(StaticDictTables, CountsAndByteLengthsAsListed) {
  const auto& expected = expected_tables();
  ASSERT_EQ(sd::kTables.size(), expected.size());
  std::size_t total = 0;
  for (std::size_t t = 0; t < expected.size(); ++t) {
    const ExpectedTable& want = expected[t];
    const sd::DictTable& got = sd::kTables[t];
    SCOPED_TRACE(want.name);
    EXPECT_EQ(got.id, want.id);
    EXPECT_EQ(got.name, want.name);
    EXPECT_EQ(got.end_of_string, want.end_of_string);
    ASSERT_EQ(got.texts.size(), want.lengths.size());
    for (std::size_t i = 0; i < want.lengths.size(); ++i) {
      EXPECT_EQ(got.texts[i].size(), want.lengths[i]) << "index " << i << ": " << got.texts[i];
    }
    total += got.texts.size();
  }
  EXPECT_EQ(total, sd::kPatternCount);
}

TEST(StaticDictTables, TextsAreLiteralJsonStringBytes) {
  for (const sd::DictTable& t : sd::kTables) {
    for (std::string_view text : t.texts) {
      SCOPED_TRACE(text);
      EXPECT_FALSE(text.empty());
      for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<uint8_t>(text[i]);
        EXPECT_TRUE(b >= 0x20 && b < 0x80 && b != '"') << "byte " << i;
        if (b == '\\') {
          // Every backslash is half of an escaped backslash pair.
          ASSERT_LT(i + 1, text.size());
          EXPECT_EQ(text[i + 1], '\\');
          ++i;
        }
      }
    }
  }
  // Spot checks of stored bytes, where a slip in escaping would show.
  EXPECT_EQ(sd::kTables[0].texts[5], std::string_view("\\\\Program Files (x86)\\\\"));
  EXPECT_EQ(sd::kTables[6].texts[9], "null");
  EXPECT_EQ(sd::kTables[7].texts[0], "/usr/local/share/");
}

TEST(StaticDictTables, PatternIdsFollowTableLists) {
  const sd::StaticDictionary dict = sd::build_static_dictionary();
  for (const ExpectedTable& want : expected_tables()) {
    SCOPED_TRACE(want.name);
    for (uint32_t id = want.first_pattern; id <= want.last_pattern; ++id) {
      const sd::TokenEntry& e = dict.entries[id];
      const uint32_t index = id - want.first_pattern;
      EXPECT_EQ(e.table_id, want.id);
      EXPECT_EQ(e.index, index);
      EXPECT_EQ(e.end_of_string, want.end_of_string ? 1 : 0);
      EXPECT_EQ(dict.patterns[id], *sd::token_text(want.id, static_cast<uint8_t>(index)));
    }
  }
}

// The encoder relies on leftmost-first priority giving the longest text;
// that holds only while every longer text ranks before its prefixes.
TEST(StaticDictTables, LongerTextsOutrankTheirPrefixes) {
  const sd::StaticDictionary dict = sd::build_static_dictionary();
  for (std::size_t a = 0; a < sd::kPatternCount; ++a) {
    for (std::size_t b = 0; b < sd::kPatternCount; ++b) {
      const std::string_view pa = dict.patterns[a], pb = dict.patterns[b];
      if (pb.size() > pa.size() && pb.starts_with(pa)) {
        EXPECT_LT(b, a) << pb << " should outrank " << pa;
        // A plain text is never a prefix of an end-of-string text.
        EXPECT_EQ(dict.entries[a].end_of_string, dict.entries[b].end_of_string);
      }
    }
  }
}

// The encoder searches only at quotes, slashes and backslashes, and looks for
// every other text once, at the closing quote. That is exact only while every
// text that starts elsewhere is an end-of-string text free of those bytes and
// of control bytes, at least two bytes long, and no prefix of another.
TEST(StaticDictTables, WordsFitTheClosingQuoteCheck) {
  const sd::StaticDictionary dict = sd::build_static_dictionary();
  std::vector<std::string_view> words;
  for (std::size_t id = 0; id < sd::kPatternCount; ++id) {
    const std::string_view text = dict.patterns[id];
    if (text[0] == '/' || text[0] == '\\') continue;
    SCOPED_TRACE(text);
    EXPECT_EQ(dict.entries[id].end_of_string, 1);
    EXPECT_GE(text.size(), 2u);
    for (char c : text) {
      EXPECT_TRUE(c != '"' && c != '\\' && c != '/' && static_cast<uint8_t>(c) >= 0x20) << c;
    }
    words.push_back(text);
  }
  EXPECT_EQ(words.size(), 28u);  // the common words
  for (std::string_view a : words) {
    for (std::string_view b : words) {
      EXPECT_TRUE(a == b || !b.starts_with(a)) << a << " / " << b;
    }
  }
}

TEST(StaticDictTables, TokenTextLookup) {
  struct Case {
    uint8_t table, index;
    std::optional<std::string_view> text;
  };
  const Case cases[] = {
      {0x01, 0, "\\\\Windows\\\\SoftwareDistribution\\\\Download\\\\"},
      {0x01, 14, "\\\\Users\\\\"},
      {0x01, 15, std::nullopt},
      {0x07, 9, "null"},
      {0x11, 20, "/etc/"},  // never written by the encoder, still expanded
      {0x12, 8, "/lib/"},
      {0x12, 9, "/bin/"},
      {0x12, 13, "/api/"},
      {0x12, 14, std::nullopt},
      {0x13, 27, "/Makefile"},
      {0x13, 28, std::nullopt},
      {0x00, 0, std::nullopt},
      {0x08, 0, std::nullopt},
      {0x0f, 0, std::nullopt},
      {0x14, 0, std::nullopt},
      {0x1f, 0, std::nullopt},
      {0xff, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sd::token_text(c.table, c.index), c.text)
        << "table " << int(c.table) << " index " << int(c.index);
  }
}
