// The round-trip check shared by the Python tests (through the C function below, loaded
// with ctypes) and the fuzz harness: does a restored document give back the original as
// strictly as the strategies that ran allow?
//
// - No JSON strategy ran (nothing, or only the static dictionary): byte for byte.
// - Otherwise the first top-level values are compared token by token: numbers and
//   literals by their exact source text, strings and keys by their decoded text,
//   repeated members kept. Order is exact, except that after the path tree the
//   elements of an array whose elements are all objects may come back in any order,
//   and after the path tree or columnar the members of an object may (as a multiset
//   of key/value pairs). Whitespace before the value may be dropped, and so may a
//   rest of only whitespace after it; any other rest must come back byte for byte.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelto::oracle {

struct ReorderRules {
  bool json_rewritten = false;  // path_tree, temporal or columnar ran
  bool records = false;         // arrays of objects as multisets
  bool members = false;         // object members as multisets
};

// The rules for the wire names a chain applied; nullopt for a name no strategy has.
std::optional<ReorderRules> rules_for(const std::vector<std::string>& applied);
// The same for names separated by commas ("path_tree,columnar"; "" for none).
std::optional<ReorderRules> rules_for(std::string_view comma_separated);

struct Verdict {
  bool same = false;
  std::string reason;  // empty when same
};

Verdict compare_round_trip(std::string_view original, std::string_view restored, const ReorderRules& rules);

}  // namespace zelto::oracle

extern "C" {
// 1: same; 0: not the same, with the reason written (cut to fit, NUL-terminated) into
// `reason`; -1: `applied` names an unknown strategy.
int zelto_oracle_compare(const char* original, size_t original_size, const char* restored, size_t restored_size,
                         const char* applied, char* reason, size_t reason_size);
}
