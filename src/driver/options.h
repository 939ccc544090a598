// The values of the options beyond the base command line: the page (-p), the
// margin (-m) and the number of files converted at once (-j), read from
// their words into plain numbers; and the texts of --help and --version.
#ifndef QUILBEX_DRIVER_OPTIONS_H
#define QUILBEX_DRIVER_OPTIONS_H

#include <cstdint>
#include <cstdio>

#include "common/image_info.h"

namespace quilbex {

// The page sizes known by name, in whole points as printers use them.
struct PaperSize {
  const char* name;
  int32_t width;
  int32_t height;
};
extern const PaperSize PAPER_SIZES[];
extern const int PAPER_SIZE_COUNT;

// The largest page side and margin taken, in points (about 35 m): far
// beyond any paper, and far inside the document's integer coordinates.
inline constexpr int32_t MAX_PAGE_SIDE_PT = 100000;

// A paper name in any letter case, or WIDTHxHEIGHT where each number may
// carry a unit (pt, the default, in, mm or cm) and a unit after the second
// number also applies to a first one without a unit: "a4", "210x297mm",
// "8.5inx11in", "400x500". Sizes are rounded to the nearest whole point.
// False when the text is none of these or a side is below 1 point.
bool ReadPaper(const char* text, int32_t& width, int32_t& height);

// A length of 0 or more with an optional unit as for ReadPaper, rounded to
// the nearest whole point. False otherwise.
bool ReadMargin(const char* text, int32_t& points);

// A whole number of 1 or more, in decimal. False otherwise.
bool ReadJobCount(const char* text, int& jobs);

// A fit mode name (-F) in any letter case: into, shrink, fill, exact or
// page, as its FIT_ value. False for any other word.
bool ReadFitMode(const char* text, int32_t& mode);

// A document format name (-f) in any letter case: eps, ps or pdf, as its
// FORMAT_ value. False
// for any other word.
bool ReadDocumentFormat(const char* text, int32_t& format);

// The choices that paged documents (-f ps, -f pdf) make unless told
// otherwise, applied once the options are read: the picture centred on its
// page, drawn upright as its EXIF orientation says (unless --no-orient),
// and with -F page no margin unless -m gave one (marginGiven). A viewer
// shows a page as a whole, where an EPS figure is placed by its host, so
// EPS keeps every choice as given.
void ApplyPagedDefaults(ImageInfo& info, bool marginGiven);

// The --help text (every option, one line each) and the --version text.
void PrintHelp(FILE* out);
void PrintVersion(FILE* out);

}  // namespace quilbex

#endif  // QUILBEX_DRIVER_OPTIONS_H
