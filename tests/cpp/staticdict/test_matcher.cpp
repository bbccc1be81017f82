#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "compressors/optimize/strategies/staticdict/dictionary.h"
#include "compressors/optimize/strategies/staticdict/matcher.h"

namespace sd = zelto::staticdict;

namespace {

using Found = std::optional<std::pair<uint32_t, uint32_t>>;  // pattern, length

Found find(const sd::AnchoredMatcher& m, std::string_view data, std::size_t pos) {
  auto r = m.match(data, pos);
  if (!r) return std::nullopt;
  return std::make_pair(r->pattern, r->length);
}

// The rule itself, by brute force: lowest id among texts that start at pos.
Found reference(const std::vector<std::string_view>& patterns, std::string_view data, std::size_t pos) {
  for (uint32_t id = 0; id < patterns.size(); ++id) {
    if (data.substr(pos).starts_with(patterns[id])) {
      return std::make_pair(id, static_cast<uint32_t>(patterns[id].size()));
    }
  }
  return std::nullopt;
}

}  // namespace

TEST(AnchoredMatcher, PriorityNotLength) {
  // A shorter text with a lower id wins over a longer one that also matches.
  const std::vector<std::string_view> patterns = {"ab", "abcd", "abc", "x", "ab", std::string_view("\xff\x00z", 3)};
  const sd::AnchoredMatcher m(patterns);
  struct Case {
    std::string_view data;
    std::size_t pos;
    Found want;
  };
  const Case cases[] = {
      {"abcd", 0, std::pair{0u, 2u}},
      {"zzabcd", 2, std::pair{0u, 2u}},
      {"abcd", 1, std::nullopt},  // anchored: no later start is searched
      {"xab", 0, std::pair{3u, 1u}},
      {"a", 0, std::nullopt},  // input ends inside a text
      {"ab", 2, std::nullopt},  // position at the end
      {"ab", 7, std::nullopt},
      {std::string_view("\xff\x00z!", 4), 0, std::pair{5u, 3u}},  // any byte, NUL included
      {std::string_view("\xff\x00", 2), 0, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(find(m, c.data, c.pos), c.want) << c.data << " @" << c.pos;
  }
}

TEST(AnchoredMatcher, LongestWhenLongerRanksFirst) {
  const std::vector<std::string_view> patterns = {"/usr/local/share/", "/usr/local/", "/usr/", "/us"};
  const sd::AnchoredMatcher m(patterns);
  struct Case {
    std::string_view data;
    Found want;
  };
  const Case cases[] = {
      {"/usr/local/share/x", std::pair{0u, 17u}},
      {"/usr/local/shar", std::pair{1u, 11u}},  // falls back to the best seen so far
      {"/usr/locale", std::pair{2u, 5u}},
      {"/usr", std::pair{3u, 3u}},
      {"/u", std::nullopt},
      {"/USR/", std::nullopt},  // case-sensitive
  };
  for (const Case& c : cases) EXPECT_EQ(find(m, c.data, 0), c.want) << c.data;
}

TEST(AnchoredMatcher, RepeatedTextKeepsFirstId) {
  const std::vector<std::string_view> patterns = {"/etc/x", "/etc/", "/bin/", "/etc/"};
  const sd::AnchoredMatcher m(patterns);
  EXPECT_EQ(find(m, "/etc/", 0), (std::pair{1u, 5u}));
  EXPECT_EQ(find(m, "/etc/x", 0), (std::pair{0u, 6u}));
}

TEST(AnchoredMatcher, EmptyPatternNeverMatches) {
  // An empty text would match everywhere without consuming input.
  const std::vector<std::string_view> patterns = {"", "a"};
  const sd::AnchoredMatcher m(patterns);
  EXPECT_EQ(find(m, "a", 0), (std::pair{1u, 1u}));
  EXPECT_EQ(find(m, "b", 0), std::nullopt);
}

TEST(AnchoredMatcher, StaticDictionaryExamples) {
  const sd::StaticDictionary& dict = *sd::STATIC_DICTIONARY;
  struct Case {
    std::string_view data;
    uint8_t table, index;
    uint32_t length;
  };
  const Case cases[] = {
      {"/usr/local/bin/app", 0x10, 2, 15},
      {"/etc/hosts", 0x10, 17, 5},
      {"/bin/sh", 0x11, 18, 5},
      {"/lib/x", 0x11, 19, 5},
      {"/.eslintrc.js\"", 0x13, 4, 13},
      {"\\\\Windows\\\\System32\\\\drivers", 0x01, 7, 21},
      {"\\\\Windows\\\\Fonts", 0x01, 13, 11},
      {"\\\\Windows\\\\assembly\\\\", 0x02, 3, 21},  // a plain table listed before 0x01
      {"null\"", 0x07, 9, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    auto r = dict.matcher.match(c.data, 0);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(dict.entries[r->pattern].table_id, c.table);
    EXPECT_EQ(dict.entries[r->pattern].index, c.index);
    EXPECT_EQ(r->length, c.length);
  }
  // A single backslash between the names, or another letter case, is no match.
  for (std::string_view miss : {"\\Windows\\System32\\", "\\\\windows\\\\", "/ETC/", "nul"}) {
    EXPECT_FALSE(dict.matcher.match(miss, 0).has_value()) << miss;
  }
}

// Every position of documents stitched from table texts, their prefixes and
// noise agrees with the brute-force rule.
TEST(AnchoredMatcher, AgreesWithBruteForceOnStaticDictionary) {
  const sd::StaticDictionary& dict = *sd::STATIC_DICTIONARY;
  const std::vector<std::string_view> patterns(dict.patterns.begin(), dict.patterns.end());
  std::mt19937 rng(12345);
  const std::string noise = "/\\\"._-ab xyzSWnu";
  for (int round = 0; round < 300; ++round) {
    std::string doc;
    const int pieces = 1 + static_cast<int>(rng() % 12);
    for (int i = 0; i < pieces; ++i) {
      std::string_view text = patterns[rng() % patterns.size()];
      switch (rng() % 4) {
        case 0: doc += text; break;
        case 1: doc += text.substr(0, rng() % (text.size() + 1)); break;  // cut short
        case 2: doc += text.substr(rng() % text.size()); break;          // a tail
        default: doc += noise[rng() % noise.size()]; break;
      }
    }
    for (std::size_t pos = 0; pos <= doc.size(); ++pos) {
      ASSERT_EQ(find(dict.matcher, doc, pos), reference(patterns, doc, pos)) << doc << " @" << pos;
    }
  }
}
