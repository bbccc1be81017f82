#include "compressors/optimize/container.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>
#include <string_view>

#include "compressors/optimize/shared/json_writer.h"
#include "compressors/optimize/zstd_stage.h"

namespace zelto {

namespace {

constexpr char kMagic[4] = {'Z', 'O', 'P', 'T'};
constexpr size_t kHeaderSize = 9;
constexpr int kMetaDepthLimit = 128;
// Members of the meta block.
constexpr const char* kVersionKey = "version";
constexpr const char* kStrategiesKey = "strategies";
// Names a meta block may list. The encoder writes at most four, and undoing a
// name is a pass over the whole document, so a long list only multiplies work.
constexpr size_t kMaxStrategyNames = 16;
// JSON allows no byte order mark, but the meta parser would skip one.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

Bytes write_meta(const std::vector<std::string>& strategies, uint8_t version) {
  JsonWriter w = JsonWriter::with_capacity(128);
  w.begin_object();
  w.write_key(kVersionKey);
  w.write_u64(version);
  w.write_key(kStrategiesKey);
  w.begin_array();
  for (const auto& name : strategies) w.write_str(name);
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
    error_at_ = position;
    return Base::parse_error(position, token, ex);
  }

  bool too_deep_ = false;
  std::string error_;
  std::size_t error_at_ = 0;  // bytes the parser had read

 private:
  bool too_deep() {
    too_deep_ = true;
    return false;
  }
  int depth_ = 0;
};

// Line and column as the parser counts them after reading `read` bytes: lines
// end at line feeds, and the column is the number of bytes read on the line.
std::string position_text(ByteView text, size_t read) {
  read = std::min(read, text.size());
  size_t line = 1;
  size_t line_start = 0;
  for (size_t i = 0; i < read; ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  return " at line " + std::to_string(line) + " column " + std::to_string(read - line_start);
}

// The library prints "[json.exception.parse_error.N] parse error at line L, column C: MSG"
// for a syntax error, and "[json.exception.out_of_range.406] MSG" for a number it
// cannot hold; the container reports "MSG at line L column C" for both.
std::string reword_parse_error(const std::string& what, ByteView text, size_t read) {
  const std::string at = " at line ";
  size_t p = what.find(at);
  size_t comma = what.find(", column ", p == std::string::npos ? 0 : p);
  size_t colon = what.find(": ", comma == std::string::npos ? 0 : comma);
  if (p != std::string::npos && comma != std::string::npos && colon != std::string::npos) {
    std::string line = what.substr(p + at.size(), comma - (p + at.size()));
    std::string col = what.substr(comma + 9, colon - (comma + 9));
    return what.substr(colon + 2) + " at line " + line + " column " + col;
  }
  const size_t tag_end = what.starts_with("[json.exception.") ? what.find("] ") : std::string::npos;
  const std::string message = tag_end == std::string::npos ? what : what.substr(tag_end + 2);
  return message + position_text(text, read);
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
  if (text.starts_with(kByteOrderMark)) {
    // Refused as the parser refuses any other byte that cannot begin a value.
    return OptimizeError(OptimizeError::Deserialization,
                         "syntax error while parsing value - invalid literal; last read: '\xEF' at line 1 column 1");
  }
  json root;
  DepthLimitedSax sax(root);
  bool ok = json::sax_parse(text.begin(), text.end(), &sax, nlohmann::detail::input_format_t::json, true);
  if (sax.too_deep_) return OptimizeError(OptimizeError::Deserialization, depth_error(text));
  if (!ok || !sax.error_.empty()) {
    return OptimizeError(OptimizeError::Deserialization, reword_parse_error(sax.error_, text, sax.error_at_));
  }
  return root;
}

}  // namespace

Result<CallOutput, OptimizeError> write_container_output(const std::vector<std::string>& strategies,
                                                        uint8_t version, ByteView document) {
  const Bytes meta = write_meta(strategies, version);
  Bytes head;
  head.reserve(kHeaderSize + meta.size());
  head.append(kMagic, 4);
  head += static_cast<char>(FORMAT_VERSION);
  const uint32_t len = static_cast<uint32_t>(meta.size());
  head += static_cast<char>(len >> 24);
  head += static_cast<char>(len >> 16);
  head += static_cast<char>(len >> 8);
  head += static_cast<char>(len);
  head += meta;
  ZELTO_TRY_ASSIGN(PageBuffer frame, zstd_compress_frame(document));
  return CallOutput(std::move(head), std::move(frame));
}

Result<Bytes, OptimizeError> write_container(const ChainResult& chain) {
  ZELTO_TRY_ASSIGN(CallOutput out, write_container_output(chain.strategies, chain.version, chain.data));
  return std::move(out).take();
}

namespace {

// The checks and the meta block: fills `chain`'s names and version, and gives the
// payload's offset.
Result<size_t, OptimizeError> read_header_and_meta(ByteView bytes, ChainResult& chain) {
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

  ZELTO_TRY_ASSIGN(json meta, parse_meta(bytes.substr(kHeaderSize, meta_len)));
  if (!meta.is_object()) return OptimizeError(OptimizeError::Deserialization, "Expected object");
  auto v = meta.find(kVersionKey);
  // Only a non-negative integer written without fraction or exponent counts.
  if (v == meta.end() || !v->is_number_unsigned()) {
    return OptimizeError(OptimizeError::Deserialization, "Missing version");
  }
  auto s = meta.find(kStrategiesKey);
  if (s == meta.end() || !s->is_array()) return OptimizeError(OptimizeError::Deserialization, "Missing strategies");
  const auto names = std::count_if(s->begin(), s->end(), [](const json& e) { return e.is_string(); });
  if (names > static_cast<std::ptrdiff_t>(kMaxStrategyNames)) {
    return OptimizeError(OptimizeError::InvalidFormat, "too many strategies: " + std::to_string(names));
  }
  for (const auto& e : *s) {
    if (e.is_string()) chain.strategies.push_back(e.get<std::string>());
  }
  chain.version = static_cast<uint8_t>(v->get<uint64_t>());
  return static_cast<size_t>(kHeaderSize + meta_len);
}

}  // namespace

Result<ChainResult, OptimizeError> read_container(ByteView bytes) {
  ChainResult chain;
  ZELTO_TRY_ASSIGN(const size_t offset, read_header_and_meta(bytes, chain));
  ByteView payload = bytes.substr(offset);
  if (!payload.empty()) {
    ZELTO_TRY_ASSIGN(chain.data, zstd_decode_payload(payload));
  }
  return chain;
}

Result<HeldContainer, OptimizeError> read_container_held(ByteView bytes) {
  HeldContainer out;
  ChainResult names;
  ZELTO_TRY_ASSIGN(const size_t offset, read_header_and_meta(bytes, names));
  out.strategies = std::move(names.strategies);
  out.version = names.version;
  ByteView payload = bytes.substr(offset);
  if (!payload.empty()) {
    ZELTO_TRY_ASSIGN(out.payload, zstd_decode_payload_held(payload));
  }
  return out;
}

}  // namespace zelto
