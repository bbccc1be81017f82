// The eleven built-in tables of the static dictionary. They are part of the
// stored format: a document can only be expanded by code that holds the same
// texts under the same table ids and indexes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace zelto::staticdict {

// Two bytes written inside a string literal in place of a matched text. Both
// are below 0x20, so neither can be a quotation mark or a backslash.
struct DictToken {
  uint8_t table_id;
  uint8_t index;
};

// One record per pattern id.
struct TokenEntry {
  uint8_t table_id;
  uint8_t index;
  uint8_t end_of_string;  // 1: replaced only right before the closing quote
};

struct DictTable {
  uint8_t id;
  std::string_view name;
  bool end_of_string;
  // Texts as they stand inside a JSON string literal (a Windows separator is
  // the two-byte escape of a backslash).
  std::span<const std::string_view> texts;
};

inline constexpr std::size_t kTableCount = 11;
inline constexpr std::size_t kPatternCount = 247;

// Every table, in order of table id.
extern const std::array<DictTable, kTableCount> kTables;

// Pattern-id order: all plain tables first, so a plain text always outranks an
// end-of-string text.
inline constexpr std::array<uint8_t, 7> PLAIN_TABLES = {0x02, 0x03, 0x04, 0x10, 0x11, 0x12, 0x01};
inline constexpr std::array<uint8_t, 4> END_OF_STRING_TABLES = {0x07, 0x05, 0x06, 0x13};

// The table with this id, or nullptr for an unassigned id.
const DictTable* find_table(uint8_t id);

// Every token's text at (table id << 5 | index): both bytes are below 0x20.
// Empty where the token stands for nothing.
extern const std::array<std::string_view, 1024> kTokenTexts;

// The text behind a token, or nothing for an unassigned id or an index past
// the table's end.
inline std::optional<std::string_view> token_text(uint8_t table_id, uint8_t index) {
  if ((table_id | index) >= 32) return std::nullopt;
  const std::string_view text = kTokenTexts[(std::size_t{table_id} << 5) | index];
  if (text.empty()) return std::nullopt;
  return text;
}

}  // namespace zelto::staticdict
