// Pictures for the interpreter tests: drawing test pictures, PNM files,
// encoding with libjpeg, the reference decoder's picture, rendering by
// Ghostscript and sample-by-sample comparison.
#ifndef QUILBEX_TESTS_PICTURE_H
#define QUILBEX_TESTS_PICTURE_H

#include <string>
#include <vector>

namespace quilbex_test {

// Largest mean absolute difference per sample (0..255) accepted between the
// interpreter's picture and the reference decoder's. Measured: 0 for every
// gray, RGB and CMYK input here (the interpreter decodes exactly as libjpeg-
// turbo does), up to about 0.3 for the truncated corpus files; 0 wherever a
// host document leaves the image data alone. A wrong matrix, a flipped or
// turned picture, swapped or inverted colours, lost data or a misplaced
// figure give tens.
inline constexpr double MAX_MEAN_DIFFERENCE = 1.0;

// The command-line option and a name for each encoding (0 binary, 1
// base-85, 2 hexadecimal).
inline const char* const ENCODING_OPTIONS[3] = {"-b", "", "-h"};
inline const char* const ENCODING_NAMES[3] = {"binary", "ascii85", "hex"};

struct Image {
  int width = 0;
  int height = 0;
  int channels = 0;  // 1 gray, 3 RGB, 4 CMYK
  std::vector<unsigned char> samples;
  unsigned char& At(int x, int y, int c) {
    return samples[(size_t(y) * size_t(width) + size_t(x)) * size_t(channels) + size_t(c)];
  }
  unsigned char At(int x, int y, int c) const {
    return samples[(size_t(y) * size_t(width) + size_t(x)) * size_t(channels) + size_t(c)];
  }
};

// A word quoted for the shell.
std::string Quote(const std::string& s);
// Runs a shell command; returns its exit status.
int Shell(const std::string& command);
std::string ReadText(const std::string& path);

// Binary PGM (P5) and PPM (P6) files with 8-bit samples.
bool ReadPnm(const std::string& path, Image& image);
void WritePnm(const std::string& path, const Image& image);

// A picture that shows any turn, flip or colour mix-up: gradients that run
// different ways per channel, a bright block near the top left, thin lines
// like text, and a patch of noise.
Image Draw(int width, int height, int channels);

// An RGB picture of four coloured quadrants (red top left, green top
// right, blue bottom left, yellow bottom right) with soft gradients, a white
// marker near the top left corner and a black bar along the top of the green
// quadrant: every turn and mirror of it differs from the others.
Image DrawQuadrants(int width, int height);

// The picture turned a quarter counter-clockwise: its right column becomes
// the top row.
Image TurnCounterClockwise(const Image& image);

// The jpegtran options that turn or mirror a picture stored with the given
// EXIF orientation (1 to 8) so that it is seen as meant: "" for 1,
// "-flip horizontal", "-rotate 180", "-flip vertical", "-transpose",
// "-rotate 90", "-transverse", "-rotate 270".
const char* JpegtranTransform(int orientation);

// The reference decoder's picture of a JPEG file (gray or RGB) as its EXIF
// orientation says it is meant to be seen: turned or mirrored by jpegtran
// (-perfect: the sides must be whole MCUs), then decoded by djpeg.
Image UprightReference(const std::string& jpeg, int orientation);

struct EncodeOptions {
  bool adobe = true;      // CMYK: write the Adobe marker (and invert)
  bool jfif = true;
  int densityUnit = 0;
  int density = 1;
  bool exif = false;
};

// Encodes with the libjpeg API, for what cjpeg cannot make: CMYK, densities
// and files without a JFIF segment. CMYK with the Adobe marker is stored
// inverted, as Adobe applications store it.
void EncodeJpeg(const std::string& path, const Image& image, const EncodeOptions& o);

// The CMYK samples of a four-component file as libjpeg-turbo decodes them.
Image DecodeCmyk(const std::string& path);

// Renders a document with Ghostscript on the given device ("ppmraw",
// "pgmraw") at the given resolution; extraOptions go before the file (such
// as "-dEPSCrop"). Returns Ghostscript's exit status, or -1 when the picture
// cannot be read; messages receives what Ghostscript printed.
int RenderDocument(const std::string& document, const std::string& device,
                   const std::string& resolution, const std::string& extraOptions,
                   Image& image, std::string* messages = nullptr);

// The reference decoder's picture: djpeg for gray and RGB; for CMYK the
// decoded ink values drawn as a plain DeviceCMYK image by the same
// interpreter at 72 dpi, so that both pass through its colour management
// alike.
Image ReferencePicture(const std::string& jpeg, int components, bool adobe);

// Mean absolute difference per sample between the rendering and the
// reference, the reference placed at the bottom left of the rendering (the
// interpreter's crop box may be a pixel larger than the picture). Returns a
// large value when the shapes differ.
double MeanDifference(const Image& rendered, const Image& reference);

// Mean absolute difference per sample between the reference and the part of
// a page whose top left corner is at (left, top). A gray reference is
// compared with each channel of a colour page. A large value when the
// reference does not fit the page there.
double DifferenceAt(const Image& page, const Image& reference, int left, int top);

}  // namespace quilbex_test

#endif  // QUILBEX_TESTS_PICTURE_H
