// The end of a JPEG picture: a plain byte-at-a-time walk to it, written from
// the rules alone (the oracle for the block walker of the converter), and
// real pictures with data after their end, made with cjpeg.
#ifndef QUILBEX_TESTS_JPEG_END_H
#define QUILBEX_TESTS_JPEG_END_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quilbex_test {

// The offset just past the EOI marker that ends the picture whose SOI marker
// stands at soi, or -1 when there is none to find: the data ends first, a
// segment length is below 2, or another SOI marker stands outside the
// segments. Segments are passed over by their length; after an SOS header,
// the entropy-coded data runs to the first 0xFF followed by a byte other
// than 0x00, a restart marker or 0xFF; bytes between segments that are not
// a marker are passed over.
int64_t ReferenceImageEnd(const std::vector<unsigned char>& data, size_t soi);

// 200 KB that a picture's end must not be sought in: marker-like bytes
// (SOI, EOI, SOF0, SOS, DHT, restart markers, fill bytes), a whole second
// JPEG stream and random bytes, the same on every call.
std::vector<unsigned char> TrailingData();

struct TrailingCase {
  std::string name;
  std::vector<unsigned char> picture;  // from SOI to EOI inclusive
  std::vector<unsigned char> file;     // the picture, then TrailingData()
  int components;
};

// Pictures of each kind the end search must walk, made by cjpeg from a
// picture drawn here (files in dir): baseline, progressive, with restart
// markers, with fill bytes before every marker, and with an EXIF APP1
// segment that holds a JPEG thumbnail. Empty when cjpeg is missing.
std::vector<TrailingCase> MakeTrailingCases(const std::string& dir);

}  // namespace quilbex_test

#endif  // QUILBEX_TESTS_JPEG_END_H
