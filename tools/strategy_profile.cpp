// Runs one strategy's encoder or decoder once over one file, for instruction
// counts under callgrind, where timings on a shared machine are too noisy:
//
//   zelto_strategy_profile encode STRATEGY IN OUT   # writes the encoded form to OUT
//   zelto_strategy_profile decode STRATEGY IN       # decodes IN (an encoded form)
//
// STRATEGY is a wire name (path_tree, temporal, columnar, static_dict). The
// program only reads and writes the files and runs the one call, so a count
// compares the call before and after a change.
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>

#include "compressors/optimize/strategy.h"

using namespace zelto;

namespace {

int usage() {
  std::fprintf(stderr, "usage: zelto_strategy_profile encode STRATEGY IN OUT | decode STRATEGY IN\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return usage();
  const std::string_view mode = argv[1];
  const auto kind = StrategyKind::from_name(argv[2]);
  if (!kind || (mode != "encode" && mode != "decode") || (mode == "encode" && argc < 5)) return usage();

  const StrategyList strategies = default_strategies();
  const Strategy* strategy = nullptr;
  for (const auto& s : strategies) {
    if (s->kind() == *kind) strategy = s.get();
  }
  if (!strategy) return usage();

  std::ifstream in(argv[3], std::ios::binary | std::ios::ate);
  std::string input(static_cast<size_t>(in.tellg()), '\0');
  in.seekg(0);
  in.read(input.data(), static_cast<std::streamsize>(input.size()));

  if (mode == "encode") {
    auto r = strategy->compress(input);
    if (!r) {
      std::printf("error: %s\n", r.error().message().c_str());
      return 1;
    }
    const Bytes out = r.value() ? std::move(*r.value()) : input;
    std::ofstream(argv[4], std::ios::binary).write(out.data(), static_cast<std::streamsize>(out.size()));
    std::printf("%s %zu -> %zu\n", r.value() ? "encoded" : "no result", input.size(), out.size());
    return 0;
  }
  auto r = strategy->decompress(input);
  if (!r) {
    std::printf("error: %s\n", r.error().message().c_str());
    return 1;
  }
  std::printf("decoded %zu -> %zu\n", input.size(), r.value().size());
  return 0;
}
