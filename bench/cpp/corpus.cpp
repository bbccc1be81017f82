/*
 * Supplies the benchmark inputs. corpora() parses ZELTO_BENCH_CORPORA once into a fixed list of
 * Corpus entries, and each entry's data() fills in its bytes on the first call, either from the
 * file or from synthetic_records. Loading is guarded by std::call_once for each corpus and by a
 * function-local static for the list, so any benchmark may touch them first, from any thread.
 */
#include "corpus.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string_view>

namespace zelto_bench {

namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "zelto_bench: cannot read %s\n", path.c_str());
    // A corpus that cannot be read ends the whole process with status 2, so no benchmark runs on
    // empty input.
    std::exit(2);
  }
  std::ostringstream ss;
  ss << in.rdbuf();
  return std::move(ss).str();
}

std::vector<std::shared_ptr<Corpus>> load_list() {
  std::vector<std::shared_ptr<Corpus>> out;
  const char* env = std::getenv("ZELTO_BENCH_CORPORA");
  if (env == nullptr || *env == '\0') {
    auto c = std::make_shared<Corpus>();
    c->name = "synthetic";
    out.push_back(std::move(c));
    return out;
  }
  std::string_view rest(env);
  while (!rest.empty()) {
    size_t semi = rest.find(';');
    std::string_view item = rest.substr(0, semi);
    // When no ';' is left, this is the last item. For example, "a=x;;b=y;" yields a=x, then an
    // empty item that is skipped, then b=y, after which rest is empty.
    rest = semi == std::string_view::npos ? std::string_view() : rest.substr(semi + 1);
    size_t eq = item.find('=');
    // Only the first '=' splits, so a path may itself contain '='. An item such as "a=" keeps an
    // empty path, and data() then builds the synthetic corpus for it.
    if (item.empty() || eq == std::string_view::npos) continue;
    auto c = std::make_shared<Corpus>();
    c->name = std::string(item.substr(0, eq));
    c->path = std::string(item.substr(eq + 1));
    out.push_back(std::move(c));
  }
  return out;
}

}  // namespace

const std::string& Corpus::data() const {
  std::call_once(once_, [this] { data_ = path.empty() ? synthetic_records(16'000'000) : read_file(path); });
  return data_;
}

const std::vector<std::shared_ptr<Corpus>>& corpora() {
  static const std::vector<std::shared_ptr<Corpus>> list = load_list();
  return list;
}

std::string synthetic_records(size_t size) {
  static constexpr std::string_view kDirs[] = {"/usr/lib/x86_64-linux-gnu", "/usr/share/doc", "/var/log/nginx",
                                               "/home/build/src/core", "/opt/app/releases/2024.03"};
  static constexpr std::string_view kWords[] = {"alpha", "cache", "index", "report", "worker", "config", "main"};
  // A fixed seed and a xorshift step make every run produce identical bytes.
  uint64_t s = 0x9E3779B97F4A7C15ull;
  auto next = [&s] {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
  };
  std::string out = "[";
  out.reserve(size + 256);
  char buf[512];
  long t = 1709539200;
  while (out.size() < size) {
    t += static_cast<long>(next() % 30);
    // The date parts always stay in range. For example, day 30 gives month 1 + (30/28)%12 = 2 and
    // day 1 + 30%28 = 3, so "2024-02-03". The day of the month never exceeds 28.
    long day = t / 86400 - 19700;
    int n = std::snprintf(buf, sizeof buf,
                          "%s{\"path\":\"%s/%s_%u.dat\",\"size\":%u,\"mtime\":%ld,\"created\":\"2024-%02ld-%02ld\","
                          "\"owner\":\"%s\",\"ok\":%s,\"note\":null}",
                          out.size() > 1 ? "," : "", kDirs[next() % 5].data(), kWords[next() % 7].data(),
                          static_cast<unsigned>(next() % 100000), static_cast<unsigned>(next() % 1000000), t,
                          1 + (day / 28) % 12, 1 + day % 28, kWords[next() % 7].data(), next() % 2 ? "true" : "false");
    out.append(buf, static_cast<size_t>(n));
  }
  out += "]";
  return out;
}

}  // namespace zelto_bench
