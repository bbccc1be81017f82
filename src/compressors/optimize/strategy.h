// The Strategy interface of the Optimize kind's steps, and the strategy kinds.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "compressors/optimize/optimize_error.h"
#include "compressors/result.h"

namespace zelto {

struct StrategyKind {
  enum Value : uint8_t {
    Structure = 1,
    Columnar = 2,
    PathTree = 3,
    Temporal = 4,
    KeyDict = 5,
    StaticDict = 6,
    NumPack = 7,
  };

  Value value;

  constexpr StrategyKind(Value v) : value(v) {}
  constexpr bool operator==(const StrategyKind&) const = default;

  // Wire name, as stored in the container's meta block and, for the strategies
  // that embed payload objects, as their marker value.
  constexpr std::string_view name() const { return kNames[value - 1].wire; }
  // Display name, used only in "no strategy for ".
  constexpr std::string_view debug_name() const { return kNames[value - 1].display; }
  // Exact, case-sensitive match against the seven wire names.
  static constexpr std::optional<StrategyKind> from_name(std::string_view name) {
    for (const Names& k : kNames) {
      if (k.wire == name) return StrategyKind(k.value);
    }
    return std::nullopt;
  }

 private:
  struct Names {
    Value value;
    std::string_view wire;
    std::string_view display;
  };
  static constexpr Names kNames[7] = {
      {Structure, "structure", "Structure"},    {Columnar, "columnar", "Columnar"},
      {PathTree, "path_tree", "PathTree"},      {Temporal, "temporal", "Temporal"},
      {KeyDict, "key_dict", "KeyDict"},         {StaticDict, "static_dict", "StaticDict"},
      {NumPack, "num_pack", "NumPack"},
  };
};

// A stateless rewriting step of the Optimize chain.
class Strategy {
 public:
  virtual ~Strategy() = default;
  virtual StrategyKind kind() const = 0;
  // No result (nullopt) means the strategy does not apply to this document.
  virtual Result<std::optional<Bytes>, OptimizeError> compress(ByteView data) const = 0;
  virtual Result<Bytes, OptimizeError> decompress(ByteView data) const = 0;
};

using StrategyList = std::vector<std::unique_ptr<Strategy>>;

// Path tree, temporal, columnar, static dictionary: the fixed order.
StrategyList default_strategies();

}  // namespace zelto
