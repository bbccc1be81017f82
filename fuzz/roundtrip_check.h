// The round-trip property of the Optimize kind: the document comes back byte for
// byte where only byte-exact strategies ran, and with the same records and values
// where a JSON strategy rewrote it.
#pragma once

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "compressors/dispatch.h"
#include "compressors/optimize/container.h"
#include "compressors/optimize/shared/json_reader.h"
#include "fuzz_common.h"

namespace fuzz {

// Arrays sorted by their elements' text: the path tree returns records in tree order.
inline void normalise(nlohmann::json& j) {
  if (j.is_object()) {
    for (auto& [k, v] : j.items()) normalise(v);
  } else if (j.is_array()) {
    for (auto& v : j) normalise(v);
    std::sort(j.begin(), j.end(), [](const nlohmann::json& a, const nlohmann::json& b) { return a.dump() < b.dump(); });
  }
}

struct Split {
  bool ok = false;
  std::string_view value;
  std::string_view rest;  // after the first value, leading whitespace dropped
};

inline Split split_first_value(std::string_view doc) {
  Split s;
  zelto::JsonReader r(doc);
  auto p = r.peek();
  if (!p.has_value()) return s;
  size_t start = r.current_index();
  if (!r.known_skip().has_value()) return s;
  s.value = doc.substr(start, r.current_index() - start);
  std::string_view rest = doc.substr(r.current_index());
  while (!rest.empty() && zelto::is_json_whitespace(static_cast<uint8_t>(rest[0]))) rest.remove_prefix(1);
  s.rest = rest;
  s.ok = true;
  return s;
}

inline void check_same_records(std::string_view original, std::string_view restored) {
  Split a = split_first_value(original);
  FUZZ_CHECK(a.ok, "a JSON strategy applied to a document whose first value does not read");
  Split b = split_first_value(restored);
  FUZZ_CHECK(b.ok, "restored document reads");
  FUZZ_CHECK(a.rest == b.rest, "bytes after the first value survive");
  auto ja = nlohmann::json::parse(a.value, nullptr, false);
  auto jb = nlohmann::json::parse(b.value, nullptr, false);
  if (ja.is_discarded()) return;  // beyond what the checker itself can read
  FUZZ_CHECK(!jb.is_discarded(), "restored value parses");
  normalise(ja);
  normalise(jb);
  if (ja != jb) {
    std::fprintf(stderr, "original: %.*s\nrestored: %.*s\n", static_cast<int>(original.size()), original.data(),
                 static_cast<int>(restored.size()), restored.data());
  }
  FUZZ_CHECK(ja == jb, "same records and values");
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
  const bool byte_exact = std::all_of(chain.strategies.begin(), chain.strategies.end(),
                                      [](const std::string& s) { return s == "static_dict"; });
  auto restored = zelto::undo_strategy_chain(strategies, chain);
  FUZZ_CHECK(restored.has_value(), "undo succeeds on what the chain produced");
  if (byte_exact) {
    FUZZ_CHECK(restored.value() == input, "byte-exact round trip");
  } else {
    check_same_records(input, restored.value());
  }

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
