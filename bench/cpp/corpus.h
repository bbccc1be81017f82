// Benchmark inputs: the corpora named in ZELTO_BENCH_CORPORA ("name=path;name=path"),
// loaded once on first use. Without the variable, one synthetic record array stands in,
// so the binary also runs on its own.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zelto_bench {

struct Corpus {
  std::string name;
  std::string path;  // empty for the synthetic corpus

  // The bytes, read on first call; aborts the run when the file cannot be read.
  const std::string& data() const;

 private:
  mutable std::once_flag once_;
  mutable std::string data_;
};

// The corpora to benchmark, in the order given.
const std::vector<std::shared_ptr<Corpus>>& corpora();

// Deterministic array of flat-ish records with paths, dates and epoch values.
std::string synthetic_records(size_t size);

}  // namespace zelto_bench
