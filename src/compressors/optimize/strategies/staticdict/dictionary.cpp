#include "compressors/optimize/strategies/staticdict/dictionary.h"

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

StaticDictionary build_static_dictionary() {
  std::array<std::string_view, kPatternCount> patterns{};
  std::array<TokenEntry, kPatternCount> entries{};
  std::size_t next = 0;
  append_tables(PLAIN_TABLES, 0, patterns, entries, next);
  append_tables(END_OF_STRING_TABLES, 1, patterns, entries, next);
  return StaticDictionary{patterns, entries, AnchoredMatcher(patterns)};
}

const StaticDictionary& static_dictionary() {
  // A function-local static is the once-guard: its initialisation is
  // thread-safe and later reads take no lock.
  static const StaticDictionary dictionary = build_static_dictionary();
  return dictionary;
}

}  // namespace zelto::staticdict
