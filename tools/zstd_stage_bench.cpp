// Speed of the Optimize container's Zstandard stage beside Zstandard alone.
//
//   zelto_zstd_stage_bench [--reps N] [--calls N] [--cpu] [--json] FILE...
//
// Per file: MB/s (of the uncompressed document, median of N runs) of
//   optimize      the whole Optimize compress / decompress
//   stage         write_container / read_container on the chain's output alone
//   zstd          level 9, window log 27, hash log 24, fresh contexts per call
//   zstd reused   the same settings with one context kept across calls (how
//                 python-zstandard's compressor object runs)
// and optimize over zstd. Files below 64 KB are timed in calls per second instead,
// with the strategies alone (the chain and its undo, no container) beside the stage.
// The runs are interleaved (A B C A B C ...) so drift on a shared machine hits all
// alike. --cpu times the thread's CPU time (user and system) instead of the wall
// clock, which holds up better on a loaded machine. --json prints one object per file
// with the median seconds of one call of each, for scripts (bench/run.py).
#include <time.h>
#include <zstd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "compressors/dispatch.h"
#include "compressors/optimize/container.h"
#include "compressors/optimize/strategy.h"

using namespace zelto;

namespace {

bool g_cpu_time = false;

double now_seconds() {
  if (!g_cpu_time) return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

struct Timed {
  const char* name;
  std::function<void()> run;
  double seconds = 0;  // median of one call
};

// Each round times every case once, `calls` calls in a row; the median round of each
// case, divided by `calls`, is its time per call.
void time_interleaved(std::vector<Timed>& cases, int reps, int calls) {
  std::vector<std::vector<double>> samples(cases.size());
  for (int r = 0; r < reps; ++r) {
    for (size_t i = 0; i < cases.size(); ++i) {
      const double start = now_seconds();
      for (int c = 0; c < calls; ++c) cases[i].run();
      samples[i].push_back(now_seconds() - start);
    }
  }
  for (size_t i = 0; i < cases.size(); ++i) {
    std::sort(samples[i].begin(), samples[i].end());
    cases[i].seconds = samples[i][samples[i].size() / 2] / calls;
  }
}

void configure(ZSTD_CCtx* c) {
  ZSTD_CCtx_setParameter(c, ZSTD_c_compressionLevel, 9);
  ZSTD_CCtx_setParameter(c, ZSTD_c_windowLog, 27);
  ZSTD_CCtx_setParameter(c, ZSTD_c_hashLog, 24);
}

std::string zstd_compress(ZSTD_CCtx* c, const std::string& doc) {
  std::string out(ZSTD_compressBound(doc.size()), '\0');
  size_t n = ZSTD_compress2(c, out.data(), out.size(), doc.data(), doc.size());
  if (ZSTD_isError(n)) std::abort();
  out.resize(n);
  return out;
}

std::string zstd_decompress(ZSTD_DCtx* d, const std::string& frame, size_t size) {
  std::string out(size, '\0');
  size_t n = ZSTD_decompressDCtx(d, out.data(), out.size(), frame.data(), frame.size());
  if (ZSTD_isError(n) || n != size) std::abort();
  return out;
}

template <class R>
auto must(R r) {
  if (!r.has_value()) {
    std::fprintf(stderr, "failed: %s\n", r.error().message().c_str());
    std::exit(1);
  }
  return std::move(r).value();
}

std::string json_string(const std::string& s) {
  std::string out = "\"";
  for (char ch : s) {
    if (ch == '"' || ch == '\\') out += '\\';
    if (static_cast<unsigned char>(ch) < 0x20) continue;  // file names only; control bytes dropped
    out += ch;
  }
  return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  int reps = 5, calls = 2000;
  bool json = false;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--reps") && i + 1 < argc) reps = std::max(1, std::atoi(argv[++i]));
    else if (!std::strcmp(argv[i], "--calls") && i + 1 < argc) calls = std::max(1, std::atoi(argv[++i]));
    else if (!std::strcmp(argv[i], "--cpu")) g_cpu_time = true;
    else if (!std::strcmp(argv[i], "--json")) json = true;
    else files.push_back(argv[i]);
  }
  const StrategyList strategies = default_strategies();
  if (!json) {
    std::printf("%-34s %9s | %8s %8s %8s %8s %6s | %8s %8s %8s %8s %6s\n", "file", "size", "opt.c", "stage.c", "zstd.c",
                "reuse.c", "c/zstd", "opt.d", "stage.d", "zstd.d", "reuse.d", "d/zstd");
  }
  for (const auto& path : files) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "cannot read %s\n", path.c_str());
      return 2;
    }
    const std::string doc((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const ChainResult chain = run_strategy_chain(strategies, doc);
    const Bytes container = must(codec_compress(strategies, doc, CompressionKind::Optimize));
    const Bytes staged = must(write_container(chain));

    ZSTD_CCtx* keep_c = ZSTD_createCCtx();
    ZSTD_DCtx* keep_d = ZSTD_createDCtx();
    configure(keep_c);
    const std::string frame = zstd_compress(keep_c, doc);

    const bool small = doc.size() < 65536;
    std::vector<Timed> cases = {
        {"optimize_c", [&] { must(codec_compress(strategies, doc, CompressionKind::Optimize)); }},
        {"stage_c", [&] { must(write_container(chain)); }},
        {"zstd_c",
         [&] {
           ZSTD_CCtx* c = ZSTD_createCCtx();
           configure(c);
           zstd_compress(c, doc);
           ZSTD_freeCCtx(c);
         }},
        {"reuse_c", [&] { zstd_compress(keep_c, doc); }},
        {"optimize_d", [&] { must(codec_decompress(strategies, container, CompressionKind::Optimize)); }},
        {"stage_d", [&] { must(read_container(staged)); }},
        {"zstd_d",
         [&] {
           ZSTD_DCtx* d = ZSTD_createDCtx();
           zstd_decompress(d, frame, doc.size());
           ZSTD_freeDCtx(d);
         }},
        {"reuse_d", [&] { zstd_decompress(keep_d, frame, doc.size()); }},
    };
    if (small) {
      // The strategies alone. The undo takes its input by value, as the container hands
      // it over; the copy of a small document is a few nanoseconds of the call.
      cases.push_back({"chain_c", [&] { (void)run_strategy_chain(strategies, doc); }});
      cases.push_back({"chain_d", [&] { must(undo_strategy_chain(strategies, chain)); }});
    }
    time_interleaved(cases, reps, small ? calls : 1);
    auto secs = [&](const char* name) {
      for (const auto& t : cases)
        if (!std::strcmp(t.name, name)) return t.seconds;
      return 0.0;
    };
    std::string name = path.substr(path.find_last_of('/') + 1);

    if (json) {
      std::string applied;
      for (const auto& s : chain.strategies) applied += (applied.empty() ? "" : ",") + json_string(s);
      std::printf("{\"file\":%s,\"size\":%zu,\"container\":%zu,\"zstd\":%zu,\"strategies\":[%s],\"cpu_time\":%s,"
                  "\"reps\":%d,\"calls\":%d,\"seconds_per_call\":{",
                  json_string(name).c_str(), doc.size(), container.size(), frame.size(), applied.c_str(),
                  g_cpu_time ? "true" : "false", reps, small ? calls : 1);
      for (size_t i = 0; i < cases.size(); ++i)
        std::printf("%s\"%s\":%.9g", i ? "," : "", cases[i].name, cases[i].seconds);
      std::printf("}}\n");
    } else {
      // Large files: MB/s of the document. Small ones: thousands of calls per second.
      auto rate = [&](const char* n) { return small ? 1e-3 / secs(n) : static_cast<double>(doc.size()) / 1e6 / secs(n); };
      std::printf("%-34s %9zu | %8.1f %8.1f %8.1f %8.1f %6.2f | %8.1f %8.1f %8.1f %8.1f %6.2f\n", name.c_str(),
                  doc.size(), rate("optimize_c"), rate("stage_c"), rate("zstd_c"), rate("reuse_c"),
                  rate("optimize_c") / rate("reuse_c"), rate("optimize_d"), rate("stage_d"), rate("zstd_d"),
                  rate("reuse_d"), rate("optimize_d") / rate("reuse_d"));
      if (small) {
        std::printf("%-34s %9s   chain %.1f k/s, stage %.1f k/s (chain/stage cost %.2f); undo %.1f k/s, stage %.1f k/s "
                    "(undo/stage cost %.2f); ratio %zu/%zu\n",
                    "", "", rate("chain_c"), rate("stage_c"), secs("chain_c") / secs("stage_c"), rate("chain_d"),
                    rate("stage_d"), secs("chain_d") / secs("stage_d"), container.size(), frame.size());
      } else {
        std::printf("%-34s %9s   container %zu B, zstd alone %zu B\n", "", "", container.size(), frame.size());
      }
    }
    std::fflush(stdout);
    ZSTD_freeCCtx(keep_c);
    ZSTD_freeDCtx(keep_d);
  }
  return 0;
}
