// Speed of the Optimize container's Zstandard stage beside Zstandard alone.
//
//   zelto_zstd_stage_bench [--reps N] [--calls N] [--cpu] FILE...
//
// Per file: MB/s (of the uncompressed document, median of N runs) of
//   optimize      the whole Optimize compress / decompress
//   stage         write_container / read_container on the chain's output alone
//   zstd          level 9, window log 27, hash log 24, fresh contexts per call
//   zstd reused   the same settings with one context kept across calls (how
//                 python-zstandard's compressor object runs)
// and optimize over zstd. Files below 64 KB are timed in calls per second instead,
// with the chain (strategies only) beside the stage. --cpu times the thread's CPU time
// (user and system) instead of the wall clock, which holds up better on a loaded machine.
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

double median_seconds(int reps, const std::function<void()>& f) {
  std::vector<double> t;
  for (int i = 0; i < reps; ++i) {
    const double a = now_seconds();
    f();
    t.push_back(now_seconds() - a);
  }
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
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
Bytes must(R r) {
  if (!r.has_value()) {
    std::fprintf(stderr, "failed: %s\n", r.error().message().c_str());
    std::exit(1);
  }
  return std::move(r).value();
}

}  // namespace

int main(int argc, char** argv) {
  int reps = 5, calls = 2000;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--reps") && i + 1 < argc) reps = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--calls") && i + 1 < argc) calls = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--cpu")) g_cpu_time = true;
    else files.push_back(argv[i]);
  }
  const StrategyList strategies = default_strategies();
  std::printf("%-34s %9s | %8s %8s %8s %8s %6s | %8s %8s %8s %8s %6s\n", "file", "size", "opt.c", "stage.c", "zstd.c",
              "reuse.c", "c/zstd", "opt.d", "stage.d", "zstd.d", "reuse.d", "d/zstd");
  for (const auto& path : files) {
    std::ifstream in(path, std::ios::binary);
    const std::string doc((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const ChainResult chain = run_strategy_chain(strategies, doc);
    const Bytes container = must(codec_compress(strategies, doc, CompressionKind::Optimize));
    const Bytes staged = must(write_container(chain));

    ZSTD_CCtx* keep_c = ZSTD_createCCtx();
    ZSTD_DCtx* keep_d = ZSTD_createDCtx();
    configure(keep_c);
    const std::string frame = zstd_compress(keep_c, doc);

    auto opt_c = [&] { must(codec_compress(strategies, doc, CompressionKind::Optimize)); };
    auto opt_d = [&] { must(codec_decompress(strategies, container, CompressionKind::Optimize)); };
    auto stage_c = [&] { must(write_container(chain)); };
    auto stage_d = [&] {
      auto r = read_container(staged);
      if (!r.has_value()) std::abort();
    };
    auto zstd_c = [&] {
      ZSTD_CCtx* c = ZSTD_createCCtx();
      configure(c);
      zstd_compress(c, doc);
      ZSTD_freeCCtx(c);
    };
    auto zstd_d = [&] {
      ZSTD_DCtx* d = ZSTD_createDCtx();
      zstd_decompress(d, frame, doc.size());
      ZSTD_freeDCtx(d);
    };
    auto reuse_c = [&] { zstd_compress(keep_c, doc); };
    auto reuse_d = [&] { zstd_decompress(keep_d, frame, doc.size()); };

    const bool small = doc.size() < 65536;
    // Large files: MB/s of the document. Small ones: thousands of calls per second.
    auto rate = [&](const std::function<void()>& f) {
      if (!small) return doc.size() / 1e6 / median_seconds(reps, f);
      return calls / 1e3 / median_seconds(reps, [&] {
               for (int i = 0; i < calls; ++i) f();
             });
    };
    const double oc = rate(opt_c), sc = rate(stage_c), zc = rate(zstd_c), rc = rate(reuse_c);
    const double od = rate(opt_d), sd = rate(stage_d), zd = rate(zstd_d), rd = rate(reuse_d);
    std::string name = path.substr(path.find_last_of('/') + 1);
    std::printf("%-34s %9zu | %8.1f %8.1f %8.1f %8.1f %6.2f | %8.1f %8.1f %8.1f %8.1f %6.2f\n", name.c_str(),
                doc.size(), oc, sc, zc, rc, oc / rc, od, sd, zd, rd, od / rd);
    if (small) {
      auto chain_only = [&] { (void)run_strategy_chain(strategies, doc); };
      std::printf("%-34s %9s   chain %.1f k/s, stage %.1f k/s (chain/stage cost %.2f); ratio %zu/%zu\n", "", "",
                  rate(chain_only), sc, sc / rate(chain_only), container.size(), frame.size());
    } else {
      std::printf("%-34s %9s   container %zu B, zstd alone %zu B\n", "", "", container.size(), frame.size());
    }
    std::fflush(stdout);
    ZSTD_freeCCtx(keep_c);
    ZSTD_freeDCtx(keep_d);
  }
  return 0;
}
