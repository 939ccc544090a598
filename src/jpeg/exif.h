// Reads the picture's orientation from the EXIF block of an APP1 segment:
// the Orientation tag of the first image file directory (IFD0), in either
// byte order. The block comes from the file, so every offset and count is
// checked against the segment before it is read.
#ifndef QUILBEX_JPEG_EXIF_H
#define QUILBEX_JPEG_EXIF_H

#include <cstddef>
#include <cstdint>

namespace quilbex {

// The identifier that begins the body of an EXIF APP1 segment.
inline constexpr char EXIF_IDENTIFIER[] = "Exif\0";  // with its NUL: 6 bytes
inline constexpr size_t EXIF_IDENTIFIER_LENGTH = 6;

// How a picture is stored relative to how it is meant to be seen, as the
// EXIF Orientation tag gives it: 1 as seen; 2 mirrored left to right; 3
// turned 180 degrees; 4 mirrored top to bottom; 5 transposed; 6 to be
// turned 90 degrees clockwise; 7 transversed; 8 to be turned 90 degrees
// counter-clockwise.
inline constexpr int ORIENTATION_UPRIGHT = 1;

// True when an APP1 body of the given length begins with "Exif\0\0".
bool IsExifBody(const unsigned char* body, size_t length);

// The Orientation value (1..8) of the EXIF block in an APP1 body that
// begins with "Exif\0\0"; ORIENTATION_UPRIGHT when the tag is missing, out of
// range or not a single SHORT, and when anything in the block is malformed
// or lies outside the body.
int ReadExifOrientation(const unsigned char* body, size_t length);

}  // namespace quilbex

#endif  // QUILBEX_JPEG_EXIF_H
