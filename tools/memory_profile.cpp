// Peak resident memory of each stage of one Optimize call, to find which buffers are
// alive at a call's peak:
//
//   zelto_memory_profile compress FILE     # FILE: a document
//   zelto_memory_profile decompress FILE   # FILE: a container
//
// Before each stage the kernel's peak mark is reset (/proc/self/clear_refs), and after it
// the stage's peak (VmHWM) and what stays resident (VmRSS) are printed in MB above the
// resident size before the first stage (the program and the input file). The stages are
// those of the chain: each strategy, then the container; or the container reader, then
// each undo.
#include <malloc.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "compressors/optimize/chain.h"
#include "compressors/optimize/container.h"

using namespace zelto;

// Live bytes of the C++ heap (operator new), beside the resident figures, which also
// hold the Zstandard stage's own mappings and what the allocator keeps after a free.
std::atomic<size_t> g_live{0};
std::atomic<size_t> g_peak{0};

void* counted_new(size_t n) {
  void* p = std::malloc(n == 0 ? 1 : n);
  if (!p) throw std::bad_alloc();
  const size_t live = g_live += malloc_usable_size(p);
  size_t peak = g_peak.load();
  while (live > peak && !g_peak.compare_exchange_weak(peak, live)) {
  }
  return p;
}

void counted_delete(void* p) {
  if (!p) return;
  g_live -= malloc_usable_size(p);
  std::free(p);
}

namespace {

long status_kb(const char* field) {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return -1;
  char line[256];
  long kb = -1;
  const size_t n = std::strlen(field);
  while (std::fgets(line, sizeof line, f)) {
    if (std::strncmp(line, field, n) == 0 && line[n] == ':') {
      kb = std::strtol(line + n + 1, nullptr, 10);
      break;
    }
  }
  std::fclose(f);
  return kb;
}

void reset_peak() {
  std::FILE* f = std::fopen("/proc/self/clear_refs", "w");
  if (!f) return;
  std::fputs("5", f);
  std::fclose(f);
}

class Stages {
 public:
  explicit Stages(size_t input) : input_(input), base_kb_(status_kb("VmRSS")) {
    std::printf("%-28s %10s %10s %8s %10s %10s\n", "stage", "peak MB", "after MB", "peak/in", "heap peak",
                "heap after");
  }
  void begin() {
    reset_peak();
    g_peak = g_live.load();
  }
  void end(const std::string& name) {
    const double peak = static_cast<double>(status_kb("VmHWM") - base_kb_) / 1000.0 * 1.024;
    const double after = static_cast<double>(status_kb("VmRSS") - base_kb_) / 1000.0 * 1.024;
    const struct mallinfo2 mi = mallinfo2();
    std::printf("%-28s %10.1f %10.1f %8.2f %10.1f %10.1f   arena %.1f free %.1f mapped %.1f\n", name.c_str(), peak,
                after, peak * 1e6 / static_cast<double>(input_), static_cast<double>(g_peak.load()) / 1e6,
                static_cast<double>(g_live.load()) / 1e6, static_cast<double>(mi.arena) / 1e6,
                static_cast<double>(mi.fordblks) / 1e6, static_cast<double>(mi.hblkhd) / 1e6);
  }

 private:
  size_t input_;
  long base_kb_;
};

// Copies the output out as the binding does, into a fresh block, and lets both go.
void drain(CallOutput out) {
  char* dst = static_cast<char*>(std::malloc(out.size() + 1));
  out.drain_into(dst);
  std::free(dst);
}

const Strategy* find(const StrategyList& list, StrategyKind kind) {
  for (const auto& s : list) {
    if (s->kind() == kind) return s.get();
  }
  return nullptr;
}

int compress(const StrategyList& strategies, const Bytes& input) {
  Stages st(input.size());
  // The chain's steps one by one, each result kept as the chain keeps it.
  std::optional<Bytes> owned;
  ByteView current = input;
  ChainResult chain;
  for (const auto& s : strategies) {
    st.begin();
    bool kept = false;
    {
      auto r = s->compress(current);
      if (r.has_value() && r.value().has_value() && r.value()->size() < current.size()) {
        owned = std::move(*r.value());
        current = *owned;
        chain.strategies.emplace_back(s->kind().name());
        kept = true;
        std::printf("document %zu bytes\n", current.size());
      }
    }
    malloc_trim(0);  // as the chain does between its steps for documents this large
    st.end(std::string(s->kind().name()) + (kept ? " (kept)" : ""));
  }
  std::printf("document %zu bytes\n", current.size());
  st.begin();
  auto out = write_container_output(chain.strategies, FORMAT_VERSION, current);
  owned.reset();
  st.end("container");
  if (!out.has_value()) return 1;
  const size_t size = out.value().size();
  std::printf("output %zu bytes\n", size);
  st.begin();
  drain(std::move(out).value());
  st.end("copy out");
  st.begin();
  auto whole = optimize_compress(strategies, input);
  st.end("optimize_compress");
  return whole.has_value() ? 0 : 1;
}

int decompress(const StrategyList& strategies, const Bytes& input) {
  Stages st(input.size());
  st.begin();
  auto r = read_container(input);
  st.end("read_container");
  if (!r.has_value()) return 1;
  ChainResult chain = std::move(r).value();
  Bytes current = std::move(chain.data);
  for (auto it = chain.strategies.rbegin(); it != chain.strategies.rend(); ++it) {
    const auto kind = StrategyKind::from_name(*it);
    const Strategy* s = kind ? find(strategies, *kind) : nullptr;
    if (!s) return 1;
    st.begin();
    {
      auto d = s->decompress(current);
      if (!d.has_value()) return 1;
      current = std::move(d).value();
    }
    st.end("undo " + *it);
    std::printf("document %zu bytes\n", current.size());
  }
  std::printf("output %zu bytes\n", current.size());
  st.begin();
  drain(CallOutput(std::move(current)));
  st.end("copy out");
  st.begin();
  auto whole = optimize_decompress(strategies, input);
  st.end("optimize_decompress");
  return whole.has_value() ? 0 : 1;
}

}  // namespace

void* operator new(size_t n) { return counted_new(n); }
void* operator new[](size_t n) { return counted_new(n); }
void operator delete(void* p) noexcept { counted_delete(p); }
void operator delete[](void* p) noexcept { counted_delete(p); }
void operator delete(void* p, size_t) noexcept { counted_delete(p); }
void operator delete[](void* p, size_t) noexcept { counted_delete(p); }

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: zelto_memory_profile compress|decompress FILE\n");
    return 2;
  }
  std::ifstream f(argv[2], std::ios::binary);
  if (!f) {
    std::fprintf(stderr, "cannot read %s\n", argv[2]);
    return 2;
  }
  const Bytes input((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  const StrategyList strategies = default_strategies();
  const std::string_view mode = argv[1];
  if (mode == "compress") return compress(strategies, input);
  if (mode == "decompress") return decompress(strategies, input);
  std::fprintf(stderr, "usage: zelto_memory_profile compress|decompress FILE\n");
  return 2;
}
