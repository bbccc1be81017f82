#include <algorithm>
#include <bit>
#include <cstring>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "compressors/optimize/shared/output_bound.h"
#include "compressors/optimize/strategies/staticdict/block_scan.h"
#include "compressors/optimize/strategies/staticdict/dictionary.h"
#include "compressors/optimize/strategies/staticdict/staticdict.h"
#include "compressors/optimize/strategies/staticdict/tables.h"

namespace zelto {

namespace {

using staticdict::StaticDictionary;
using staticdict::TokenEntry;

// Bytes consumed in the escape state: the escaped byte, plus up to four hex
// digits after a u, which are copied unexamined.
std::size_t escape_width(const uint8_t* p, std::size_t pos, std::size_t n) {
  if (p[pos] != 'u') return 1;
  return std::min<std::size_t>(5, n - pos);
}

// Outside strings only a quote matters; memchr covers long stretches
// without one (text, whitespace, numbers) faster than the block walk.
std::size_t skip_to_quote(const uint8_t* p, std::size_t from, std::size_t n) {
  if (from >= n) return n;
  const void* q = std::memchr(p + from, '"', n - from);
  return q == nullptr ? n : static_cast<std::size_t>(static_cast<const uint8_t*>(q) - p);
}

void append_hex(std::string& s, uint8_t b) {
  static constexpr char kDigits[] = "0123456789abcdef";
  s += "0x";
  s += kDigits[b >> 4];
  s += kDigits[b & 0xF];
}

// One call of the encoder: its input, its output and the walk's position.
class Encoder {
 public:
  explicit Encoder(ByteView data)
      : data_(data), p_(reinterpret_cast<const uint8_t*>(data.data())), n_(data.size()) {}

  std::optional<Bytes> run() {
    using staticdict::Block;
    using staticdict::lowest;
    std::size_t pos = 0;
    bool in_string = false;
    while (pos < n_) {
      const Block b = staticdict::load_block<true>(p_, pos, n_);
      if (!in_string && b.quote == 0) {
        pos = skip_to_quote(p_, b.end, n_);
        continue;
      }

      if (b.backslash == 0) {
        // No escapes: the quotes alone say which bytes are inside strings,
        // and the texts consumed below hold no quote.
        const uint64_t inside = staticdict::string_interior(b.quote, in_string) & b.valid;
        if (inside != 0 && dict_ == nullptr) dict_ = &*staticdict::STATIC_DICTIONARY;
        // A raw control byte in a string would come back as a token (or an
        // error), so such input is left as it is.
        if ((b.control & inside) != 0) return std::nullopt;
        in_string ^= (std::popcount(b.quote) & 1) != 0;
        uint64_t events = b.quote | (b.slash & inside);
        pos = b.end;
        while (events != 0) {
          const unsigned i = lowest(events);
          const std::size_t at = b.base + i;
          events &= events - 1;
          if ((b.quote >> i) & 1) {
            if ((inside >> i) & 1) {
              close_string(at);
            } else {
              words_from_ = at + 1;
            }
          } else if (const std::size_t end = try_text(at); end != 0) {
            if (end >= b.end) {
              pos = end;
              break;
            }
            events &= ~uint64_t{0} << (end - b.base);  // bytes of the text are done
          }
        }
        continue;
      }

      // Escapes in this block: follow the states from stop to stop.
      const uint64_t stops = b.quote | b.backslash | b.slash | b.control;
      while (pos < b.end) {
        const std::size_t i = pos - b.base;
        if (!in_string) {
          const uint64_t m = b.quote >> i;
          if (m == 0) break;
          pos += lowest(m) + 1;
          in_string = true;
          words_from_ = pos;
          continue;
        }
        if (dict_ == nullptr) dict_ = &*staticdict::STATIC_DICTIONARY;  // pos < n is inside a string
        const uint64_t m = stops >> i;
        if (m == 0) break;
        pos += lowest(m);
        const uint8_t c = p_[pos];
        if (c == '"') {
          close_string(pos);
          in_string = false;
          ++pos;
        } else if (c == '/' || c == '\\') {
          if (const std::size_t end = try_text(pos); end != 0) {
            pos = end;
            continue;
          }
          ++pos;
          if (c == '\\') {
            if (pos < n_) pos += escape_width(p_, pos, n_);
            words_from_ = pos;
          }
        } else {
          return std::nullopt;  // a raw control byte, as above
        }
      }
      pos = std::max(pos, b.end);
    }

    // Each token saves its text length minus two; no token, or only two-byte
    // texts, means no gain.
    if (out_.size() + (n_ - run_) >= n_) return std::nullopt;
    out_.append(data_.data() + run_, n_ - run_);
    return std::move(out_);
  }

 private:
  [[gnu::always_inline]] void put_token(std::size_t at, TokenEntry e) {
    if (out_.empty()) out_.reserve(n_);  // the output is never longer than the input
    out_.append(data_.data() + run_, at - run_);
    const char token[2] = {static_cast<char>(e.table_id), static_cast<char>(e.index)};
    out_.append(token, 2);
  }

  // A common word is replaced only right before the closing quote, so it is
  // looked for there, among the bytes since the opening quote, the last
  // token or the last escape, whichever came last.
  [[gnu::always_inline]] void close_string(std::size_t quote) {
    if (auto w = dict_->quote_words.ending_at(p_, words_from_, quote)) {
      put_token(quote - w->length, dict_->entries[w->pattern]);
      run_ = quote;
    }
  }

  // A text starting with the slash or backslash at `at`, inside a string:
  // the end of its token, or 0 when nothing is replaced there. An
  // end-of-string text counts only right before the closing quote, and a
  // failed test tries no shorter text.
  [[gnu::always_inline]] std::size_t try_text(std::size_t at) {
    const auto m = dict_->matcher.match(data_, at);
    if (!m) return 0;
    const TokenEntry e = dict_->entries[m->pattern];
    const std::size_t end = at + m->length;
    if (e.end_of_string && (end >= n_ || p_[end] != '"')) return 0;
    put_token(at, e);
    run_ = words_from_ = end;
    return end;
  }

  ByteView data_;
  const uint8_t* p_;
  std::size_t n_;
  const StaticDictionary* dict_ = nullptr;  // built when the first string byte is examined
  Bytes out_;                               // sized on the first token
  std::size_t run_ = 0;                     // start of input not yet copied to out_
  std::size_t words_from_ = 0;              // where a word before the closing quote may start
};

[[gnu::cold]] OptimizeError token_error(const uint8_t* p, std::size_t at, std::size_t n) {
  if (at + 1 == n) return OptimizeError(OptimizeError::Decompression, "Truncated token");
  std::string msg = "Unknown token: table=";
  append_hex(msg, p[at]);
  msg += " idx=";
  append_hex(msg, p[at + 1]);
  return OptimizeError(OptimizeError::Decompression, std::move(msg));
}

// One call of the decoder: its input, its output and the walk's position.
class Decoder {
 public:
  Decoder(ByteView data, uint64_t limit)
      : data_(data), p_(reinterpret_cast<const uint8_t*>(data.data())), n_(data.size()), limit_(limit) {}

  Result<Bytes, OptimizeError> run() {
    using staticdict::Block;
    using staticdict::lowest;
    // A two-byte token stands for up to 47 bytes: the output grows within the bound.
    out_.reserve(std::min<uint64_t>(uint64_t{2} * n_, limit_));
    room_end_ = std::min<uint64_t>(out_.capacity(), limit_);
    std::size_t pos = 0;
    bool in_string = false;
    while (pos < n_) {
      const Block b = staticdict::load_block<false>(p_, pos, n_);
      if (!in_string && b.quote == 0) {
        pos = skip_to_quote(p_, b.end, n_);
        continue;
      }

      if (b.backslash == 0) {
        // No escapes: the quotes alone say which bytes are inside strings. A
        // token's second byte is never a quote, unless the token is unknown
        // and decoding stops there.
        uint64_t tokens = b.control & staticdict::string_interior(b.quote, in_string) & b.valid;
        in_string ^= (std::popcount(b.quote) & 1) != 0;
        pos = b.end;
        while (tokens != 0) {
          const unsigned i = lowest(tokens);
          if (!expand(b.base + i)) return failure(b.base + i);
          pos = std::max(pos, b.base + i + 2);
          tokens &= ~(uint64_t{3} << i);  // the index byte starts no token
        }
        continue;
      }

      // Escapes in this block: follow the states from stop to stop.
      const uint64_t stops = b.quote | b.backslash | b.control;
      while (pos < b.end) {
        const std::size_t i = pos - b.base;
        const uint64_t m = (in_string ? stops : b.quote) >> i;
        if (m == 0) break;
        pos += lowest(m);
        const uint8_t c = p_[pos];
        if (c == '"') {
          in_string = !in_string;
          ++pos;
        } else if (c == '\\') {
          ++pos;
          if (pos < n_) pos += escape_width(p_, pos, n_);
        } else {
          if (!expand(pos)) return failure(pos);
          pos += 2;
        }
      }
      pos = std::max(pos, b.end);
    }
    if (!put(n_, {})) return failure(n_);
    return std::move(out_);
  }

 private:
  // The token whose first byte stands at `at`, inside a string; false when
  // it is cut off, stands for nothing or its text would pass the bound.
  [[gnu::always_inline]] bool expand(std::size_t at) {
    if (at + 1 == n_) return false;
    const auto text = staticdict::token_text(p_[at], p_[at + 1]);
    if (!text) return false;
    if (!put(at, *text)) return false;
    run_ = at + 2;
    return true;
  }

  // The one place the output grows: the input copied since the last token,
  // then the text of the token at `at` (nothing at the end of the input);
  // false, with nothing written, when that would pass the bound.
  [[gnu::always_inline]] bool put(std::size_t at, std::string_view text) {
    const uint64_t n = at - run_ + text.size();
    if (out_.size() + n > room_end_ && !grow(n)) return false;
    out_.append(data_.data() + run_, at - run_);
    out_.append(text);
    return true;
  }

  [[gnu::noinline]] bool grow(uint64_t n) {
    if (!reserve_within(out_, n, limit_)) {
      full_ = true;
      return false;
    }
    room_end_ = std::min<uint64_t>(out_.capacity(), limit_);
    return true;
  }

  [[gnu::cold]] OptimizeError failure(std::size_t at) const {
    if (full_) return OutputBound{static_dict_kind().name(), limit_}.exceeded();
    return token_error(p_, at, n_);
  }

  ByteView data_;
  const uint8_t* p_;
  std::size_t n_;
  uint64_t limit_;
  uint64_t room_end_ = 0;  // the output may grow to here without a new buffer
  Bytes out_;
  std::size_t run_ = 0;  // start of input not yet copied to out_
  bool full_ = false;    // the output reached the bound
};

}  // namespace

std::optional<Bytes> static_dict_encode(ByteView data) {
  // Its decoder gives back no more than this and refuses to pass the bound.
  if (data.size() > kMaxDecodedBytes) return std::nullopt;
  return Encoder(data).run();
}

Result<Bytes, OptimizeError> static_dict_decode(ByteView data, uint64_t limit) { return Decoder(data, limit).run(); }

StrategyKind static_dict_kind() { return StrategyKind::StaticDict; }

Result<std::optional<Bytes>, OptimizeError> static_dict_compress(ByteView data) {
  return static_dict_encode(data);
}

Result<Bytes, OptimizeError> static_dict_decompress(ByteView data) { return static_dict_decode(data); }

Result<std::optional<Bytes>, OptimizeError> StaticDictStrategy::compress(ByteView data) const {
  return static_dict_compress(data);
}

Result<Bytes, OptimizeError> StaticDictStrategy::decompress(ByteView data) const {
  return static_dict_decompress(data);
}

}  // namespace zelto
