// Rewriting a document at byte ranges: the splice, and the encoders' rewrite
// of the ranges a walk found ("collect spans, encode, keep if shorter, splice").
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "compressors/optimize/optimize_error.h"
#include "compressors/result.h"

namespace zelto {

// The exact source text of one JSON value: [start, end) of the document.
struct Span {
  uint64_t start = 0;
  uint64_t end = 0;
};

struct Replacement {
  uint64_t start = 0;
  uint64_t end = 0;
  Bytes text;
};

// Appends the document from `from` on to `out`, each item's [start, end)
// replaced by what write(item, out) appends. Items come in ascending start
// order, without overlaps, none before `from`.
template <class Items, class Write>
void splice_into(Bytes& out, ByteView document, uint64_t from, const Items& items, Write&& write) {
  uint64_t cursor = from;
  for (const auto& item : items) {
    out.append(document.data() + cursor, item.start - cursor);
    write(item, out);
    cursor = item.end;
  }
  out.append(document.data() + cursor, document.size() - cursor);
}

// Replacements in ascending start order, without overlaps; output sized exactly.
Bytes splice_replacements(ByteView document, const std::vector<Replacement>& replacements);

// What an encoder makes of a span's text: an encoding, no result, or an error.
using SpanEncoding = Result<std::optional<Bytes>, OptimizeError>;

// Hands the text of every span to encode(index, text), which answers with an
// encoding, no result, or an error (returned at once). An encoding is kept
// only where it is strictly shorter than the text it replaces, and what was
// kept is spliced into a copy of the document; nullopt when nothing was.
//
// Spans come in document order, or inner first where they nest, as a walk
// lists objects after the objects inside them: a span that holds the span
// kept last is passed over without encoding.
template <class Encode>
SpanEncoding rewrite_spans(ByteView document, const std::vector<Span>& spans, Encode&& encode) {
  std::vector<Replacement> kept;
  for (size_t i = 0; i < spans.size(); ++i) {
    const Span& s = spans[i];
    if (!kept.empty() && kept.back().start >= s.start && kept.back().end <= s.end) continue;
    ZELTO_TRY_ASSIGN(std::optional<Bytes> encoded, encode(i, document.substr(s.start, s.end - s.start)));
    if (encoded && encoded->size() < s.end - s.start) kept.push_back(Replacement{s.start, s.end, std::move(*encoded)});
  }
  if (kept.empty()) return std::optional<Bytes>();
  auto by_start = [](const Replacement& a, const Replacement& b) { return a.start < b.start; };
  if (!std::is_sorted(kept.begin(), kept.end(), by_start)) std::stable_sort(kept.begin(), kept.end(), by_start);
  return std::optional<Bytes>(splice_replacements(document, kept));
}

}  // namespace zelto
