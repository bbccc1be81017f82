// Columnar decoding: the payload reader and row rebuilding.
#pragma once

#include <cstdint>
#include <string>
#include <functional>
#include <map>
#include <vector>

#include "compressors/optimize/optimize_error.h"
#include "compressors/optimize/shared/json_reader.h"
#include "compressors/optimize/shared/traverse.h"
#include "compressors/optimize/strategies/columnar/types.h"
#include "compressors/result.h"

namespace zelto::columnar {

// Joined key to the dictionary's value texts, as views into the object text.
// Ordered by the key's bytes rather than hashed: a fixed hash lets a payload
// choose names that all collide.
using DictionaryMap = std::map<std::string, std::vector<ByteView>, std::less<>>;
using AbsentLists = std::vector<std::vector<uint64_t>>;

// Field parsers: the reader stands after the member's colon and is left after its value.
Result<std::vector<ColumnKey>, OptimizeError> parse_keys_field(JsonReader& r);
Result<DictionaryMap, OptimizeError> parse_dict_field(JsonReader& r);
Result<AbsentLists, OptimizeError> parse_absent_field(JsonReader& r);
Result<std::vector<Span>, OptimizeError> parse_cols_field(JsonReader& r);
Result<uint64_t, OptimizeError> parse_index(ByteView digits);

// Whether the object has its own "_n" member (the map form).
bool has_names_key(ByteView object_text);
// Whether the text begins with an object whose first member is "_y": "columnar".
bool is_columnar_object(ByteView text);

// Rebuilds one payload object. Fails once the rebuilt text would pass `budget` bytes.
Result<Bytes, OptimizeError> columnar_decode_object(ByteView object_text, uint64_t budget = kMaxDecodedBytes);

// Repeats the embedded-object pass until no payload is left. Fails rather than
// let a pass give back more than `limit` bytes.
Result<Bytes, OptimizeError> columnar_decompress(ByteView data, uint64_t limit = kMaxDecodedBytes);

// The same. Arrays and objects of at least `remember_from` bytes are read once
// however deep payloads nest around them; columnar_decompress remembers those
// of 4096 bytes and more, and tests make it small.
Result<Bytes, OptimizeError> columnar_decompress_remembering(ByteView data, uint64_t limit, uint64_t remember_from);

}  // namespace zelto::columnar
