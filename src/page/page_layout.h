// The geometry of the document: where the picture goes on the page, how
// large, whether it is turned to landscape, and how the stored picture is
// mapped so that it is drawn as it is meant to be seen. The page size and
// margin come from ImageInfo (US Letter with 20 points unless chosen).
#ifndef QUILBEX_PAGE_PAGE_LAYOUT_H
#define QUILBEX_PAGE_PAGE_LAYOUT_H

#include <cstdint>
#include <cstdio>

#include "common/image_info.h"

namespace quilbex {

// Where the picture goes on the page, in points. The picture is drawn into
// the unit square, which "tx ty translate", "90 rotate" (landscape only) and
// "drawnWidth*scale drawnHeight*scale scale" place on the page.
struct PageLayout {
  float scale = 0.0f;  // points per pixel
  int llx = 0, lly = 0, urx = 0, ury = 0;
  int tx = 0, ty = 0;
  // The EXIF orientation drawn: 1 (as stored) unless -a applies another.
  int orientation = 1;
  // The picture's size as drawn, in pixels: the stored size, its sides
  // swapped for the orientations 5 to 8.
  int32_t drawnWidth = 0, drawnHeight = 0;
  // The picture's extent on the page before any turn, in points: the unit
  // square is scaled to placedWidth by placedHeight.
  double placedWidth = 0.0, placedHeight = 0.0;
  // The page the picture stands on, in points: the paper, or with -F page
  // the picture at its resolution plus the margins.
  int32_t pageWidth = 0, pageHeight = 0;
  // Set when the picture overflows the bounding box (-F fill): drawing is
  // clipped to the box.
  int clipped = 0;
};

// Prints the orientation (not with keepStoredOrientation), resolution and
// landscape notes and computes the
// placement of a picture the scan has accepted; may set info.landscape and
// turn a RES_FROM_FILE resolution into RES_FIT_PAGE. Returns 0 and prints one
// error line when a value would not fit the document's integers.
//
// Fitted (RES_FIT_PAGE): the picture fills the area inside the margins as
// far as its proportions allow, turned by 90 degrees when it is wider than
// high (not with keepUpright). At a resolution: 72/dpi points per pixel,
// never turned. Without centre the picture's lower left corner stands at
// the margin (a turned picture's right edge at the right margin); with
// centre it is centred inside the margins when fitted and on the whole page
// at a resolution, the offsets rounded down to whole points so that the
// translation is a whole number and the bounding box, formed from it as
// without centre, holds the picture.
//
// info.fitMode chooses other rules (-F). FIT_SHRINK: fitted as above, but
// never larger than the picture at its resolution (from JFIF or -r, when
// there is one). FIT_FILL: the picture covers the area inside the margins
// with its proportions kept, centred, and the bounding box is that area,
// which clips the overflow. FIT_EXACT: the picture covers that area
// exactly. These three turn a picture wider than high as a fitted one is.
// FIT_PAGE: the picture at its resolution (72 dpi when it has none) at the
// margin, never turned, on a page of its own size plus the margins.
int LayoutPage(ImageInfo& info, PageLayout& layout, FILE* err);

// The /ImageMatrix that maps the unit square onto the stored picture of
// width by height pixels (top row first) so that the square shows it as the
// EXIF orientation says it is meant to be seen.
void OrientationImageMatrix(int orientation, int32_t width, int32_t height,
                            int32_t matrix[6]);

}  // namespace quilbex

#endif  // QUILBEX_PAGE_PAGE_LAYOUT_H
