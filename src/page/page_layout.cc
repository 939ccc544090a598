#include "page/page_layout.h"

#include <cmath>

namespace quilbex {

namespace {

// What -a does for each EXIF orientation, for the note when it is not given.
const char* const ORIENTATION_NAMES[9] = {
    "",
    "as stored",
    "mirrored left to right",
    "turned 180 degrees",
    "mirrored top to bottom",
    "transposed",
    "turned 90 degrees clockwise",
    "transversed",
    "turned 90 degrees counter-clockwise",
};

// True when trunc(value) is an int.
bool FitsInt(double value) {
  return value > -2147483649.0 && value < 2147483648.0;
}

// Half the room left beside the picture, rounded down to whole points: the
// translation stays a whole number, and the picture never moves past the
// centre toward the far side. A fitted picture fills its side up to the
// float rounding of the scale, which must not make the offset negative.
double CentringOffset(double room, bool fitted) {
  double offset = std::floor(room / 2.0);
  return fitted && offset < 0.0 ? 0.0 : offset;
}

}  // namespace

void OrientationImageMatrix(int orientation, int32_t width, int32_t height,
                            int32_t matrix[6]) {
  // Each row maps the unit square (u to the right, v up) onto the stored
  // picture: column = a u + c v + e, row = b u + d v + f, rows counted from
  // the top.
  const int32_t w = width, h = height;
  const int32_t matrices[9][6] = {
      {w, 0, 0, -h, 0, h},   // (not an orientation: as 1)
      {w, 0, 0, -h, 0, h},   // 1 as stored
      {-w, 0, 0, -h, w, h},  // 2 mirrored left to right
      {-w, 0, 0, h, w, 0},   // 3 turned 180 degrees
      {w, 0, 0, h, 0, 0},    // 4 mirrored top to bottom
      {0, h, -w, 0, w, 0},   // 5 transposed
      {0, -h, -w, 0, w, h},  // 6 turned 90 degrees clockwise
      {0, -h, w, 0, 0, h},   // 7 transversed
      {0, h, w, 0, 0, 0},    // 8 turned 90 degrees counter-clockwise
  };
  const int row = orientation >= 1 && orientation <= 8 ? orientation : 1;
  for (int i = 0; i < 6; ++i) matrix[i] = matrices[row][i];
}

int LayoutPage(ImageInfo& info, PageLayout& layout, FILE* err) {
  const int orientation =
      info.orientation >= 1 && info.orientation <= 8 ? info.orientation : 1;
  // --no-orient asked for the picture as stored: no note to point to -a.
  if (orientation != 1 && !info.applyOrientation &&
      !info.keepStoredOrientation) {
    std::fprintf(err,
                 "Note: EXIF orientation %d (%s) not applied - use -a to draw "
                 "the picture upright.\n",
                 orientation, ORIENTATION_NAMES[orientation]);
  }
  layout.orientation = info.applyOrientation ? orientation : 1;
  // Every decision below is made on the picture as it is drawn.
  const bool swapped = layout.orientation >= 5;
  layout.drawnWidth = swapped ? info.height : info.width;
  layout.drawnHeight = swapped ? info.width : info.height;

  const int mode = info.fitMode;
  if (info.resolution == RES_FROM_FILE) {
    std::fputs(mode == FIT_PAGE
                   ? "Note: no resolution values found in JPEG file - using "
                     "72 dpi.\n"
                   : "Note: no resolution values found in JPEG file - using "
                     "standard scaling.\n",
               err);
    info.resolution = RES_FIT_PAGE;
  }

  const int32_t pageWidth = info.pageWidth;
  const int32_t pageHeight = info.pageHeight;
  const int32_t margin = info.margin;
  const int usableWidth = pageWidth - 2 * margin;
  const int usableHeight = pageHeight - 2 * margin;
  layout.pageWidth = pageWidth;
  layout.pageHeight = pageHeight;
  // Into (at no resolution), shrink, fill and exact fit the area inside the
  // margins; into at a resolution and page place the picture at its size.
  const bool fitted = mode == FIT_INTO ? info.resolution == RES_FIT_PAGE
                                       : mode != FIT_PAGE;
  const bool atResolution = info.resolution != RES_FIT_PAGE;
  if (atResolution && !(info.resolution < 2147483648.0f)) {
    std::fprintf(err, "Error: resolution value %f out of range!\n",
                 static_cast<double>(info.resolution));
    return 0;
  }
  if (atResolution && (mode == FIT_INTO || mode == FIT_SHRINK ||
                       mode == FIT_PAGE)) {
    std::fprintf(err, "Note: Using resolution %d dpi.\n",
                 static_cast<int>(info.resolution));
  }
  const float ownScale = atResolution ? 72.0f / info.resolution : 1.0f;
  double placedWidth = 0.0, placedHeight = 0.0;
  if (fitted) {
    if (layout.drawnHeight < layout.drawnWidth && !info.keepUpright) {
      info.landscape = 1;
      std::fputs(
          "Note: image width exceeds height - producing landscape output!\n",
          err);
    }
    // The area the picture fills, measured along the picture's own sides.
    const int acrossWidth = info.landscape ? usableHeight : usableWidth;
    const int acrossHeight = info.landscape ? usableWidth : usableHeight;
    // The fit factors divide in double precision and are kept as floats.
    float sx = static_cast<float>(static_cast<double>(acrossWidth) / layout.drawnWidth);
    float sy = static_cast<float>(static_cast<double>(acrossHeight) / layout.drawnHeight);
    if (mode == FIT_FILL) {
      // Two points more on each side than the area: the centring rounds
      // the offsets to whole points, and the clip takes the overflow.
      sx = static_cast<float>((acrossWidth + 2.0) / layout.drawnWidth);
      sy = static_cast<float>((acrossHeight + 2.0) / layout.drawnHeight);
      layout.scale = sx > sy ? sx : sy;
    } else {
      layout.scale = sx < sy ? sx : sy;
      if (mode == FIT_SHRINK && atResolution && ownScale < layout.scale) {
        layout.scale = ownScale;
      }
    }
    placedWidth = layout.drawnWidth * static_cast<double>(layout.scale);
    placedHeight = layout.drawnHeight * static_cast<double>(layout.scale);
    if (mode == FIT_EXACT) {
      placedWidth = acrossWidth;
      placedHeight = acrossHeight;
    }
  } else {
    layout.scale = ownScale;
    placedWidth = layout.drawnWidth * static_cast<double>(layout.scale);
    placedHeight = layout.drawnHeight * static_cast<double>(layout.scale);
  }
  layout.placedWidth = placedWidth;
  layout.placedHeight = placedHeight;

  // The lower and left edges are rounded down, the upper and right edges are
  // raised by 0.9 before truncation; the landscape llx gets nothing added.
  const bool centre = info.centre || mode == FIT_FILL;
  double tx, ty, llx, urx, ury;
  if (info.landscape) {
    // Turned: the picture's height runs across the page, its width up.
    double offsetX = 0.0, offsetY = 0.0;
    if (centre) {
      const bool inside = mode != FIT_FILL;
      offsetX = CentringOffset(usableWidth - placedHeight, inside);
      offsetY = CentringOffset(usableHeight - placedWidth, inside);
    }
    tx = (pageWidth - margin) - offsetX;
    ty = margin + offsetY;
    // Rounded down: the same as truncation on any usual page, and still
    // below the picture when a zero margin and the float scale put its
    // edge a hair left of the page's.
    llx = std::floor(tx - placedHeight);
    urx = tx;
    ury = ty + placedWidth + 0.9;
  } else {
    if (!centre || mode == FIT_PAGE) {
      tx = margin;
      ty = margin;
    } else if (fitted) {
      const bool inside = mode != FIT_FILL;
      tx = margin + CentringOffset(usableWidth - placedWidth, inside);
      ty = margin + CentringOffset(usableHeight - placedHeight, inside);
    } else {
      tx = CentringOffset(pageWidth - placedWidth, false);
      ty = CentringOffset(pageHeight - placedHeight, false);
    }
    llx = tx;
    urx = tx + placedWidth + 0.9;
    ury = ty + placedHeight + 0.9;
  }
  if (!FitsInt(tx) || !FitsInt(ty) || !FitsInt(llx) || !FitsInt(urx) ||
      !FitsInt(ury) ||
      (mode == FIT_PAGE && (!FitsInt(urx + margin) || !FitsInt(ury + margin)))) {
    std::fprintf(err,
                 "Error: bounding box out of range at resolution %f dpi!\n",
                 static_cast<double>(info.resolution));
    return 0;
  }
  layout.tx = static_cast<int>(tx);
  layout.ty = static_cast<int>(ty);
  layout.llx = static_cast<int>(llx);
  layout.lly = layout.ty;
  layout.urx = static_cast<int>(urx);
  layout.ury = static_cast<int>(ury);
  // A picture far thinner than a point would get a box without width or
  // height, which interpreters refuse: such a side is widened to 1 point.
  if (layout.urx <= layout.llx) layout.urx = layout.llx + 1;
  if (layout.ury <= layout.lly) layout.ury = layout.lly + 1;
  if (mode == FIT_FILL) {
    // The drawn area is the area inside the margins.
    layout.llx = margin;
    layout.lly = margin;
    layout.urx = pageWidth - margin;
    layout.ury = pageHeight - margin;
    layout.clipped = 1;
  } else if (mode == FIT_PAGE) {
    layout.pageWidth = layout.urx + margin;
    layout.pageHeight = layout.ury + margin;
  }
  return 1;
}

}  // namespace quilbex
