#include <algorithm>
#include <array>
#include <cstring>

#include "compressors/optimize/strategies/staticdict/dictionary.h"
#include "compressors/optimize/strategies/staticdict/staticdict.h"
#include "compressors/optimize/strategies/staticdict/tables.h"

namespace zelto {

namespace {

using staticdict::StaticDictionary;
using staticdict::TokenEntry;

// Bytes that end a plain run inside a string: the escape, the closing quote
// and the control bytes that may begin a token (0x00 is never a token).
constexpr std::array<bool, 256> kStringStop = [] {
  std::array<bool, 256> t{};
  for (int b = 0x01; b < 0x20; ++b) t[b] = true;
  t['\\'] = true;
  t['"'] = true;
  return t;
}();

// Bytes consumed in the escape state: the escaped byte, plus up to four hex
// digits after a u, which are copied unexamined.
std::size_t escape_width(const uint8_t* p, std::size_t pos, std::size_t n) {
  if (p[pos] != 'u') return 1;
  return std::min<std::size_t>(5, n - pos);
}

std::size_t next_quote(const uint8_t* p, std::size_t pos, std::size_t n) {
  const void* q = std::memchr(p + pos, '"', n - pos);
  return q == nullptr ? n : static_cast<std::size_t>(static_cast<const uint8_t*>(q) - p);
}

void append_hex(std::string& s, uint8_t b) {
  static constexpr char kDigits[] = "0123456789abcdef";
  s += "0x";
  s += kDigits[b >> 4];
  s += kDigits[b & 0xF];
}

}  // namespace

std::optional<Bytes> static_dict_encode(ByteView data) {
  const auto* p = reinterpret_cast<const uint8_t*>(data.data());
  const std::size_t n = data.size();
  const StaticDictionary* dict = nullptr;  // built when the first string byte is examined
  std::array<bool, 256> attention{};       // bytes that may begin a text or change the state
  Bytes out;                               // sized on the first token
  bool tokenised = false;
  std::size_t run = 0;  // start of input not yet copied to out
  std::size_t pos = 0;

  // Outside a string: nothing is examined up to the opening quote.
  while ((pos = next_quote(p, pos, n)) < n) {
    ++pos;
    // Inside the string, until its closing quote or the end of the input.
    while (pos < n) {
      if (dict == nullptr) {
        dict = &*staticdict::STATIC_DICTIONARY;
        for (int b = 0; b < 256; ++b) {
          attention[b] = kStringStop[b] || dict->matcher.starts_pattern(static_cast<uint8_t>(b));
        }
      }
      const auto& matcher = dict->matcher;
      // Skip bytes that neither begin a text nor change the state.
      for (; pos < n; ++pos) {
        if (attention[p[pos]] && (kStringStop[p[pos]] || matcher.may_match(data, pos))) break;
      }
      if (pos == n) break;

      if (auto m = matcher.match(data, pos)) {
        const TokenEntry e = dict->entries[m->pattern];
        const std::size_t end = pos + m->length;
        // An end-of-string text counts only right before the closing quote;
        // a failed test tries no shorter text here.
        if (!e.end_of_string || (end < n && p[end] == '"')) {
          if (!tokenised) {
            out.reserve(n);
            tokenised = true;
          }
          out.append(data.data() + run, pos - run);
          out.push_back(static_cast<char>(e.table_id));
          out.push_back(static_cast<char>(e.index));
          pos = end;
          run = pos;
          continue;
        }
      }

      const uint8_t b = p[pos++];
      if (b == '"') break;
      if (b == '\\') {
        if (pos < n) pos += escape_width(p, pos, n);
        continue;
      }
      // A raw control byte here would come back as a token (or an error), so
      // such input is left as it is.
      if (kStringStop[b]) return std::nullopt;
    }
  }

  // Each token saves its text length minus two; no token, or only two-byte
  // texts, means no gain.
  if (!tokenised || out.size() + (n - run) >= n) return std::nullopt;
  out.append(data.data() + run, n - run);
  return out;
}

Result<Bytes, OptimizeError> static_dict_decode(ByteView data) {
  const auto* p = reinterpret_cast<const uint8_t*>(data.data());
  const std::size_t n = data.size();
  Bytes out;
  out.reserve(n * 2);
  std::size_t run = 0;  // start of input not yet copied to out
  std::size_t pos = 0;

  // Outside a string: everything up to the opening quote is copied as it is.
  while ((pos = next_quote(p, pos, n)) < n) {
    ++pos;
    // Inside the string, until its closing quote or the end of the input.
    while (pos < n) {
      while (pos < n && !kStringStop[p[pos]]) ++pos;
      if (pos == n) break;
      const uint8_t b = p[pos];
      if (b == '"') {
        ++pos;
        break;
      }
      if (b == '\\') {
        ++pos;
        if (pos < n) pos += escape_width(p, pos, n);
        continue;
      }
      if (pos + 1 == n) return OptimizeError(OptimizeError::Decompression, "Truncated token");
      const uint8_t index = p[pos + 1];
      const auto text = staticdict::token_text(b, index);
      if (!text) {
        std::string msg = "Unknown token: table=";
        append_hex(msg, b);
        msg += " idx=";
        append_hex(msg, index);
        return OptimizeError(OptimizeError::Decompression, std::move(msg));
      }
      out.append(data.data() + run, pos - run);
      out.append(*text);
      pos += 2;
      run = pos;
    }
  }
  out.append(data.data() + run, n - run);
  return out;
}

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
