// Documents of many pages (-f ps, -f pdf), proven by real tools: qpdf checks
// every PDF, pdfimages takes the JPEG data back out byte for byte, Poppler's
// pdftoppm and Ghostscript draw every page as the reference decoder draws
// the picture turned by jpegtran, and the page tools of psutils (psselect,
// psnup) take the PostScript documents apart and put them together again.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pdf/writer.h"
#include "picture.h"
#include "support.h"

namespace {

using quilbex_test::Bytes;
using quilbex_test::DifferenceAt;
using quilbex_test::Image;
using quilbex_test::Quote;
using quilbex_test::ReadText;
using quilbex_test::Shell;
using quilbex_test::MAX_MEAN_DIFFERENCE;

// How far Poppler's drawing may stand from the reference decoder's.
constexpr double MAX_POPPLER_DIFFERENCE = 16.0;

Image MirroredLeftToRight(const Image& image) {
  Image mirrored = image;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      for (int c = 0; c < image.channels; ++c) {
        mirrored.At(x, y, c) = image.At(image.width - 1 - x, y, c);
      }
    }
  }
  return mirrored;
}

class Documents : public ::testing::Test {
 public:
  void SetUp() override {
    if (Shell("command -v gs >/dev/null && command -v djpeg >/dev/null && "
              "command -v cjpeg >/dev/null && command -v jpegtran >/dev/null") != 0) {
      GTEST_SKIP() << "Ghostscript or the libjpeg-turbo tools are missing "
                      "(scripts/check.sh installs them)";
    }
  }

  std::string Path(const std::string& name) { return folder_.path + "/" + name; }

  // Runs the program on the pictures; returns the exit status, with its
  // messages in err.
  int Run(const std::string& options, const std::vector<std::string>& pictures,
          const std::string& document, std::string* err = nullptr) {
    std::string command = std::string(QUILBEX_BINARY) + " " + options + " -o " + Quote(document);
    for (const std::string& p : pictures) command += " " + Quote(p);
    const std::string errPath = document + ".err";
    int status = Shell(command + " 2>" + Quote(errPath));
    if (err != nullptr) *err = ReadText(errPath);
    return status;
  }

  // One page of a PDF drawn by Poppler at 72 dpi, in colour.
  bool PopplerPage(const std::string& pdf, int page, Image& image) {
    const std::string out = pdf + ".poppler" + std::to_string(page);
    if (Shell("pdftoppm -r 72 -f " + std::to_string(page) + " -l " + std::to_string(page) +
              " -singlefile " + Quote(pdf) + " " + Quote(out) + " 2>/dev/null") != 0) {
      return false;
    }
    return quilbex_test::ReadPnm(out + ".ppm", image);
  }

  // One page of a document drawn by Ghostscript at 72 dpi, in colour, on
  // the page size the document asks for.
  bool GhostscriptPage(const std::string& document, int page, Image& image,
                       std::string* messages) {
    const std::string copy = document + ".page" + std::to_string(page);
    Shell("cp " + Quote(document) + " " + Quote(copy));
    return quilbex_test::RenderDocument(copy, "ppmraw", "72",
                                        "-dFirstPage=" + std::to_string(page) +
                                            " -dLastPage=" + std::to_string(page),
                                        image, messages) == 0;
  }

  quilbex_test::TempFolder folder_;
};

// A picture of one test: its JPEG, and how it is meant to be drawn.
struct Picture {
  std::string jpeg;
  Image reference;  // upright, as the reference decoder draws it
  int components;
  int width, height;  // as drawn
};

// Every orientation of a portrait and a landscape picture, a gray and an
// Adobe CMYK picture, as the pages of one PDF whose pages take each
// picture's size at 72 dpi: qpdf finds nothing to say, every image comes
// back out byte for byte, every page has the picture's size, and both
// renderers draw each page as the reference decoder draws the upright
// picture.
TEST_F(Documents, PdfPagesDrawEveryPictureAsItIsMeantToBeSeen) {
  if (Shell("command -v qpdf >/dev/null && command -v pdfimages >/dev/null && "
            "command -v pdftoppm >/dev/null && command -v pdfinfo >/dev/null") != 0) {
    GTEST_SKIP() << "qpdf or poppler-utils is missing (scripts/check.sh installs them)";
  }
  std::vector<Picture> pictures;
  const struct {
    const char* name;
    int width, height;
  } shapes[] = {{"portrait", 144, 208}, {"landscape", 240, 160}};
  for (const auto& s : shapes) {
    const std::string base = Path(s.name);
    quilbex_test::WritePnm(base + ".ppm", quilbex_test::DrawQuadrants(s.width, s.height));
    ASSERT_EQ(Shell("cjpeg -quality 95 " + Quote(base + ".ppm") + " >" + Quote(base + ".jpg")), 0);
    const Bytes stored = quilbex_test::ReadFile(base + ".jpg");
    for (int orientation = 1; orientation <= 8; ++orientation) {
      Picture p;
      p.jpeg = base + "-" + std::to_string(orientation) + ".jpg";
      quilbex_test::WriteFile(p.jpeg, quilbex_test::WithApp1(stored, quilbex_test::ExifBody(
                                                                  orientation, orientation % 2 == 0)));
      p.reference = quilbex_test::UprightReference(base + ".jpg", orientation);
      p.components = 3;
      p.width = p.reference.width;
      p.height = p.reference.height;
      pictures.push_back(p);
    }
  }
  {
    Picture gray;
    gray.jpeg = Path("gray.jpg");
    quilbex_test::WritePnm(Path("gray.pgm"), quilbex_test::Draw(160, 96, 1));
    ASSERT_EQ(Shell("cjpeg -quality 90 " + Quote(Path("gray.pgm")) + " >" + Quote(gray.jpeg)), 0);
    gray.reference = quilbex_test::ReferencePicture(gray.jpeg, 1, false);
    gray.components = 1;
    gray.width = 160;
    gray.height = 96;
    pictures.push_back(gray);
    Picture cmyk;
    cmyk.jpeg = Path("cmyk.jpg");
    quilbex_test::EncodeJpeg(cmyk.jpeg, quilbex_test::Draw(96, 128, 4), quilbex_test::EncodeOptions());
    cmyk.reference = quilbex_test::ReferencePicture(cmyk.jpeg, 4, true);
    cmyk.components = 4;
    cmyk.width = 96;
    cmyk.height = 128;
    pictures.push_back(cmyk);
  }
  std::vector<std::string> names;
  for (const Picture& p : pictures) names.push_back(p.jpeg);
  const std::string pdf = Path("album.pdf");
  std::string err;
  ASSERT_EQ(Run("-f pdf -a -F page -r 72 -m 0", names, pdf, &err), 0) << err;

  // qpdf: no error and no warning.
  ASSERT_EQ(Shell("qpdf --check " + Quote(pdf) + " >" + Quote(pdf + ".qpdf") + " 2>&1"), 0)
      << ReadText(pdf + ".qpdf");
  EXPECT_EQ(ReadText(pdf + ".qpdf").find("WARNING"), std::string::npos) << ReadText(pdf + ".qpdf");

  // pdfimages: each image is the JPEG file itself.
  ASSERT_EQ(Shell("cd " + Quote(folder_.path) + " && pdfimages -j album.pdf image"), 0);
  for (size_t i = 0; i < pictures.size(); ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "image-%03zu.jpg", i);
    EXPECT_TRUE(quilbex_test::ReadFile(Path(name)) == quilbex_test::ReadFile(pictures[i].jpeg))
        << "image " << i << " differs from " << pictures[i].jpeg;
  }

  // pdfinfo: page n has picture n's size.
  ASSERT_EQ(Shell("pdfinfo -f 1 -l " + std::to_string(pictures.size()) + " " + Quote(pdf) + " >" +
                  Quote(pdf + ".info")),
            0);
  const std::string info = ReadText(pdf + ".info");
  for (size_t i = 0; i < pictures.size(); ++i) {
    char prefix[32], size[48];
    std::snprintf(prefix, sizeof prefix, "Page %4zu size:", i + 1);
    std::snprintf(size, sizeof size, " %d x %d pts", pictures[i].width, pictures[i].height);
    const size_t at = info.find(prefix);
    ASSERT_NE(at, std::string::npos) << prefix << "\n" << info;
    const std::string line = info.substr(at, info.find('\n', at) - at);
    EXPECT_NE(line.find(size), std::string::npos) << line;
  }

  for (size_t i = 0; i < pictures.size(); ++i) {
    const Picture& p = pictures[i];
    const int page = static_cast<int>(i) + 1;
    SCOPED_TRACE(p.jpeg);
    Image drawn;
    std::string messages;
    ASSERT_TRUE(GhostscriptPage(pdf, page, drawn, &messages)) << messages;
    const double byGhostscript = DifferenceAt(drawn, p.reference, 0, 0);
    EXPECT_LE(byGhostscript, MAX_MEAN_DIFFERENCE);
    // Poppler decodes JPEG data with arithmetic of its own (measured here:
    // up to 1.6 from the reference for colour, 13.5 for the gray picture's
    // fine lines), and turns CMYK into RGB by its own simple formula, not
    // by the colour management the reference goes through (its CMYK page
    // is not compared). Its page must be near the reference, and far nearer
    // to it than to the reference mirrored, which is what a wrong turn or
    // mirror would give.
    Image byPoppler;
    ASSERT_TRUE(PopplerPage(pdf, page, byPoppler));
    double popplerDifference = 0.0;
    if (p.components != 4) {
      popplerDifference = DifferenceAt(byPoppler, p.reference, 0, 0);
      EXPECT_LE(popplerDifference, MAX_POPPLER_DIFFERENCE);
      EXPECT_LT(3.0 * popplerDifference,
                DifferenceAt(byPoppler, MirroredLeftToRight(p.reference), 0, 0));
    }
    std::printf("pdf page %2d %-16s %3dx%-3d Ghostscript %.4f Poppler %.4f\n", page,
                p.jpeg.substr(p.jpeg.rfind('/') + 1).c_str(), p.width, p.height, byGhostscript,
                popplerDifference);
  }
}

// The page size of every fit mode as pdfinfo reads it: the paper, or with
// page the picture at its resolution plus the margins.
TEST_F(Documents, PdfPageSizesFollowTheFitMode) {
  if (Shell("command -v pdfinfo >/dev/null && command -v qpdf >/dev/null") != 0) {
    GTEST_SKIP() << "pdfinfo or qpdf is missing (scripts/check.sh installs them)";
  }
  const std::string jpeg = Path("p.jpg");
  // 300x200 pixels at 150 dpi: 144 by 96 points.
  quilbex_test::EncodeOptions at150;
  at150.densityUnit = 1;
  at150.density = 150;
  quilbex_test::EncodeJpeg(jpeg, quilbex_test::Draw(300, 200, 3), at150);
  const struct {
    const char* options;
    const char* size;
  } rows[] = {
      {"", "612 x 792"},
      {"-F into -p a4", "595 x 842"},
      {"-F shrink -p a5", "420 x 595"},
      {"-F fill -p 400x300 -m 10", "400 x 300"},
      {"-F exact -p a6", "297 x 420"},
      {"-F page", "144 x 96"},           // no margin unless -m gives one
      {"-F page -m 20", "184 x 136"},    // 144 x 96 plus 20 on each side
      {"-F page -m 0", "144 x 96"},
      {"-F page -r 72 -m 1in", "444 x 344"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.options);
    const std::string pdf = Path("p.pdf");
    std::string err;
    ASSERT_EQ(Run(std::string("-f pdf ") + row.options, {jpeg}, pdf, &err), 0) << err;
    ASSERT_EQ(Shell("pdfinfo " + Quote(pdf) + " >" + Quote(pdf + ".info")), 0);
    EXPECT_NE(ReadText(pdf + ".info").find(std::string(" ") + row.size + " pts"),
              std::string::npos)
        << ReadText(pdf + ".info");
    ASSERT_EQ(Shell("qpdf --check " + Quote(pdf) + " >" + Quote(pdf + ".qpdf") + " 2>&1"), 0);
    EXPECT_EQ(ReadText(pdf + ".qpdf").find("WARNING"), std::string::npos);
  }
}

// Three pictures of different colours as a three-page PostScript document in
// each encoding: Ghostscript draws each page with its picture; psselect -p2
// keeps the second alone; psnup -2 puts the first two on one sheet and the
// third on the next.
TEST_F(Documents, PostScriptPagesSurviveThePageTools) {
  if (Shell("command -v psselect >/dev/null && command -v psnup >/dev/null") != 0) {
    GTEST_SKIP() << "psutils is missing (scripts/check.sh installs it)";
  }
  std::vector<std::string> names;
  std::vector<Image> references;
  for (int i = 0; i < 3; ++i) {
    // Pictures as drawn, each with one channel held high: red, green, blue.
    Image image = quilbex_test::Draw(120, 160, 3);
    for (int y = 0; y < image.height; ++y) {
      for (int x = 0; x < image.width; ++x) {
        for (int c = 0; c < 3; ++c) {
          unsigned char& v = image.At(x, y, c);
          v = c == i ? static_cast<unsigned char>(200 + v % 56) : static_cast<unsigned char>(v / 4);
        }
      }
    }
    const std::string base = Path("picture" + std::to_string(i));
    quilbex_test::WritePnm(base + ".ppm", image);
    ASSERT_EQ(Shell("cjpeg -quality 95 " + Quote(base + ".ppm") + " >" + Quote(base + ".jpg")), 0);
    names.push_back(base + ".jpg");
    references.push_back(quilbex_test::ReferencePicture(base + ".jpg", 3, false));
  }
  // The strongest channel over a whole rendering, ignoring white paper.
  auto dominant = [](const Image& image, int counts[3]) {
    counts[0] = counts[1] = counts[2] = 0;
    for (int y = 0; y < image.height; ++y) {
      for (int x = 0; x < image.width; ++x) {
        int best = 0;
        for (int c = 1; c < 3; ++c) {
          if (image.At(x, y, c) > image.At(x, y, best)) best = c;
        }
        int low = 255;
        for (int c = 0; c < 3; ++c) low = std::min(low, static_cast<int>(image.At(x, y, c)));
        if (low < 128) ++counts[best];
      }
    }
  };
  for (int encoding = 0; encoding < 3; ++encoding) {
    SCOPED_TRACE(quilbex_test::ENCODING_NAMES[encoding]);
    const std::string ps = Path(std::string("three-") + quilbex_test::ENCODING_NAMES[encoding] + ".ps");
    std::string err;
    // Each picture on a page of its size at 72 dpi, at the page's corner.
    ASSERT_EQ(Run(std::string("-f ps -F page -r 72 -m 0 ") + quilbex_test::ENCODING_OPTIONS[encoding],
                  names, ps, &err),
              0)
        << err;
    for (int page = 1; page <= 3; ++page) {
      Image drawn;
      std::string messages;
      ASSERT_TRUE(GhostscriptPage(ps, page, drawn, &messages)) << messages;
      const double difference = DifferenceAt(drawn, references[page - 1], 0, 0);
      std::printf("ps %-7s page %d: difference %.4f\n", quilbex_test::ENCODING_NAMES[encoding],
                  page, difference);
      EXPECT_LE(difference, MAX_MEAN_DIFFERENCE) << "page " << page;
    }

    const std::string second = ps + ".p2.ps";
    ASSERT_EQ(Shell("psselect -p2 " + Quote(ps) + " " + Quote(second) + " 2>/dev/null"), 0);
    Image drawn;
    std::string messages;
    ASSERT_EQ(quilbex_test::RenderDocument(second, "ppmraw", "72", "", drawn, &messages), 0)
        << messages;
    EXPECT_LE(DifferenceAt(drawn, references[1], 0, 0), MAX_MEAN_DIFFERENCE);

    const std::string two = ps + ".2up.ps";
    ASSERT_EQ(Shell("psnup -2 -pa4 " + Quote(ps) + " " + Quote(two) + " 2>/dev/null"), 0);
    const std::string sheets = ReadText(two);
    EXPECT_NE(sheets.find("%%Pages: 2"), std::string::npos);
    int counts[3];
    Image sheet;
    ASSERT_TRUE(GhostscriptPage(two, 1, sheet, &messages)) << messages;
    dominant(sheet, counts);
    EXPECT_GT(counts[0], 1000);
    EXPECT_GT(counts[1], 1000);
    EXPECT_LT(counts[2], 100);
    ASSERT_TRUE(GhostscriptPage(two, 2, sheet, &messages)) << messages;
    dominant(sheet, counts);
    EXPECT_LT(counts[0], 100);
    EXPECT_LT(counts[1], 100);
    EXPECT_GT(counts[2], 1000);
  }
}

// The picture turned by 180 degrees: what a page turned the wrong way
// round shows.
Image Turned180(const Image& image) {
  Image turned = image;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      for (int c = 0; c < image.channels; ++c) {
        turned.At(x, y, c) = image.At(image.width - 1 - x, image.height - 1 - y, c);
      }
    }
  }
  return turned;
}

// A picture wider than high, fitted and so turned to landscape on upright
// paper, stands upright where a viewer shows the page: Poppler and
// Ghostscript draw the PDF page turned by its /Rotate, and Ghostscript's
// PDF writer turns the PostScript page by its %%PageOrientation comment.
// The paper of 200 by 280 points with a margin of 20 holds the 240 by 160
// picture at 1 point a pixel, so that each drawing is compared with the
// reference decoder's picture sample by sample: the coloured quadrants
// (red top left) tell upright from turned.
TEST_F(Documents, LandscapePagesStandUprightInViewers) {
  if (Shell("command -v pdftoppm >/dev/null && command -v pdfinfo >/dev/null && "
            "command -v ps2pdf >/dev/null") != 0) {
    GTEST_SKIP() << "poppler-utils or ps2pdf (Ghostscript) is missing (scripts/check.sh "
                    "installs them)";
  }
  const std::string jpeg = Path("wide.jpg");
  quilbex_test::WritePnm(Path("wide.ppm"), quilbex_test::DrawQuadrants(240, 160));
  ASSERT_EQ(Shell("cjpeg -quality 95 " + Quote(Path("wide.ppm")) + " >" + Quote(jpeg)), 0);
  const Image reference = quilbex_test::ReferencePicture(jpeg, 3, false);
  const Image wrongWay = Turned180(reference);
  std::string err;

  const std::string pdf = Path("wide.pdf");
  ASSERT_EQ(Run("-f pdf -p 200x280 -m 20", {jpeg}, pdf, &err), 0) << err;
  ASSERT_EQ(Shell("pdfinfo " + Quote(pdf) + " >" + Quote(pdf + ".info")), 0);
  const std::string info = ReadText(pdf + ".info");
  EXPECT_NE(info.find(" 200 x 280 pts"), std::string::npos) << info;  // the paper upright
  EXPECT_NE(info.find("Page rot:        90"), std::string::npos) << info;
  Image byPoppler, byGhostscript;
  ASSERT_TRUE(PopplerPage(pdf, 1, byPoppler));
  ASSERT_TRUE(GhostscriptPage(pdf, 1, byGhostscript, &err)) << err;

  // The PostScript page through Ghostscript's PDF writer, which reads the
  // page's orientation comment as a viewer does, then drawn by Ghostscript.
  const std::string ps = Path("wide.ps");
  ASSERT_EQ(Run("-f ps -p 200x280 -m 20", {jpeg}, ps, &err), 0) << err;
  EXPECT_NE(ReadText(ps).find("%%PageOrientation: Landscape\n%%BeginPageSetup\n"
                              "/setpagedevice where {pop << /PageSize [200 280] >>"),
            std::string::npos);
  const std::string viaGhostscript = Path("wide-ps.pdf");
  ASSERT_EQ(Shell("ps2pdf " + Quote(ps) + " " + Quote(viaGhostscript)), 0);
  Image fromPostScript;
  ASSERT_TRUE(GhostscriptPage(viaGhostscript, 1, fromPostScript, &err)) << err;

  const struct {
    const char* renderer;
    const Image& page;
    double limit;
  } drawings[] = {
      {"Poppler (PDF)", byPoppler, MAX_POPPLER_DIFFERENCE},
      {"Ghostscript (PDF)", byGhostscript, MAX_MEAN_DIFFERENCE},
      {"Ghostscript (PostScript)", fromPostScript, MAX_MEAN_DIFFERENCE},
  };
  for (const auto& d : drawings) {
    SCOPED_TRACE(d.renderer);
    // Shown turned: 280 wide, 200 high, the picture 20 from the left and top.
    EXPECT_EQ(d.page.width, 280);
    EXPECT_EQ(d.page.height, 200);
    const double upright = DifferenceAt(d.page, reference, 20, 20);
    const double turned = DifferenceAt(d.page, wrongWay, 20, 20);
    EXPECT_LE(upright, d.limit);
    EXPECT_GT(turned, 10.0 * upright + 20.0);
    std::printf("landscape page by %-24s upright %.4f, turned the wrong way %.1f\n", d.renderer,
                upright, turned);
  }
}

// What is written on the page, in each format: the box the picture takes
// (EPS and PostScript: the bounding box; PDF: the translation and the
// media box), whether the page is turned for viewers, and the image matrix
// (PostScript) or the orientation's cm (PDF), which tell whether the EXIF
// orientation is applied.
std::string PageGeometry(const std::string& document, const std::string& format) {
  auto line = [&document](const std::string& start) {
    const size_t at = document.find(start);
    if (at == std::string::npos) return std::string("-");
    const size_t from = at + start.size();
    return document.substr(from, document.find('\n', from) - from);
  };
  if (format == "pdf") {
    // The placement, the turn and the orientation's matrix are the first,
    // and the last two lines with "cm" before "/Im1 Do".
    const size_t draw = document.find("/Im1 Do");
    const size_t start = document.find("q\n1 0 0 1 ");
    if (draw == std::string::npos || start == std::string::npos) return "no drawing";
    const std::string at = document.substr(start + 2, document.find(" cm\n", start + 2) - start - 2);
    const size_t last = document.rfind(" cm\n", draw);
    const size_t lineStart = document.rfind('\n', last - 1) + 1;
    const std::string orientation = document.substr(lineStart, last - lineStart);
    const size_t box = document.find("/MediaBox [");
    const std::string media = document.substr(box + 11, document.find(']', box) - box - 11);
    return "at " + at + " | page " + media + " | matrix " + orientation + " | " +
           (document.find("/Rotate 90") != std::string::npos ? "rotate 90" : "upright");
  }
  const std::string box = format == "eps" ? line("%%BoundingBox: ") : line("%%PageBoundingBox: ");
  const std::string matrix = line("/ImageMatrix [ ");
  return "box " + box + " | matrix " + matrix.substr(0, matrix.find(" ]")) + " | " +
         (document.find("%%PageOrientation: Landscape") != std::string::npos
              ? "landscape"
              : document.find("90 rotate") != std::string::npos ? "turned" : "upright");
}

// The defaults of the paged documents, read off the written pages, against
// EPS, which keeps the placement as given: a picture of 100 by 200 pixels
// without a resolution is centred on the page in ps and pdf (at the margin
// in EPS); with -F page the page is the picture alone, a margin only with
// -m; a picture stored 200 by 100 with EXIF orientation 6 is drawn upright
// (100 by 200, portrait) in ps and pdf, as stored (landscape) with
// --no-orient and in EPS, where -a applies it.
TEST_F(Documents, PagedDocumentsCentreFitAndOrientByDefault) {
  quilbex_test::WritePnm(Path("tall.ppm"), quilbex_test::Draw(100, 200, 3));
  quilbex_test::WritePnm(Path("wide.ppm"), quilbex_test::Draw(200, 100, 3));
  ASSERT_EQ(Shell("cjpeg " + Quote(Path("tall.ppm")) + " >" + Quote(Path("tall.jpg"))), 0);
  ASSERT_EQ(Shell("cjpeg " + Quote(Path("wide.ppm")) + " >" + Quote(Path("stored.jpg"))), 0);
  quilbex_test::WriteFile(Path("turned.jpg"),
                          quilbex_test::WithApp1(quilbex_test::ReadFile(Path("stored.jpg")),
                                                 quilbex_test::ExifBody(6, false)));
  // Fitted into 572 by 752 points: 376 by 752, centred 98 points in; as
  // drawn turned by orientation 6, the matrix maps the square onto the
  // stored picture's columns running down.
  const char* const tallPdf = "at 1 0 0 1 118 20 | page 0 0 612 792 | matrix 1 0 0 1 0 0 | upright";
  const char* const upright6Pdf =
      "at 1 0 0 1 118 20 | page 0 0 612 792 | matrix 0 -1 1 0 0 1 | upright";
  // As stored, wider than high: turned to landscape, centred (its right
  // edge 98 points inside the right margin), and the page turned for
  // viewers.
  const char* const turnedPdf =
      "at 1 0 0 1 494 20 | page 0 0 612 792 | matrix 1 0 0 1 0 0 | rotate 90";
  const struct {
    const char* format;
    const char* options;
    const char* picture;
    const char* geometry;
  } rows[] = {
      {"eps", "", "tall.jpg", "box 20 20 396 772 | matrix 100 0 0 -200 0 200 | upright"},
      {"ps", "", "tall.jpg", "box 118 20 494 772 | matrix 100 0 0 -200 0 200 | upright"},
      {"pdf", "", "tall.jpg", tallPdf},
      {"ps", "-c", "tall.jpg", "box 118 20 494 772 | matrix 100 0 0 -200 0 200 | upright"},
      {"eps", "-F page", "tall.jpg", "box 20 20 120 220 | matrix 100 0 0 -200 0 200 | upright"},
      {"ps", "-F page", "tall.jpg", "box 0 0 100 200 | matrix 100 0 0 -200 0 200 | upright"},
      {"pdf", "-F page", "tall.jpg",
       "at 1 0 0 1 0 0 | page 0 0 100 200 | matrix 1 0 0 1 0 0 | upright"},
      {"pdf", "-F page -m 10", "tall.jpg",
       "at 1 0 0 1 10 10 | page 0 0 120 220 | matrix 1 0 0 1 0 0 | upright"},
      {"pdf", "-F page -m 20", "tall.jpg",
       "at 1 0 0 1 20 20 | page 0 0 140 240 | matrix 1 0 0 1 0 0 | upright"},
      {"eps", "", "turned.jpg", "box 216 20 592 772 | matrix 200 0 0 -100 0 100 | turned"},
      {"eps", "-a", "turned.jpg", "box 20 20 396 772 | matrix 0 -100 -200 0 200 100 | upright"},
      {"ps", "", "turned.jpg", "box 118 20 494 772 | matrix 0 -100 -200 0 200 100 | upright"},
      {"pdf", "", "turned.jpg", upright6Pdf},
      {"pdf", "-a", "turned.jpg", upright6Pdf},
      {"ps", "--no-orient", "turned.jpg",
       "box 118 20 494 772 | matrix 200 0 0 -100 0 100 | landscape"},
      {"pdf", "--no-orient", "turned.jpg", turnedPdf},
      {"pdf", "-a --no-orient", "turned.jpg", turnedPdf},
      {"pdf", "--no-orient -a", "turned.jpg", upright6Pdf},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.format) + " " + row.options + " " + row.picture);
    const std::string out = Path(std::string("out.") + row.format);
    std::string err;
    ASSERT_EQ(Run(std::string("-f ") + row.format + " " + row.options, {Path(row.picture)}, out,
                  &err),
              0)
        << err;
    EXPECT_EQ(PageGeometry(ReadText(out), row.format), row.geometry);
    // The note that points to -a comes where the orientation is not applied
    // and --no-orient did not ask for that.
    const bool noted = err.find("not applied - use -a") != std::string::npos;
    EXPECT_EQ(noted, std::string(row.picture) == "turned.jpg" &&
                         std::string(row.format) == "eps" && std::string(row.options).empty())
        << err;
  }
}

// A run that fails on one of its pictures writes no document: the -o file
// keeps what it held, and the status is 1.
TEST_F(Documents, AFailedPictureLeavesTheOutputAsItWas) {
  quilbex_test::WritePnm(Path("p.ppm"), quilbex_test::Draw(64, 48, 3));
  ASSERT_EQ(Shell("cjpeg " + Quote(Path("p.ppm")) + " >" + Quote(Path("p.jpg"))), 0);
  quilbex_test::WriteFile(Path("bad.jpg"), Bytes{'n', 'o', 't', ' ', 'a', ' ', 'j', 'p', 'e', 'g'});
  for (const char* format : {"ps", "pdf"}) {
    SCOPED_TRACE(format);
    const std::string out = Path(std::string("out.") + format);
    quilbex_test::WriteFile(out, Bytes{'o', 'l', 'd'});
    std::string err;
    EXPECT_EQ(Run(std::string("-f ") + format, {Path("p.jpg"), Path("bad.jpg"), Path("p.jpg")}, out,
                  &err),
              1);
    EXPECT_NE(err.find("Error: '" + Path("bad.jpg") + "' is not a proper JPEG file!"),
              std::string::npos)
        << err;
    EXPECT_EQ(ReadText(out), "old");
    EXPECT_EQ(Run(std::string("-f ") + format, {Path("p.jpg"), Path("missing.jpg")}, out, &err), 1);
    EXPECT_NE(err.find("Error: couldn't read JPEG file '" + Path("missing.jpg") + "'!"),
              std::string::npos)
        << err;
    EXPECT_EQ(ReadText(out), "old");
  }
}

// The same pictures and choices give the same bytes; with -d every picture
// becomes DIR/NAME.ps or DIR/NAME.pdf; -f eps and -F into give the EPS
// document of a run without them.
TEST_F(Documents, SameInputsSameBytesAndOneDocumentPerPictureWithD) {
  quilbex_test::WritePnm(Path("a.ppm"), quilbex_test::Draw(64, 48, 3));
  ASSERT_EQ(Shell("cjpeg " + Quote(Path("a.ppm")) + " >" + Quote(Path("a.jpg"))), 0);
  ASSERT_EQ(Shell("cp " + Quote(Path("a.jpg")) + " " + Quote(Path("b.jpg"))), 0);
  for (const char* format : {"ps", "pdf"}) {
    SCOPED_TRACE(format);
    const std::string one = Path(std::string("1.") + format);
    const std::string two = Path(std::string("2.") + format);
    const std::string options = std::string("-f ") + format;
    ASSERT_EQ(Shell("SOURCE_DATE_EPOCH=1425287107 " + std::string(QUILBEX_BINARY) + " " + options +
                    " -o " + Quote(one) + " " + Quote(Path("a.jpg")) + " " + Quote(Path("b.jpg")) +
                    " 2>/dev/null"),
              0);
    ASSERT_EQ(Shell("SOURCE_DATE_EPOCH=1425287107 " + std::string(QUILBEX_BINARY) + " " + options +
                    " " + Quote(Path("a.jpg")) + " " + Quote(Path("b.jpg")) + " >" + Quote(two) +
                    " 2>/dev/null"),
              0);
    EXPECT_TRUE(quilbex_test::ReadFile(one) == quilbex_test::ReadFile(two));
    // A different picture, a different identifier.
    const std::string three = Path(std::string("3.") + format);
    ASSERT_EQ(Shell("SOURCE_DATE_EPOCH=1425287107 " + std::string(QUILBEX_BINARY) + " " + options +
                    " -o " + Quote(three) + " " + Quote(Path("a.jpg")) + " 2>/dev/null"),
              0);
    EXPECT_FALSE(quilbex_test::ReadFile(one) == quilbex_test::ReadFile(three));

    const std::string dir = Path(std::string("dir-") + format);
    ASSERT_EQ(Shell(std::string(QUILBEX_BINARY) + " " + options + " -d " + Quote(dir) + " " +
                    Quote(Path("a.jpg")) + " " + Quote(Path("b.jpg")) + " 2>/dev/null"),
              0);
    for (const char* name : {"a", "b"}) {
      const Bytes document = quilbex_test::ReadFile(dir + "/" + name + "." + format);
      ASSERT_FALSE(document.empty()) << name;
      const std::string start(document.begin(), document.begin() + 4);
      EXPECT_EQ(start, std::string(format) == "pdf" ? "%PDF" : "%!PS");
    }
  }
  const std::string plain = Path("plain.eps"), chosen = Path("chosen.eps");
  ASSERT_EQ(Shell("SOURCE_DATE_EPOCH=1 " + std::string(QUILBEX_BINARY) + " -o " + Quote(plain) +
                  " " + Quote(Path("a.jpg")) + " 2>/dev/null"),
            0);
  ASSERT_EQ(Shell("SOURCE_DATE_EPOCH=1 " + std::string(QUILBEX_BINARY) + " -f eps -F into -o " +
                  Quote(chosen) + " " + Quote(Path("a.jpg")) + " 2>/dev/null"),
            0);
  EXPECT_TRUE(quilbex_test::ReadFile(plain) == quilbex_test::ReadFile(chosen));
}

}  // namespace

namespace {

// The trailer's %%BoundingBox of a PostScript document encloses every page:
// the union of the %%PageBoundingBox lines, here of a landscape and a
// portrait picture in either order, placed to fit the page and at 72 dpi,
// so that a later page widens the box on every side but the bottom.
TEST(PostScriptTrailer, BoundingBoxIsTheUnionOfThePages) {
  quilbex_test::TempFolder folder;
  const std::string wide = folder.path + "/wide.jpg", tall = folder.path + "/tall.jpg";
  quilbex_test::WriteFile(wide, quilbex_test::Jpeg().Soi().Sof(0xC0, 8, 200, 300, 3)
                                    .Segment(0xDA, Bytes(10, 1)).Eoi().bytes);
  quilbex_test::WriteFile(tall, quilbex_test::Jpeg().Soi().Sof(0xC0, 8, 300, 100, 3)
                                    .Segment(0xDA, Bytes(10, 1)).Eoi().bytes);
  const std::vector<std::string> runs[] = {
      {"-f", "ps", wide, tall}, {"-f", "ps", tall, wide},
      {"-f", "ps", "-r", "72", wide, tall}, {"-f", "ps", "-r", "72", tall, wide}};
  for (const std::vector<std::string>& args : runs) {
    SCOPED_TRACE(args[args.size() - 3] + " " + args[args.size() - 2]);
    quilbex_test::RunResult r = quilbex_test::RunProgram(args);
    ASSERT_EQ(r.status, 0) << r.err;
    int box[4] = {1 << 30, 1 << 30, -(1 << 30), -(1 << 30)};
    int pages = 0;
    const std::string mark = "%%PageBoundingBox: ";
    for (size_t at = r.out.find(mark); at != std::string::npos; at = r.out.find(mark, at + 1)) {
      int b[4];
      ASSERT_EQ(std::sscanf(r.out.c_str() + at + mark.size(), "%d %d %d %d", &b[0], &b[1], &b[2],
                            &b[3]),
                4);
      for (int i = 0; i < 2; ++i) box[i] = std::min(box[i], b[i]);
      for (int i = 2; i < 4; ++i) box[i] = std::max(box[i], b[i]);
      ++pages;
    }
    EXPECT_EQ(pages, 2);
    char expected[96];
    std::snprintf(expected, sizeof expected, "%%%%Trailer\n%%%%BoundingBox: %d %d %d %d\n",
                  box[0], box[1], box[2], box[3]);
    EXPECT_NE(r.out.find(expected), std::string::npos) << expected << r.out.substr(r.out.size() - 200);
  }
}

// A PDF is binary: on a terminal it is refused before anything is read or
// written. The terminal is the one script(1) makes.
TEST(PdfOnATerminal, IsRefusedWithAClearError) {
  if (Shell("command -v script >/dev/null") != 0) {
    GTEST_SKIP() << "script (Debian package bsdutils) is missing";
  }
  quilbex_test::TempFolder folder;
  const std::string log = folder.path + "/log";
  const std::string command = std::string(QUILBEX_BINARY) + " -f pdf missing.jpg; echo status $?";
  ASSERT_EQ(Shell("script -qec " + Quote(command) + " /dev/null >" + Quote(log) + " 2>&1"), 0);
  const std::string text = ReadText(log);
  EXPECT_NE(text.find("Error: a PDF document is binary data, not for a terminal - give -o FILE "
                      "or redirect the output!"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("status 1"), std::string::npos) << text;
  EXPECT_EQ(text.find("couldn't read"), std::string::npos) << text;
}

}  // namespace

namespace {

// Unknown words for -f and -F end the run before anything is read or
// written, with one line that says what is accepted.
TEST(FormatAndFitOptions, UnknownWordsAreRefused) {
  const struct {
    std::vector<std::string> args;
    const char* err;
  } rows[] = {
      {{"-f", "xps", "x.jpg"}, "Error: unknown format 'xps' - give eps, ps or pdf!\n"},
      {{"-fPDX", "x.jpg"}, "Error: unknown format 'PDX' - give eps, ps or pdf!\n"},
      {{"-F", "big", "x.jpg"},
       "Error: unknown fit mode 'big' - give into, shrink, fill, exact or page!\n"},
      {{"-F", "", "x.jpg"}, "Error: unknown fit mode '' - give into, shrink, fill, exact or page!\n"},
  };
  for (const auto& row : rows) {
    quilbex_test::RunResult r = quilbex_test::RunProgram(row.args);
    EXPECT_EQ(r.status, 1) << row.err;
    EXPECT_EQ(r.err, row.err);
    EXPECT_EQ(r.out, "");
  }
}

}  // namespace

namespace {

// With -t a PDF's image is the picture alone, without what the file holds
// after its end; without -t all of it, with the note.
TEST(PdfTrim, TheImageEndsWithThePictureUnderT) {
  if (Shell("command -v pdfimages >/dev/null && command -v qpdf >/dev/null && "
            "command -v cjpeg >/dev/null") != 0) {
    GTEST_SKIP() << "pdfimages, qpdf or cjpeg is missing (scripts/check.sh installs them)";
  }
  quilbex_test::TempFolder folder;
  const std::string dir = folder.path;
  quilbex_test::WritePnm(dir + "/p.ppm", quilbex_test::Draw(64, 48, 3));
  ASSERT_EQ(Shell("cjpeg " + Quote(dir + "/p.ppm") + " >" + Quote(dir + "/p.jpg")), 0);
  const Bytes picture = quilbex_test::ReadFile(dir + "/p.jpg");
  Bytes carried = picture;
  carried.insert(carried.end(), 70000, 0x5A);
  quilbex_test::WriteFile(dir + "/motion.jpg", carried);
  for (const bool trim : {true, false}) {
    SCOPED_TRACE(trim ? "-t" : "without -t");
    quilbex_test::RunResult r = quilbex_test::RunProgram(
        {"-f", "pdf", trim ? "-t" : "-a", "-o", dir + "/m.pdf", dir + "/motion.jpg"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("70000 bytes after the end of the picture are carried") ==
                  std::string::npos,
              trim)
        << r.err;
    ASSERT_EQ(Shell("qpdf --check " + Quote(dir + "/m.pdf") + " >/dev/null"), 0);
    ASSERT_EQ(Shell("cd " + Quote(dir) + " && rm -f i-000.jpg && pdfimages -j m.pdf i"), 0);
    EXPECT_TRUE(quilbex_test::ReadFile(dir + "/i-000.jpg") == (trim ? picture : carried));
  }
}

}  // namespace
