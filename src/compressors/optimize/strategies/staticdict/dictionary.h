// The process-wide lookup object shared by every encoder call.
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "compressors/optimize/strategies/staticdict/matcher.h"
#include "compressors/optimize/strategies/staticdict/tables.h"

namespace zelto::staticdict {

struct StaticDictionary {
  std::array<std::string_view, kPatternCount> patterns;  // by pattern id
  std::array<TokenEntry, kPatternCount> entries;         // by pattern id
  AnchoredMatcher matcher;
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
