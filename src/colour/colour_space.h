// The colour space a document draws the picture in: the device space of its
// number of components, or with -i the CIE-based space of its ICC profile.
// Every document writer takes its colour space from here.
#ifndef QUILBEX_COLOUR_COLOUR_SPACE_H
#define QUILBEX_COLOUR_COLOUR_SPACE_H

#include <cstdio>
#include <string>

#include "colour/icc.h"
#include "common/image_info.h"

namespace quilbex {

// The device colour space name for the picture's components, without its
// slash: "DeviceGray", "DeviceRGB" or "DeviceCMYK".
const char* DeviceSpaceName(int components);

// How a document draws the picture, decided here for every format alike.
// Without useIcc, or without a profile, the device space, with a note on
// err when the picture's ICC profile fits it and is not sRGB. With useIcc,
// the CIE-based space of its profile when the profile fits the picture and
// the colour library can make that space of it; otherwise the device space
// and a note that says why. A note on err names the profile used.
struct ColourChoice {
  bool fromProfile = false;  // drawn in the space of its ICC profile
  // With fromProfile: PostScript that leaves the CIE-based space array on
  // the operand stack, and the rendering intent it is made for.
  std::string cieSpace;
  IccIntent intent = ICC_RELATIVE_COLORIMETRIC;
};
ColourChoice ChooseColours(const ImageInfo& info, FILE* err);

// The intent as PDF names it, without its slash: "RelativeColorimetric",
// "Saturation" or "AbsoluteColorimetric".
const char* IntentName(IccIntent intent);

// The PostScript that sets the picture's colour space as ChooseColours
// decides, ending in "setcolorspace" and a line feed. A CMYK profile's
// space is of Level 3: it is chosen at run time only where the interpreter
// is of Level 3 or later, the device space elsewhere.
std::string ColourSpaceSetup(const ImageInfo& info, FILE* err);

}  // namespace quilbex

#endif  // QUILBEX_COLOUR_COLOUR_SPACE_H
