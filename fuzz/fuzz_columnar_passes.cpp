// The columnar decoder against the plain pass loop it must equal: scan the whole
// document, decode every payload found (no pass giving back more than the
// limit), splice, and again until a pass finds nothing.
// Same bytes or the same error text. The first byte picks the limit and the
// length from which the decoder remembers where arrays and objects end.
#include <cstdint>
#include <string>
#include <string_view>

#include "compressors/optimize/strategies/columnar/decompress.h"
#include "fuzz_common.h"

namespace {

using namespace zelto;

std::string plain_loop(std::string_view data, uint64_t limit) {
  const OutputBound bound{"columnar", limit};
  if (data.size() > limit) return "E" + bound.exceeded().message();
  auto decode = [&](ByteView object, uint64_t budget) -> Result<Bytes, OptimizeError> {
    auto out = columnar::columnar_decode_object(object, budget);
    // The object's own budget is named in its message; the loop names its limit.
    if (!out && out.error().message().rfind("Decompression failed: columnar data decodes to more than ", 0) == 0) {
      return bound.exceeded();
    }
    return out;
  };
  Bytes current(data);
  for (;;) {
    auto next = expand_embedded_objects(current, columnar::kOpening, decode, bound);
    if (!next) return "E" + next.error().message();
    if (!next.value()) return "O" + current;
    current = std::move(*next.value());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static constexpr uint64_t kLimits[] = {zelto::kMaxDecodedBytes, 256, 1024, 4096, 65536};
  static constexpr uint64_t kRememberFrom[] = {4096, 32, 1};
  const uint64_t limit = kLimits[data[0] % 5];
  const uint64_t remember_from = kRememberFrom[(data[0] / 5) % 3];
  const std::string_view doc(reinterpret_cast<const char*>(data + 1), size - 1);
  auto r = zelto::columnar::columnar_decompress_remembering(doc, limit, remember_from);
  const std::string got = r ? "O" + r.value() : "E" + r.error().message();
  FUZZ_CHECK(got == plain_loop(doc, limit), "columnar decoder differs from the plain pass loop");
  return 0;
}
