// The columnar decoder's one-pass road against the checking decoder, one
// payload object at a time: wherever the fast road answers, the checking
// decoder gives the same bytes, and what the road reports about its text holds
// (how deep it nests, whether an object in it begins with the opening).
// The first byte picks the budget; the rest is read as far as its first value.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "compressors/optimize/shared/json_reader.h"
#include "compressors/optimize/strategies/columnar/checked_decode.h"
#include "compressors/optimize/strategies/columnar/decompress.h"
#include "fuzz_common.h"

namespace {

using namespace zelto;

// Arrays and objects nested in valid JSON text, at most; `open_at` gets how
// many are open just before offset `at`.
int nesting(std::string_view text, size_t at = 0, int* open_at = nullptr) {
  int depth = 0, deepest = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (open_at && i == at) *open_at = depth;
    const char c = text[i];
    if (c == '"') {
      const char* after = skip_checked_string(text.data() + i + 1, text.data() + text.size());
      i = static_cast<size_t>(after - text.data()) - 1;
    } else if (c == '{' || c == '[') {
      deepest = std::max(deepest, ++depth);
    } else if (c == '}' || c == ']') {
      --depth;
    }
  }
  return deepest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static constexpr uint64_t kBudgets[] = {zelto::kMaxDecodedBytes, 16, 256, 1024, 65536};
  const uint64_t budget = kBudgets[data[0] % 5];
  const std::string_view doc(reinterpret_cast<const char*>(data + 1), size - 1);
  // Only text the payload scan would hand over: one object its skip accepts.
  JsonReader r(doc);
  if (doc.empty() || doc[0] != '{' || !r.known_skip()) return 0;
  const std::string_view object = doc.substr(0, r.current_index());

  std::vector<columnar::RawPiece> pieces;
  columnar::WrittenFacts facts;
  columnar::CheckedScratch scratch;
  auto fast = columnar::decode_checked_object(object, budget, &pieces, facts, scratch);
  if (!fast) return 0;
  auto checked = columnar::columnar_decode_object(object, budget);
  FUZZ_CHECK(checked.has_value(), "the one-pass road answers where the checking decoder fails");
  FUZZ_CHECK(*fast == checked.value(), "the one-pass road's text differs from the checking decoder's");
  FUZZ_CHECK(nesting(*fast) <= facts.height, "the written text nests deeper than reported");
  const bool holds_opening = fast->find(columnar::kOpening) != std::string::npos;
  FUZZ_CHECK(!holds_opening || facts.rows_may_open || !pieces.empty(), "an opening in the written text went unreported");
  for (const auto& piece : pieces) {
    FUZZ_CHECK(piece.at + piece.size <= fast->size() &&
                   fast->compare(piece.at, piece.size, std::string_view(piece.source, piece.size)) == 0,
               "a piece does not stand where it was copied");
    int open = -1;
    nesting(*fast, piece.at, &open);
    FUZZ_CHECK(open == piece.depth, "a piece's depth is not where it stands");
  }
  return 0;
}
