// The round-trip property of the Optimize kind, judged by the strict check the Python
// tests use too: byte for byte where only byte-exact strategies ran, otherwise the same
// values with only the reorderings the applied strategies allow.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "compressors/dispatch.h"
#include "compressors/optimize/container.h"
#include "fuzz_common.h"
#include "roundtrip_oracle.h"

namespace fuzz {

inline void report_difference(std::string_view original, std::string_view restored,
                              const std::vector<std::string>& names, const std::string& reason) {
  std::string applied;
  for (const auto& name : names) applied += (applied.empty() ? "" : ",") + name;
  std::fprintf(stderr, "applied: %s\nreason: %s\noriginal: %.*s\nrestored: %.*s\n", applied.c_str(), reason.c_str(),
               static_cast<int>(original.size()), original.data(), static_cast<int>(restored.size()),
               restored.data());
}

// What the decoders' output bound rests on: no strategy's decoder gives back more
// than the document its encoder was handed, so an input within the bound never
// decodes past it.
inline void check_decoded_within_input(const zelto::StrategyList& strategies, std::string_view input) {
  std::string current(input);
  for (const auto& s : strategies) {
    auto encoded = s->compress(current);
    if (!encoded.has_value() || !encoded.value() || encoded.value()->size() >= current.size()) continue;
    auto decoded = s->decompress(*encoded.value());
    FUZZ_CHECK(decoded.has_value(), "a strategy decodes what it encoded");
    FUZZ_CHECK(decoded.value().size() <= current.size(), "a decoder gives back no more than its encoder saw");
    current = std::move(*encoded.value());
  }
}

inline void check_roundtrip(std::string_view input) {
  static const zelto::StrategyList strategies = zelto::default_strategies();
  check_decoded_within_input(strategies, input);
  zelto::ChainResult chain = zelto::run_strategy_chain(strategies, input);
  const auto rules = zelto::oracle::rules_for(chain.strategies);
  FUZZ_CHECK(rules.has_value(), "the chain applies only known strategies");
  const std::vector<std::string> applied = chain.strategies;
  auto restored = zelto::undo_strategy_chain(strategies, std::move(chain));
  if (!restored.has_value()) report_difference(input, "", applied, restored.error().message());
  FUZZ_CHECK(restored.has_value(), "undo succeeds on what the chain produced");
  const auto verdict = zelto::oracle::compare_round_trip(input, restored.value(), *rules);
  if (!verdict.same) report_difference(input, restored.value(), applied, verdict.reason);
  FUZZ_CHECK(verdict.same, "the document comes back");

  // The whole road, twice: same bytes each time, and the container opens again.
  auto c1 = zelto::codec_compress(strategies, input, zelto::CompressionKind::Optimize);
  auto c2 = zelto::codec_compress(strategies, input, zelto::CompressionKind::Optimize);
  FUZZ_CHECK(c1.has_value() && c2.has_value(), "compression never fails");
  FUZZ_CHECK(c1.value() == c2.value(), "deterministic output");
  auto d = zelto::codec_decompress(strategies, c1.value(), zelto::CompressionKind::Optimize);
  FUZZ_CHECK(d.has_value(), "container decompresses");
  FUZZ_CHECK(d.value() == restored.value(), "container holds the chain's document");
}

}  // namespace fuzz
