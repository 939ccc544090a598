// Reads the beginning of a JPEG stream just far enough to describe the image:
// the SOI marker, the marker segments up to the first SOF segment, a JFIF
// resolution, the EXIF orientation and an Adobe APP14 segment. No image data
// is decoded.
#ifndef QUILBEX_JPEG_SCAN_H
#define QUILBEX_JPEG_SCAN_H

#include <cstdio>

#include "common/image_info.h"

namespace quilbex {

// Pseudo marker code: the input ended while a marker was searched for.
inline constexpr int MARKER_END_OF_DATA = 0x100;

// Returns the code byte of the next marker at or after the current position
// of input, passing over entropy-coded data, stuffed zeros and fill bytes; or
// MARKER_END_OF_DATA.
int ReadNextMarker(FILE* input);

// Results of ScanJpegHeader besides 1 (the image can go to a DCTDecode
// filter) and 0 (not a proper JPEG file, for the caller to say so).
// SCAN_UNPRINTABLE: a JPEG file that no DCTDecode filter can decode
// (lossless coding); the error line printed says everything.
inline constexpr int SCAN_UNPRINTABLE = 2;

// Fills dataStart, width, height, components, bitsPerComponent and
// frameMarker of info, and may change resolution (only while it is
// RES_FROM_FILE), adobeMarker, rgbComponentIds and orientation (from the
// first EXIF APP1 segment; 1 when there is none), and sets iccProfile to the
// profile joined from the APP2 segments before the frame header (empty when
// they do not make one; with useIcc a note says why). Returns 1 when the
// image can go to a Level 2 DCTDecode filter; otherwise prints exactly one
// error line on err and returns 0, or SCAN_UNPRINTABLE. Notes and warnings
// may come before either result; the warning for a frame that not every
// interpreter decodes is left out when the picture is to be made baseline
// (IsMadeBaseline).
int ScanJpegHeader(ImageInfo& info, FILE* err);

// True for the frames the picture can be made baseline from without loss:
// progressive (SOF2), arithmetic-coded sequential (SOF9) and progressive
// (SOF10).
bool IsRewritableFrame(int frameMarker);

// True for arithmetic-coded frames that can be made baseline (SOF9, SOF10):
// PDF's DCTDecode has no arithmetic decoding.
bool IsArithmeticFrame(int frameMarker);

// True when a picture of the frame is rewritten as baseline before it is
// written: with -B (info.makeBaseline) when the frame can be, and in a PDF
// document always when it is arithmetic-coded.
bool IsMadeBaseline(const ImageInfo& info, int frameMarker);

}  // namespace quilbex

#endif  // QUILBEX_JPEG_SCAN_H
