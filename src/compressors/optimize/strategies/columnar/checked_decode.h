// The columnar decoder's fast road: one payload object, read in one pass over
// text whose syntax a reader has already checked, rebuilt straight into a
// buffer of its exact size.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "compressors/optimize/strategies/columnar/rows.h"
#include "compressors/result.h"

namespace zelto::columnar {

// What the fast road knows about the text it wrote, so that the pass loop need
// not read it again to learn whether another pass finds anything in it.
struct WrittenFacts {
  // Arrays and objects nested inside one another in the written text, at most,
  // its own outermost one counted.
  int height = 0;
  // Some row or nested object that the writer built may begin with the payload
  // opening (a column is named "_y").
  bool rows_may_open = false;
};

// Where the long arrays and objects of text that stays in place for a whole
// call end: a payload nested in payloads lies in the cells of every payload
// around it, and would otherwise be read again at every level.
struct ExtentMemo {
  struct Extent {
    const char* end;
    int height;    // arrays and objects nested in it, itself included
    bool opening;  // some object in it begins with the payload opening
  };
  ByteView stable;                 // only what lies inside is remembered
  uint64_t remember_from = 4096;   // shortest text remembered
  std::map<const char*, Extent> extents;

  bool covers(const char* p) const { return p >= stable.data() && p < stable.data() + stable.size(); }
};

// The tables of one payload, kept between the payloads of a call so that a
// document of many small payloads does not allocate for each. Views point
// into the payload text or into `store`.
struct CheckedScratch {
  struct Segment {
    ByteView decoded;
    ByteView token;  // with its quotation marks, as written
  };
  struct Key {
    uint32_t first;  // in `segments`
    uint32_t count;
    bool path;
  };
  struct Dict {
    ByteView name;
    uint32_t first;  // in `dict_values`
    uint32_t count;
    uint32_t order;  // of appearance: a later one of the same name wins
    bool opening;    // some value holds an object that begins with the opening
  };
  struct Column {
    uint64_t first;  // in `cells`
    uint64_t count;
    bool opening;
  };
  struct Absent {
    uint64_t first;  // in `absent_rows`
    uint64_t count;
  };

  std::vector<ByteView> row_names;  // as written
  std::vector<Segment> segments;
  std::vector<Key> keys;
  std::vector<Dict> dicts;
  std::vector<ByteView> dict_values;
  std::vector<uint64_t> absent_rows;
  std::vector<Absent> absent;
  std::vector<ByteView> cells;
  std::vector<Column> columns;
  std::vector<std::pair<ByteView, ByteView>> passthrough;  // name as written, value
  std::vector<ByteView> names;  // of each column's member, as written, with its colon
  std::string keyed;            // holds those names
  std::vector<uint32_t> top;    // columns that are members of the row itself
  std::vector<uint64_t> column_done;
  std::deque<std::string> store;  // decoded or escaped texts that differ from their tokens
  std::string joined;
  ExtentMemo memo;  // for the whole call: not cleared between payloads

  void clear();
};

// Rebuilds one payload object whose text a reader's skip has checked whole, as
// the payload scan does. nullopt when the object fails, would pass `budget`,
// or holds a shape this road leaves to the checking decoder; otherwise exactly
// the checking decoder's text, with `pieces` (when given) filled as it fills
// them.
std::optional<Bytes> decode_checked_object(ByteView text, uint64_t budget, std::vector<RawPiece>* pieces,
                                           WrittenFacts& facts, CheckedScratch& scratch);

// Appends, in order, the span and depth of every object that begins with the
// payload opening in the checked value `value`, which stands `depth` levels
// deep at offset `at` of its text, as the payload scan would find them there;
// spans are offsets in that text. Objects are not searched inside, and nothing
// is checked: the caller knows that the scan cannot fail on this value.
void find_checked_payloads(ByteView value, uint64_t at, int depth, std::vector<Span>& spans, std::vector<int>& depths,
                           ExtentMemo* memo = nullptr);

}  // namespace zelto::columnar
