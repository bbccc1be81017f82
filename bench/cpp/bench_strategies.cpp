// Encode and decode throughput of each strategy through the Strategy interface, each
// on the raw corpus, and of the whole Optimize road (chain alone, and chain + container).
// Bytes processed are always the corpus size, so encode and decode MB/s compare directly.
// A strategy that declines still has its encode timed (the cost of looking); its decode
// is then reported as skipped with "no result".
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "compressors/optimize/container.h"
#include "compressors/optimize/strategies/columnar/mod.h"
#include "compressors/optimize/strategies/pathtree/mod.h"
#include "compressors/optimize/strategies/staticdict/staticdict.h"
#include "compressors/optimize/strategies/temporal/temporal.h"
#include "compressors/optimize/strategy.h"
#include "corpus.h"

namespace zelto_bench {
namespace {

using zelto::Bytes;
using zelto::OptimizeError;
using zelto::Strategy;

// How well the container compresses a document that the given strategies produced;
// the effect that counts, since Zstandard runs after every strategy.
double container_ratio(size_t original, std::vector<std::string> applied, const Bytes& doc) {
  zelto::ChainResult chain;
  chain.strategies = std::move(applied);
  chain.data = doc;
  auto c = zelto::write_container(chain);
  return c ? static_cast<double>(original) / static_cast<double>(c.value().size()) : 0;
}

// One strategy on one corpus; the encoded form is made once, untimed, for the decode run.
struct Case {
  Case(const Corpus* c, std::unique_ptr<Strategy> s) : corpus(c), strategy(std::move(s)) {}

  const Corpus* corpus;
  std::unique_ptr<Strategy> strategy;
  std::once_flag once;
  std::optional<Bytes> encoded;
  std::string outcome;  // "no result", "error: ...", or the output/input size
  double ratio = 0;     // corpus size over the container of this strategy's output alone

  void prepare() {
    std::call_once(once, [this] {
      const std::string& doc = corpus->data();
      auto r = strategy->compress(doc);
      if (!r) {
        outcome = "error: " + r.error().message();
      } else if (!r.value()) {
        outcome = "no result";
      } else {
        encoded = std::move(*r.value());
        char buf[48];
        std::snprintf(buf, sizeof buf, "out/in %.1f%%", 100.0 * static_cast<double>(encoded->size()) /
                                                           static_cast<double>(doc.size() ? doc.size() : 1));
        outcome = buf;
        ratio = container_ratio(doc.size(), {std::string(strategy->kind().name())}, *encoded);
      }
    });
  }
};

void set_bytes(benchmark::State& state, const Corpus* c) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(c->data().size()));
}

void bm_encode(benchmark::State& state, Case* k) {
  k->prepare();
  const std::string& doc = k->corpus->data();
  for (auto _ : state) {
    auto r = k->strategy->compress(doc);
    benchmark::DoNotOptimize(r);
  }
  state.SetLabel(k->outcome);
  if (k->ratio > 0) state.counters["ratio"] = k->ratio;
  set_bytes(state, k->corpus);
}

void bm_decode(benchmark::State& state, Case* k) {
  k->prepare();
  if (!k->encoded) {
    state.SkipWithError(k->outcome.c_str());
    return;
  }
  for (auto _ : state) {
    auto r = k->strategy->decompress(*k->encoded);
    if (!r) {
      state.SkipWithError(("decode error: " + r.error().message()).c_str());
      return;
    }
    benchmark::DoNotOptimize(r.value().data());
  }
  set_bytes(state, k->corpus);
}

// The four strategies in chain order, with the Optimize road around them.
struct Road {
  explicit Road(const Corpus* c) : corpus(c) {}

  const Corpus* corpus;
  zelto::StrategyList list = zelto::default_strategies();
  std::once_flag once;
  zelto::ChainResult chain;
  std::optional<Bytes> container;
  std::string applied;
  double plain_ratio = 0;  // the container with no strategy: Zstandard alone

  void prepare() {
    std::call_once(once, [this] {
      chain = zelto::run_strategy_chain(list, corpus->data());
      for (const auto& s : chain.strategies) applied += (applied.empty() ? "" : ",") + s;
      if (applied.empty()) applied = "none";
      auto c = zelto::optimize_compress(list, corpus->data());
      if (c) container = std::move(c.value());
      plain_ratio = container_ratio(corpus->data().size(), {}, corpus->data());
    });
  }
};

void bm_chain_encode(benchmark::State& state, Road* r) {
  r->prepare();
  for (auto _ : state) {
    auto out = zelto::run_strategy_chain(r->list, r->corpus->data());
    benchmark::DoNotOptimize(out.data.data());
  }
  state.counters["plain_ratio"] = r->plain_ratio;
  state.SetLabel(r->applied);
  set_bytes(state, r->corpus);
}

void bm_chain_decode(benchmark::State& state, Road* r) {
  r->prepare();
  for (auto _ : state) {
    auto out = zelto::undo_strategy_chain(r->list, r->chain);
    if (!out) {
      state.SkipWithError(("undo error: " + out.error().message()).c_str());
      return;
    }
    benchmark::DoNotOptimize(out.value().data());
  }
  state.SetLabel(r->applied);
  set_bytes(state, r->corpus);
}

void bm_optimize_compress(benchmark::State& state, Road* r) {
  r->prepare();
  for (auto _ : state) {
    auto out = zelto::optimize_compress(r->list, r->corpus->data());
    if (!out) {
      state.SkipWithError(("compress error: " + out.error().message()).c_str());
      return;
    }
    benchmark::DoNotOptimize(out.value().data());
  }
  if (r->container) {
    state.counters["ratio"] = static_cast<double>(r->corpus->data().size()) / static_cast<double>(r->container->size());
  }
  state.SetLabel(r->applied);
  set_bytes(state, r->corpus);
}

void bm_optimize_decompress(benchmark::State& state, Road* r) {
  r->prepare();
  if (!r->container) {
    state.SkipWithError("compress failed");
    return;
  }
  for (auto _ : state) {
    auto out = zelto::optimize_decompress(r->list, *r->container);
    if (!out) {
      state.SkipWithError(("decompress error: " + out.error().message()).c_str());
      return;
    }
    benchmark::DoNotOptimize(out.value().data());
  }
  state.SetLabel(r->applied);
  set_bytes(state, r->corpus);
}

template <class S>
void register_strategy(const char* name, const std::shared_ptr<Corpus>& c) {
  // Registered benchmarks live for the whole run, so their cases may too.
  auto* k = new Case(c.get(), std::make_unique<S>());
  std::string suffix = std::string(name) + "/" + c->name;
  benchmark::RegisterBenchmark(("encode/" + suffix).c_str(), bm_encode, k)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark(("decode/" + suffix).c_str(), bm_decode, k)->Unit(benchmark::kMillisecond);
}

const bool registered = [] {
  for (const auto& c : corpora()) {
    register_strategy<zelto::PathTreeStrategy>("path_tree", c);
    register_strategy<zelto::TemporalStrategy>("temporal", c);
    register_strategy<zelto::ColumnarStrategy>("columnar", c);
    register_strategy<zelto::StaticDictStrategy>("static_dict", c);
    auto* road = new Road(c.get());
    benchmark::RegisterBenchmark(("encode/chain/" + c->name).c_str(), bm_chain_encode, road)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("decode/chain/" + c->name).c_str(), bm_chain_decode, road)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("encode/optimize/" + c->name).c_str(), bm_optimize_compress, road)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("decode/optimize/" + c->name).c_str(), bm_optimize_decompress, road)->Unit(benchmark::kMillisecond);
  }
  return true;
}();

}  // namespace
}  // namespace zelto_bench
