/*
 * Makes sample pictures, encodes them as JPEG, obtains a reference decoding from outside tools,
 * renders documents with Ghostscript and scores how far two pictures differ. Samples travel in one
 * interleaved Image buffer, and PNM files carry them to and from the command line programs. Those
 * programs run through one shell helper, so djpeg, jpegtran and gs must be on the path.
 * Intermediate files are named by adding a suffix to the input path, so the input's directory must
 * be writable and two tests sharing a path would overwrite each other's results.
 */
#include "picture.h"

#include <sys/wait.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include <jpeglib.h>

#include <gtest/gtest.h>

#include "support.h"

namespace quilbex_test {

// Keeps spaces and dollar signs in a path from the shell. The string must not contain a single
// quote, which would end the quoting early.
std::string Quote(const std::string& s) { return "'" + s + "'"; }

// Runs a shell command; returns its exit status.
int Shell(const std::string& command) {
  int status = std::system(command.c_str());
  // A command ended by a signal has no exit status; 128 stands in for it, so a test against 0
  // still fails.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

std::string ReadText(const std::string& path) {
  return ToString(ReadFile(path));
}

// Accepts the binary grey and RGB forms with 8-bit samples only. On false the image may already
// have been resized or partly filled.
bool ReadPnm(const std::string& path, Image& image) {
  std::ifstream f(path, std::ios::binary);
  std::string magic;
  f >> magic;
  if (magic != "P5" && magic != "P6") return false;
  int values[3];
  for (int& v : values) {
    // Comments may stand before any of the three numbers, several in a row, so whitespace and
    // comment lines are skipped until something else comes up.
    while (f >> std::ws && f.peek() == '#') {
      std::string comment;
      std::getline(f, comment);
    }
    f >> v;
  }
  // Exactly one whitespace byte separates the header from the samples. Skipping more with std::ws
  // would eat leading samples that happen to equal a space or newline, such as 10.
  f.get();
  if (!f || values[2] != 255) return false;
  image.width = values[0];
  image.height = values[1];
  image.channels = magic == "P5" ? 1 : 3;
  image.samples.resize(size_t(image.width) * size_t(image.height) * size_t(image.channels));
  f.read(reinterpret_cast<char*>(image.samples.data()),
         static_cast<std::streamsize>(image.samples.size()));
  // A file shorter than its header promises sets the stream's fail bit, so a truncated picture is
  // reported as false.
  return bool(f);
}

// Any channel count but 1 is labelled P6, so the image must have 1 or 3 channels for the header to
// match the data.
void WritePnm(const std::string& path, const Image& image) {
  std::ofstream f(path, std::ios::binary);
  f << (image.channels == 1 ? "P5" : "P6") << "\n"
    << image.width << " " << image.height << "\n255\n";
  f.write(reinterpret_cast<const char*>(image.samples.data()),
          static_cast<std::streamsize>(image.samples.size()));
}

// A picture that shows any turn, flip or colour mix-up: gradients that run
// different ways per channel, a bright block near the top left, thin lines
// like text, and a patch of noise.
Image Draw(int width, int height, int channels) {
  Image image;
  image.width = width;
  image.height = height;
  image.channels = channels;
  image.samples.resize(size_t(width) * size_t(height) * size_t(channels));
  // The fixed seed and the wrapping 32-bit arithmetic give the same noise on every run, so a
  // picture of a given size is reproducible.
  uint32_t noise = 12345;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      noise = noise * 1103515245u + 12345u;
      for (int c = 0; c < channels; ++c) {
        int v;
        switch (c) {
          // The gradient runs from exactly 0 to 255; a picture one pixel wide takes a constant, as
          // width - 1 would divide by zero.
          case 0: v = width > 1 ? x * 255 / (width - 1) : 128; break;
          case 1: v = height > 1 ? y * 255 / (height - 1) : 64; break;
          case 2: v = ((x / 8 + y / 8) % 2) ? 200 : 40; break;
          default: v = (x + 2 * y) % 256; break;
        }
        // The order of these three overrides matters: the noise comes last and covers the lines
        // where they meet. At width 64 the block spans x 0 to 15 and the lines x 33 to 56.
        if (x < width / 4 && y < height / 5) v = c == 0 ? 250 : 30;
        if (y % 7 == 3 && x > width / 2 && x < width * 9 / 10) v = 10;
        // The noise advances once per pixel, not per channel, so all channels get the same value
        // and the patch is grey.
        if (x > width * 3 / 4 && y > height * 3 / 4) v = int((noise >> 16) & 0xFF);
        image.At(x, y, c) = static_cast<unsigned char>(v);
      }
    }
  }
  return image;
}

// Four differently coloured quarters, with a white marker near the top left corner and a black bar
// at the top right, make each of the eight orientations look different.
Image DrawQuadrants(int width, int height) {
  static const int COLOURS[4][3] = {{220, 40, 40}, {40, 200, 60}, {40, 60, 220}, {230, 210, 40}};
  Image image;
  image.width = width;
  image.height = height;
  image.channels = 3;
  image.samples.resize(size_t(width) * size_t(height) * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Numbers the quarters 0 and 1 along the top, 2 and 3 along the bottom, matching the rows of
      // COLOURS.
      const int quadrant = (y < height / 2 ? 0 : 2) + (x < width / 2 ? 0 : 1);
      const bool marker = x >= width / 16 && x < width / 16 + width / 8 && y >= height / 16 &&
                          y < height / 16 + height / 10;
      const bool bar = y < height / 12 && x > width * 5 / 8 && x < width * 15 / 16;
      for (int c = 0; c < 3; ++c) {
        int v = COLOURS[quadrant][c] + (c == 0 ? x * 30 / width : c == 1 ? y * 30 / height : 0);
        if (marker) v = 255;
        if (bar) v = 0;
        // The red ramp can pass the byte range: 230 + 63 * 30 / 64 = 259 at the right edge of a
        // picture 64 wide, which is held at 255.
        image.At(x, y, c) = static_cast<unsigned char>(v > 255 ? 255 : v);
      }
    }
  }
  return image;
}

Image TurnCounterClockwise(const Image& image) {
  // The copy brings the channel count and a buffer of the right size; only the sides are exchanged
  // and every sample is then overwritten.
  Image turned = image;
  turned.width = image.height;
  turned.height = image.width;
  for (int y = 0; y < turned.height; ++y) {
    for (int x = 0; x < turned.width; ++x) {
      for (int c = 0; c < image.channels; ++c) {
        // The right column becomes the top row: for a 640 by 480 picture, turned (0, 0) is read
        // from (639, 0).
        turned.At(x, y, c) = image.At(image.width - 1 - y, x, c);
      }
    }
  }
  return turned;
}

const char* JpegtranTransform(int orientation) {
  static const char* const TRANSFORMS[9] = {
      "", "", "-flip horizontal", "-rotate 180", "-flip vertical",
      "-transpose", "-rotate 90", "-transverse", "-rotate 270"};
  // Values outside 1 to 8 are treated as orientation 1.
  return TRANSFORMS[orientation >= 1 && orientation <= 8 ? orientation : 1];
}

Image UprightReference(const std::string& jpeg, int orientation) {
  // With -perfect, jpegtran fails rather than leave edge blocks unturned, so the picture's sides
  // must suit the block size. The transform is lossless, so the reference gains no second round of
  // compression error.
  std::string turned = jpeg + ".upright.jpg";
  EXPECT_EQ(Shell("jpegtran -perfect -copy none " + std::string(JpegtranTransform(orientation)) +
                  " " + Quote(jpeg) + " >" + Quote(turned)),
            0)
      << "jpegtran " << JpegtranTransform(orientation);
  return ReferencePicture(turned, 3, false);
}

// Encodes with the libjpeg API, for what cjpeg cannot make: CMYK, densities
// and files without a JFIF segment. CMYK with the Adobe marker is stored
// inverted, as Adobe applications store it.
void EncodeJpeg(const std::string& path, const Image& image, const EncodeOptions& o) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  jpeg_compress_struct cinfo;
  jpeg_error_mgr jerr;
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, f);
  cinfo.image_width = JDIMENSION(image.width);
  cinfo.image_height = JDIMENSION(image.height);
  cinfo.input_components = image.channels;
  cinfo.in_color_space = image.channels == 1 ? JCS_GRAYSCALE
                         : image.channels == 3 ? JCS_RGB
                                               : JCS_CMYK;
  // The input colour space must be set before this call, which derives the file's colour space
  // from it. The quality, density and marker settings must follow, or the defaults would replace
  // them.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 92, TRUE);
  cinfo.write_JFIF_header = o.jfif ? TRUE : FALSE;
  cinfo.density_unit = UINT8(o.densityUnit);
  cinfo.X_density = UINT16(o.density);
  cinfo.Y_density = UINT16(o.density);
  if (image.channels == 4) cinfo.write_Adobe_marker = o.adobe ? TRUE : FALSE;
  jpeg_start_compress(&cinfo, TRUE);
  // libjpeg takes extra markers only after jpeg_start_compress and before the first scanline.
  if (o.exif) {
    const char exif[] = "Exif\0\0MM\0*\0\0\0\x08\0\0";
    // The array size counts the zero bytes inside the literal, where strlen would stop at the
    // first; the 1 taken off is the closing null.
    jpeg_write_marker(&cinfo, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(exif),
                      sizeof exif - 1);
  }
  std::vector<unsigned char> row(size_t(image.width) * size_t(image.channels));
  for (int y = 0; y < image.height; ++y) {
    // Works on a copy of the row, so the inversion below leaves the caller's image unchanged.
    std::memcpy(row.data(), &image.samples[size_t(y) * row.size()], row.size());
    if (image.channels == 4 && o.adobe) {
      for (auto& v : row) v = static_cast<unsigned char>(255 - v);
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  // Writes the last buffered data to f, so it must precede fclose.
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::fclose(f);
}

// The CMYK samples of a four-component file as libjpeg-turbo decodes them.
Image DecodeCmyk(const std::string& path) {
  Image image;
  FILE* f = std::fopen(path.c_str(), "rb");
  // A file that cannot be opened yields an empty picture, without a test failure here.
  if (f == nullptr) return image;
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr jerr;
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_decompress(&cinfo);
  jpeg_stdio_src(&cinfo, f);
  jpeg_read_header(&cinfo, TRUE);
  // Must come after the header is read, which sets a default, and before decompression starts.
  // Samples come out as stored; undoing an inversion is left to the caller.
  cinfo.out_color_space = JCS_CMYK;
  jpeg_start_decompress(&cinfo);
  image.width = int(cinfo.output_width);
  image.height = int(cinfo.output_height);
  image.channels = 4;
  image.samples.resize(size_t(image.width) * size_t(image.height) * 4);
  while (cinfo.output_scanline < cinfo.output_height) {
    // Decodes straight into the image, one row at a time; libjpeg advances output_scanline, which
    // ends the loop.
    JSAMPROW rows[1] = {&image.samples[size_t(cinfo.output_scanline) * size_t(image.width) * 4]};
    jpeg_read_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  std::fclose(f);
  return image;
}

int RenderDocument(const std::string& document, const std::string& device,
                   const std::string& resolution, const std::string& extraOptions,
                   Image& image, std::string* messages) {
  std::string out = document + "." + device;
  std::string log = document + ".gs";
  int status = Shell("gs -q -dSAFER -dBATCH -dNOPAUSE " + extraOptions + " -r" + resolution +
                     " -sDEVICE=" + device + " -o " + Quote(out) + " " + Quote(document) +
                     " >" + Quote(log) + " 2>&1");
  // Read before the status is looked at, so the caller gets Ghostscript's messages for a failed
  // run too.
  if (messages != nullptr) *messages = ReadText(log);
  // -1 tells a run that succeeded but left no readable PNM from Ghostscript's own failures; the
  // device must therefore write raw 8-bit grey or RGB.
  if (status == 0 && !ReadPnm(out, image)) status = -1;
  return status;
}

Image ReferencePicture(const std::string& jpeg, int components, bool adobe) {
  Image image;
  // Grey and RGB go through djpeg, and adobe is ignored. Four components are wrapped in a plain
  // EPS below, so that Ghostscript turns the ink values into RGB.
  if (components != 4) {
    std::string pnm = jpeg + ".ref.pnm";
    // djpeg ends with 2 after warnings (a missing EOI, default tables).
    int status = Shell("djpeg -pnm " + Quote(jpeg) + " >" + Quote(pnm) + " 2>/dev/null");
    EXPECT_TRUE(status == 0 || status == 2) << status;
    EXPECT_TRUE(ReadPnm(pnm, image));
    return image;
  }
  Image cmyk = DecodeCmyk(jpeg);
  // Adobe applications store CMYK inverted; the ink is 255 minus the sample.
  if (adobe) {
    for (auto& v : cmyk.samples) v = static_cast<unsigned char>(255 - v);
  }
  std::string eps = jpeg + ".ref.eps";
  {
    // The enclosing block closes the stream, which flushes the file before Ghostscript opens it.
    std::ofstream f(eps, std::ios::binary);
    // One sample covers one point, so rendering at 72 dpi cropped to the box gives one pixel per
    // sample. The negative height in the matrix puts the first row at the top.
    f << "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 " << cmyk.width << " "
      << cmyk.height << "\n/DeviceCMYK setcolorspace " << cmyk.width << " "
      << cmyk.height << " scale\n<< /ImageType 1 /Width " << cmyk.width
      << " /Height " << cmyk.height << " /BitsPerComponent 8"
      << " /Decode [0 1 0 1 0 1 0 1] /ImageMatrix [" << cmyk.width << " 0 0 "
      << -cmyk.height << " 0 " << cmyk.height
      << "] /DataSource currentfile /ASCIIHexDecode filter >> image\n";
    static const char digits[] = "0123456789ABCDEF";
    std::string hex;
    for (size_t i = 0; i < cmyk.samples.size(); ++i) {
      hex += digits[cmyk.samples[i] >> 4];
      hex += digits[cmyk.samples[i] & 15];
      // Breaks the line after 32 samples, or 64 digits; the hex filter ignores line breaks and
      // stops at the closing >.
      if (i % 32 == 31) hex += '\n';
    }
    f << hex << ">\nshowpage\n";
  }
  EXPECT_EQ(RenderDocument(eps, "ppmraw", "72", "-dEPSCrop", image), 0);
  return image;
}

// Averages the absolute difference per sample, from 0 for equal pictures to 255. A mismatch in
// channels or size gives 1e9, which fails any sensible limit.
double MeanDifference(const Image& rendered, const Image& reference) {
  if (rendered.channels != reference.channels || rendered.width < reference.width ||
      rendered.height < reference.height || rendered.width > reference.width + 1 ||
      rendered.height > reference.height + 1) {
    return 1e9;
  }
  // A rendering may be one pixel larger when its box was rounded up. The picture sits at the
  // bottom left, so the spare row is skipped at the top and the spare column at the right: 101
  // rows against 100 start at row 1.
  int top = rendered.height - reference.height;
  double sum = 0;
  for (int y = 0; y < reference.height; ++y) {
    for (int x = 0; x < reference.width; ++x) {
      for (int c = 0; c < reference.channels; ++c) {
        sum += std::abs(int(rendered.At(x, y + top, c)) - int(reference.At(x, y, c)));
      }
    }
  }
  return sum / double(reference.samples.size());
}

// Scores the reference against the part of the page whose top left pixel is (left, top). It must
// lie wholly on the page, otherwise the result is 1e9.
double DifferenceAt(const Image& page, const Image& reference, int left, int top) {
  if (left < 0 || top < 0 || left + reference.width > page.width ||
      top + reference.height > page.height || reference.samples.empty() ||
      (page.channels != reference.channels && reference.channels != 1)) {
    return 1e9;
  }
  double sum = 0;
  for (int y = 0; y < reference.height; ++y) {
    for (int x = 0; x < reference.width; ++x) {
      for (int c = 0; c < page.channels; ++c) {
        // A grey reference is held against every page channel: grey 100 against (100, 101, 102)
        // gives 3 / 3 = 1.
        int expected = reference.At(x, y, reference.channels == 1 ? 0 : c);
        sum += std::abs(int(page.At(left + x, top + y, c)) - expected);
      }
    }
  }
  return sum / (double(reference.width) * reference.height * page.channels);
}

}  // namespace quilbex_test
