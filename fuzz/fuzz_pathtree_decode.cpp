// The one-pass path-tree decoder against the checked route it must equal:
// scan the document validating every payload, decode each payload on its own,
// splice. Same bytes or the same error text. The first byte picks the limit.
#include <cstdint>
#include <string>
#include <string_view>

#include "compressors/optimize/strategies/pathtree/mod.h"
#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static constexpr uint64_t kLimits[] = {zelto::kMaxDecodedBytes, 256, 1024, 4096, 65536};
  const uint64_t limit = kLimits[data[0] % 5];
  const std::string_view doc(reinterpret_cast<const char*>(data + 1), size - 1);
  auto fast = zelto::pathtree::pathtree_decompress(doc, limit);
  auto checked = zelto::pathtree::pathtree_decompress_checked(doc, limit);
  const std::string got = fast ? "O" + fast.value() : "E" + fast.error().message();
  const std::string want = checked ? "O" + checked.value() : "E" + checked.error().message();
  FUZZ_CHECK(got == want, "one-pass path-tree decoder differs from the checked route");
  return 0;
}
