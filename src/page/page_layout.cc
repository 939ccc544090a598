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
  if (orientation != 1 && !info.applyOrientation) {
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

  if (info.resolution == RES_FROM_FILE) {
    std::fputs(
        "Note: no resolution values found in JPEG file - using standard "
        "scaling.\n",
        err);
    info.resolution = RES_FIT_PAGE;
  }

  const int32_t pageWidth = info.pageWidth;
  const int32_t pageHeight = info.pageHeight;
  const int32_t margin = info.margin;
  const int usableWidth = pageWidth - 2 * margin;
  const int usableHeight = pageHeight - 2 * margin;
  const bool fitted = info.resolution == RES_FIT_PAGE;
  if (fitted) {
    if (layout.drawnHeight < layout.drawnWidth && !info.keepUpright) {
      info.landscape = 1;
      std::fputs(
          "Note: image width exceeds height - producing landscape output!\n",
          err);
    }
    // The fit factors divide in double precision and are kept as floats.
    float sx, sy;
    if (info.landscape) {
      sx = static_cast<float>(static_cast<double>(usableHeight) / layout.drawnWidth);
      sy = static_cast<float>(static_cast<double>(usableWidth) / layout.drawnHeight);
    } else {
      sx = static_cast<float>(static_cast<double>(usableWidth) / layout.drawnWidth);
      sy = static_cast<float>(static_cast<double>(usableHeight) / layout.drawnHeight);
    }
    layout.scale = sx < sy ? sx : sy;
  } else {
    if (!(info.resolution < 2147483648.0f)) {
      std::fprintf(err, "Error: resolution value %f out of range!\n",
                   static_cast<double>(info.resolution));
      return 0;
    }
    std::fprintf(err, "Note: Using resolution %d dpi.\n",
                 static_cast<int>(info.resolution));
    layout.scale = 72.0f / info.resolution;
  }

  // The picture's extent on the page before any turn.
  const double scale = layout.scale;
  const double placedWidth = layout.drawnWidth * scale;
  const double placedHeight = layout.drawnHeight * scale;
  // The lower and left edges are rounded down, the upper and right edges are
  // raised by 0.9 before truncation; the landscape llx gets nothing added.
  double tx, ty, llx, urx, ury;
  if (info.landscape) {
    // Turned: the picture's height runs across the page, its width up.
    double offsetX = 0.0, offsetY = 0.0;
    if (info.centre) {
      offsetX = CentringOffset(usableWidth - placedHeight, true);
      offsetY = CentringOffset(usableHeight - placedWidth, true);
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
    if (!info.centre) {
      tx = margin;
      ty = margin;
    } else if (fitted) {
      tx = margin + CentringOffset(usableWidth - placedWidth, true);
      ty = margin + CentringOffset(usableHeight - placedHeight, true);
    } else {
      tx = CentringOffset(pageWidth - placedWidth, false);
      ty = CentringOffset(pageHeight - placedHeight, false);
    }
    llx = tx;
    urx = tx + placedWidth + 0.9;
    ury = ty + placedHeight + 0.9;
  }
  if (!FitsInt(tx) || !FitsInt(ty) || !FitsInt(llx) || !FitsInt(urx) ||
      !FitsInt(ury)) {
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
  return 1;
}

}  // namespace quilbex
