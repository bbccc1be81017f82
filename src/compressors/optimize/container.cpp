#include "compressors/optimize/container.h"

#include <zstd.h>

#include <nlohmann/json.hpp>

#include <cstring>
#include <memory>

#include "compressors/optimize/shared/json_writer.h"

namespace zelto {

namespace {

constexpr char kMagic[4] = {'Z', 'O', 'P', 'T'};
constexpr size_t kHeaderSize = 9;
constexpr int kMetaDepthLimit = 128;

struct CCtxFree {
  void operator()(ZSTD_CCtx* c) const { ZSTD_freeCCtx(c); }
};
struct DCtxFree {
  void operator()(ZSTD_DCtx* d) const { ZSTD_freeDCtx(d); }
};

OptimizeError zstd_stage_error(const char* stage, size_t code) {
  return OptimizeError(OptimizeError::Compression, std::string(stage) + ZSTD_getErrorName(code));
}

Bytes write_meta(const ChainResult& chain) {
  JsonWriter w = JsonWriter::with_capacity(128);
  w.begin_object();
  w.write_key("version");
  w.write_u64(chain.version);
  w.write_key("strategies");
  w.begin_array();
  for (const auto& name : chain.strategies) w.write_str(name);
  w.end_array();
  w.end_object();
  return w.take();
}

using json = nlohmann::json;

// Builds the document like the library's own DOM parser, but stops past the nesting limit.
class DepthLimitedSax : public nlohmann::detail::json_sax_dom_parser<json> {
 public:
  using Base = nlohmann::detail::json_sax_dom_parser<json>;
  // Exceptions off: a parse error must come back as a value, not unwind through the caller.
  explicit DepthLimitedSax(json& document) : Base(document, false) {}

  bool start_object(std::size_t n) {
    if (++depth_ > kMetaDepthLimit) return too_deep();
    return Base::start_object(n);
  }
  bool end_object() {
    --depth_;
    return Base::end_object();
  }
  bool start_array(std::size_t n) {
    if (++depth_ > kMetaDepthLimit) return too_deep();
    return Base::start_array(n);
  }
  bool end_array() {
    --depth_;
    return Base::end_array();
  }
  bool parse_error(std::size_t position, const std::string& token, const nlohmann::detail::exception& ex) {
    error_ = ex.what();
    return Base::parse_error(position, token, ex);
  }

  bool too_deep_ = false;
  std::string error_;

 private:
  bool too_deep() {
    too_deep_ = true;
    return false;
  }
  int depth_ = 0;
};

// The library prints "[json.exception.parse_error.N] parse error at line L, column C: MSG";
// the container reports "MSG at line L column C".
std::string reword_parse_error(const std::string& what) {
  const std::string at = " at line ";
  size_t p = what.find(at);
  size_t comma = what.find(", column ", p == std::string::npos ? 0 : p);
  size_t colon = what.find(": ", comma == std::string::npos ? 0 : comma);
  if (p == std::string::npos || comma == std::string::npos || colon == std::string::npos) return what;
  std::string line = what.substr(p + at.size(), comma - (p + at.size()));
  std::string col = what.substr(comma + 9, colon - (comma + 9));
  return what.substr(colon + 2) + " at line " + line + " column " + col;
}

// Line and column (1-based) of the opening that first passes the nesting limit.
std::string depth_error(ByteView text) {
  int depth = 0;
  bool in_string = false, escaped = false;
  size_t line = 1, col = 0;
  for (char c : text) {
    ++col;
    if (c == '\n') {
      ++line;
      col = 0;
    }
    if (in_string) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') in_string = true;
    else if (c == '[' || c == '{') {
      if (++depth > kMetaDepthLimit) break;
    } else if (c == ']' || c == '}') --depth;
  }
  return "recursion limit exceeded at line " + std::to_string(line) + " column " + std::to_string(col);
}

Result<json, OptimizeError> parse_meta(ByteView text) {
  json root;
  DepthLimitedSax sax(root);
  bool ok = json::sax_parse(text.begin(), text.end(), &sax, nlohmann::detail::input_format_t::json, true);
  if (sax.too_deep_) return OptimizeError(OptimizeError::Deserialization, depth_error(text));
  if (!ok || !sax.error_.empty()) {
    return OptimizeError(OptimizeError::Deserialization, reword_parse_error(sax.error_));
  }
  return root;
}

}  // namespace

Result<Bytes, OptimizeError> write_container(const ChainResult& chain) {
  Bytes meta = write_meta(chain);

  std::unique_ptr<ZSTD_CCtx, CCtxFree> cctx(ZSTD_createCCtx());
  if (!cctx) return OptimizeError(OptimizeError::Compression, "zstd init: Allocation error : not enough memory");
  size_t rc = ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_compressionLevel, 9);
  if (ZSTD_isError(rc)) return zstd_stage_error("zstd init: ", rc);
  rc = ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_windowLog, 27);
  if (ZSTD_isError(rc)) return zstd_stage_error("zstd window: ", rc);
  rc = ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_hashLog, 24);
  if (ZSTD_isError(rc)) return zstd_stage_error("zstd hashlog: ", rc);
  // Telling the library the size lets it shrink the window and tables for small
  // documents; the frame still announces no content size.
  rc = ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_contentSizeFlag, 0);
  if (ZSTD_isError(rc)) return zstd_stage_error("zstd write: ", rc);
  rc = ZSTD_CCtx_setPledgedSrcSize(cctx.get(), chain.data.size());
  if (ZSTD_isError(rc)) return zstd_stage_error("zstd write: ", rc);

  // The frame is written straight into the container after the header and meta.
  const size_t prefix = kHeaderSize + meta.size();
  Bytes out;
  out.resize(prefix + ZSTD_compressBound(chain.data.size()));
  std::memcpy(out.data(), kMagic, 4);
  out[4] = static_cast<char>(FORMAT_VERSION);
  const uint32_t len = static_cast<uint32_t>(meta.size());
  out[5] = static_cast<char>(len >> 24);
  out[6] = static_cast<char>(len >> 16);
  out[7] = static_cast<char>(len >> 8);
  out[8] = static_cast<char>(len);
  std::memcpy(out.data() + kHeaderSize, meta.data(), meta.size());

  ZSTD_inBuffer in{chain.data.data(), chain.data.size(), 0};
  ZSTD_outBuffer ob{out.data() + prefix, out.size() - prefix, 0};
  for (;;) {
    rc = ZSTD_compressStream2(cctx.get(), &ob, &in, ZSTD_e_end);
    if (ZSTD_isError(rc)) return zstd_stage_error(in.pos < in.size ? "zstd write: " : "zstd finish: ", rc);
    if (rc == 0) break;
    // The bound always suffices; grow anyway rather than trust it blindly.
    size_t used = ob.pos;
    out.resize(out.size() + rc + ZSTD_CStreamOutSize());
    ob.dst = out.data() + prefix;
    ob.size = out.size() - prefix;
    ob.pos = used;
  }
  out.resize(prefix + ob.pos);
  return out;
}

Result<Bytes, OptimizeError> zstd_decode_payload(ByteView bytes) {
  std::unique_ptr<ZSTD_DCtx, DCtxFree> dctx(ZSTD_createDCtx());
  if (!dctx) return OptimizeError(OptimizeError::Decompression, "zstd: Allocation error : not enough memory");
  Bytes out;
  // A first guess of 4x the frame, capped so a large frame does not zero-fill a huge
  // buffer up front; the loops below double it as needed.
  constexpr size_t kFirstGuessCap = size_t{1} << 26;
  size_t cap = bytes.size() < kFirstGuessCap / 4 ? bytes.size() * 4 : kFirstGuessCap;
  if (cap < ZSTD_DStreamOutSize()) cap = ZSTD_DStreamOutSize();
  out.resize(cap);
  size_t produced = 0;
  ZSTD_inBuffer in{bytes.data(), bytes.size(), 0};
  size_t last = 0;
  while (in.pos < in.size) {
    if (produced == out.size()) out.resize(out.size() * 2);
    ZSTD_outBuffer ob{out.data() + produced, out.size() - produced, 0};
    last = ZSTD_decompressStream(dctx.get(), &ob, &in);
    if (ZSTD_isError(last)) {
      return OptimizeError(OptimizeError::Decompression, std::string("zstd: ") + ZSTD_getErrorName(last));
    }
    produced += ob.pos;
  }
  // The input is used up; a frame that is not finished still holds output or wants input.
  while (last != 0) {
    if (produced == out.size()) out.resize(out.size() * 2);
    ZSTD_outBuffer ob{out.data() + produced, out.size() - produced, 0};
    size_t before = ob.pos;
    last = ZSTD_decompressStream(dctx.get(), &ob, &in);
    if (ZSTD_isError(last)) {
      return OptimizeError(OptimizeError::Decompression, std::string("zstd: ") + ZSTD_getErrorName(last));
    }
    produced += ob.pos;
    if (ob.pos == before && ob.pos < ob.size) {
      return OptimizeError(OptimizeError::Decompression, "zstd: incomplete frame");
    }
  }
  out.resize(produced);
  return out;
}

Result<ChainResult, OptimizeError> read_container(ByteView bytes) {
  const size_t n = bytes.size();
  if (n <= 8) return OptimizeError(OptimizeError::InvalidFormat, "Data too short");
  if (std::memcmp(bytes.data(), kMagic, 4) != 0) {
    return OptimizeError(OptimizeError::InvalidFormat, "Invalid magic bytes");
  }
  const uint8_t version = static_cast<uint8_t>(bytes[4]);
  if (version != FORMAT_VERSION) return OptimizeError::unsupported_version(version);
  const uint64_t meta_len = (uint64_t{static_cast<uint8_t>(bytes[5])} << 24) |
                            (uint64_t{static_cast<uint8_t>(bytes[6])} << 16) |
                            (uint64_t{static_cast<uint8_t>(bytes[7])} << 8) | uint64_t{static_cast<uint8_t>(bytes[8])};
  if (n < meta_len + kHeaderSize) return OptimizeError(OptimizeError::InvalidFormat, "Data too short for meta");

  ChainResult chain;
  {
    ZELTO_TRY_ASSIGN(json meta, parse_meta(bytes.substr(kHeaderSize, meta_len)));
    if (!meta.is_object()) return OptimizeError(OptimizeError::Deserialization, "Expected object");
    auto v = meta.find("version");
    // Only a non-negative integer written without fraction or exponent counts.
    if (v == meta.end() || !v->is_number_unsigned()) {
      return OptimizeError(OptimizeError::Deserialization, "Missing version");
    }
    auto s = meta.find("strategies");
    if (s == meta.end() || !s->is_array()) return OptimizeError(OptimizeError::Deserialization, "Missing strategies");
    for (const auto& e : *s) {
      if (e.is_string()) chain.strategies.push_back(e.get<std::string>());
    }
    chain.version = static_cast<uint8_t>(v->get<uint64_t>());
  }
  ByteView payload = bytes.substr(kHeaderSize + meta_len);
  if (!payload.empty()) {
    ZELTO_TRY_ASSIGN(chain.data, zstd_decode_payload(payload));
  }
  return chain;
}

}  // namespace zelto
