// Prints a manifest of what the encoders and decoders make of a set of inputs, so a
// change that must keep every output byte can be checked with `diff`.
//
//   zelto_output_hashes FILE_OR_DIR... > manifest.txt
//
// For every input (deduplicated by content) one line per operation:
//   c.<strategy>   the strategy's compress on the raw input
//   d.<strategy>   the strategy's decompress on the raw input
//   rt.<strategy>  the strategy's decompress on its own compress output
//   chain          the chain's applied names and document
//   container      the Optimize container
//   undo           the container decompressed again
//   open           the raw input decompressed as a container
// Each result is "none", "err <message>" or "ok <size> <hash>".
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "compressors/dispatch.h"
#include "compressors/optimize/chain.h"

namespace fs = std::filesystem;
using namespace zelto;

namespace {

// FNV-1a over 8-byte words plus the tail: stable across builds and platforms.
uint64_t digest(std::string_view s) {
  uint64_t h = 0xcbf29ce484222325ULL;
  size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    uint64_t w = 0;
    for (int k = 0; k < 8; ++k) w |= uint64_t{static_cast<uint8_t>(s[i + k])} << (8 * k);
    h = (h ^ w) * 0x100000001b3ULL;
    h ^= h >> 29;
  }
  for (; i < s.size(); ++i) h = (h ^ static_cast<uint8_t>(s[i])) * 0x100000001b3ULL;
  return h;
}

std::string hex(uint64_t v) {
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
  return buf;
}

std::string ok(std::string_view bytes) { return "ok " + std::to_string(bytes.size()) + " " + hex(digest(bytes)); }

// Error texts may hold any byte; long ones are hashed.
std::string err(const std::string& text) {
  if (text.size() > 300) return "err #" + std::to_string(text.size()) + " " + hex(digest(text));
  std::string out = "err ";
  for (unsigned char c : text) {
    if (c < 0x20 || c >= 0x7f || c == '\\') {
      char buf[5];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

void collect(const fs::path& p, std::vector<fs::path>& files) {
  if (fs::is_directory(p)) {
    for (const auto& e : fs::recursive_directory_iterator(p)) {
      if (e.is_regular_file()) files.push_back(e.path());
    }
  } else if (fs::is_regular_file(p)) {
    files.push_back(p);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<fs::path> files;
  for (int i = 1; i < argc; ++i) collect(argv[i], files);
  std::sort(files.begin(), files.end());

  const StrategyList strategies = default_strategies();
  std::set<uint64_t> seen;
  for (const auto& path : files) {
    std::ifstream in(path, std::ios::binary);
    std::string input((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const uint64_t id = digest(input) ^ (input.size() * 0x9e3779b97f4a7c15ULL);
    if (!seen.insert(id).second) continue;
    const std::string key = hex(id);
    std::map<std::string, std::string> lines;
    auto emit = [&](const std::string& op, const std::string& result) { lines[op] = result; };

    for (const auto& s : strategies) {
      const std::string name(s->kind().name());
      auto c = s->compress(input);
      if (!c.has_value()) {
        emit("c." + name, err(c.error().message()));
      } else if (!c.value()) {
        emit("c." + name, "none");
      } else {
        const Bytes& out = *c.value();
        emit("c." + name, ok(out));
        auto back = s->decompress(out);
        emit("rt." + name, back.has_value() ? ok(back.value()) : err(back.error().message()));
      }
      auto d = s->decompress(input);
      emit("d." + name, d.has_value() ? ok(d.value()) : err(d.error().message()));
    }

    ChainResult chain = run_strategy_chain(strategies, input);
    std::string names;
    for (const auto& n : chain.strategies) names += n + ",";
    emit("chain", "[" + names + "] " + ok(chain.data));

    auto container = codec_compress(strategies, input, CompressionKind::Optimize);
    if (!container.has_value()) {
      emit("container", err(container.error().message()));
    } else {
      emit("container", ok(container.value()));
      auto undo = codec_decompress(strategies, container.value(), CompressionKind::Optimize);
      emit("undo", undo.has_value() ? ok(undo.value()) : err(undo.error().message()));
    }
    auto open = codec_decompress(strategies, input, CompressionKind::Optimize);
    emit("open", open.has_value() ? ok(open.value()) : err(open.error().message()));

    for (const auto& [op, result] : lines) std::printf("%s %s %s\n", key.c_str(), op.c_str(), result.c_str());
    std::fflush(stdout);
  }
  return 0;
}
