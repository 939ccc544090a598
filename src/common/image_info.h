// The one record that describes the JPEG input of a run and how it is
// converted. The driver owns it; the header scan fills the image fields and
// the document writer decides the placement.
#ifndef QUILBEX_COMMON_IMAGE_INFO_H
#define QUILBEX_COMMON_IMAGE_INFO_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace quilbex {

inline constexpr char VERSION_TEXT[] = "V1.5";

// Sentinels of ImageInfo::resolution; a positive value is dots per inch.
inline constexpr float RES_FROM_FILE = 0.0f;  // take it from JFIF, else fit
inline constexpr float RES_FIT_PAGE = -1.0f;  // scale to fit the page

// The page when none is named: US Letter with a 20-point margin, in points.
inline constexpr int32_t DEFAULT_PAGE_WIDTH_PT = 612;
inline constexpr int32_t DEFAULT_PAGE_HEIGHT_PT = 792;
inline constexpr int32_t DEFAULT_MARGIN_PT = 20;

// Values of ImageInfo::dataEncoding.
inline constexpr int32_t ENCODING_BINARY = 0;
inline constexpr int32_t ENCODING_ASCII85 = 1;
inline constexpr int32_t ENCODING_HEX = 2;

// Values of ImageInfo::fitMode: how the picture fills its page (-F).
inline constexpr int32_t FIT_INTO = 0;    // inside the margins, proportions kept
inline constexpr int32_t FIT_SHRINK = 1;  // as FIT_INTO, never above its resolution
inline constexpr int32_t FIT_FILL = 2;    // covers the area, the overflow clipped
inline constexpr int32_t FIT_EXACT = 3;   // covers the area, proportions not kept
inline constexpr int32_t FIT_PAGE = 4;    // the page takes the picture's size

// Values of ImageInfo::documentFormat (-f).
inline constexpr int32_t FORMAT_EPS = 0;
inline constexpr int32_t FORMAT_PS = 1;
inline constexpr int32_t FORMAT_PDF = 2;

// The output intent of an archival PDF: the ICC profile of the colours the
// document is meant for, with its number of components (1, 3 or 4) and its
// description (printable ASCII, "" when it has none).
struct OutputIntent {
  std::vector<unsigned char> profile;
  int32_t components = 0;
  std::string description;
};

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

  // Choices beyond the base command line. Each default gives the base
  // document byte for byte: a US Letter page with a 20-point margin, the
  // picture as stored, turned to landscape when fitted and wider than high,
  // at the lower left corner of the usable area, and every byte from the
  // SOI marker to the end of the input carried.
  int32_t pageWidth = DEFAULT_PAGE_WIDTH_PT;    // -p, whole points
  int32_t pageHeight = DEFAULT_PAGE_HEIGHT_PT;  // -p, whole points
  int32_t margin = DEFAULT_MARGIN_PT;           // -m, whole points
  int32_t centre = 0;            // -c: centre the picture on the page
  int32_t keepUpright = 0;       // -u: never turn a fitted picture
  int32_t applyOrientation = 0;  // -a: draw as the EXIF orientation says
  int32_t trimTrailing = 0;      // -t: end the data at the EOI marker
  int32_t orientation = 1;  // EXIF orientation 1..8 found by the scan

  // Rewriting and checking the picture through the JPEG library.
  int32_t makeBaseline = 0;  // -B: progressive and arithmetic-coded made baseline
  int32_t verify = 0;        // --verify: decode the whole picture before writing
  // Found by the scan: 3 components named R, G and B (82, 71, 66) and no
  // JFIF segment before the frame, so that a decoder takes them for RGB.
  int32_t rgbComponentIds = 0;
  int32_t frameMarker = 0;  // code of the SOF marker, 0xC0..0xCF

  int32_t useIcc = 0;       // -i: draw in the colour space of the ICC profile
  // The ICC profile joined from the APP2 segments found by the scan; empty
  // when there is none or its segments do not make one whole profile.
  std::vector<unsigned char> iccProfile;

  int32_t fitMode = FIT_INTO;            // -F
  int32_t documentFormat = FORMAT_EPS;   // -f

  // Paged documents (-f ps, -f pdf) as viewers show them: there the picture
  // is centred and drawn as its EXIF orientation says unless this is set,
  // and -F page has no margin unless -m is given (ApplyPagedDefaults).
  int32_t keepStoredOrientation = 0;  // --no-orient: as stored, no note

  // Archival PDF, document metadata and the outline; the defaults add
  // nothing to any document. The texts are the command-line words.
  int32_t pdfaPart = 0;  // --pdfa: 1 (PDF/A-1b) or 2 (PDF/A-2b); 0 none
  // The profile of --pdfa, made or read once by the driver, which owns it
  // for the whole run; null without --pdfa.
  const OutputIntent* outputIntent = nullptr;
  const char* title = nullptr;     // --title
  const char* author = nullptr;    // --author
  const char* subject = nullptr;   // --subject
  const char* keywords = nullptr;  // --keywords
  int32_t outline = 0;             // --outline: a bookmark per page

  // How the run speaks: -q leaves out the notes (warnings and errors stay).
  int32_t quiet = 0;
};

}  // namespace quilbex

#endif  // QUILBEX_COMMON_IMAGE_INFO_H
