// Hand-built Zstandard frames (RFC 8878) for the payload decoder's tests: headers with
// any window, size or flag, raw/RLE/reserved blocks, and a compressed block holding
// literals and one sequence, so odd and hostile frames need no encoder to make them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zstd_frames {

inline std::string le(uint64_t v, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += static_cast<char>((v >> (8 * i)) & 0xff);
  return s;
}

struct Header {
  int window_log = 17;  // 10..41: exponent + 10
  int mantissa = 0;     // 0..7, eighths of the window added
  bool single_segment = false;
  std::optional<uint64_t> content_size;
  bool checksum = false;
  uint32_t dict_id = 0;
  bool reserved_bit = false;
};

inline std::string frame_header(const Header& h) {
  std::string s = le(0xFD2FB528u, 4);
  int fcs_flag = 0, fcs_bytes = 0;
  if (h.content_size) {
    const uint64_t v = *h.content_size;
    if (h.single_segment && v < 256) fcs_flag = 0, fcs_bytes = 1;
    else if (v >= 256 && v < 65536 + 256) fcs_flag = 1, fcs_bytes = 2;
    else if (v <= 0xffffffffu) fcs_flag = 2, fcs_bytes = 4;
    else fcs_flag = 3, fcs_bytes = 8;
  }
  int dict_flag = 0, dict_bytes = 0;
  if (h.dict_id) {
    if (h.dict_id < 256) dict_flag = 1, dict_bytes = 1;
    else if (h.dict_id < 65536) dict_flag = 2, dict_bytes = 2;
    else dict_flag = 3, dict_bytes = 4;
  }
  const int descriptor = (fcs_flag << 6) | (h.single_segment ? 0x20 : 0) | (h.reserved_bit ? 0x08 : 0) |
                         (h.checksum ? 0x04 : 0) | dict_flag;
  s += static_cast<char>(descriptor);
  if (!h.single_segment) s += static_cast<char>(((h.window_log - 10) << 3) | h.mantissa);
  if (dict_bytes) s += le(h.dict_id, dict_bytes);
  if (fcs_bytes) s += le(fcs_flag == 1 ? *h.content_size - 256 : *h.content_size, fcs_bytes);
  return s;
}

enum BlockType { Raw = 0, Rle = 1, Compressed = 2, Reserved = 3 };

inline std::string block(BlockType type, uint32_t size, std::string_view content, bool last) {
  return le((size << 3) | (static_cast<uint32_t>(type) << 1) | (last ? 1 : 0), 3) + std::string(content);
}
inline std::string raw_block(std::string_view data, bool last) {
  return block(Raw, static_cast<uint32_t>(data.size()), data, last);
}
inline std::string rle_block(char c, uint32_t n, bool last) { return block(Rle, n, std::string(1, c), last); }

// A compressed block: up to 31 raw literals, then (if `offset` > 0) one sequence that
// takes `literal_length` (0..15) of them and copies `match_length` (3..131074) bytes
// from `offset` back; literals left over follow the match. Every symbol table is in RLE
// mode, so the bit stream holds only the extra bits.
inline std::string sequence_block(std::string_view literals, int literal_length, uint32_t offset,
                                  uint32_t match_length, bool last) {
  std::string body;
  body += static_cast<char>(literals.size() << 3);  // raw literals, 5-bit size
  body += literals;
  if (offset == 0) {
    body += '\0';  // no sequences
  } else {
    const uint64_t value = offset + 3;
    int of_code = 0;
    while ((value >> (of_code + 1)) != 0) ++of_code;
    // Match length codes past 31: (baseline, extra bits).
    static constexpr uint32_t kBase[] = {35,  37,  39,  41,   43,   47,   51,   59,    67,    83,   99,
                                         131, 259, 515, 1027, 2051, 4099, 8195, 16387, 32771, 65539};
    static constexpr int kBits[] = {1, 1, 1, 1, 2, 2, 3, 3, 4, 4, 5, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    int ml_code = static_cast<int>(match_length) - 3, ml_bits = 0;
    uint64_t ml_extra = 0;
    if (match_length >= 35) {
      int i = 20;
      while (kBase[i] > match_length) --i;
      ml_code = 32 + i, ml_bits = kBits[i], ml_extra = match_length - kBase[i];
    }
    body += '\1';
    body += static_cast<char>(0x54);  // literal lengths, offsets, match lengths: RLE
    body += static_cast<char>(literal_length);
    body += static_cast<char>(of_code);
    body += static_cast<char>(ml_code);
    // Read backwards from the end marker: the offset's extra bits, then the match length's.
    const int total = of_code + ml_bits;
    const uint64_t bits = ml_extra | ((value - (uint64_t{1} << of_code)) << ml_bits) | (uint64_t{1} << total);
    body += le(bits, total / 8 + 1);
  }
  return block(Compressed, static_cast<uint32_t>(body.size()), body, last);
}

inline std::string skippable(std::string_view data, int variant = 0) {
  return le(0x184D2A50u + variant, 4) + le(data.size(), 4) + std::string(data);
}

}  // namespace zstd_frames
