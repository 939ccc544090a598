// Proof by a real PostScript interpreter: each document, in each encoding,
// is rendered by Ghostscript and compared sample by sample with the JPEG as
// libjpeg-turbo decodes it. Inputs are made here by real encoders from
// pictures drawn here, and taken from the corpus of real files when present.
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <jpeglib.h>

#include <gtest/gtest.h>

#include "support.h"

namespace {

using quilbex_test::Bytes;

// Largest mean absolute difference per sample (0..255) accepted between the
// interpreter's picture and the reference decoder's. Measured: 0 for every
// gray, RGB and CMYK input here (the interpreter decodes exactly as libjpeg-
// turbo does), up to about 0.3 for the truncated corpus files. A wrong matrix, a flipped
// or turned picture, swapped or inverted colours or lost data give tens.
constexpr double MAX_MEAN_DIFFERENCE = 1.0;

const char* const ENCODING_OPTIONS[3] = {"-b", "", "-h"};  // by encoding
const char* const ENCODING_NAMES[3] = {"binary", "ascii85", "hex"};

struct Image {
  int width = 0;
  int height = 0;
  int channels = 0;  // 1 gray, 3 RGB, 4 CMYK
  std::vector<unsigned char> samples;
  unsigned char& At(int x, int y, int c) {
    return samples[(size_t(y) * size_t(width) + size_t(x)) * size_t(channels) + size_t(c)];
  }
};

std::string Quote(const std::string& s) { return "'" + s + "'"; }

// Runs a shell command; returns its exit status.
int Shell(const std::string& command) {
  int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

std::string ReadText(const std::string& path) {
  return quilbex_test::ToString(quilbex_test::ReadFile(path));
}

bool ReadPnm(const std::string& path, Image& image) {
  std::ifstream f(path, std::ios::binary);
  std::string magic;
  f >> magic;
  if (magic != "P5" && magic != "P6") return false;
  int values[3];
  for (int& v : values) {
    while (f >> std::ws && f.peek() == '#') {
      std::string comment;
      std::getline(f, comment);
    }
    f >> v;
  }
  f.get();
  if (!f || values[2] != 255) return false;
  image.width = values[0];
  image.height = values[1];
  image.channels = magic == "P5" ? 1 : 3;
  image.samples.resize(size_t(image.width) * size_t(image.height) * size_t(image.channels));
  f.read(reinterpret_cast<char*>(image.samples.data()),
         static_cast<std::streamsize>(image.samples.size()));
  return bool(f);
}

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
  uint32_t noise = 12345;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      noise = noise * 1103515245u + 12345u;
      for (int c = 0; c < channels; ++c) {
        int v;
        switch (c) {
          case 0: v = width > 1 ? x * 255 / (width - 1) : 128; break;
          case 1: v = height > 1 ? y * 255 / (height - 1) : 64; break;
          case 2: v = ((x / 8 + y / 8) % 2) ? 200 : 40; break;
          default: v = (x + 2 * y) % 256; break;
        }
        if (x < width / 4 && y < height / 5) v = c == 0 ? 250 : 30;
        if (y % 7 == 3 && x > width / 2 && x < width * 9 / 10) v = 10;
        if (x > width * 3 / 4 && y > height * 3 / 4) v = int((noise >> 16) & 0xFF);
        image.At(x, y, c) = static_cast<unsigned char>(v);
      }
    }
  }
  return image;
}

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
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 92, TRUE);
  cinfo.write_JFIF_header = o.jfif ? TRUE : FALSE;
  cinfo.density_unit = UINT8(o.densityUnit);
  cinfo.X_density = UINT16(o.density);
  cinfo.Y_density = UINT16(o.density);
  if (image.channels == 4) cinfo.write_Adobe_marker = o.adobe ? TRUE : FALSE;
  jpeg_start_compress(&cinfo, TRUE);
  if (o.exif) {
    const char exif[] = "Exif\0\0MM\0*\0\0\0\x08\0\0";
    jpeg_write_marker(&cinfo, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(exif),
                      sizeof exif - 1);
  }
  std::vector<unsigned char> row(size_t(image.width) * size_t(image.channels));
  for (int y = 0; y < image.height; ++y) {
    std::memcpy(row.data(), &image.samples[size_t(y) * row.size()], row.size());
    if (image.channels == 4 && o.adobe) {
      for (auto& v : row) v = static_cast<unsigned char>(255 - v);
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::fclose(f);
}

// The CMYK samples of a four-component file as libjpeg-turbo decodes them.
Image DecodeCmyk(const std::string& path) {
  Image image;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return image;
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr jerr;
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_decompress(&cinfo);
  jpeg_stdio_src(&cinfo, f);
  jpeg_read_header(&cinfo, TRUE);
  cinfo.out_color_space = JCS_CMYK;
  jpeg_start_decompress(&cinfo);
  image.width = int(cinfo.output_width);
  image.height = int(cinfo.output_height);
  image.channels = 4;
  image.samples.resize(size_t(image.width) * size_t(image.height) * 4);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW rows[1] = {&image.samples[size_t(cinfo.output_scanline) * size_t(image.width) * 4]};
    jpeg_read_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  std::fclose(f);
  return image;
}

class Render : public ::testing::Test {
 public:
  void SetUp() override {
    if (Shell("command -v gs >/dev/null && command -v djpeg >/dev/null && "
              "command -v cjpeg >/dev/null") != 0) {
      GTEST_SKIP() << "Ghostscript or the libjpeg-turbo tools are missing "
                      "(scripts/check.sh installs them)";
    }
    dir_ = quilbex_test::TempDir();
  }

  std::string Path(const std::string& name) { return dir_ + "/" + name; }

  // Converts input; returns the exit status and keeps the document.
  int Convert(const std::string& input, const std::string& options,
              const std::string& eps, std::string* err = nullptr) {
    std::string errPath = eps + ".err";
    int status = Shell(std::string(QUILBEX_BINARY) + " " + options + " -o " +
                       Quote(eps) + " " + Quote(input) + " 2>" + Quote(errPath));
    if (err != nullptr) *err = ReadText(errPath);
    return status;
  }

  // Renders a document with the crop box its header gives.
  int RenderEps(const std::string& eps, const std::string& device,
                const std::string& resolution, Image& image,
                std::string* messages = nullptr) {
    std::string out = eps + "." + device;
    std::string log = eps + ".gs";
    int status = Shell("gs -q -dSAFER -dBATCH -dNOPAUSE -dEPSCrop -r" +
                       resolution + " -sDEVICE=" + device + " -o " +
                       Quote(out) + " " + Quote(eps) + " >" + Quote(log) + " 2>&1");
    if (messages != nullptr) *messages = ReadText(log);
    if (status == 0 && !ReadPnm(out, image)) status = -1;
    return status;
  }

  // The reference decoder's picture: djpeg for gray and RGB; for CMYK the
  // decoded ink values drawn as a plain DeviceCMYK image by the same
  // interpreter, so that both pass through its colour management alike.
  Image Reference(const std::string& jpeg, int components, bool adobe) {
    Image image;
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
      std::ofstream f(eps, std::ios::binary);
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
        if (i % 32 == 31) hex += '\n';
      }
      f << hex << ">\nshowpage\n";
    }
    EXPECT_EQ(RenderEps(eps, "ppmraw", "72", image), 0);
    return image;
  }

  std::string dir_;
};

// Mean absolute difference per sample between the rendering and the
// reference, the reference placed at the bottom left of the rendering (the
// interpreter's crop box may be a pixel larger than the picture). Returns a
// large value when the shapes differ.
double MeanDifference(Image& rendered, Image& reference) {
  if (rendered.channels != reference.channels || rendered.width < reference.width ||
      rendered.height < reference.height || rendered.width > reference.width + 1 ||
      rendered.height > reference.height + 1) {
    return 1e9;
  }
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

// The document carries the input from its SOI marker to its last byte.
void ExpectLossless(const std::string& eps, int encoding, const Bytes& input,
                    long long dataStart) {
  quilbex_test::DocumentParts parts =
      quilbex_test::SplitDocument(ReadText(eps), encoding);
  EXPECT_TRUE(parts.ok);
  EXPECT_TRUE(parts.data == Bytes(input.begin() + dataStart, input.end()))
      << "data section differs from the input";
}

long long SoiOffset(const Bytes& data) {
  for (size_t i = 0; i + 1 < data.size(); ++i) {
    if (data[i] == 0xFF && data[i + 1] == 0xD8) return static_cast<long long>(i);
  }
  return -1;
}

struct Input {
  std::string name;
  std::string path;
  int components;
  bool adobe;
  bool refused;  // the interpreter cannot decode it: arithmetic or lossless
};

// Converts at 72 dpi (one point per pixel) in all three encodings, checks
// the data section, renders each document at 72 dpi and compares.
void CheckInput(Render& t, const Input& in, const std::string& eps) {
  Bytes data = quilbex_test::ReadFile(in.path);
  long long soi = SoiOffset(data);
  for (int encoding = 0; encoding < 3; ++encoding) {
    SCOPED_TRACE(in.name + " " + ENCODING_NAMES[encoding]);
    std::string doc = eps + "." + ENCODING_NAMES[encoding] + ".eps";
    ASSERT_EQ(t.Convert(in.path, std::string(ENCODING_OPTIONS[encoding]) + " -r 72", doc), 0);
    ExpectLossless(doc, encoding, data, soi);
    Image rendered;
    std::string messages;
    int status = t.RenderEps(doc, in.components == 1 ? "pgmraw" : "ppmraw", "72",
                             rendered, &messages);
    if (in.refused) {
      EXPECT_NE(status, 0);
      EXPECT_NE(messages.find("Error: /ioerror in --image--"), std::string::npos) << messages;
      std::printf("render: %-48s %-8s refused by the interpreter (ioerror)\n",
                  in.name.c_str(), ENCODING_NAMES[encoding]);
      continue;
    }
    ASSERT_EQ(status, 0) << messages;
    // The reference decoder reads the JPEG stream alone, without what
    // stands before its SOI marker.
    std::string stream = eps + ".stream.jpg";
    quilbex_test::WriteFile(stream, Bytes(data.begin() + soi, data.end()));
    Image reference = t.Reference(stream, in.components, in.adobe);
    double difference = MeanDifference(rendered, reference);
    std::printf("render: %-48s %-8s %dx%d mean difference %.4f\n", in.name.c_str(),
                ENCODING_NAMES[encoding], reference.width, reference.height, difference);
    EXPECT_LE(difference, MAX_MEAN_DIFFERENCE);
  }
}

TEST_F(Render, GeneratedInputsRenderAsTheyDecode) {
  Image rgb = Draw(227, 149, 3);
  Image gray = Draw(149, 227, 1);
  WritePnm(Path("rgb.ppm"), rgb);
  WritePnm(Path("gray.pgm"), gray);
  WritePnm(Path("tiny.ppm"), Draw(1, 1, 3));
  WritePnm(Path("strip.pgm"), Draw(500, 2, 1));
  WritePnm(Path("square.ppm"), Draw(64, 64, 3));
  struct Made {
    const char* name;
    std::string command;  // empty: made with the libjpeg API below
    int components;
    bool adobe;
    bool refused;
  };
  const std::string rgbIn = Quote(Path("rgb.ppm"));
  const std::vector<Made> made = {
      {"baseline-rgb", "cjpeg -quality 90 " + rgbIn, 3, false, false},
      {"baseline-gray-portrait", "cjpeg -grayscale " + Quote(Path("gray.pgm")), 1, false, false},
      {"progressive", "cjpeg -progressive " + rgbIn, 3, false, false},
      {"optimized", "cjpeg -optimize " + rgbIn, 3, false, false},
      {"restart", "cjpeg -restart 1 " + rgbIn, 3, false, false},
      {"rgb-no-transform", "cjpeg -rgb " + rgbIn, 3, false, false},
      {"progressive-from-jpegtran", "cjpeg " + rgbIn + " | jpegtran -progressive", 3, false, false},
      {"one-pixel", "cjpeg " + Quote(Path("tiny.ppm")), 3, false, false},
      {"thin-strip", "cjpeg -grayscale " + Quote(Path("strip.pgm")), 1, false, false},
      {"square", "cjpeg " + Quote(Path("square.ppm")), 3, false, false},
      {"arithmetic", "cjpeg -arithmetic " + rgbIn, 3, false, true},
      {"arithmetic-progressive", "cjpeg -arithmetic -progressive " + rgbIn, 3, false, true},
  };
  std::vector<Input> inputs;
  for (const Made& m : made) {
    std::string path = Path(std::string(m.name) + ".jpg");
    ASSERT_EQ(Shell(m.command + " >" + Quote(path)), 0) << m.command;
    inputs.push_back({m.name, path, m.components, m.adobe, m.refused});
  }

  EncodeOptions cmykAdobe;
  EncodeJpeg(Path("cmyk-adobe.jpg"), Draw(120, 90, 4), cmykAdobe);
  inputs.push_back({"cmyk-adobe", Path("cmyk-adobe.jpg"), 4, true, false});
  EncodeOptions cmykPlain;
  cmykPlain.adobe = false;
  EncodeJpeg(Path("cmyk-plain.jpg"), Draw(90, 120, 4), cmykPlain);
  inputs.push_back({"cmyk-no-adobe", Path("cmyk-plain.jpg"), 4, false, false});
  EncodeOptions exifOnly;
  exifOnly.jfif = false;
  exifOnly.exif = true;
  EncodeJpeg(Path("exif.jpg"), rgb, exifOnly);
  inputs.push_back({"exif-only", Path("exif.jpg"), 3, false, false});
  EncodeOptions dpi;
  dpi.densityUnit = 1;
  dpi.density = 150;
  EncodeJpeg(Path("dpi150.jpg"), rgb, dpi);
  inputs.push_back({"jfif-150dpi", Path("dpi150.jpg"), 3, false, false});
  EncodeOptions dpcm;
  dpcm.densityUnit = 2;
  dpcm.density = 40;
  EncodeJpeg(Path("dpcm40.jpg"), gray, dpcm);
  inputs.push_back({"jfif-40dpcm", Path("dpcm40.jpg"), 1, false, false});

  // Junk before the SOI marker (left out) and after the EOI marker (carried).
  Bytes wrapped(100, 0x42);
  wrapped[10] = 0xFF;
  wrapped[11] = 0x00;
  Bytes jpeg = quilbex_test::ReadFile(Path("baseline-rgb.jpg"));
  wrapped.insert(wrapped.end(), jpeg.begin(), jpeg.end());
  for (int i = 0; i < 77; ++i) wrapped.push_back(static_cast<unsigned char>(i * 13));
  quilbex_test::WriteFile(Path("wrapped.jpg"), wrapped);
  inputs.push_back({"junk-around", Path("wrapped.jpg"), 3, false, false});

  for (const Input& in : inputs) CheckInput(*this, in, Path(in.name));
}

TEST_F(Render, JfifDensitiesPlaceTheImageAtTheirSize) {
  Image rgb = Draw(227, 149, 3);
  const struct {
    int unit, density;
    const char* box;
    const char* note;
  } cases[] = {
      {1, 150, "%%BoundingBox: 20 20 129 92\n", "Note: Using resolution 150 dpi.\n"},
      {2, 40, "%%BoundingBox: 20 20 181 126\n", "Note: Using resolution 101 dpi.\n"},
      {1, 300, "%%BoundingBox: 20 20 75 56\n", "Note: Using resolution 300 dpi.\n"},
  };
  for (const auto& c : cases) {
    EncodeOptions o;
    o.densityUnit = c.unit;
    o.density = c.density;
    std::string jpeg = Path("density.jpg");
    EncodeJpeg(jpeg, rgb, o);
    std::string err;
    ASSERT_EQ(Convert(jpeg, "-r 0", Path("density.eps"), &err), 0);
    std::string doc = ReadText(Path("density.eps"));
    EXPECT_NE(doc.find(c.box), std::string::npos) << doc.substr(0, 200);
    EXPECT_NE(err.find(c.note), std::string::npos) << err;
    Image image;
    EXPECT_EQ(RenderEps(Path("density.eps"), "ppmraw", "72", image), 0);
  }
}

// The interpreter's bbox device measures what the page really marks; the
// header's box must agree within one point.
TEST_F(Render, BoundingBoxMatchesTheMarkedArea) {
  WritePnm(Path("p.ppm"), Draw(150, 220, 3));
  WritePnm(Path("l.ppm"), Draw(300, 120, 3));
  ASSERT_EQ(Shell("cjpeg " + Quote(Path("p.ppm")) + " >" + Quote(Path("p.jpg"))), 0);
  ASSERT_EQ(Shell("cjpeg " + Quote(Path("l.ppm")) + " >" + Quote(Path("l.jpg"))), 0);
  const struct {
    const char* file;
    const char* options;
  } cases[] = {{"p.jpg", ""}, {"l.jpg", ""}, {"p.jpg", "-r 72"},
               {"l.jpg", "-r 200 -h"}, {"l.jpg", "-b -r 33.3"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.options);
    std::string eps = Path("box.eps");
    ASSERT_EQ(Convert(Path(c.file), c.options, eps), 0);
    std::string doc = ReadText(eps);
    double header[4], measured[4];
    size_t at = doc.find("%%BoundingBox:");
    ASSERT_EQ(std::sscanf(doc.c_str() + at, "%%%%BoundingBox: %lf %lf %lf %lf",
                          &header[0], &header[1], &header[2], &header[3]), 4);
    ASSERT_EQ(Shell("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=bbox " + Quote(eps) +
                    " 2>" + Quote(Path("bbox.txt")) + " >/dev/null"), 0);
    std::string bbox = ReadText(Path("bbox.txt"));
    at = bbox.find("%%HiResBoundingBox:");
    ASSERT_NE(at, std::string::npos) << bbox;
    ASSERT_EQ(std::sscanf(bbox.c_str() + at, "%%%%HiResBoundingBox: %lf %lf %lf %lf",
                          &measured[0], &measured[1], &measured[2], &measured[3]), 4);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(header[i], measured[i], 1.0) << i;
    std::printf("bbox: %-6s %-12s header %g %g %g %g, interpreter %.2f %.2f %.2f %.2f\n",
                c.file, c.options, header[0], header[1], header[2], header[3],
                measured[0], measured[1], measured[2], measured[3]);
  }
}

// Fit to page: the sizes are chosen so that the scale is exactly 2 points
// per pixel, and rendering at 36 dpi gives one device pixel per image pixel.
TEST_F(Render, FitsThePageUprightOrTurned) {
  const struct {
    const char* name;
    int width, height;
    bool landscape;
  } cases[] = {{"portrait", 286, 376, false},
               {"square", 286, 286, false},
               {"landscape", 376, 286, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string base = Path(c.name);
    WritePnm(base + ".ppm", Draw(c.width, c.height, 3));
    ASSERT_EQ(Shell("cjpeg -quality 95 " + Quote(base + ".ppm") + " >" + Quote(base + ".jpg")), 0);
    ASSERT_EQ(Convert(base + ".jpg", "", base + ".eps"), 0);
    Image rendered;
    ASSERT_EQ(RenderEps(base + ".eps", "ppmraw", "36", rendered), 0);
    Image decoded = Reference(base + ".jpg", 3, false);
    Image reference = decoded;
    if (c.landscape) {
      // Turned a quarter counterclockwise: the image's right column becomes
      // the top row of the page.
      reference.width = decoded.height;
      reference.height = decoded.width;
      for (int y = 0; y < reference.height; ++y) {
        for (int x = 0; x < reference.width; ++x) {
          for (int ch = 0; ch < 3; ++ch) {
            reference.At(x, y, ch) = decoded.At(decoded.width - 1 - y, x, ch);
          }
        }
      }
    }
    double difference = MeanDifference(rendered, reference);
    std::printf("render: fit-to-page %-10s %dx%d on %dx%d device pixels, mean difference %.4f\n",
                c.name, c.width, c.height, rendered.width, rendered.height, difference);
    EXPECT_LE(difference, MAX_MEAN_DIFFERENCE);
  }
}

// Every corpus file is either rendered correctly or refused with the right
// message and a non-zero status; the expected refusals are listed here.
TEST_F(Render, CorpusFilesRenderOrAreRefused) {
  std::string dir = quilbex_test::CorpusDir();
  if (dir.empty()) GTEST_SKIP() << "no JPEG corpus at " << QUILBEX_CORPUS_DIR;
  const std::map<std::string, std::string> refusedByScan = {
      {"12bit-sof1-227x149.jpg",
       "Error: 12 bits per color component not supported in PostScript level 2!\n"},
      {"lossless-sof3-16bit-gray-256x256.jpg",
       "Warning: JPEG file uses compression method C3 - proceeding anyway.\n"
       "PostScript output does not work on all PS interpreters!\n"
       "Error: 16 bits per color component not supported in PostScript level 2!\n"},
      {"height0-dnl-truncated-3360x0.jpg",
       "Error: DNL marker not supported in PostScript Level 2!\n"},
      {"width0-gray-0x800.jpg", "Error: DNL marker not supported in PostScript Level 2!\n"},
      {"truncated-in-app14-8bytes.jpg", "Error: unexpected end of JPEG file!\n"},
  };
  const std::map<std::string, bool> refusedByInterpreter = {
      {"arithmetic-sof9-227x149.jpg", true},
      {"arithmetic-progressive-sof10-227x149.jpg", true},
      {"lossless-sof3-8bit-rgb-adobe-t0-100x100.jpg", true},
  };
  std::ifstream manifest(dir + "/MANIFEST.tsv");
  std::string line;
  std::getline(manifest, line);  // column names
  int files = 0;
  while (std::getline(manifest, line)) {
    std::vector<std::string> fields;
    std::stringstream ss(line);
    std::string field;
    while (std::getline(ss, field, '\t')) fields.push_back(field);
    ASSERT_GE(fields.size(), 10u) << line;
    const std::string& name = fields[0];
    std::string path = dir + "/" + name;
    SCOPED_TRACE(name);
    ++files;
    auto refused = refusedByScan.find(name);
    if (refused != refusedByScan.end()) {
      std::string err;
      EXPECT_EQ(Convert(path, "", Path("refused.eps"), &err), 1);
      EXPECT_EQ(err, refused->second + "Error: '" + path + "' is not a proper JPEG file!\n") ;
      EXPECT_TRUE(quilbex_test::ReadFile(Path("refused.eps")).empty());
      std::printf("render: %-48s refused by the scan: %s", name.c_str(),
                  refused->second.substr(refused->second.rfind("Error:")).c_str());
      continue;
    }
    if (name == "gray-max-size-65535x65535.jpg") {
      // A header with the largest size and no data worth drawing: checked
      // for the document, not rendered.
      Bytes data = quilbex_test::ReadFile(path);
      for (int encoding = 0; encoding < 3; ++encoding) {
        std::string eps = Path("max.eps");
        ASSERT_EQ(Convert(path, ENCODING_OPTIONS[encoding], eps), 0);
        ExpectLossless(eps, encoding, data, 0);
      }
      std::printf("render: %-48s converted, not rendered (header only)\n", name.c_str());
      continue;
    }
    int components = std::atoi(fields[7].c_str());
    bool adobe = fields[9].rfind("yes", 0) == 0;
    // A file cut off inside a progressive scan renders in every encoding:
    // the text encodings end with a marker, and binary mode's filter ends
    // after the data's length, so the decoder never reads the trailer.
    CheckInput(*this,
               {name, path, components, adobe, refusedByInterpreter.count(name) > 0},
               Path("corpus"));
  }
  EXPECT_GT(files, 0);
}

}  // namespace
