// JsonReader throughput beside plain memchr scans of the same buffer.
//
// reader/skip   one next_skip over the whole document (validates everything)
// reader/walk   every token with the typed operations, as the strategies read
// scan/memchr   memchr for a byte that never occurs: the strlen-class ceiling
// scan/quotes   memchr from one quotation mark to the next, counting them
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "compressors/optimize/shared/json_reader.h"
#include "corpus.h"

namespace zelto_bench {
namespace {

using zelto::JsonReader;
using zelto::Peek;

// The walk recurses per nesting level; generated corpora stay far below this.
constexpr int kWalkDepthLimit = 128;

bool walk_value(JsonReader& r, Peek p, int depth, size_t& tokens) {
  if (depth > kWalkDepthLimit) return false;
  ++tokens;
  switch (p) {
    case '{': {
      auto key = r.known_object();
      if (!key) return false;
      while (key.value()) {
        auto vp = r.peek();
        if (!vp || !walk_value(r, vp.value(), depth + 1, tokens)) return false;
        key = r.next_key();
        if (!key) return false;
      }
      return true;
    }
    case '[': {
      auto el = r.known_array();
      if (!el) return false;
      while (el.value()) {
        if (!walk_value(r, *el.value(), depth + 1, tokens)) return false;
        el = r.array_step();
        if (!el) return false;
      }
      return true;
    }
    case '"': {
      auto s = r.next_str();
      if (!s) return false;
      benchmark::DoNotOptimize(s.value().data());
      return true;
    }
    case 'n':
      return r.next_null().has_value();
    case 't':
    case 'f':
      return r.known_skip().has_value();
    default: {
      auto n = r.next_number_bytes();
      if (!n) return false;
      benchmark::DoNotOptimize(n.value().data());
      return true;
    }
  }
}

// JSON lines and plain text are not one document; the reader runs on JSON only.
bool is_json_document(const Corpus& c) {
  return c.path.empty() || c.path.ends_with(".json");
}

void bm_skip(benchmark::State& state, const Corpus* c) {
  const std::string& doc = c->data();
  for (auto _ : state) {
    JsonReader r(doc);
    auto res = r.next_skip();
    if (!res) {
      state.SkipWithError(("reader error: " + res.error().to_string()).c_str());
      return;
    }
    benchmark::DoNotOptimize(r.current_index());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(doc.size()));
}

void bm_walk(benchmark::State& state, const Corpus* c) {
  const std::string& doc = c->data();
  size_t tokens = 0;
  for (auto _ : state) {
    JsonReader r(doc);
    tokens = 0;
    auto p = r.peek();
    if (!p || !walk_value(r, p.value(), 0, tokens)) {
      state.SkipWithError("walk failed");
      return;
    }
  }
  state.counters["tokens"] = static_cast<double>(tokens);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(doc.size()));
}

void bm_memchr(benchmark::State& state, const Corpus* c) {
  const std::string& doc = c->data();
  for (auto _ : state) {
    const void* hit = std::memchr(doc.data(), '\0', doc.size());
    benchmark::DoNotOptimize(hit);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(doc.size()));
}

void bm_quotes(benchmark::State& state, const Corpus* c) {
  const std::string& doc = c->data();
  for (auto _ : state) {
    size_t count = 0;
    const char* p = doc.data();
    const char* end = p + doc.size();
    while (p < end) {
      const void* q = std::memchr(p, '"', static_cast<size_t>(end - p));
      if (q == nullptr) break;
      ++count;
      p = static_cast<const char*>(q) + 1;
    }
    benchmark::DoNotOptimize(count);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(doc.size()));
}

const bool registered = [] {
  for (const auto& c : corpora()) {
    if (!is_json_document(*c)) continue;
    const Corpus* cp = c.get();
    benchmark::RegisterBenchmark(("reader/skip/" + c->name).c_str(), bm_skip, cp)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("reader/walk/" + c->name).c_str(), bm_walk, cp)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("scan/memchr/" + c->name).c_str(), bm_memchr, cp)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("scan/quotes/" + c->name).c_str(), bm_quotes, cp)->Unit(benchmark::kMillisecond);
  }
  return true;
}();

}  // namespace
}  // namespace zelto_bench
