// The process-wide lookup object shared by every encoder call.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "compressors/optimize/strategies/staticdict/matcher.h"
#include "compressors/optimize/strategies/staticdict/tables.h"

namespace zelto::staticdict {

// The end-of-string texts that begin at a byte the encoder's walk does not
// stop at (the common words). Such a text is replaced only right before the
// closing quote, so the walk looks for it there, once per string, instead of
// searching at every byte.
class QuoteWords {
 public:
  struct Word {
    uint32_t pattern;
    uint32_t length;
  };

  // Built from the texts selected by pattern id.
  QuoteWords(const std::array<std::string_view, kPatternCount>& patterns,
             const std::array<bool, kPatternCount>& selected);

  // The word that fills [end - length, end) exactly, starting no earlier
  // than `from`; the longest one, which is the one a byte-by-byte walk from
  // `from` would reach first.
  std::optional<Word> ending_at(const uint8_t* p, std::size_t from, std::size_t end) const {
    const std::size_t room = end - from;
    if (room < min_length_) return std::nullopt;
    const uint8_t last = p[end - 1];
    const uint8_t second_last = p[end - 2];
    // Most strings end in two bytes that end no word.
    const unsigned pair = (unsigned{second_last} << 8) | last;
    if (((endings_[pair >> 6] >> (pair & 63)) & 1) == 0) return std::nullopt;
    for (uint32_t k = first_[last]; k < first_[last + 1]; ++k) {
      const Entry& e = words_[k];
      if (e.length > room || second_last != e.second_last) continue;
      if (same_bytes(p + end - e.length, e.text, e.length - 2)) return Word{e.pattern, e.length};
    }
    return std::nullopt;
  }

 private:
  struct Entry {
    uint32_t pattern;
    uint32_t length;
    const uint8_t* text;
    uint8_t second_last;
  };
  std::array<uint16_t, 257> first_{};  // words ending in byte b: words_[first_[b], first_[b + 1])
  std::array<Entry, kPatternCount> words_{};
  std::array<uint64_t, 1024> endings_{};  // bit (second last << 8 | last) of every word
  std::size_t min_length_ = SIZE_MAX;
};

struct StaticDictionary {
  std::array<std::string_view, kPatternCount> patterns;  // by pattern id
  std::array<TokenEntry, kPatternCount> entries;         // by pattern id
  AnchoredMatcher matcher;
  QuoteWords quote_words;
};

// Builds a fresh dictionary; every caller but the tests goes through
// static_dictionary() instead.
StaticDictionary build_static_dictionary();

// The single instance, built on first use. Concurrent first callers wait for
// the one build; afterwards it is read without locks and never changes.
const StaticDictionary& static_dictionary();

// Handle to the single instance: `STATIC_DICTIONARY->matcher`. Building it
// costs nothing; the dictionary is built on the first dereference.
struct StaticDictionaryHandle {
  const StaticDictionary& operator*() const { return static_dictionary(); }
  const StaticDictionary* operator->() const { return &static_dictionary(); }
};
inline constexpr StaticDictionaryHandle STATIC_DICTIONARY{};

}  // namespace zelto::staticdict
