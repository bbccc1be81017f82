// The temporal decoder's one-pass road against the checked road it falls back
// to: on any document both give the same bytes or the same error text. The
// first byte picks a meta to put in front of the rest, so that most inputs are
// temporal documents; 0 takes the rest as the whole document. The document is
// also encoded and the encoder's output decoded both ways.
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "compressors/optimize/strategies/temporal/types.h"
#include "fuzz_common.h"

namespace {

constexpr std::string_view kMetas[] = {
    "",
    R"({"_t":{"_f":{"a":"d","t":"dts","i":"dti","e":"ts"},"_m":"kv"},"_a":)",
    R"({"_t":{"_f":{},"_m":"kv","_p":{"k":["a","t","e"],"f":["d","dti","tm"],"d":[[19000,5,null,-3],[0,86400],[1700000000000]]}},"_a":)",
    R"({"_t":{"_f":{"a":"d","b":"ts"},"_m":"kv","_p":{"k":["b","x"],"f":["d"],"d":[[1,2]]}},)",
    R"({"_t":{"_f":{"a":"d"},"_m":"kv"},)",
};

void same(std::string_view doc, uint64_t limit) {
  auto fast = zelto::temporal::temporal_decompress(doc, limit);
  auto checked = zelto::temporal::temporal_decompress_checked(doc, limit);
  bool equal = fast.has_value() == checked.has_value();
  if (equal) {
    equal = fast ? fast.value() == checked.value() : fast.error().message() == checked.error().message();
  }
  if (!equal) {
    std::fprintf(stderr, "document: %.*s\none pass: %s\nchecked:  %s\n", static_cast<int>(doc.size()), doc.data(),
                 fast ? fast.value().c_str() : fast.error().message().c_str(),
                 checked ? checked.value().c_str() : checked.error().message().c_str());
  }
  FUZZ_CHECK(equal, "one-pass and checked temporal decoders differ");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  std::string doc(kMetas[data[0] % std::size(kMetas)]);
  doc += rest;
  same(doc, zelto::kMaxDecodedBytes);
  // A small bound: both roads refuse at the same point.
  same(doc, 2 * doc.size() / 3 + 1);
  if (auto encoded = zelto::temporal::encode_temporal(rest)) same(*encoded, zelto::kMaxDecodedBytes);
  return 0;
}
