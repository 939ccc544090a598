// The colour space a document draws the picture in: the device space of its
// number of components, or with -i the CIE-based space of its ICC profile.
// Every document writer takes its colour space from here.
#ifndef QUILBEX_COLOUR_COLOUR_SPACE_H
#define QUILBEX_COLOUR_COLOUR_SPACE_H

#include <cstdio>
#include <string>

#include "common/image_info.h"

namespace quilbex {

// The device colour space name for the picture's components, without its
// slash: "DeviceGray", "DeviceRGB" or "DeviceCMYK".
const char* DeviceSpaceName(int components);

// The PostScript that sets the picture's colour space, ending in
// "setcolorspace" and a line feed. Without useIcc that is the device space,
// with a note on err when the picture's ICC profile is not sRGB. With
// useIcc and a profile that fits, the profile's CIE-based space (for CMYK,
// a Level 3 space, chosen at run time only where the interpreter is of
// Level 3 or later, the device space elsewhere); a profile that does not fit
// gives the device space and a note that says why.
std::string ColourSpaceSetup(const ImageInfo& info, FILE* err);

// For document formats that carry an ICC profile as it is (PDF): true when
// the picture is to be drawn in its profile (useIcc and a profile that
// fits), with the same notes on err as ColourSpaceSetup gives.
bool EmbedIccProfile(const ImageInfo& info, FILE* err);

}  // namespace quilbex

#endif  // QUILBEX_COLOUR_COLOUR_SPACE_H
