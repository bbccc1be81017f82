// How deep the walks over nested JSON go, and why what each encoder accepts
// stays within what the decoders after it can read.
//
// Depth is counted one way everywhere: a value's depth is the number of arrays
// and objects around it in the text a walk reads, so the value the walk starts
// from has depth 0. A walk with limit L enters an array or object only at a
// depth below L; at the first one it cannot enter it fails. The scans below
// with a limit of their own are JsonWalks (walk.h), each with its DepthLimit.
//
//   walk                                   limit                    counts, from
//   reader skip (next_skip, known_skip)    kSkipDepthLimit          non-empty arrays and objects, from the skipped value
//   payload scan (traverse), both decoders kScanDepthLimit          every array and object outside payloads, from the
//                                                                   document's first value; payloads are skipped
//   path-tree search                       kScanDepthLimit          as the scan; candidate arrays are skipped
//   path-tree payload decoder              the payload's skip       its recursion follows the skipped text
//   path-tree one-pass decoder             kSkipDepthLimit          non-empty arrays and objects, from the payload; what
//                                                                   the payload's skip would refuse goes to the decoder above
//   columnar document scans                kEncoderScanDepthLimit   every array and object walked, from the first value;
//                                                                   recorded arrays' elements and "_y" objects are skipped
//   columnar row writer                    kRowDepthLimit           nested objects of one row
//   temporal encoder scan                  kEncoderDepthLimit       every array and object, from the first value
//   temporal decoder walkers               the value's skip         "_a", or each top-level member, is skipped first
//   temporal one-pass decoder              kSkipDepthLimit - 16     every array and object, from the first value; deeper
//                                                                   documents go to the walkers above (same output)
//   columnar one-pass decoder              the scan's skip          reads only payloads the scan has already skipped
//   static dictionary                      none                     works on bytes
#pragma once

namespace zelto {

inline constexpr int kSkipDepthLimit = 200;
inline constexpr int kScanDepthLimit = 512;

// A value at `depth` that a skip accepted holds no array or object more than
// kSkipDepthLimit levels below it (a non-empty one at most one level less), so
// a walk with `limit` that meets it can enter everything inside it.
constexpr bool skipped_value_fits(int depth, int limit) { return depth + kSkipDepthLimit < limit; }

}  // namespace zelto
