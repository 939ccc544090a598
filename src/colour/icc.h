// Colour spaces from ICC profiles. A profile goes in as bytes; what comes
// out is PostScript text that makes the picture's colour space, or the
// reason why the profile cannot give one. Everything about the colour
// library stays inside this module.
#ifndef QUILBEX_COLOUR_ICC_H
#define QUILBEX_COLOUR_ICC_H

#include <string>
#include <vector>

namespace quilbex {

// What a profile says about a picture of a given number of components.
struct IccSummary {
  bool readable = false;  // the profile could be opened
  bool fits = false;      // usable for the picture's components
  bool likeSrgb = false;  // draws as sRGB (or its gray) would
  std::string description;  // printable ASCII, "" when it has none
  std::string reason;       // why it does not fit, a phrase
};

// Opens the profile and compares it with sRGB: its primaries and tone
// curves (or, for gray, its tone curve with sRGB's) within a small
// tolerance.
IccSummary SummariseIccProfile(const std::vector<unsigned char>& profile,
                               int components);

// The rendering intents that a profile's colour space is made for.
enum IccIntent {
  ICC_RELATIVE_COLORIMETRIC,
  ICC_SATURATION,
  ICC_ABSOLUTE_COLORIMETRIC,
};

// The intent that IccColourSpace makes the profile's space for, as the
// profile's header asks: saturation or absolute colorimetric when it names
// one of them, relative colorimetric otherwise (most profiles leave the
// header at perceptual, which names nothing in particular: the colours as
// measured are meant then).
IccIntent IccSpaceIntent(const std::vector<unsigned char>& profile);

// The CIE-based colour space that the profile defines, as PostScript that
// leaves the colour space array on the operand stack: lines of 7-bit text of
// at most 255 characters, none a comment, each ending in a line feed, for
// the intent IccSpaceIntent gives. Returns false with the reason, a
// phrase, when the profile does not fit a picture of components components
// or the colour library cannot turn it into a colour space; description is
// filled either way when the profile can be read.
bool IccColourSpace(const std::vector<unsigned char>& profile, int components,
                    std::string& space, std::string& description,
                    std::string& reason);

// The colour library's PostScript as document text: comment and blank lines
// left out, carriage returns dropped, tabs made blanks, lines longer than
// 255 characters broken after a blank or inside a hexadecimal string, every
// line ending in a line feed. False when a byte is not printable 7-bit text
// or a long line has no place to break.
bool CleanPostScript(const std::string& text, std::string& clean);

// The colour library's sRGB profile saved as ICC version 2.1, the version
// that every PDF/A part takes as an output intent; empty if it cannot be
// made.
std::vector<unsigned char> SrgbProfileVersion2();

// The major version in the profile's header (2 or 4 in practice); 0 when
// the bytes are too few to hold a header.
int IccMajorVersion(const std::vector<unsigned char>& profile);

// Whether the profile can be an output intent of PDF/A: readable, of an
// output (printer), display or colour space class, of gray, RGB or CMYK
// data, and of major version 2 (or 2 or 4 when version4 is allowed). Sets
// components and description (printable ASCII, "" when none); otherwise
// false with the reason, a phrase.
bool ReadOutputIntentProfile(const std::vector<unsigned char>& profile,
                             bool version4, int& components,
                             std::string& description, std::string& reason);

}  // namespace quilbex

#endif  // QUILBEX_COLOUR_ICC_H
