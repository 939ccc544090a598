// The one record that describes the JPEG input of a run and how it is
// converted. The driver owns it; the header scan fills the image fields and
// the document writer decides the placement.
#ifndef QUILBEX_COMMON_IMAGE_INFO_H
#define QUILBEX_COMMON_IMAGE_INFO_H

#include <cstdint>
#include <cstdio>

namespace quilbex {

inline constexpr char VERSION_TEXT[] = "V1.5";

// Sentinels of ImageInfo::resolution; a positive value is dots per inch.
inline constexpr float RES_FROM_FILE = 0.0f;  // take it from JFIF, else fit
inline constexpr float RES_FIT_PAGE = -1.0f;  // scale to fit the page

// Values of ImageInfo::dataEncoding.
inline constexpr int32_t ENCODING_BINARY = 0;
inline constexpr int32_t ENCODING_ASCII85 = 1;
inline constexpr int32_t ENCODING_HEX = 2;

struct ImageInfo {
  FILE* input = nullptr;
  const char* fileName = nullptr;  // the command-line word itself, not a copy
  int32_t width = 0;
  int32_t height = 0;
  int32_t components = 0;
  int32_t bitsPerComponent = 0;
  float resolution = RES_FIT_PAGE;
  int32_t dataEncoding = ENCODING_ASCII85;
  int64_t dataStart = 0;  // offset of the SOI marker; 64-bit for huge inputs
  int32_t landscape = 0;
  int32_t adobeMarker = 0;
};

}  // namespace quilbex

#endif  // QUILBEX_COMMON_IMAGE_INFO_H
