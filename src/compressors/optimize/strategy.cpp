/*
 * Keeps one table that pairs each strategy kind with its wire name and display name; the name
 * lookups index it by the kind's value, and from_name scans it for an exact wire-name match.
 */
#include "compressors/optimize/strategy.h"

#include <array>

namespace zelto {

namespace {
struct KindNames {
  StrategyKind::Value value;
  std::string_view wire;
  std::string_view display;
};

// Entries sit in enum order, so value v is at index v - 1: Structure (1) is at 0, NumPack (7) at
// 6.
constexpr std::array<KindNames, 7> kKindNames = {{
    {StrategyKind::Structure, "structure", "Structure"},
    {StrategyKind::Columnar, "columnar", "Columnar"},
    {StrategyKind::PathTree, "path_tree", "PathTree"},
    {StrategyKind::Temporal, "temporal", "Temporal"},
    {StrategyKind::KeyDict, "key_dict", "KeyDict"},
    {StrategyKind::StaticDict, "static_dict", "StaticDict"},
    {StrategyKind::NumPack, "num_pack", "NumPack"},
}};
}  // namespace

std::string_view StrategyKind::name() const { return kKindNames[value - 1].wire; }

std::string_view StrategyKind::debug_name() const { return kKindNames[value - 1].display; }

std::optional<StrategyKind> StrategyKind::from_name(std::string_view name) {
  for (const auto& k : kKindNames) {
    if (k.wire == name) return StrategyKind(k.value);
  }
  // Reached for any name that is no wire name, including a display name such as "Structure".
  return std::nullopt;
}

}  // namespace zelto
