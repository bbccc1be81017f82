#include "compressors/optimize/strategies/staticdict/dictionary.h"

#include <algorithm>
#include <cstddef>

namespace zelto::staticdict {

namespace {

// Pattern ids follow the table lists, and the texts of a table their index.
template <std::size_t N>
void append_tables(const std::array<uint8_t, N>& ids, uint8_t end_of_string,
                   std::array<std::string_view, kPatternCount>& patterns,
                   std::array<TokenEntry, kPatternCount>& entries, std::size_t& next) {
  for (uint8_t id : ids) {
    const DictTable* table = find_table(id);
    for (std::size_t i = 0; i < table->texts.size(); ++i, ++next) {
      patterns[next] = table->texts[i];
      entries[next] = TokenEntry{id, static_cast<uint8_t>(i), end_of_string};
    }
  }
}

}  // namespace

QuoteWords::QuoteWords(const std::array<std::string_view, kPatternCount>& patterns,
                       const std::array<bool, kPatternCount>& selected) {
  std::array<Entry, kPatternCount> chosen{};
  std::size_t count = 0;
  for (std::size_t id = 0; id < kPatternCount; ++id) {
    const std::string_view t = patterns[id];
    if (!selected[id]) continue;
    chosen[count++] = Entry{static_cast<uint32_t>(id), static_cast<uint32_t>(t.size()),
                            reinterpret_cast<const uint8_t*>(t.data()),
                            static_cast<uint8_t>(t[t.size() - 2])};
    min_length_ = std::min(min_length_, t.size());
    const unsigned pair = (unsigned{static_cast<uint8_t>(t[t.size() - 2])} << 8) | static_cast<uint8_t>(t.back());
    endings_[pair >> 6] |= uint64_t{1} << (pair & 63);
  }
  // Grouped by last byte; longest first, so the earliest start wins.
  const auto last = [](const Entry& e) { return static_cast<uint8_t>(e.text[e.length - 1]); };
  std::stable_sort(chosen.begin(), chosen.begin() + count, [&](const Entry& a, const Entry& b) {
    return last(a) != last(b) ? last(a) < last(b) : a.length > b.length;
  });
  words_ = chosen;
  std::size_t k = 0;
  for (int b = 0; b < 256; ++b) {
    first_[b] = static_cast<uint16_t>(k);
    while (k < count && last(words_[k]) == b) ++k;
  }
  first_[256] = static_cast<uint16_t>(count);
}

StaticDictionary build_static_dictionary() {
  std::array<std::string_view, kPatternCount> patterns{};
  std::array<TokenEntry, kPatternCount> entries{};
  std::size_t next = 0;
  append_tables(PLAIN_TABLES, 0, patterns, entries, next);
  append_tables(END_OF_STRING_TABLES, 1, patterns, entries, next);
  // Words: the end-of-string texts that do not begin with a separator. The
  // encoder stops only at quotes, separators and control bytes, and finds
  // the words at the closing quote instead.
  std::array<bool, kPatternCount> words{};
  for (std::size_t id = 0; id < kPatternCount; ++id) {
    const char first = patterns[id][0];
    words[id] = entries[id].end_of_string == 1 && first != '/' && first != '\\';
  }
  return StaticDictionary{patterns, entries, AnchoredMatcher(patterns), QuoteWords(patterns, words)};
}

const StaticDictionary& static_dictionary() {
  // A function-local static is the once-guard: its initialisation is
  // thread-safe and later reads take no lock.
  static const StaticDictionary dictionary = build_static_dictionary();
  return dictionary;
}

}  // namespace zelto::staticdict
