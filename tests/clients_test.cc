// The documents as a user places them in host documents: LaTeX with dvips
// (also with -K, which strips comments), pdfLaTeX (the .eps converted by
// epstopdf) and groff -ms with .PSPIC through grops. Each host document has
// three pages with the figure on the first; Ghostscript renders them all,
// and the figure on page 1 is compared sample by sample with the reference
// decoder's picture. The inputs are made to hold what hosts damage: bytes
// that dvips and grops change or drop in raw data (CR, LF, 0x00, 0x04),
// bytes after the EOI marker, and base-85 text that would put "%%" and "%!"
// at the start of lines.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "picture.h"
#include "support.h"

namespace {

using quilbex_test::Bytes;
using quilbex_test::Image;
using quilbex_test::Quote;
using quilbex_test::ReadText;
using quilbex_test::Shell;

using quilbex_test::ENCODING_NAMES;
using quilbex_test::ENCODING_OPTIONS;
using quilbex_test::MAX_MEAN_DIFFERENCE;

// Where each host puts the top left corner of the figure on page 1, in
// pixels at 72 dpi, with the layouts below; the figure is looked for within
// SEARCH_RADIUS pixels of it, since the hosts round positions differently.
constexpr int LATEX_LEFT = 36, LATEX_TOP = 49;
constexpr int GROFF_LEFT = 72, GROFF_TOP = 96;
constexpr int SEARCH_RADIUS = 3;

// Margins of 36 bp from the paper's corner; the figure follows one line of
// text, and text follows it; two more pages of text.
const char LATEX_DOCUMENT[] =
    "\\documentclass{article}\n"
    "\\usepackage{graphicx}\n"
    "\\pagestyle{empty}\n"
    "\\setlength{\\hoffset}{-1in}\\setlength{\\voffset}{-1in}\n"
    "\\setlength{\\oddsidemargin}{36bp}\\setlength{\\topmargin}{36bp}\n"
    "\\setlength{\\headheight}{0pt}\\setlength{\\headsep}{0pt}\n"
    "\\setlength{\\parindent}{0pt}\n"
    "\\begin{document}\n"
    "Text above the figure.\\par\n"
    "\\includegraphics{figure.eps}\\par\n"
    "Text below the figure.\n"
    "\\newpage\nPage two.\n\\newpage\nPage three.\n"
    "\\end{document}\n";

const char GROFF_DOCUMENT[] =
    ".LP\nText above the figure.\n"
    ".PSPIC -L figure.eps\n"
    ".LP\nText below the figure.\n"
    ".bp\n.LP\nPage two.\n"
    ".bp\n.LP\nPage three.\n";

struct Figure {
  std::string name;
  std::string path;
  int components;
  bool adobe;
  // How the figure is converted, and the EXIF orientation the reference is
  // turned by (0: the file as decoded).
  std::string options = "-r 72";
  int orientation = 0;
};

// Returns the names of the tools in the list that are not installed.
std::string MissingTools(const std::vector<std::string>& tools) {
  std::string missing;
  for (const std::string& tool : tools) {
    if (Shell("command -v " + tool + " >/dev/null 2>&1") != 0) missing += " " + tool;
  }
  return missing;
}

size_t Find(const Bytes& data, const Bytes& what, size_t from = 0) {
  for (size_t i = from; i + what.size() <= data.size(); ++i) {
    if (std::equal(what.begin(), what.end(), data.begin() + static_cast<long>(i))) return i;
  }
  return std::string::npos;
}

// A COM segment right after the SOI marker, holding content.
Bytes WithComment(const Bytes& jpeg, const Bytes& content) {
  Bytes out = {0xFF, 0xD8, 0xFF, 0xFE, static_cast<unsigned char>((content.size() + 2) >> 8),
               static_cast<unsigned char>((content.size() + 2) & 0xFF)};
  out.insert(out.end(), content.begin(), content.end());
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}

// The bytes whose base-85 form is text (whole groups of five characters).
Bytes Base85Bytes(const std::string& text) {
  bool ok = false;
  Bytes data = quilbex_test::DecodeASCII85(text + "~>", ok);
  EXPECT_TRUE(ok);
  return data;
}

class Clients : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string missing = MissingTools({"gs", "djpeg", "cjpeg"});
    if (!missing.empty()) {
      GTEST_SKIP() << "missing:" << missing << " (scripts/check.sh installs them)";
    }
  }

  void TearDown() override {
    if (!dir_.empty()) Shell("rm -rf " + Quote(dir_));
  }

  std::string Path(const std::string& name) { return dir_ + "/" + name; }

  // The inputs, each checked to hold what it is made for.
  std::vector<Figure> MakeFigures() {
    std::vector<Figure> figures;
    quilbex_test::WritePnm(Path("rgb.ppm"), quilbex_test::Draw(64, 48, 3));
    quilbex_test::WritePnm(Path("gray.pgm"), quilbex_test::Draw(40, 56, 1));
    EXPECT_EQ(Shell("cjpeg -quality 90 " + Quote(Path("rgb.ppm")) + " >" +
                    Quote(Path("rgb.jpg"))), 0);
    figures.push_back({"rgb", Path("rgb.jpg"), 3, false});
    EXPECT_EQ(Shell("cjpeg -grayscale " + Quote(Path("gray.pgm")) + " >" +
                    Quote(Path("gray.jpg"))), 0);
    figures.push_back({"gray", Path("gray.jpg"), 1, false});
    quilbex_test::EncodeOptions cmyk;
    quilbex_test::EncodeJpeg(Path("cmyk.jpg"), quilbex_test::Draw(56, 40, 4), cmyk);
    figures.push_back({"cmyk-adobe", Path("cmyk.jpg"), 4, true});

    // A camera's file: EXIF instead of JFIF, and bytes after the EOI marker
    // (text with line ends, a PostScript comment, every byte value).
    quilbex_test::EncodeOptions camera;
    camera.jfif = false;
    camera.exif = true;
    quilbex_test::EncodeJpeg(Path("camera.jpg"), quilbex_test::Draw(64, 48, 3), camera);
    Bytes data = quilbex_test::ReadFile(Path("camera.jpg"));
    Bytes trailer = quilbex_test::ToBytes("\r\n%%EOF\r\n%!PS\n(after the image)\n");
    for (int i = 0; i < 512; ++i) trailer.push_back(static_cast<unsigned char>(i * 7));
    data.insert(data.end(), trailer.begin(), trailer.end());
    quilbex_test::WriteFile(Path("camera.jpg"), data);
    figures.push_back({"camera-trailer", Path("camera.jpg"), 3, false});

    // Raw bytes that hosts change (CR to LF) or drop (0x00, 0x04), in the
    // compressed data itself and in a comment before it.
    quilbex_test::WritePnm(Path("control.ppm"), quilbex_test::Draw(96, 72, 3));
    EXPECT_EQ(Shell("cjpeg -quality 95 " + Quote(Path("control.ppm")) + " >" +
                    Quote(Path("control.jpg"))), 0);
    Bytes control = quilbex_test::ReadFile(Path("control.jpg"));
    size_t scan = Find(control, {0xFF, 0xDA});
    EXPECT_NE(scan, std::string::npos);
    for (unsigned char b : {0x0D, 0x0A, 0x00, 0x04}) {
      EXPECT_NE(Find(control, {b}, scan), std::string::npos)
          << "the compressed data holds no byte " << int(b);
    }
    quilbex_test::WriteFile(Path("control.jpg"),
                            WithComment(control, {0x0D, 0x0A, 0x0D, 0x00, 0x04, 0x04, 0x0A, 0x0D}));
    figures.push_back({"control-bytes", Path("control.jpg"), 3, false});

    // Base-85 text that, broken after every 64 characters, would begin
    // lines with "%%" and "%!": a comment of groups that encode as "%!%!%"
    // and "%%%%%", starting on a group boundary (2 bytes of padding after
    // the 6 bytes of SOI and comment marker).
    std::string text;
    for (int i = 0; i < 40; ++i) text += "%!%!%";
    for (int i = 0; i < 20; ++i) text += "%%%%%";
    Bytes content = {' ', ' '};
    Bytes groups = Base85Bytes(text);
    content.insert(content.end(), groups.begin(), groups.end());
    Bytes percent = WithComment(quilbex_test::ReadFile(Path("rgb.jpg")), content);
    quilbex_test::WriteFile(Path("percent.jpg"), percent);
    std::string stream = quilbex_test::ReferenceASCII85(percent);
    stream.erase(std::remove(stream.begin(), stream.end(), '\n'), stream.end());
    bool percentPercent = false, percentBang = false;
    for (size_t at = 64; at + 1 < stream.size(); at += 64) {
      percentPercent = percentPercent || stream.compare(at, 2, "%%") == 0;
      percentBang = percentBang || stream.compare(at, 2, "%!") == 0;
    }
    EXPECT_TRUE(percentPercent && percentBang);
    figures.push_back({"percent-lines", Path("percent.jpg"), 3, false});

    // Figures as the README's recipes make them, with -au: a phone photo
    // stored sideways (EXIF orientation 6), drawn upright as 48 by 64, and
    // a landscape camera photo kept upright. The page is the picture's
    // upright size with no margin, so that the fitted scale is exactly 1.
    quilbex_test::WritePnm(Path("quadrants.ppm"), quilbex_test::DrawQuadrants(64, 48));
    EXPECT_EQ(Shell("cjpeg -quality 90 " + Quote(Path("quadrants.ppm")) + " >" +
                    Quote(Path("quadrants.jpg"))), 0);
    Bytes quadrants = quilbex_test::ReadFile(Path("quadrants.jpg"));
    quilbex_test::WriteFile(Path("phone.jpg"),
                            quilbex_test::WithApp1(quadrants, quilbex_test::ExifBody(6, false)));
    figures.push_back({"phone-au", Path("phone.jpg"), 3, false, "-au -m 0 -p 48x64", 6});
    quilbex_test::WriteFile(Path("landscape.jpg"),
                            quilbex_test::WithApp1(quadrants, quilbex_test::ExifBody(1, true)));
    figures.push_back({"landscape-au", Path("landscape.jpg"), 3, false, "-au -m 0 -p 64x48", 1});
    return figures;
  }

  // Converts a figure at one point per pixel (-r 72, or a page the size of
  // the picture) to figure.eps in a folder of its own, with the reference
  // picture beside it.
  std::string Prepare(const Figure& figure, int encoding, Image& reference) {
    std::string folder = Path(figure.name + "-" + ENCODING_NAMES[encoding]);
    EXPECT_EQ(mkdir(folder.c_str(), 0755), 0);
    EXPECT_EQ(Shell(std::string(QUILBEX_BINARY) + " " + ENCODING_OPTIONS[encoding] + " " +
                    figure.options + " -o " + Quote(folder + "/figure.eps") + " " +
                    Quote(figure.path) + " 2>/dev/null"), 0);
    // The reference decoder reads the JPEG stream (SOI to the end), turned
    // and mirrored by jpegtran for a figure drawn upright.
    reference = figure.orientation != 0
                    ? quilbex_test::UprightReference(figure.path, figure.orientation)
                    : quilbex_test::ReferencePicture(figure.path, figure.components, figure.adobe);
    return folder;
  }

  // Renders every page of a host document at 72 dpi; returns the number of
  // pages, page 1 in first, or -1 when Ghostscript fails or reports an error.
  int RenderPages(const std::string& document, const std::string& options, Image& first,
                  std::string& messages) {
    std::string base = document + ".page";
    int status = Shell("cd " + Quote(dir_) + " && gs -q -dSAFER -dBATCH -dNOPAUSE -r72 " +
                       options + " -sDEVICE=ppmraw -sOutputFile=" + Quote(base + "-%d.ppm") +
                       " " + Quote(document) + " >" + Quote(document + ".gs") + " 2>&1");
    messages = ReadText(document + ".gs");
    if (status != 0 || messages.find("Error") != std::string::npos) return -1;
    int pages = 0;
    struct stat st;
    while (stat((base + "-" + std::to_string(pages + 1) + ".ppm").c_str(), &st) == 0) ++pages;
    if (pages > 0 && !quilbex_test::ReadPnm(base + "-1.ppm", first)) return -1;
    return pages;
  }

  // Checks a rendered host document: three pages, no error, and the figure
  // near (left, top) on page 1. Prints one line with what was measured.
  void CheckPages(const std::string& host, const Figure& figure, int encoding,
                  const std::string& document, const std::string& gsOptions,
                  const Image& reference, int left, int top) {
    Image page;
    std::string messages;
    int pages = RenderPages(document, gsOptions, page, messages);
    EXPECT_EQ(pages, 3) << messages.substr(0, 2000);
    double best = 1e9;
    int foundLeft = -1, foundTop = -1;
    if (pages >= 1) {
      for (int y = top - SEARCH_RADIUS; y <= top + SEARCH_RADIUS; ++y) {
        for (int x = left - SEARCH_RADIUS; x <= left + SEARCH_RADIUS; ++x) {
          double difference = quilbex_test::DifferenceAt(page, reference, x, y);
          if (difference < best) {
            best = difference;
            foundLeft = x;
            foundTop = y;
          }
        }
      }
    }
    std::printf("clients: %-16s %-15s %-8s %d pages, figure %dx%d at %d,%d, "
                "mean difference %.4f\n",
                host.c_str(), figure.name.c_str(), ENCODING_NAMES[encoding], pages,
                reference.width, reference.height, foundLeft, foundTop, best);
    EXPECT_LE(best, MAX_MEAN_DIFFERENCE);
  }

  // Everything the test makes goes in here, and goes with it.
  quilbex_test::TempFolder folder_;
  const std::string dir_ = folder_.path;
};

TEST_F(Clients, LatexWithDvipsShowsTheFigureOnPageOne) {
  std::string missing = MissingTools({"latex", "dvips"});
  if (!missing.empty()) GTEST_SKIP() << "missing:" << missing << " (TeX Live)";
  for (const Figure& figure : MakeFigures()) {
    for (int encoding = 0; encoding < 3; ++encoding) {
      SCOPED_TRACE(figure.name + " " + ENCODING_NAMES[encoding]);
      Image reference;
      std::string folder = Prepare(figure, encoding, reference);
      std::ofstream(folder + "/doc.tex") << LATEX_DOCUMENT;
      ASSERT_EQ(Shell("cd " + Quote(folder) +
                      " && latex -interaction=nonstopmode -halt-on-error doc.tex >latex.log 2>&1"),
                0)
          << ReadText(folder + "/latex.log");
      for (const char* option : {"", "-K"}) {
        SCOPED_TRACE(std::string("dvips ") + option);
        std::string ps = folder + "/doc" + option + ".ps";
        ASSERT_EQ(Shell("cd " + Quote(folder) + " && dvips -q -t letter " + option + " -o " +
                        Quote(ps) + " doc.dvi 2>dvips.log"),
                  0)
            << ReadText(folder + "/dvips.log");
        CheckPages(std::string("dvips ") + option, figure, encoding, ps,
                   "-sPAPERSIZE=letter", reference, LATEX_LEFT, LATEX_TOP);
      }
    }
  }
}

TEST_F(Clients, PdfLatexShowsTheFigureConvertedByEpstopdf) {
  std::string missing = MissingTools({"pdflatex", "epstopdf", "repstopdf"});
  if (!missing.empty()) GTEST_SKIP() << "missing:" << missing << " (TeX Live)";
  for (const Figure& figure : MakeFigures()) {
    for (int encoding = 0; encoding < 3; ++encoding) {
      SCOPED_TRACE(figure.name + " " + ENCODING_NAMES[encoding]);
      Image reference;
      std::string folder = Prepare(figure, encoding, reference);
      std::ofstream(folder + "/doc.tex") << LATEX_DOCUMENT;
      // graphicx converts the .eps with epstopdf (run by pdfLaTeX's
      // restricted shell escape) as it is for every pdfLaTeX user.
      ASSERT_EQ(Shell("cd " + Quote(folder) +
                      " && pdflatex -interaction=nonstopmode -halt-on-error doc.tex "
                      ">latex.log 2>&1"),
                0)
          << ReadText(folder + "/latex.log");
      struct stat st;
      EXPECT_EQ(stat((folder + "/figure-eps-converted-to.pdf").c_str(), &st), 0)
          << "epstopdf did not convert the figure";
      CheckPages("pdflatex", figure, encoding, folder + "/doc.pdf", "", reference, LATEX_LEFT,
                 LATEX_TOP);
    }
  }
}

TEST_F(Clients, GroffShowsTheFigureThroughGrops) {
  std::string missing = MissingTools({"groff", "grops"});
  if (!missing.empty()) GTEST_SKIP() << "missing:" << missing;
  for (const Figure& figure : MakeFigures()) {
    for (int encoding = 0; encoding < 3; ++encoding) {
      SCOPED_TRACE(figure.name + " " + ENCODING_NAMES[encoding]);
      Image reference;
      std::string folder = Prepare(figure, encoding, reference);
      std::ofstream(folder + "/doc.ms") << GROFF_DOCUMENT;
      std::string ps = folder + "/doc.ps";
      ASSERT_EQ(Shell("cd " + Quote(folder) + " && groff -ms -Tps -P-pletter doc.ms >doc.ps " +
                      "2>groff.log"),
                0);
      // grops reports bytes it cannot carry; there must be none.
      EXPECT_EQ(ReadText(folder + "/groff.log"), "");
      CheckPages("groff -ms", figure, encoding, ps, "-sPAPERSIZE=letter", reference,
                 GROFF_LEFT, GROFF_TOP);
    }
  }
}

}  // namespace
