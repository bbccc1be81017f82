// The pull reader against a frozen copy of its earlier, simpler self: the same
// operations on the same bytes must give the same values, positions and errors.
// The first byte seeds the choices; the rest is the text.
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "compressors/optimize/shared/json_reader.h"
#include "fuzz_common.h"
#include "reader_trace.h"
#include "reference_json_reader.h"

namespace {

using zelto::JsonReader;
using zelto::reference::ReferenceJsonReader;

void same(const std::string& want, const std::string& got, const char* what) {
  if (want == got) return;
  std::fprintf(stderr, "reference:\n%s\nreader:\n%s\n", want.c_str(), got.c_str());
  FUZZ_CHECK(false, what);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint64_t seed = data[0];
  std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
  namespace t = zelto::trace;

  same(t::walk_trace<ReferenceJsonReader>(input, seed), t::walk_trace<JsonReader>(input, seed), "walk");
  same(t::walk_trace<ReferenceJsonReader>(input, seed + 256), t::walk_trace<JsonReader>(input, seed + 256),
       "walk, other choices");
  // A skip from every offset of short inputs, from a spread of them in long ones.
  const size_t every = input.size() / 97 + 1;
  same(t::skip_trace<ReferenceJsonReader>(input, every), t::skip_trace<JsonReader>(input, every), "skips");
  same(t::random_trace<ReferenceJsonReader>(input, seed, 64), t::random_trace<JsonReader>(input, seed, 64),
       "operations at any position");
  return 0;
}
