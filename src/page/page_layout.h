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
};

// Prints the orientation, resolution and landscape notes and computes the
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
int LayoutPage(ImageInfo& info, PageLayout& layout, FILE* err);

// The /ImageMatrix that maps the unit square onto the stored picture of
// width by height pixels (top row first) so that the square shows it as the
// EXIF orientation says it is meant to be seen.
void OrientationImageMatrix(int orientation, int32_t width, int32_t height,
                            int32_t matrix[6]);

}  // namespace quilbex

#endif  // QUILBEX_PAGE_PAGE_LAYOUT_H
