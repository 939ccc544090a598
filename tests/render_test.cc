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
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "jpeg_end.h"
#include "picture.h"
#include "support.h"

namespace {

using quilbex_test::Bytes;
using quilbex_test::Draw;
using quilbex_test::EncodeJpeg;
using quilbex_test::EncodeOptions;
using quilbex_test::Image;
using quilbex_test::MeanDifference;
using quilbex_test::Quote;
using quilbex_test::ReadText;
using quilbex_test::Shell;
using quilbex_test::WritePnm;

using quilbex_test::ENCODING_NAMES;
using quilbex_test::ENCODING_OPTIONS;
using quilbex_test::MAX_MEAN_DIFFERENCE;

class Render : public ::testing::Test {
 public:
  void SetUp() override {
    if (Shell("command -v gs >/dev/null && command -v djpeg >/dev/null && "
              "command -v cjpeg >/dev/null") != 0) {
      GTEST_SKIP() << "Ghostscript or the libjpeg-turbo tools are missing "
                      "(scripts/check.sh installs them)";
    }
  }

  void TearDown() override {
    if (!dir_.empty()) Shell("rm -rf " + Quote(dir_));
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
    return quilbex_test::RenderDocument(eps, device, resolution, "-dEPSCrop", image, messages);
  }

  Image Reference(const std::string& jpeg, int components, bool adobe) {
    return quilbex_test::ReferencePicture(jpeg, components, adobe);
  }

  // Everything the test makes goes in here, and goes with it.
  quilbex_test::TempFolder folder_;
  const std::string dir_ = folder_.path;
};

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
  bool refused;  // the interpreter cannot decode it (arithmetic), but with -B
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
      // Made baseline with -B, the same picture is drawn.
      const std::string baseline = doc + ".B.eps";
      ASSERT_EQ(t.Convert(in.path, std::string(ENCODING_OPTIONS[encoding]) + " -B -r 72", baseline),
                0);
      ASSERT_EQ(t.RenderEps(baseline, in.components == 1 ? "pgmraw" : "ppmraw", "72", rendered,
                            &messages),
                0)
          << messages;
      const std::string original = eps + ".stream.jpg";
      quilbex_test::WriteFile(original, Bytes(data.begin() + soi, data.end()));
      const double made = MeanDifference(rendered, t.Reference(original, in.components, in.adobe));
      std::printf("render: %-48s %-8s with -B: mean difference %.4f\n", in.name.c_str(),
                  ENCODING_NAMES[encoding], made);
      EXPECT_LE(made, MAX_MEAN_DIFFERENCE);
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
  quilbex_test::WriteFile(Path("l6.jpg"), quilbex_test::WithApp1(quilbex_test::ReadFile(Path("l.jpg")),
                                                                 quilbex_test::ExifBody(6, true)));
  const struct {
    const char* file;
    const char* options;
  } cases[] = {{"p.jpg", ""}, {"l.jpg", ""}, {"p.jpg", "-r 72"},
               {"l.jpg", "-r 200 -h"}, {"l.jpg", "-b -r 33.3"},
               // Other pages, centring and the orientation drawn.
               {"l6.jpg", "-a"}, {"l6.jpg", "-ac -p a4 -m 1in"}, {"l.jpg", "-c -p a5 -m 0"},
               {"l.jpg", "-uc -p 400x300mm"}, {"p.jpg", "-c -r 150 -p a6"},
               {"l6.jpg", "-ac -r 300 -p 100x100"}};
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

// -a draws a picture stored with any of the eight EXIF orientations as it
// is meant to be seen, in each layout: placed at -r 72, fitted, and fitted
// with -u. A portrait and a landscape picture of coloured quadrants (every
// turn and mirror of them differs) get each orientation spliced in as an
// EXIF APP1 segment, in alternating byte orders; the reference is the
// stored picture turned or mirrored by jpegtran and decoded by djpeg. The
// fitted pages are chosen so that the scale is exactly 2 points per pixel,
// and rendering at 36 dpi gives one device pixel per image pixel.
TEST_F(Render, ExifOrientationsAreDrawnUpright) {
  if (Shell("command -v jpegtran >/dev/null") != 0) GTEST_SKIP() << "jpegtran is missing";
  const struct {
    const char* name;
    int width, height;  // as stored; whole MCUs, so that jpegtran is exact
  } pictures[] = {{"portrait", 144, 208}, {"landscape", 240, 160}};
  std::string table;
  for (const auto& p : pictures) {
    std::string base = Path(p.name);
    WritePnm(base + ".ppm", quilbex_test::DrawQuadrants(p.width, p.height));
    ASSERT_EQ(Shell("cjpeg -quality 95 " + Quote(base + ".ppm") + " >" + Quote(base + ".jpg")), 0);
    Bytes stored = quilbex_test::ReadFile(base + ".jpg");
    for (int orientation = 1; orientation <= 8; ++orientation) {
      const std::string tagged = base + "-" + std::to_string(orientation) + ".jpg";
      quilbex_test::WriteFile(tagged, quilbex_test::WithApp1(stored, quilbex_test::ExifBody(
                                                                 orientation, orientation % 2 == 0)));
      Image upright = quilbex_test::UprightReference(base + ".jpg", orientation);
      const bool swapped = orientation >= 5;
      const int w = swapped ? p.height : p.width, h = swapped ? p.width : p.height;
      const bool turned = h < w;  // fitted without -u
      const std::string fitPage = turned ? std::to_string(2 * h + 40) + "x" + std::to_string(2 * w + 40)
                                         : std::to_string(2 * w + 40) + "x" + std::to_string(2 * h + 40);
      const std::string uprightPage = std::to_string(2 * w + 40) + "x" + std::to_string(2 * h + 40);
      const struct {
        const char* layout;
        std::string options, resolution;
        bool turned;
      } layouts[] = {
          {"placed", "-a -r 72", "72", false},
          {"fitted", "-a -p " + fitPage, "36", turned},
          {"fitted-u", "-au -p " + uprightPage, "36", false},
      };
      char row[160];
      std::snprintf(row, sizeof row, "orientation: %-9s %d", p.name, orientation);
      table += row;
      for (const auto& l : layouts) {
        SCOPED_TRACE(std::string(p.name) + " orientation " + std::to_string(orientation) + " " +
                     l.layout);
        std::string eps = tagged + "." + l.layout + ".eps";
        std::string err;
        ASSERT_EQ(Convert(tagged, l.options, eps, &err), 0) << err;
        EXPECT_EQ(err.find("EXIF"), std::string::npos) << err;
        Image rendered;
        std::string messages;
        ASSERT_EQ(RenderEps(eps, "ppmraw", l.resolution, rendered, &messages), 0) << messages;
        Image reference = l.turned ? quilbex_test::TurnCounterClockwise(upright) : upright;
        double difference = MeanDifference(rendered, reference);
        std::printf("render: orientation %-9s %d %-8s %dx%d on %dx%d device pixels, mean "
                    "difference %.4f\n",
                    p.name, orientation, l.layout, reference.width, reference.height,
                    rendered.width, rendered.height, difference);
        EXPECT_LE(difference, MAX_MEAN_DIFFERENCE);
        std::snprintf(row, sizeof row, "  %-8s %8.4f", l.layout, difference);
        table += row;
      }
      table += "\n";
    }
  }
  std::printf("%s", table.c_str());
}

// Every corpus file is either rendered correctly or refused with the right
// message and a non-zero status; the expected refusals are listed here.
TEST_F(Render, CorpusFilesRenderOrAreRefused) {
  std::string dir = quilbex_test::CorpusDir();
  if (dir.empty()) GTEST_SKIP() << "no JPEG corpus at " << QUILBEX_CORPUS_DIR;
  const std::map<std::string, std::string> refusedByScan = {
      {"12bit-sof1-227x149.jpg",
       "Error: 12 bits per color component not supported in PostScript level 2!\n"},
      {"height0-dnl-truncated-3360x0.jpg",
       "Error: DNL marker not supported in PostScript Level 2!\n"},
      {"width0-gray-0x800.jpg", "Error: DNL marker not supported in PostScript Level 2!\n"},
      {"truncated-in-app14-8bytes.jpg", "Error: unexpected end of JPEG file!\n"},
  };
  const std::map<std::string, bool> refusedByInterpreter = {
      {"arithmetic-sof9-227x149.jpg", true},
      {"arithmetic-progressive-sof10-227x149.jpg", true},
  };
  // Lossless pictures, which no DCTDecode filter decodes, end the run with
  // that one line.
  const std::set<std::string> refusedAsLossless = {
      "lossless-sof3-16bit-gray-256x256.jpg",
      "lossless-sof3-8bit-rgb-adobe-t0-100x100.jpg",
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
    if (refusedAsLossless.count(name) > 0) {
      std::string err;
      EXPECT_EQ(Convert(path, "", Path("refused.eps"), &err), 1);
      EXPECT_EQ(err, "Error: JPEG file uses lossless compression (method C3) - PostScript "
                     "cannot decode it!\n");
      EXPECT_TRUE(quilbex_test::ReadFile(Path("refused.eps")).empty());
      std::printf("render: %-48s refused as lossless\n", name.c_str());
      continue;
    }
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

// With -t the data section is the picture from its SOI marker to its EOI
// marker inclusive, whatever follows it (here 200 KB of marker-like bytes),
// and the document renders as the picture alone decodes.
TEST_F(Render, TrimmedDocumentsCarryThePictureAlone) {
  std::vector<quilbex_test::TrailingCase> cases = quilbex_test::MakeTrailingCases(dir_);
  ASSERT_FALSE(cases.empty());
  for (const auto& c : cases) {
    std::string name = c.name;
    for (char& ch : name) {
      if (ch == ' ') ch = '-';
    }
    std::string jpeg = Path(name + ".jpg");
    std::string picture = Path(name + ".picture.jpg");
    quilbex_test::WriteFile(jpeg, c.file);
    quilbex_test::WriteFile(picture, c.picture);
    Image reference = Reference(picture, c.components, false);
    for (int encoding = 0; encoding < 3; ++encoding) {
      SCOPED_TRACE(c.name + " " + ENCODING_NAMES[encoding]);
      std::string doc = Path(name + "." + ENCODING_NAMES[encoding] + ".eps");
      std::string err;
      ASSERT_EQ(Convert(jpeg, std::string(ENCODING_OPTIONS[encoding]) + " -t -r 72", doc, &err), 0);
      EXPECT_EQ(err.find("after the end of the picture"), std::string::npos) << err;
      quilbex_test::DocumentParts parts = quilbex_test::SplitDocument(ReadText(doc), encoding);
      EXPECT_TRUE(parts.ok);
      EXPECT_TRUE(parts.data == c.picture) << "data section is not the picture alone";
      Image rendered;
      std::string messages;
      ASSERT_EQ(RenderEps(doc, c.components == 1 ? "pgmraw" : "ppmraw", "72", rendered,
                          &messages), 0) << messages;
      double difference = MeanDifference(rendered, reference);
      std::printf("render: -t %-20s %-8s %dx%d mean difference %.4f\n", c.name.c_str(),
                  ENCODING_NAMES[encoding], reference.width, reference.height, difference);
      EXPECT_LE(difference, MAX_MEAN_DIFFERENCE);
    }
    // Without -t everything is carried, and a note says so.
    std::string doc = Path(name + ".whole.eps");
    std::string err;
    ASSERT_EQ(Convert(jpeg, "-r 72", doc, &err), 0);
    EXPECT_NE(err.find("Note: " + std::to_string(c.file.size() - c.picture.size()) +
                       " bytes after the end of the picture are carried - use -t to leave "
                       "them out.\n"),
              std::string::npos) << err;
    EXPECT_TRUE(quilbex_test::SplitDocument(ReadText(doc), 1).data == c.file);
  }
}

}  // namespace
