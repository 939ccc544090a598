// The page layout: where the picture goes for every page, margin, centring,
// -u and orientation. A table of pages is checked against the layout rules
// stated as properties (the box holds the picture, a fitted picture stays
// inside the margins and fills one side, centring leaves equal room to a
// point); a few rows are pinned to their numbers.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "driver/options.h"
#include "page/page_layout.h"
#include "eps/writer.h"
#include "support.h"

namespace {

using quilbex::ImageInfo;
using quilbex::PageLayout;

struct Picture {
  int width, height, orientation;
};

struct Placement {
  int status;
  std::string notes;
  ImageInfo info;
  PageLayout layout;
  std::string header;
};

Placement Place(const Picture& p, float resolution, int pageWidth, int pageHeight, int margin,
                bool centre, bool keepUpright, bool apply) {
  Placement r;
  r.info.width = p.width;
  r.info.height = p.height;
  r.info.orientation = p.orientation;
  r.info.components = 3;
  r.info.bitsPerComponent = 8;
  r.info.fileName = "p.jpg";
  r.info.resolution = resolution;
  r.info.pageWidth = pageWidth;
  r.info.pageHeight = pageHeight;
  r.info.margin = margin;
  r.info.centre = centre;
  r.info.keepUpright = keepUpright;
  r.info.applyOrientation = apply;
  quilbex_test::Capture err;
  r.status = quilbex::LayoutPage(r.info, r.layout, err.stream);
  r.notes = err.Text();
  if (r.status == 1) {
    r.header = quilbex::DocumentHeader(r.info, r.layout, 0, "DATE\n", err.stream);
  }
  return r;
}

std::string Format(const char* format, double a, double b) {
  char text[128];
  std::snprintf(text, sizeof text, format, a, b);
  return text;
}

TEST(LayoutPage, EveryPageFollowsTheLayoutRules) {
  struct Page {
    std::string paper, margin;
  };
  std::vector<Page> pages;
  for (int i = 0; i < quilbex::PAPER_SIZE_COUNT; ++i) {
    for (const char* margin : {"0", "20", "1in"}) pages.push_back({quilbex::PAPER_SIZES[i].name, margin});
  }
  for (const char* paper : {"210x297mm", "8.5x11in", "21x29.7cm", "400x500", "300ptx450pt",
                            "5inx127mm", "90x60"}) {
    for (const char* margin : {"0", "1in", "5mm", "0.5cm"}) pages.push_back({paper, margin});
  }
  const Picture pictures[] = {{640, 480, 1}, {480, 640, 1}, {3000, 2000, 1}, {1, 1000, 1},
                              {333, 333, 1}, {640, 480, 6}, {480, 640, 8}, {640, 480, 3}};
  int checked = 0;
  for (const Page& page : pages) {
    int32_t W = 0, H = 0, m = 0;
    ASSERT_TRUE(quilbex::ReadPaper(page.paper.c_str(), W, H)) << page.paper;
    ASSERT_TRUE(quilbex::ReadMargin(page.margin.c_str(), m)) << page.margin;
    if (2 * m >= W || 2 * m >= H) continue;  // refused by the command line
    for (const Picture& picture : pictures) {
      for (float resolution : {quilbex::RES_FIT_PAGE, 72.0f, 300.0f}) {
        for (int flags = 0; flags < 8; ++flags) {
          const bool centre = flags & 1, upright = flags & 2, apply = flags & 4;
          SCOPED_TRACE(page.paper + " -m " + page.margin + " " + std::to_string(picture.width) +
                       "x" + std::to_string(picture.height) + " orientation " +
                       std::to_string(picture.orientation) + " res " +
                       std::to_string(resolution) + (centre ? " -c" : "") +
                       (upright ? " -u" : "") + (apply ? " -a" : ""));
          Placement r = Place(picture, resolution, W, H, m, centre, upright, apply);
          ASSERT_EQ(r.status, 1) << r.notes;
          ++checked;
          const bool fitted = resolution == quilbex::RES_FIT_PAGE;
          const bool swapped = apply && picture.orientation >= 5;
          const double w = swapped ? picture.height : picture.width;
          const double h = swapped ? picture.width : picture.height;
          const bool turned = fitted && !upright && h < w;
          EXPECT_EQ(r.info.landscape, turned ? 1 : 0);
          EXPECT_EQ(r.layout.orientation, apply ? picture.orientation : 1);
          const double s = r.layout.scale;
          if (!fitted) {
            EXPECT_EQ(r.layout.scale, 72.0f / resolution);
          }
          // The picture on the page.
          const double across = (turned ? h : w) * s, up = (turned ? w : h) * s;
          const double x0 = turned ? r.layout.tx - across : r.layout.tx;
          const double x1 = x0 + across, y0 = r.layout.ty, y1 = y0 + up;
          // The box holds it (the upper edges are raised by 0.9 before they
          // are truncated, so they may fall short by less than 0.1), and is
          // no more than a point larger.
          EXPECT_LE(r.layout.llx, x0);
          EXPECT_GT(r.layout.llx, x0 - 1);
          EXPECT_EQ(r.layout.lly, y0);
          EXPECT_GT(r.layout.urx, x1 - 0.1);
          EXPECT_LT(r.layout.urx, x1 + 1);
          EXPECT_GT(r.layout.ury, y1 - 0.1);
          EXPECT_LT(r.layout.ury, y1 + 1);
          // Where it stands.
          const double left = fitted ? m : 0, right = fitted ? W - m : W;
          const double bottom = fitted ? m : 0, top = fitted ? H - m : H;
          const double eps = 1e-3;
          if (fitted) {
            EXPECT_GE(x0, left - eps);
            EXPECT_LE(x1, right + eps);
            EXPECT_GE(y0, bottom - eps);
            EXPECT_LE(y1, top + eps);
            EXPECT_TRUE(std::fabs(across - (right - left)) < 0.01 ||
                        std::fabs(up - (top - bottom)) < 0.01)
                << across << " x " << up;
          }
          if (!centre) {
            EXPECT_EQ(r.layout.ty, m);
            EXPECT_NEAR(turned ? x1 : x0, turned ? W - m : m, 1e-9);
          } else {
            // Within a point of the centre (the room on either side of it
            // differs by less than two points); the rounding leaves more
            // room above and to the right of an upright picture, to the
            // left of a turned one.
            const double roomLeft = x0 - left, roomRight = right - x1;
            const double roomBelow = y0 - bottom, roomAbove = top - y1;
            EXPECT_LT(std::fabs(roomLeft - roomRight) / 2, 1.0);
            EXPECT_LT(std::fabs(roomBelow - roomAbove) / 2, 1.0);
            EXPECT_LE(roomBelow, roomAbove + eps);
            EXPECT_LE(turned ? roomRight : roomLeft, (turned ? roomLeft : roomRight) + eps);
          }
          // The document says the same.
          std::string placement = std::to_string(r.layout.tx) + " " +
                                  std::to_string(r.layout.ty) + " translate\n" +
                                  (turned ? "90 rotate\n" : "") +
                                  Format("%.2f %.2f scale\n", w * s, h * s);
          EXPECT_NE(r.header.find("def\n" + placement), std::string::npos) << r.header;
          char box[96];
          std::snprintf(box, sizeof box, "%%%%BoundingBox: %d %d %d %d\n", r.layout.llx,
                        r.layout.lly, r.layout.urx, r.layout.ury);
          EXPECT_NE(r.header.find(box), std::string::npos);
        }
      }
    }
  }
  std::printf("layout: %d placements checked on %zu pages\n", checked, pages.size());
}

// Rows worked out by hand.
TEST(LayoutPage, PinnedPlacements) {
  const struct {
    Picture picture;
    float resolution;
    int W, H, m;
    bool centre, upright, apply;
    const char* box;
    const char* placement;
  } cases[] = {
      // The default page gives today's numbers.
      {{640, 480, 1}, -1, 612, 792, 20, false, false, false, "28 20 592 772",
       "592 20 translate\n90 rotate\n752.00 564.00 scale\n"},
      // A4: 555 by 802 inside the margins; 480 x 1.15625 = 555 across.
      {{640, 480, 1}, -1, 595, 842, 20, false, false, false, "20 20 575 760",
       "575 20 translate\n90 rotate\n740.00 555.00 scale\n"},
      {{640, 480, 1}, -1, 595, 842, 20, true, false, false, "20 51 575 791",
       "575 51 translate\n90 rotate\n740.00 555.00 scale\n"},
      // -u: 640 x 0.8671875 = 555 wide, 416.25 high; (802 - 416.25) / 2
      // = 192.875 rounds down to 192.
      {{640, 480, 1}, -1, 595, 842, 20, false, true, false, "20 20 575 437",
       "20 20 translate\n555.00 416.25 scale\n"},
      {{640, 480, 1}, -1, 595, 842, 20, true, true, false, "20 212 575 629",
       "20 212 translate\n555.00 416.25 scale\n"},
      // At a resolution the centre is the page's: (612 - 800) / 2 = -94.
      {{800, 600, 1}, 72, 612, 792, 20, true, false, false, "-94 96 706 696",
       "-94 96 translate\n800.00 600.00 scale\n"},
      {{800, 600, 1}, 72, 612, 792, 0, false, false, false, "0 0 800 600",
       "0 0 translate\n800.00 600.00 scale\n"},
      // A phone photo stored sideways (6) is drawn upright with -a, not
      // turned: as a 480 by 640 picture.
      {{640, 480, 6}, -1, 612, 792, 20, false, false, true, "20 20 584 772",
       "20 20 translate\n564.00 752.00 scale\n"},
      {{640, 480, 6}, -1, 612, 792, 20, false, false, false, "28 20 592 772",
       "592 20 translate\n90 rotate\n752.00 564.00 scale\n"},
      {{480, 640, 8}, 72, 612, 792, 20, false, false, true, "20 20 660 500",
       "20 20 translate\n640.00 480.00 scale\n"},
      // A side thinner than a point would give a box without width or
      // height: it is widened to 1 point.
      {{3, 62728, 1}, -1, 612, 792, 20, false, false, false, "20 20 21 772",
       "20 20 translate\n0.04 752.00 scale\n"},
      {{1, 1, 1}, 7200, 612, 792, 20, false, false, false, "20 20 21 21",
       "20 20 translate\n0.01 0.01 scale\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.box);
    Placement r = Place(c.picture, c.resolution, c.W, c.H, c.m, c.centre, c.upright, c.apply);
    ASSERT_EQ(r.status, 1);
    EXPECT_NE(r.header.find(std::string("%%BoundingBox: ") + c.box + "\n"), std::string::npos)
        << r.header.substr(0, 200);
    EXPECT_NE(r.header.find(std::string("def\n") + c.placement), std::string::npos) << r.header;
  }
}

TEST(LayoutPage, OrientationIsNotedUnlessApplied) {
  const char* const names[9] = {"", "", "mirrored left to right", "turned 180 degrees",
                                "mirrored top to bottom", "transposed",
                                "turned 90 degrees clockwise", "transversed",
                                "turned 90 degrees counter-clockwise"};
  for (int orientation = 1; orientation <= 8; ++orientation) {
    SCOPED_TRACE(orientation);
    // 480 by 480: no landscape note, whatever the orientation.
    Placement plain = Place({480, 480, orientation}, -1, 612, 792, 20, false, false, false);
    EXPECT_EQ(plain.notes, orientation == 1
                               ? std::string()
                               : "Note: EXIF orientation " + std::to_string(orientation) + " (" +
                                     names[orientation] +
                                     ") not applied - use -a to draw the picture upright.\n");
    Placement applied = Place({480, 480, orientation}, -1, 612, 792, 20, false, false, true);
    EXPECT_EQ(applied.notes, "");
    // Without -a the picture is drawn as stored.
    EXPECT_NE(plain.header.find("/ImageMatrix [ 480 0 0 -480 0 480 ]\n"), std::string::npos);
  }
}

// The matrices map the unit square onto the stored picture; the rendering
// tests prove what they show.
TEST(OrientationImageMatrix, MapsTheUnitSquareForEachOrientation) {
  const int32_t expected[9][6] = {
      {64, 0, 0, -48, 0, 48},  {64, 0, 0, -48, 0, 48},  {-64, 0, 0, -48, 64, 48},
      {-64, 0, 0, 48, 64, 0},  {64, 0, 0, 48, 0, 0},    {0, 48, -64, 0, 64, 0},
      {0, -48, -64, 0, 64, 48}, {0, -48, 64, 0, 0, 48}, {0, 48, 64, 0, 0, 0},
  };
  for (int orientation = 0; orientation <= 9; ++orientation) {
    int32_t m[6];
    quilbex::OrientationImageMatrix(orientation, 64, 48, m);
    const int32_t* e = expected[orientation <= 8 ? orientation : 0];
    for (int i = 0; i < 6; ++i) EXPECT_EQ(m[i], e[i]) << orientation << " " << i;
  }
}

}  // namespace

namespace {

// The area the picture covers on the page, in points.
struct Area {
  double left, bottom, right, top;
};

Area DrawnArea(const ImageInfo& info, const PageLayout& layout) {
  if (info.landscape) {
    return {layout.tx - layout.placedHeight, static_cast<double>(layout.ty),
            static_cast<double>(layout.tx), layout.ty + layout.placedWidth};
  }
  return {static_cast<double>(layout.tx), static_cast<double>(layout.ty),
          layout.tx + layout.placedWidth, layout.ty + layout.placedHeight};
}

}  // namespace

// Every fit mode on portrait, landscape and tiny pictures, on several papers
// and margins, centred or not, with -u or not, at no resolution and at two:
// the drawn area follows the mode's rule, and the bounding box is the drawn
// area (the area inside the margins for fill, which clips the rest).
TEST(LayoutPage, EveryFitModeDrawsItsArea) {
  const Picture pictures[] = {{480, 640, 1}, {640, 480, 1}, {3, 2, 1}, {2, 5, 1}, {640, 480, 6}};
  const struct {
    int W, H;
  } papers[] = {{612, 792}, {595, 842}, {300, 200}, {297, 420}};
  const int margins[] = {0, 20, 36};
  const float resolutions[] = {quilbex::RES_FIT_PAGE, 72.0f, 300.0f};
  const int32_t modes[] = {quilbex::FIT_INTO, quilbex::FIT_SHRINK, quilbex::FIT_FILL,
                           quilbex::FIT_EXACT, quilbex::FIT_PAGE};
  const double e = 0.01;  // float scales and two-decimal rounding
  int rows = 0;
  for (int32_t mode : modes) {
    for (const Picture& p : pictures) {
      for (const auto& paper : papers) {
        for (int m : margins) {
          for (float resolution : resolutions) {
            for (int flags = 0; flags < 4; ++flags) {
              const bool centre = flags & 1, upright = flags & 2;
              Placement r;
              r.info.width = p.width;
              r.info.height = p.height;
              r.info.orientation = p.orientation;
              r.info.components = 3;
              r.info.bitsPerComponent = 8;
              r.info.fileName = "p.jpg";
              r.info.resolution = resolution;
              r.info.pageWidth = paper.W;
              r.info.pageHeight = paper.H;
              r.info.margin = m;
              r.info.centre = centre;
              r.info.keepUpright = upright;
              r.info.applyOrientation = 1;
              r.info.fitMode = mode;
              quilbex_test::Capture err;
              ASSERT_EQ(quilbex::LayoutPage(r.info, r.layout, err.stream), 1) << err.Text();
              const PageLayout& l = r.layout;
              SCOPED_TRACE("mode " + std::to_string(mode) + " picture " +
                           std::to_string(l.drawnWidth) + "x" + std::to_string(l.drawnHeight) +
                           " paper " + std::to_string(paper.W) + "x" + std::to_string(paper.H) +
                           " margin " + std::to_string(m) + " resolution " +
                           std::to_string(resolution) + " flags " + std::to_string(flags));
              const Area a = DrawnArea(r.info, l);
              const double usableW = paper.W - 2 * m, usableH = paper.H - 2 * m;
              const bool fitted = !(mode == quilbex::FIT_INTO && resolution > 0) &&
                                  mode != quilbex::FIT_PAGE;
              // Turned exactly when fitted, wider than high and not -u.
              EXPECT_EQ(r.info.landscape != 0,
                        fitted && !upright && l.drawnWidth > l.drawnHeight);
              // Proportions kept, but by exact.
              if (mode != quilbex::FIT_EXACT) {
                EXPECT_NEAR(l.placedWidth * l.drawnHeight, l.placedHeight * l.drawnWidth,
                            e * (l.drawnWidth + l.drawnHeight) * 4);
              }
              // The bounding box holds the drawn area, but for fill, where it
              // is the area inside the margins, which the picture covers.
              if (mode == quilbex::FIT_FILL) {
                EXPECT_TRUE(l.clipped);
                EXPECT_EQ(l.llx, m);
                EXPECT_EQ(l.lly, m);
                EXPECT_EQ(l.urx, paper.W - m);
                EXPECT_EQ(l.ury, paper.H - m);
                EXPECT_LE(a.left, m + e);
                EXPECT_LE(a.bottom, m + e);
                EXPECT_GE(a.right, paper.W - m - e);
                EXPECT_GE(a.top, paper.H - m - e);
                // Never more than the bleed of two points on each side along
                // the side that fits.
                const double overW = (a.right - a.left) - usableW;
                const double overH = (a.top - a.bottom) - usableH;
                EXPECT_LE(std::min(overW, overH), 4.0 + e);
              } else {
                EXPECT_FALSE(l.clipped);
                EXPECT_LE(l.llx, a.left + e);
                EXPECT_LE(l.lly, a.bottom + e);
                EXPECT_GE(l.urx, a.right - e);
                EXPECT_GE(l.ury, a.top - e);
                EXPECT_LT(l.urx, a.right + 1.0);
                EXPECT_LT(l.ury, a.top + 1.0);
              }
              const double own = resolution > 0 ? 72.0 / resolution : 1.0;
              if (mode == quilbex::FIT_INTO && fitted) {
                // Inside the margins, filling one side.
                EXPECT_GE(a.left, m - e);
                EXPECT_GE(a.bottom, m - e);
                EXPECT_LE(a.right, paper.W - m + e);
                EXPECT_LE(a.top, paper.H - m + e);
                EXPECT_TRUE(std::fabs((a.right - a.left) - usableW) < 0.1 ||
                            std::fabs((a.top - a.bottom) - usableH) < 0.1);
              } else if (mode == quilbex::FIT_SHRINK) {
                EXPECT_GE(a.left, m - e);
                EXPECT_GE(a.bottom, m - e);
                EXPECT_LE(a.right, paper.W - m + e);
                EXPECT_LE(a.top, paper.H - m + e);
                const bool fillsASide = std::fabs((a.right - a.left) - usableW) < 0.1 ||
                                        std::fabs((a.top - a.bottom) - usableH) < 0.1;
                if (resolution > 0) {
                  // At its own size when that fits, else shrunk to fit.
                  EXPECT_LE(l.scale, own * (1 + 1e-6));
                  EXPECT_TRUE(std::fabs(l.scale - own) < 1e-6 * own || fillsASide);
                } else {
                  EXPECT_TRUE(fillsASide);
                }
              } else if (mode == quilbex::FIT_EXACT) {
                EXPECT_NEAR(a.left, m, e);
                EXPECT_NEAR(a.bottom, m, e);
                EXPECT_NEAR(a.right, paper.W - m, e);
                EXPECT_NEAR(a.top, paper.H - m, e);
              } else if (mode == quilbex::FIT_PAGE) {
                // The page is the picture at its resolution plus the margins.
                EXPECT_NEAR(l.scale, own, 1e-6 * own);
                EXPECT_EQ(l.tx, m);
                EXPECT_EQ(l.ty, m);
                EXPECT_EQ(l.pageWidth, l.urx + m);
                EXPECT_EQ(l.pageHeight, l.ury + m);
              }
              if (mode != quilbex::FIT_PAGE) {
                EXPECT_EQ(l.pageWidth, paper.W);
                EXPECT_EQ(l.pageHeight, paper.H);
              }
              ++rows;
            }
          }
        }
      }
    }
  }
  std::printf("fit modes: %d layouts checked\n", rows);
}

// Rows of the fit modes worked out by hand, in the EPS header.
TEST(LayoutPage, PinnedFitModes) {
  const struct {
    int32_t mode;
    Picture picture;
    float resolution;
    int W, H, m;
    const char* box;
    const char* placement;
  } cases[] = {
      // exact: the area inside the margins, turned for a wide picture.
      {quilbex::FIT_EXACT, {640, 480, 1}, -1, 612, 792, 20, "20 20 592 772",
       "592 20 translate\n90 rotate\n752.00 572.00 scale\n"},
      {quilbex::FIT_EXACT, {480, 640, 1}, -1, 400, 300, 0, "0 0 400 300",
       "0 0 translate\n400.00 300.00 scale\n"},
      // fill: 480x640 on 400x300 with no margin covers 402 by 536 (402 / 480
      // = 0.8375 across), centred: (300 - 536) / 2 = -118, (400 - 402) / 2
      // = -1; clipped to the page.
      {quilbex::FIT_FILL, {480, 640, 1}, -1, 400, 300, 0, "0 0 400 300",
       "0 0 400 300 rectclip\n-1 -118 translate\n402.00 536.00 scale\n"},
      // shrink: 300 dpi is 115.2 by 153.6 points, which fits.
      {quilbex::FIT_SHRINK, {480, 640, 1}, 300, 612, 792, 20, "20 20 136 174",
       "20 20 translate\n115.20 153.60 scale\n"},
      // page: 72 dpi, the page is the picture and the margins.
      {quilbex::FIT_PAGE, {640, 480, 1}, 72, 612, 792, 10, "10 10 650 490",
       "10 10 translate\n640.00 480.00 scale\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.box);
    Placement r;
    r.info.width = c.picture.width;
    r.info.height = c.picture.height;
    r.info.components = 3;
    r.info.bitsPerComponent = 8;
    r.info.fileName = "p.jpg";
    r.info.resolution = c.resolution;
    r.info.pageWidth = c.W;
    r.info.pageHeight = c.H;
    r.info.margin = c.m;
    r.info.fitMode = c.mode;
    quilbex_test::Capture err;
    ASSERT_EQ(quilbex::LayoutPage(r.info, r.layout, err.stream), 1);
    const std::string header = quilbex::DocumentHeader(r.info, r.layout, 0, "DATE\n", err.stream);
    EXPECT_NE(header.find(std::string("%%BoundingBox: ") + c.box + "\n"), std::string::npos)
        << header.substr(0, 200);
    EXPECT_NE(header.find(std::string("def\n") + c.placement), std::string::npos) << header;
  }
}
