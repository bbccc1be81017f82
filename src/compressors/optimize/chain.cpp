#include "compressors/optimize/chain.h"

#include <optional>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "compressors/optimize/container.h"

namespace zelto {

namespace {

// Below this a document's stages leave too little behind to be worth a trim.
constexpr size_t kTrimFrom = size_t{4} << 20;

// A strategy's working memory goes back to the C allocator when it returns, but the
// allocator keeps freed pages of its heap resident, and the next stage (the next
// strategy, the compressor's tables) would come on top of them. Large documents give
// them back between stages.
void give_back_freed_memory(size_t document_size) {
#if defined(__GLIBC__)
  if (document_size >= kTrimFrom) malloc_trim(0);
#else
  (void)document_size;
#endif
}

// The chain's work without the final copy: `owned` is empty when no strategy was kept,
// and the document is then the caller's buffer itself.
struct ChainRun {
  std::vector<std::string> strategies;
  std::optional<Bytes> owned;
};

ChainRun run_chain(const StrategyList& strategies, ByteView data) {
  ChainRun out;
  // The caller's buffer is read in place until a strategy's result replaces it.
  ByteView current = data;
  for (const auto& s : strategies) {
    std::string_view wire = s->kind().name();
    {
      auto r = s->compress(current);
      if (r.has_value() && r.value().has_value() && r.value()->size() < current.size()) {
        out.owned = std::move(*r.value());
        current = *out.owned;
        out.strategies.emplace_back(wire);
      }
    }
    give_back_freed_memory(data.size());
  }
  return out;
}

}  // namespace

ChainResult run_strategy_chain(const StrategyList& strategies, ByteView data) {
  ChainRun run = run_chain(strategies, data);
  ChainResult out;
  out.strategies = std::move(run.strategies);
  out.data = run.owned ? std::move(*run.owned) : Bytes(data);
  out.version = 3;
  return out;
}

namespace {

// Undoes `names` from the last to the first, starting from `first`, which the first
// step only reads; `release_first` lets it go as soon as that step has its result.
// With no names, the result is empty and `first` is left alone.
template <class Release>
Result<Bytes, OptimizeError> undo_names(const StrategyList& strategies, const std::vector<std::string>& names,
                                        ByteView first, Release release_first) {
  Bytes current;
  ByteView document = first;
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    auto kind = StrategyKind::from_name(*it);
    if (!kind) return OptimizeError(OptimizeError::InvalidFormat, "unknown strategy: " + *it);
    const Strategy* found = nullptr;
    for (const auto& s : strategies) {
      if (s->kind() == *kind) {
        found = s.get();
        break;
      }
    }
    if (!found) {
      return OptimizeError(OptimizeError::InvalidFormat,
                           "no strategy for " + std::string(kind->debug_name()));
    }
    {
      // The replaced document's buffer may move into the step's result, which ends here.
      ZELTO_TRY_ASSIGN(current, found->decompress(document));
    }
    if (it == names.rbegin()) release_first();
    document = current;
  }
  return current;
}

}  // namespace

Result<Bytes, OptimizeError> undo_strategy_chain(const StrategyList& strategies, ChainResult chain) {
  if (chain.strategies.empty()) return std::move(chain.data);
  return undo_names(strategies, chain.strategies, chain.data, [&] { Bytes().swap(chain.data); });
}

Result<CallOutput, OptimizeError> optimize_compress_output(const StrategyList& strategies, ByteView data) {
  ChainRun run = run_chain(strategies, data);
  // The document goes when this returns, before the caller copies the output out.
  return write_container_output(run.strategies, FORMAT_VERSION, run.owned ? ByteView(*run.owned) : data);
}

Result<Bytes, OptimizeError> optimize_compress(const StrategyList& strategies, ByteView data) {
  ZELTO_TRY_ASSIGN(CallOutput out, optimize_compress_output(strategies, data));
  return std::move(out).take();
}

Result<CallOutput, OptimizeError> optimize_decompress_output(const StrategyList& strategies, ByteView data) {
  ZELTO_TRY_ASSIGN(HeldContainer container, read_container_held(data));
  // The first undo reads the payload where the decoder wrote it; with nothing to undo,
  // the payload is the output.
  if (container.strategies.empty()) return std::move(container.payload).output();
  ZELTO_TRY_ASSIGN(Bytes document, undo_names(strategies, container.strategies, container.payload.view(),
                                              [&] { container.payload = DecodedPayload(); }));
  return CallOutput(std::move(document));
}

Result<Bytes, OptimizeError> optimize_decompress(const StrategyList& strategies, ByteView data) {
  ZELTO_TRY_ASSIGN(ChainResult chain, read_container(data));
  return undo_strategy_chain(strategies, std::move(chain));
}

}  // namespace zelto
