// The columnar encoder against the plain one it must equal, same bytes, same
// "no result", or the same error text: the array and map encoders against the
// reference copy that skips every row before reading it, and the compress
// driver's passes against the nested-array pass followed by the large-object
// pass run twice, each time with a fresh scan of the whole document and every
// candidate handed to the map encoder.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "compressors/optimize/strategies/columnar/compress.h"
#include "compressors/optimize/strategies/columnar/mod.h"
#include "fuzz_common.h"
#include "reference_columnar_encoder.h"

namespace {

using namespace zelto;
using namespace zelto::columnar;

template <class R>
std::string show(const R& r) {
  if (!r) return "E" + r.error().message();
  if (!r.value()) return "N";
  return "O" + std::string(*r.value());
}

// One large-object pass, every candidate encoded.
Result<std::optional<Bytes>, OptimizeError> plain_large_pass(ByteView doc) {
  JsonReader r(doc);
  ZELTO_TRY_JSON_ASSIGN(Peek p, r.peek());
  std::vector<Span> spans;
  ZELTO_TRY(collect_large_object_spans(r, p, doc, spans));
  return rewrite_spans(doc, spans, [](size_t, ByteView object) { return encode_object_map(object); });
}

Result<std::optional<Bytes>, OptimizeError> plain_passes(ByteView doc) {
  ZELTO_TRY_ASSIGN(auto current, replace_object_arrays(doc));
  for (int pass = 0; pass < 2; ++pass) {
    ZELTO_TRY_ASSIGN(auto next, plain_large_pass(current ? ByteView(*current) : doc));
    if (next) current = std::move(next);
  }
  return current;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view doc(reinterpret_cast<const char*>(data), size);
  FUZZ_CHECK(show(encode_object_array(doc)) == show(columnar_reference::encode_object_array(doc)),
             "array form differs from the reference");
  FUZZ_CHECK(show(encode_object_map(doc)) == show(columnar_reference::encode_object_map(doc)),
             "map form differs from the reference");
  FUZZ_CHECK(show(rewrite_passes(doc)) == show(plain_passes(doc)), "columnar passes differ from the plain ones");
  return 0;
}
