/*
 * Turns the words given as option values into plain numbers, and holds the help and version texts.
 * A length passes through three steps: ReadNumber and ReadUnit each move a cursor past what they
 * use, the calling reader checks that nothing is left over, and ToPoints scales, rounds and checks
 * the bounds. Names are matched against small tables without regard to letter case. The readers
 * report a word they cannot take by returning false and print nothing, so the message is the
 * caller's task. ApplyPagedDefaults works on the ImageInfo instead of on text, and needs the
 * format, fit mode and orientation choices already in it.
 */
#include "driver/options.h"

#include <cmath>
#include <cstring>

#include "common/image_info.h"

namespace quilbex {

// ReadPaper tries these names before it looks for numbers; since each name starts with a letter,
// none can hide a WIDTHxHEIGHT word. Sides are upright unless the name means otherwise: ledger is
// tabloid with its sides swapped.
const PaperSize PAPER_SIZES[] = {
    {"letter", 612, 792},     {"legal", 612, 1008},   {"tabloid", 792, 1224},
    {"ledger", 1224, 792},    {"executive", 522, 756}, {"statement", 396, 612},
    {"a3", 842, 1191},        {"a4", 595, 842},       {"a5", 420, 595},
    {"a6", 297, 420},         {"b4", 709, 1001},      {"b5", 499, 709},
};
// Counted here because the header declares the array without a size, so other files cannot apply
// sizeof to it.
const int PAPER_SIZE_COUNT = sizeof PAPER_SIZES / sizeof PAPER_SIZES[0];

namespace {

// Changes the letters A to Z only and ignores the locale; any other byte comes back as it is.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The loop stops at the end of the shorter word, so the last comparison holds only when both end
// together: "A4" equals "a4", but "a4" and "a45" differ, as a NUL then meets '5'.
bool EqualsIgnoringCase(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    if (Lower(*a) != Lower(*b)) return false;
  }
  return *a == *b;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Digits with an optional fraction after '.', at least one digit in all;
// no sign and no exponent. Advances text past the number.
bool ReadNumber(const char*& text, double& value) {
  const char* p = text;
  double number = 0.0;
  int digits = 0;
  for (; IsDigit(*p); ++p, ++digits) number = number * 10.0 + (*p - '0');
  if (*p == '.') {
    // The weight of the next digit, a tenth of the one before: "8.25" becomes 8 + 2 * 0.1 + 5 *
    // 0.01.
    double place = 0.1;
    for (++p; IsDigit(*p); ++p, ++digits, place /= 10.0) {
      number += (*p - '0') * place;
    }
  }
  // A lone "." or a word without digits ends here with text and value untouched, while "5." and
  // ".5" both pass.
  if (digits == 0) return false;
  value = number;
  text = p;
  return true;
}

// An optional unit: points per unit, 0 when none stands at text. Advances
// text past the unit.
double ReadUnit(const char*& text) {
  static const struct {
    const char* name;
    double points;
  } UNITS[] = {{"pt", 1.0}, {"in", 72.0}, {"mm", 72.0 / 25.4}, {"cm", 72.0 / 2.54}};
  for (const auto& unit : UNITS) {
    // When text is at its end the first comparison fails, so text[1] is never read beyond the
    // closing NUL.
    if (Lower(text[0]) == unit.name[0] && Lower(text[1]) == unit.name[1]) {
      text += 2;
      return unit.points;
    }
  }
  // 0 can mean "no unit" because every entry of the table is above 0; the callers replace it
  // before they scale.
  return 0.0;
}

// A rounded length in points, when it is within the bounds.
bool ToPoints(double value, double unit, int32_t low, int32_t& points) {
  // Halves round up: 0.5pt gives 1, and 0.4pt gives 0, which is too small for a page side but a
  // valid margin.
  double rounded = std::floor(value * unit + 0.5);
  // The test comes before the cast, since converting a double outside the range of int32_t is
  // undefined. Written as a negation it also turns away a NaN, for which every comparison is
  // false.
  if (!(rounded >= low && rounded <= MAX_PAGE_SIDE_PT)) return false;
  points = static_cast<int32_t>(rounded);
  return true;
}

}  // namespace

// A size in numbers is read from left to right as number, unit, 'x', number, unit, and must then
// be at its end. For "210x297mm" the width has no unit of its own and takes mm: 210 * 72 / 25.4 =
// 595.28 and 297 * 72 / 25.4 = 841.89, rounded to 595 by 842, the same as "a4".
bool ReadPaper(const char* text, int32_t& width, int32_t& height) {
  for (int i = 0; i < PAPER_SIZE_COUNT; ++i) {
    if (EqualsIgnoringCase(text, PAPER_SIZES[i].name)) {
      width = PAPER_SIZES[i].width;
      height = PAPER_SIZES[i].height;
      return true;
    }
  }
  const char* p = text;
  double w, h;
  if (!ReadNumber(p, w)) return false;
  double widthUnit = ReadUnit(p);
  if (Lower(*p) != 'x') return false;
  ++p;
  if (!ReadNumber(p, h)) return false;
  double heightUnit = ReadUnit(p);
  if (*p != '\0') return false;
  // The order matters: the height settles its unit first, so that a bare width can take it over.
  // It does not work the other way round: "8.5inx11" is 612 by 11 points.
  if (heightUnit == 0.0) heightUnit = 1.0;
  if (widthUnit == 0.0) widthUnit = heightUnit;
  // The width is stored before the height is checked, so the two results count only when true is
  // returned.
  return ToPoints(w, widthUnit, 1, width) && ToPoints(h, heightUnit, 1, height);
}

// Differs from a page side in its lower bound, which lets 0 through. "1in" gives 72; "-5" fails in
// ReadNumber, which knows no sign.
bool ReadMargin(const char* text, int32_t& points) {
  const char* p = text;
  double value;
  if (!ReadNumber(p, value)) return false;
  double unit = ReadUnit(p);
  if (*p != '\0') return false;
  return ToPoints(value, unit == 0.0 ? 1.0 : unit, 0, points);
}

bool ReadJobCount(const char* text, int& jobs) {
  if (*text == '\0') return false;
  long long count = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    if (!IsDigit(*p)) return false;
    count = count * 10 + (*p - '0');
    // Checked after each digit, so count stays far from overflow however long the word is. 1000000
    // itself is still taken.
    if (count > 1000000) return false;
  }
  if (count < 1) return false;
  jobs = static_cast<int>(count);
  return true;
}

// NAMES and MODES are matched by index, so a new mode needs its entry at the same place in both:
// "Shrink" is found at 1 and gives FIT_SHRINK. For an unknown word mode keeps its value.
bool ReadFitMode(const char* text, int32_t& mode) {
  static const char* const NAMES[] = {"into", "shrink", "fill", "exact",
                                      "page"};
  static const int32_t MODES[] = {FIT_INTO, FIT_SHRINK, FIT_FILL, FIT_EXACT,
                                  FIT_PAGE};
  for (size_t i = 0; i < sizeof MODES / sizeof MODES[0]; ++i) {
    if (EqualsIgnoringCase(text, NAMES[i])) {
      mode = MODES[i];
      return true;
    }
  }
  return false;
}

// Paired by index as in ReadFitMode; format is written only on a match.
bool ReadDocumentFormat(const char* text, int32_t& format) {
  static const char* const NAMES[] = {"eps", "ps", "pdf"};
  static const int32_t FORMATS[] = {FORMAT_EPS, FORMAT_PS, FORMAT_PDF};
  for (size_t i = 0; i < sizeof FORMATS / sizeof FORMATS[0]; ++i) {
    if (EqualsIgnoringCase(text, NAMES[i])) {
      format = FORMATS[i];
      return true;
    }
  }
  return false;
}

void ApplyPagedDefaults(ImageInfo& info, bool marginGiven) {
  if (info.documentFormat == FORMAT_EPS) return;
  info.centre = 1;
  // Only ever switches the turning on: with keepStoredOrientation set, applyOrientation stays as
  // the options left it.
  if (!info.keepStoredOrientation) info.applyOrientation = 1;
  // marginGiven is needed because the margin's value alone cannot tell a default from the same
  // length asked for with -m.
  if (info.fitMode == FIT_PAGE && !marginGiven) info.margin = 0;
}

// The text goes out through fputs, so a percent sign in it would need no doubling. The paper
// names, fit modes, formats and defaults are spelled out by hand here, and a change to the tables
// above has to be repeated in it.
void PrintHelp(FILE* out) {
  std::fputs(
      "Usage: quilbex [OPTION]... JPEGFILE\n"
      "  or:  quilbex -d DIR [OPTION]... JPEGFILE...\n"
      "  or:  quilbex -f ps|pdf [OPTION]... JPEGFILE...\n"
      "  or:  quilbex -d DIR|-f ps|pdf [OPTION]... --files-from=LIST\n"
      "Convert JPEG files to EPS, PostScript or PDF documents without "
      "decoding them.\n"
      "The document goes to standard output; notes and errors to standard "
      "error.\n"
      "\n"
      "  -b, --binary            binary data: the JPEG bytes unchanged (8-bit)\n"
      "  -h, --hex               hexadecimal data (7-bit); the default is ASCII\n"
      "                            base-85 (7-bit)\n"
      "  -o, --output=EPSFILE    write the document to EPSFILE (a name that ends\n"
      "                            in .pdf gives PDF unless -f says otherwise)\n"
      "  -r, --resolution=DPI    place the picture at DPI dots per inch; 0: the\n"
      "                            file's own, if any\n"
      "  -a, --upright           draw the picture upright, as its EXIF orientation\n"
      "                            says\n"
      "  -u, --no-turn           never turn a fitted picture to landscape (for\n"
      "                            figures)\n"
      "  -p, --paper=PAPER       the page: a name below, or WIDTHxHEIGHT (default:\n"
      "                            letter)\n"
      "  -m, --margin=MARGIN     the margin on every side (default: 20pt)\n"
      "  -c, --centre, --center  centre the picture on the page\n"
      "  -t, --trim              leave out what follows the end of the picture\n"
      "  -i, --icc               draw in the colours of the picture's ICC profile\n"
      "  -d, --output-dir=DIR    convert every JPEGFILE into DIR/NAME.eps\n"
      "  -j, --jobs=N            with -d, convert N files at once (default: the\n"
      "                            processors)\n"
      "  -f, --format=FORMAT     eps (default), or ps or pdf: every JPEGFILE a page\n"
      "                            of one document, centred and upright (-c -a)\n"
      "  -F, --fit=MODE          how the picture fills its page: into (default),\n"
      "                            shrink, fill, exact, or page (the page takes the\n"
      "                            picture's size)\n"
      "  -B, --baseline          make a progressive or arithmetic-coded picture\n"
      "                            baseline, without loss\n"
      "      --verify            decode the whole picture first; refuse a damaged\n"
      "                            one\n"
      "      --no-orient         with -f ps or pdf, draw the picture as stored, not\n"
      "                            as its EXIF orientation says\n"
      "      --pdfa[=2b]         with -f pdf, an archival PDF/A-1b document (or\n"
      "                            PDF/A-2b)\n"
      "      --output-intent=ICC  with --pdfa, the colours the document is meant\n"
      "                            for: an RGB, CMYK or gray ICC profile (default:\n"
      "                            sRGB)\n"
      "      --title=TEXT        the document's title (default: the first file's\n"
      "                            name)\n"
      "      --author=TEXT       the document's author\n"
      "      --subject=TEXT      the document's subject\n"
      "      --keywords=TEXT     the document's keywords\n"
      "      --outline           with -f pdf or ps, a bookmark per page, named\n"
      "                            after its file\n"
      "  -q, --quiet             leave out the notes (warnings and errors stay)\n"
      "      --files-from=LIST   read the JPEGFILE names from LIST (-: standard\n"
      "                            input), one a line; with -d or -f ps|pdf\n"
      "      --null              the names in LIST end with NUL, as find -print0\n"
      "                            writes them\n"
      "      --help              print this help and exit\n"
      "      --version           print the version and exit\n"
      "\n"
      "Options go before the files; after \"--\" every word is a file, and \"-\"\n"
      "is standard input. A long option may be shortened to any start that\n"
      "names it alone; its value follows '=' or stands in the next word.\n"
      "\n"
      "Papers: letter legal tabloid ledger executive statement a3 a4 a5 a6 "
      "b4 b5;\n"
      "lengths in pt (the default), in, mm or cm: -p 210x297mm, -m 1in.\n"
      "\n"
      "Exit status: 0 when every document was written, 1 on an error, 255 "
      "when\n"
      "the -o file cannot be opened.\n",
      out);
}

void PrintVersion(FILE* out) {
  std::fputs(
      "quilbex 1.5\n"
      "Copyright (c) the quilbex authors. Released under the MIT License.\n",
      out);
}

}  // namespace quilbex
