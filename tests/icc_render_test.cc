// Proof by a real PostScript interpreter that -i prints a picture in the
// colours its ICC profile gives it: a chart of saturated patches and gray
// steps, made in sRGB, converted into a profile by Little CMS, encoded by
// libjpeg with the profile in APP2 segments, converted by quilbex with and
// without -i in each encoding, rendered by Ghostscript into sRGB, and each
// patch compared in CIELAB (CIE76) with the chart's sRGB original.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "picture.h"
#include "profiles.h"
#include "support.h"

namespace {

using quilbex_test::Bytes;
using quilbex_test::Image;
using quilbex_test::Quote;
using quilbex_test::Shell;

// The largest mean difference accepted with -i, and how much worse the same
// document must come out without it (without -i each profile here is a
// plain mistake of colours).
constexpr double MAX_MEAN_DELTA_E = 2.5;
constexpr double MIN_GAIN = 4.0;

constexpr int PATCH = 24;    // pixels a side; only the middle half is measured
constexpr int COLUMNS = 7;

// Saturated and mid colours, a skin tone, and gray steps from black to
// white, in sRGB.
const unsigned char COLOURS[][3] = {
    {255, 0, 0},     {0, 255, 0},     {0, 0, 255},     {0, 255, 255},  {255, 0, 255},
    {255, 255, 0},   {200, 60, 40},   {40, 160, 80},   {60, 80, 200},  {230, 180, 40},
    {150, 50, 150},  {30, 170, 190},  {220, 170, 140}, {0, 0, 0},      {36, 36, 36},
    {73, 73, 73},    {109, 109, 109}, {146, 146, 146}, {182, 182, 182}, {219, 219, 219},
    {255, 255, 255},
};
const unsigned char GRAYS[] = {0, 20, 40, 60, 85, 110, 135, 160, 185, 210, 235, 255};

struct Chart {
  Image image;                        // sRGB, or sRGB gray
  std::vector<unsigned char> patches;  // each patch's sRGB value(s)
};

Chart MakeChart(bool gray) {
  Chart chart;
  const int count = gray ? int(sizeof GRAYS) : int(sizeof COLOURS / sizeof COLOURS[0]);
  const int channels = gray ? 1 : 3;
  const int rows = (count + COLUMNS - 1) / COLUMNS;
  chart.image.width = COLUMNS * PATCH;
  chart.image.height = rows * PATCH;
  chart.image.channels = channels;
  chart.image.samples.assign(size_t(chart.image.width) * size_t(chart.image.height) * size_t(channels), 255);
  for (int i = 0; i < count; ++i) {
    for (int c = 0; c < channels; ++c) {
      chart.patches.push_back(gray ? GRAYS[i] : COLOURS[i][c]);
    }
    for (int y = 0; y < PATCH; ++y) {
      for (int x = 0; x < PATCH; ++x) {
        for (int c = 0; c < channels; ++c) {
          chart.image.At(i % COLUMNS * PATCH + x, i / COLUMNS * PATCH + y, c) =
              gray ? GRAYS[i] : COLOURS[i][c];
        }
      }
    }
  }
  return chart;
}

// The middle of each of the chart's patches on an sRGB page whose chart has
// its top left corner at (left, top), in CIELAB; empty when the chart does
// not lie within the page.
std::vector<quilbex_test::Lab> MeasuredPatches(const Image& page, const Chart& chart, int left,
                                               int top) {
  const Image& image = chart.image;
  if (page.channels != 3 || left < 0 || top < 0 || left + image.width > page.width ||
      top + image.height > page.height) {
    return {};
  }
  const size_t count = chart.patches.size() / size_t(image.channels);
  std::vector<unsigned char> measured;
  for (size_t i = 0; i < count; ++i) {
    const int x0 = left + int(i) % COLUMNS * PATCH, y0 = top + int(i) / COLUMNS * PATCH;
    double sum[3] = {};
    int n = 0;
    for (int y = PATCH / 4; y < PATCH * 3 / 4; ++y) {
      for (int x = PATCH / 4; x < PATCH * 3 / 4; ++x, ++n) {
        for (int c = 0; c < 3; ++c) sum[c] += page.At(x0 + x, y0 + y, c);
      }
    }
    for (double v : sum) measured.push_back(static_cast<unsigned char>(v / n + 0.5));
  }
  return quilbex_test::SrgbToLab(measured, 3);
}

// The mean CIE76 difference between two lists of colours of one length; a
// large value when they differ in length or are empty.
double MeanDeltaE(const std::vector<quilbex_test::Lab>& x, const std::vector<quilbex_test::Lab>& y) {
  if (x.empty() || x.size() != y.size()) return 1e9;
  double total = 0;
  for (size_t i = 0; i < x.size(); ++i) total += quilbex_test::DeltaE76(x[i], y[i]);
  return total / double(x.size());
}

// The mean CIE76 difference between the chart's patches and the middle of
// each patch of an sRGB page whose chart has its top left corner at (left,
// top).
double MeanDeltaEAt(const Image& page, const Chart& chart, int left, int top) {
  return MeanDeltaE(quilbex_test::SrgbToLab(chart.patches, chart.image.channels),
                    MeasuredPatches(page, chart, left, top));
}

// The same for a rendering of the chart alone, the chart at its bottom
// left; a large value when the rendering is not the chart's size.
double MeanDeltaE(const Image& rendered, const Chart& chart) {
  const Image& image = chart.image;
  if (rendered.width > image.width + 1 || rendered.height > image.height + 1) return 1e9;
  return MeanDeltaEAt(rendered, chart, 0, rendered.height - image.height);
}

struct ProfileCase {
  const char* name;
  Bytes profile;
  int channels;      // of the profile's colour space: 1, 3 or 4
  size_t partSize;   // bytes of the profile per APP2 segment
  bool reversed;     // the segments in reverse order
};

class IccRender : public ::testing::Test {
 public:
  void SetUp() override {
    if (Shell("command -v gs >/dev/null && command -v cjpeg >/dev/null") != 0) {
      GTEST_SKIP() << "Ghostscript or cjpeg is missing (scripts/check.sh installs them)";
    }
  }

  // The chart in the profile's colours, encoded, with the profile embedded.
  std::string MakeJpeg(const ProfileCase& k, const Chart& chart) {
    const Bytes srgb = k.channels == 1 ? quilbex_test::GrayProfile(0) : quilbex_test::SrgbProfile();
    Image converted = chart.image;
    converted.channels = k.channels == 4 ? 4 : chart.image.channels;
    converted.samples = quilbex_test::Convert(srgb, k.profile, chart.image.samples,
                                              chart.image.channels, converted.channels);
    EXPECT_FALSE(converted.samples.empty());
    const std::string plain = folder_.path + "/" + k.name + ".plain.jpg";
    if (k.channels == 4) {
      quilbex_test::EncodeOptions o;
      o.adobe = true;
      quilbex_test::EncodeJpeg(plain, converted, o);
    } else {
      const std::string pnm = folder_.path + "/" + k.name + ".pnm";
      quilbex_test::WritePnm(pnm, converted);
      EXPECT_EQ(Shell("cjpeg -quality 98 -sample 1x1 " + Quote(pnm) + " >" + Quote(plain)), 0);
    }
    std::vector<int> order;
    const size_t parts = (k.profile.size() + k.partSize - 1) / k.partSize;
    for (size_t i = 0; i < parts; ++i) order.push_back(int(k.reversed ? parts - 1 - i : i));
    const std::string jpeg = folder_.path + "/" + k.name + ".jpg";
    quilbex_test::WriteFile(jpeg, quilbex_test::WithProfile(quilbex_test::ReadFile(plain),
                                                            k.profile, k.partSize, order));
    return jpeg;
  }

  // Converts at 72 dpi (a pixel a point), renders, and measures. levelTwo:
  // the interpreter says it is of Level 2 (a definition put into the
  // document before its prolog).
  double Measure(const std::string& jpeg, const Chart& chart, int encoding, bool useIcc,
                 std::string& err, bool levelTwo = false) {
    const std::string eps = jpeg + "." + quilbex_test::ENCODING_NAMES[encoding] +
                            (useIcc ? ".i" : "") + ".eps";
    std::vector<std::string> args = {"-r", "72", "-o", eps};
    if (encoding != 1) args.push_back(quilbex_test::ENCODING_OPTIONS[encoding]);
    if (useIcc) args.push_back("-i");
    args.push_back(jpeg);
    quilbex_test::RunResult r = quilbex_test::RunProgram(args);
    err = r.err;
    EXPECT_EQ(r.status, 0) << r.err;
    if (levelTwo) {
      Bytes document = quilbex_test::ReadFile(eps);
      const std::string mark = "%%EndComments\n";
      std::string text = quilbex_test::ToString(document);
      const size_t at = text.find(mark);
      EXPECT_NE(at, std::string::npos);
      text.insert(at + mark.size(), "/languagelevel 2 def\n");
      quilbex_test::WriteFile(eps, quilbex_test::ToBytes(text));
    }
    Image rendered;
    std::string messages;
    EXPECT_EQ(quilbex_test::RenderDocument(eps, "ppmraw", "72", "-dEPSCrop", rendered, &messages), 0)
        << messages;
    return MeanDeltaE(rendered, chart);
  }

  quilbex_test::TempFolder folder_;
};

TEST_F(IccRender, ProfileColoursComeOutRightWithDashI) {
  std::vector<ProfileCase> cases = {
      {"display-p3", quilbex_test::DisplayP3Profile(), 3, 65519, false},
      {"linear-gray", quilbex_test::GrayProfile(1.0), 1, 65519, false},
      // The CMYK profile, about 1.5 MB, fills many segments.
      {"cmyk", quilbex_test::CmykProfile(), 4, 65519, false},
      {"cmyk-reversed", quilbex_test::CmykProfile(), 4, 65519, true},
  };
  for (const char* file : {"AdobeRGB1998.icc", "ProPhotoRGB.icc"}) {
    Bytes profile = quilbex_test::ProfileFile(std::string(quilbex_test::COLORD_PROFILES) + "/" + file);
    if (profile.empty()) {
      std::printf("colord-data is not installed: %s not measured\n", file);
      ADD_FAILURE() << "colord-data is missing (scripts/check.sh installs it)";
      continue;
    }
    // The smaller profile split too, out of order.
    cases.push_back({file, profile, 3, 4000, file[0] == 'P'});
  }
  for (const ProfileCase& k : cases) {
    SCOPED_TRACE(k.name);
    ASSERT_FALSE(k.profile.empty());
    const Chart chart = MakeChart(k.channels == 1);
    const std::string jpeg = MakeJpeg(k, chart);
    for (int encoding = 0; encoding < 3; ++encoding) {
      SCOPED_TRACE(quilbex_test::ENCODING_NAMES[encoding]);
      std::string errPlain, errIcc;
      const double plain = Measure(jpeg, chart, encoding, false, errPlain);
      const double icc = Measure(jpeg, chart, encoding, true, errIcc);
      std::printf("%-16s %-8s mean delta E76 without -i %6.2f, with -i %5.2f\n", k.name,
                  quilbex_test::ENCODING_NAMES[encoding], plain, icc);
      EXPECT_LE(icc, MAX_MEAN_DELTA_E);
      EXPECT_GE(plain, icc + MIN_GAIN);
      EXPECT_NE(errIcc.find("Note: colours from ICC profile"), std::string::npos) << errIcc;
      EXPECT_NE(errPlain.find("is not sRGB - use -i to print its colours."), std::string::npos)
          << errPlain;
    }
  }
}

// A CMYK profile's space is of Level 3: on an interpreter that says it is of
// Level 2 the document draws in the device space, exactly as without -i.
TEST_F(IccRender, CmykOnLevelTwoDrawsInTheDeviceSpace) {
  const ProfileCase k = {"cmyk", quilbex_test::CmykProfile(), 4, 65519, false};
  const Chart chart = MakeChart(false);
  const std::string jpeg = MakeJpeg(k, chart);
  std::string err;
  const double plain = Measure(jpeg, chart, 1, false, err);
  const double iccLevelTwo = Measure(jpeg, chart, 1, true, err, true);
  const double iccLevelThree = Measure(jpeg, chart, 1, true, err);
  std::printf("cmyk: without -i %.2f, with -i on Level 2 %.2f, on Level 3 %.2f\n", plain,
              iccLevelTwo, iccLevelThree);
  EXPECT_NEAR(iccLevelTwo, plain, 0.01);
  EXPECT_LE(iccLevelThree, MAX_MEAN_DELTA_E);
}

// A -i figure in a LaTeX document, through dvips and dvips -K (which strips
// comments), keeps its colours on the rendered page.
TEST_F(IccRender, DashIFigureKeepsItsColoursInLatexWithDvips) {
  if (Shell("command -v latex >/dev/null && command -v dvips >/dev/null") != 0) {
    GTEST_SKIP() << "latex or dvips is missing (TeX Live; scripts/check.sh installs it)";
  }
  const ProfileCase k = {"display-p3", quilbex_test::DisplayP3Profile(), 3, 65519, false};
  const Chart chart = MakeChart(false);
  const std::string jpeg = MakeJpeg(k, chart);
  const std::string folder = folder_.path;
  double withoutIcc[2] = {};  // by dvips option, to compare with -i
  for (bool useIcc : {false, true}) {
    std::vector<std::string> args = {"-r", "72", "-o", folder + "/figure.eps"};
    if (useIcc) args.push_back("-i");
    args.push_back(jpeg);
    ASSERT_EQ(quilbex_test::RunProgram(args).status, 0);
    quilbex_test::WriteFile(folder + "/doc.tex", quilbex_test::ToBytes(
        "\\documentclass{article}\n\\usepackage{graphicx}\n\\pagestyle{empty}\n"
        "\\begin{document}\n\\noindent\\includegraphics{figure.eps}\n\\end{document}\n"));
    ASSERT_EQ(Shell("cd " + Quote(folder) +
                    " && latex -interaction=nonstopmode -halt-on-error doc.tex >latex.log 2>&1"),
              0);
    for (int o = 0; o < 2; ++o) {
      const char* option = o == 0 ? "" : "-K";
      SCOPED_TRACE(std::string(useIcc ? "-i, " : "") + "dvips " + option);
      const std::string ps = folder + "/doc" + option + ".ps";
      ASSERT_EQ(Shell("cd " + Quote(folder) + " && dvips -q -t letter " + option + " -o " +
                      Quote(ps) + " doc.dvi 2>dvips.log"),
                0);
      Image page;
      std::string messages;
      ASSERT_EQ(quilbex_test::RenderDocument(ps, "ppmraw", "72", "-sPAPERSIZE=letter", page,
                                             &messages),
                0)
          << messages;
      // The chart's top left corner: the first pixel that is not paper
      // white, from the top and from the left; the best fit around it.
      int left = page.width, top = page.height;
      for (int y = 0; y < page.height; ++y) {
        for (int x = 0; x < page.width; ++x) {
          if (page.At(x, y, 0) < 250 || page.At(x, y, 1) < 250 || page.At(x, y, 2) < 250) {
            left = std::min(left, x);
            top = std::min(top, y);
          }
        }
      }
      double best = 1e9;
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
          best = std::min(best, MeanDeltaEAt(page, chart, left + dx, top + dy));
        }
      }
      std::printf("dvips %-2s %-10s mean delta E76 %.2f (chart at %d,%d)\n", option,
                  useIcc ? "with -i" : "without -i", best, left, top);
      if (useIcc) {
        EXPECT_LE(best, MAX_MEAN_DELTA_E);
        EXPECT_GE(withoutIcc[o], best + MIN_GAIN);
      } else {
        withoutIcc[o] = best;
      }
    }
  }
}

// -i goes with every other option: the colour space is set the same way
// whatever places, turns or trims the picture, and for each file of -d.
TEST_F(IccRender, DashIWorksWithTheOtherOptions) {
  const ProfileCase k = {"display-p3", quilbex_test::DisplayP3Profile(), 3, 65519, false};
  const std::string jpeg = MakeJpeg(k, MakeChart(false));
  const std::string eps = folder_.path + "/options.eps";
  const std::vector<std::vector<std::string>> runs = {
      {"-a", "-u", "-c"}, {"-p", "a5", "-m", "1cm"}, {"-r", "0", "-t"}, {"-b", "-t"}, {"-h", "-a"}};
  for (const auto& options : runs) {
    std::vector<std::string> args = options;
    args.insert(args.end(), {"-i", "-o", eps, jpeg});
    SCOPED_TRACE(args[0] + " " + args[1]);
    quilbex_test::RunResult r = quilbex_test::RunProgram(args);
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string document = quilbex_test::ToString(quilbex_test::ReadFile(eps));
    EXPECT_NE(document.find("\n[ /CIEBasedABC\n"), std::string::npos);
    EXPECT_EQ(document.find("/DeviceRGB"), std::string::npos);
    EXPECT_NE(r.err.find("Note: colours from ICC profile 'Display P3 (test)'.\n"),
              std::string::npos);
  }
  // Many files at once, on two threads: each document has the space.
  const std::string out = folder_.path + "/out";
  std::vector<std::string> args = {"-i", "-j", "2", "-d", out};
  for (int i = 0; i < 6; ++i) {
    const std::string copy = folder_.path + "/copy" + std::to_string(i) + ".jpg";
    quilbex_test::WriteFile(copy, quilbex_test::ReadFile(jpeg));
    args.push_back(copy);
  }
  quilbex_test::RunResult r = quilbex_test::RunProgram(args);
  EXPECT_EQ(r.status, 0) << r.err;
  for (int i = 0; i < 6; ++i) {
    const std::string document = quilbex_test::ToString(
        quilbex_test::ReadFile(out + "/copy" + std::to_string(i) + ".eps"));
    EXPECT_NE(document.find("\n[ /CIEBasedABC\n"), std::string::npos) << i;
  }
}

}  // namespace

namespace {

// The number of the object that a PDF's image names as its colour space
// [/ICCBased N 0 R], or 0.
int IccBasedObject(const std::string& pdf) {
  const std::string mark = "/ColorSpace [/ICCBased ";
  const size_t at = pdf.find(mark);
  if (at == std::string::npos) return 0;
  return std::atoi(pdf.c_str() + at + mark.size());
}

// -i in documents of pages: a PDF names the picture's profile as its
// image's ICCBased colour space, the profile's bytes as they are, and the
// PostScript page draws in the profile's CIE-based space. Ghostscript (PDF
// and PostScript) and Poppler (PDF), both colour managed, draw the chart's
// colours; without -i the same pages come out far off. With -B as well, a
// progressive copy of the picture keeps its profile and its colours.
TEST_F(IccRender, PdfAndPostScriptPagesTakeTheProfile) {
  if (Shell("command -v qpdf >/dev/null && command -v pdftoppm >/dev/null && "
            "command -v jpegtran >/dev/null") != 0) {
    GTEST_SKIP() << "qpdf, poppler-utils or jpegtran is missing (scripts/check.sh installs them)";
  }
  std::vector<ProfileCase> cases = {{"cmyk", quilbex_test::CmykProfile(), 4, 65519, false}};
  for (const char* file : {"AdobeRGB1998.icc", "ProPhotoRGB.icc"}) {
    Bytes profile = quilbex_test::ProfileFile(std::string(quilbex_test::COLORD_PROFILES) + "/" + file);
    if (profile.empty()) {
      ADD_FAILURE() << "colord-data is missing (scripts/check.sh installs it)";
      continue;
    }
    cases.push_back({file, profile, 3, 65519, false});
  }
  for (const ProfileCase& k : cases) {
    SCOPED_TRACE(k.name);
    const Chart chart = MakeChart(false);
    const std::string jpeg = MakeJpeg(k, chart);
    // By renderer: Ghostscript on the PDF, Poppler on the PDF, Ghostscript
    // on the PostScript document; without and with -i.
    double measured[2][3] = {};
    for (const bool useIcc : {false, true}) {
      SCOPED_TRACE(useIcc ? "-i" : "without -i");
      for (const char* format : {"pdf", "ps"}) {
        // Each page the chart's size: a pixel a point, no margin.
        const std::string document = jpeg + (useIcc ? ".i." : ".") + format;
        std::vector<std::string> args = {"-f", format, "-F", "page", "-m", "0", "-r", "72",
                                         "-u", "-o", document};
        if (useIcc) args.push_back("-i");
        args.push_back(jpeg);
        quilbex_test::RunResult r = quilbex_test::RunProgram(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err.find("Note: colours from ICC profile") != std::string::npos, useIcc)
            << r.err;
        EXPECT_EQ(r.err.find("is not sRGB - use -i to print its colours.") != std::string::npos,
                  !useIcc)
            << r.err;
        const std::string text = quilbex_test::ToString(quilbex_test::ReadFile(document));
        Image rendered;
        std::string messages;
        if (std::string(format) == "pdf") {
          ASSERT_EQ(Shell("qpdf --check " + Quote(document) + " >" + Quote(document + ".qpdf") +
                          " 2>&1"),
                    0)
              << quilbex_test::ReadText(document + ".qpdf");
          EXPECT_EQ(quilbex_test::ReadText(document + ".qpdf").find("WARNING"), std::string::npos);
          const int object = IccBasedObject(text);
          if (useIcc) {
            // qpdf takes the stream out through the cross-reference table.
            ASSERT_GT(object, 0) << "no ICCBased colour space";
            const std::string profile = document + ".icc";
            ASSERT_EQ(Shell("qpdf --show-object=" + std::to_string(object) +
                            " --filtered-stream-data " + Quote(document) + " >" + Quote(profile)),
                      0);
            EXPECT_TRUE(quilbex_test::ReadFile(profile) == k.profile) << "profile differs";
            EXPECT_NE(text.find("<< /N " + std::to_string(k.channels) + " /Length "),
                      std::string::npos);
          } else {
            EXPECT_EQ(object, 0);
          }
          ASSERT_EQ(quilbex_test::RenderDocument(document, "ppmraw", "72", "", rendered, &messages),
                    0)
              << messages;
          measured[useIcc][0] = MeanDeltaE(rendered, chart);
          const std::string poppler = document + ".poppler";
          ASSERT_EQ(Shell("pdftoppm -r 72 -singlefile " + Quote(document) + " " + Quote(poppler) +
                          " 2>/dev/null"),
                    0);
          ASSERT_TRUE(quilbex_test::ReadPnm(poppler + ".ppm", rendered));
          measured[useIcc][1] = MeanDeltaE(rendered, chart);
        } else {
          EXPECT_EQ(text.find("/CIEBased") != std::string::npos, useIcc);
          ASSERT_EQ(quilbex_test::RenderDocument(document, "ppmraw", "72", "", rendered, &messages),
                    0)
              << messages;
          measured[useIcc][2] = MeanDeltaE(rendered, chart);
        }
      }
    }
    const char* const renderers[] = {"pdf, Ghostscript", "pdf, Poppler", "ps, Ghostscript"};
    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE(renderers[i]);
      std::printf("%-16s %-16s mean delta E76 without -i %6.2f, with -i %5.2f\n", k.name,
                  renderers[i], measured[0][i], measured[1][i]);
      EXPECT_LE(measured[1][i], MAX_MEAN_DELTA_E);
      EXPECT_GE(measured[0][i], measured[1][i] + MIN_GAIN);
    }
    // The picture made progressive, then baseline again by -B: the profile
    // goes along, and the colours with it.
    const std::string progressive = jpeg + ".progressive.jpg";
    ASSERT_EQ(Shell("jpegtran -copy all -progressive " + Quote(jpeg) + " >" + Quote(progressive)),
              0);
    for (const char* format : {"pdf", "ps"}) {
      SCOPED_TRACE(std::string("-i -B, ") + format);
      const std::string document = progressive + "." + format;
      quilbex_test::RunResult r = quilbex_test::RunProgram(
          {"-f", format, "-i", "-B", "-F", "page", "-m", "0", "-r", "72", "-u", "-o", document,
           progressive});
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_NE(r.err.find("Note: picture made baseline without loss"), std::string::npos) << r.err;
      Image rendered;
      std::string messages;
      ASSERT_EQ(quilbex_test::RenderDocument(document, "ppmraw", "72", "", rendered, &messages), 0)
          << messages;
      const double difference = MeanDeltaE(rendered, chart);
      std::printf("%-16s -i -B, %-3s     mean delta E76 %5.2f\n", k.name, format, difference);
      EXPECT_LE(difference, MAX_MEAN_DELTA_E);
    }
  }
}

// A profile that does not fit the picture (a CMYK profile in an RGB one),
// and one that fits but of which the colour library can make nothing (a
// header without tags): with -i each format draws in the device space, as
// without -i, and says so in the same words. Without -i the messages are
// those of any run: a profile that does not fit gets no word about sRGB.
TEST_F(IccRender, AProfileThatCannotBeUsedGivesTheDeviceSpaceInEveryFormat) {
  const Chart chart = MakeChart(false);
  const std::string plain = folder_.path + "/plain.ppm";
  quilbex_test::WritePnm(plain, chart.image);
  const std::string base = folder_.path + "/base.jpg";
  ASSERT_EQ(Shell("cjpeg -quality 95 " + Quote(plain) + " >" + Quote(base)), 0);
  const struct {
    const char* name;
    Bytes profile;
    std::string withIcc;  // the note with -i
    std::string without;  // and without it
  } cases[] = {
      {"misfit", quilbex_test::CmykProfile(),
       "Note: ICC profile 'Multiplying inks (test)' not used - it is a CMYK profile and the "
       "picture has 3 components; drawing in /DeviceRGB.\n",
       ""},
      {"header-alone", quilbex_test::HeaderOnlyProfile(),
       "Note: ICC profile not used - Little CMS cannot make a PostScript colour space of it; "
       "drawing in /DeviceRGB.\n",
       "Note: ICC profile is not sRGB - use -i to print its colours.\n"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    const std::string jpeg = folder_.path + "/" + k.name + ".jpg";
    quilbex_test::WriteFile(jpeg, quilbex_test::WithProfile(quilbex_test::ReadFile(base), k.profile,
                                                            65519));
    const std::string notes = "Note on file '" + jpeg + "': 168x72 pixel, 3 color components\n" +
                              "Note: image width exceeds height - producing landscape output!\n";
    for (const char* format : {"eps", "ps", "pdf"}) {
      SCOPED_TRACE(format);
      const std::string withIcc = folder_.path + "/i." + format;
      const std::string without = folder_.path + "/plain." + format;
      quilbex_test::RunResult r = quilbex_test::RunProgram(
          {"-f", format, "-i", "-o", withIcc, jpeg}, {"SOURCE_DATE_EPOCH=1"});
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err, notes + k.withIcc);
      r = quilbex_test::RunProgram({"-f", format, "-o", without, jpeg}, {"SOURCE_DATE_EPOCH=1"});
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err, notes + k.without);
      // The very document of a run without -i.
      EXPECT_TRUE(quilbex_test::ReadFile(withIcc) == quilbex_test::ReadFile(without));
      const std::string text = quilbex_test::ToString(quilbex_test::ReadFile(withIcc));
      EXPECT_NE(text.find("DeviceRGB"), std::string::npos);
      EXPECT_EQ(text.find("ICCBased"), std::string::npos);
      EXPECT_EQ(text.find("CIEBased"), std::string::npos);
    }
  }
}

// A press profile whose perceptual tables draw other colours than its
// colorimetric ones: a PDF page names the intent that the PostScript
// documents' space is made for (/Intent), so that Ghostscript and Poppler
// draw it as Ghostscript draws the EPS document, within a mean CIE76
// difference of 1, whatever intent the profile's header names.
TEST_F(IccRender, PdfDrawsATableProfileAsTheEpsDoes) {
  if (Shell("command -v pdftoppm >/dev/null") != 0) {
    GTEST_SKIP() << "poppler-utils is missing (scripts/check.sh installs it)";
  }
  const Chart chart = MakeChart(false);
  const struct {
    int header;
    const char* intent;
  } cases[] = {{0, "RelativeColorimetric"}, {2, "Saturation"}, {3, "AbsoluteColorimetric"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.intent);
    const ProfileCase k = {"press", quilbex_test::PressProfile(c.header), 4, 65519, false};
    const std::string jpeg = MakeJpeg(k, chart);
    std::vector<quilbex_test::Lab> drawn[3];  // EPS by Ghostscript, PDF by Ghostscript, by Poppler
    for (const char* format : {"eps", "pdf"}) {
      const std::string document = jpeg + "." + format;
      quilbex_test::RunResult r = quilbex_test::RunProgram(
          {"-f", format, "-i", "-F", "page", "-m", "0", "-r", "72", "-u", "-o", document, jpeg});
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_NE(r.err.find("Note: colours from ICC profile 'Press inks (test)'.\n"),
                std::string::npos)
          << r.err;
      Image rendered;
      std::string messages;
      ASSERT_EQ(quilbex_test::RenderDocument(document, "ppmraw", "72",
                                             format[0] == 'e' ? "-dEPSCrop" : "", rendered,
                                             &messages),
                0)
          << messages;
      const int top = rendered.height - chart.image.height;
      if (format[0] == 'e') {
        drawn[0] = MeasuredPatches(rendered, chart, 0, top);
        continue;
      }
      const std::string text = quilbex_test::ToString(quilbex_test::ReadFile(document));
      EXPECT_NE(text.find(std::string(" 0 R] /Intent /") + c.intent + " /BitsPerComponent 8\n"),
                std::string::npos);
      drawn[1] = MeasuredPatches(rendered, chart, 0, top);
      ASSERT_EQ(Shell("pdftoppm -r 72 -singlefile " + Quote(document) + " " +
                      Quote(document + ".poppler") + " 2>/dev/null"),
                0);
      ASSERT_TRUE(quilbex_test::ReadPnm(document + ".poppler.ppm", rendered));
      drawn[2] = MeasuredPatches(rendered, chart, 0, rendered.height - chart.image.height);
    }
    const double ghostscript = MeanDeltaE(drawn[0], drawn[1]);
    const double poppler = MeanDeltaE(drawn[0], drawn[2]);
    std::printf("press, header intent %d: mean delta E76 against the EPS: PDF by Ghostscript "
                "%.2f, by Poppler %.2f\n",
                c.header, ghostscript, poppler);
    EXPECT_LE(ghostscript, 1.0);
    EXPECT_LE(poppler, 1.0);
  }
}

}  // namespace
