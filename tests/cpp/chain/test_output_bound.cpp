// The one bound on what the decoders that can turn a few bytes into many may
// give back: path tree, columnar, temporal and static dictionary.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "compressors/optimize/shared/output_bound.h"
#include "compressors/optimize/strategies/columnar/decompress.h"
#include "compressors/optimize/strategies/pathtree/mod.h"
#include "compressors/optimize/strategies/staticdict/staticdict.h"
#include "compressors/optimize/strategies/temporal/types.h"

using namespace zelto;

namespace {

using Decode = std::function<Result<Bytes, OptimizeError>(ByteView, uint64_t)>;

struct Decoder {
  std::string_view name;  // as the error names it
  Decode decode;
};

const Decoder kPathTree{"path_tree", pathtree::pathtree_decompress};
const Decoder kColumnar{"columnar", columnar::columnar_decompress};
const Decoder kTemporal{"temporal", temporal::temporal_decompress};
const Decoder kStaticDict{"static_dict", static_dict_decode};

std::string repeat(std::string_view item, size_t n) {
  std::string out;
  out.reserve((item.size() + 1) * n);
  for (size_t i = 0; i < n; ++i) {
    if (i) out += ',';
    out += item;
  }
  return out;
}

std::string too_large(std::string_view name, uint64_t limit) {
  return "Decompression failed: " + std::string(name) + " data decodes to more than " + std::to_string(limit) +
         " bytes";
}

// Each row repeats a long text (a path, a dictionary value, a key name, a
// token's text) once per short item.
std::string path_tree_doc(size_t name_length, size_t rows) {
  return R"({"_y":"path_tree","_s":"/","_p":"path","_r":{"":{")" + std::string(name_length, 'n') +
         R"(":{"_e":[)" + repeat(R"({"a":1})", rows) + "]}}}}";
}
std::string columnar_doc(size_t value_length, size_t rows) {
  return R"({"_y":"columnar","_k":["v"],"_d":{"v":[")" + std::string(value_length, 'v') + R"("]},"_c":[[)" +
         repeat("0", rows) + "]]}";
}
std::string temporal_obj_doc(size_t key_length, size_t rows) {
  return R"({"_t":{"_k":[")" + std::string(key_length, 'k') + R"("],"_f":{"a":"d"},"_m":"obj"},"_a":[)" +
         repeat("[0]", rows) + "]}";
}
std::string static_dict_doc(size_t tokens) {
  std::string doc = "[\"";
  for (size_t i = 0; i < tokens; ++i) doc += std::string("\x01\x00", 2);
  return doc + "\"]";
}

}  // namespace

// Everything up to the bound comes back; one byte less fails, naming the bound.
TEST(OutputBound, ExactForEveryAmplifyingDecoder) {
  const std::string packed = R"({"_t":{"_p":{"k":["a"],"f":["dti"],"d":[[0]]},"_m":"kv"},"_a":[)" +
                             repeat(R"({"a":0})", 40) + "]}";
  const std::string tables = R"({"_t":{"a":{"_f":"dti","_b":"2024-01-01T00:00:00","_d":[0]}},"_a":[)" +
                             repeat(R"({"a":0})", 40) + "]}";
  const std::string two_path_trees =
      R"({"x":)" + path_tree_doc(1000, 20) + R"(,"between":true,"y":[)" + path_tree_doc(500, 5) + "]}";
  struct Case {
    const char* what;
    Decoder decoder;
    std::string doc;
  } cases[] = {
      {"path tree: every row repeats its path", kPathTree, path_tree_doc(1000, 20)},
      {"path tree: payloads and the bytes between share one bound", kPathTree, two_path_trees},
      {"columnar: a dictionary value per row", kColumnar, columnar_doc(1000, 20)},
      {"columnar: a payload inside a document", kColumnar, "[1," + columnar_doc(100, 20) + "]"},
      {"temporal: a key name per record", kTemporal, temporal_obj_doc(1000, 20)},
      {"temporal: a packed index becomes a date-time", kTemporal, packed},
      {"temporal: a table index becomes a date-time", kTemporal, tables},
      {"static dictionary: a token becomes its text", kStaticDict, static_dict_doc(30)},
  };
  for (const auto& c : cases) {
    auto full = c.decoder.decode(c.doc, kMaxDecodedBytes);
    ASSERT_TRUE(full) << c.what << ": " << full.error().message();
    const uint64_t n = full.value().size();
    EXPECT_GT(n, c.doc.size()) << c.what;
    auto fits = c.decoder.decode(c.doc, n);
    ASSERT_TRUE(fits) << c.what << ": " << fits.error().message();
    EXPECT_EQ(fits.value(), full.value()) << c.what;
    auto over = c.decoder.decode(c.doc, n - 1);
    ASSERT_FALSE(over) << c.what;
    EXPECT_EQ(over.error().message(), too_large(c.decoder.name, n - 1)) << c.what;
  }
}

// A document a decoder hands back unchanged is output all the same.
TEST(OutputBound, CountsDocumentsWithoutPayloads) {
  const std::string doc = R"(["plain"])";
  for (const Decoder& d : {kPathTree, kColumnar, kTemporal, kStaticDict}) {
    auto fits = d.decode(doc, doc.size());
    ASSERT_TRUE(fits) << d.name;
    EXPECT_EQ(fits.value(), doc);
    auto over = d.decode(doc, doc.size() - 1);
    ASSERT_FALSE(over) << d.name;
    EXPECT_EQ(over.error().message(), too_large(d.name, doc.size() - 1));
  }
}

// Documents of a megabyte or two that ask for about ten gigabytes fail once
// their output reaches the bound, which is all they are given.
TEST(OutputBound, HugeRequestsFailWithinTheBound) {
  const uint64_t limit = 1 << 20;
  struct Case {
    Decoder decoder;
    std::string doc;
  } cases[] = {
      {kPathTree, path_tree_doc(60000, 200000)},
      {kColumnar, columnar_doc(60000, 200000)},
      {kTemporal, temporal_obj_doc(60000, 200000)},
      {kStaticDict, static_dict_doc(1000000)},
  };
  for (const auto& c : cases) {
    auto r = c.decoder.decode(c.doc, limit);
    ASSERT_FALSE(r) << c.decoder.name;
    EXPECT_EQ(r.error().message(), too_large(c.decoder.name, limit));
  }
}
