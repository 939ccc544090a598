// Where a JPEG stream ends: just past the EOI marker that closes its picture.
// The search walks the marker segments, passing over each by its length
// (so that a thumbnail inside an APP1 segment, with markers of its own, is
// passed over whole), and the entropy-coded data of every scan, where a
// 0xFF byte is followed by a stuffed zero, a restart marker, more 0xFF fill
// bytes or the marker that ends the scan; bytes between segments that are
// no marker are passed over, as decoders pass over them. It reads the data
// once, in large blocks, and looks for 0xFF bytes with memchr, after an
// SSE2 loop (on x86-64) that passes over stuffed zeros without a branch.
#ifndef QUILBEX_JPEG_IMAGE_END_H
#define QUILBEX_JPEG_IMAGE_END_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace quilbex {

// Results of FindEndOfImage besides an offset.
inline constexpr int64_t END_NOT_FOUND = -1;
inline constexpr int64_t END_READ_ERROR = -2;

// A search fed with the stream in blocks of any size, from its SOI marker
// on; its state survives the block boundaries.
struct EndSearch {
  int state = 0;
  int32_t segmentLeft = 0;      // bytes of the current segment still to pass
  int64_t fed = 0;              // bytes fed so far, from the SOI marker
  int64_t end = END_NOT_FOUND;  // bytes from the SOI marker to past EOI
  bool over = false;            // found, or the stream cannot be followed
};

// Passes the next n bytes of the stream to the search; returns true once
// the search is over: the end is found (search.end), or the stream breaks
// the rules (a second SOI marker, a length below 2) and has no end this
// search can vouch for. Bytes fed after that are only counted in fed.
bool FeedEndSearch(EndSearch& search, const unsigned char* data, size_t n);

// Reads input from soiOffset, where an SOI marker stands, and returns the
// offset just past the picture's EOI marker; END_NOT_FOUND when the input
// ends first or the walk cannot follow the stream; END_READ_ERROR when a
// read fails. The position of input is left anywhere.
int64_t FindEndOfImage(FILE* input, int64_t soiOffset);

}  // namespace quilbex

#endif  // QUILBEX_JPEG_IMAGE_END_H
