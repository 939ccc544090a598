#include "colour/colour_space.h"

#include "colour/icc.h"

namespace quilbex {

namespace {

// The profile named in a note: by its description, or plainly.
std::string ProfileName(const std::string& description) {
  if (description.empty()) return "ICC profile";
  return "ICC profile '" + description + "'";
}

}  // namespace

const char* DeviceSpaceName(int components) {
  switch (components) {
    case 1: return "DeviceGray";
    case 4: return "DeviceCMYK";
    default: return "DeviceRGB";
  }
}

const char* IntentName(IccIntent intent) {
  switch (intent) {
    case ICC_SATURATION: return "Saturation";
    case ICC_ABSOLUTE_COLORIMETRIC: return "AbsoluteColorimetric";
    default: return "RelativeColorimetric";
  }
}

ColourChoice ChooseColours(const ImageInfo& info, FILE* err) {
  ColourChoice choice;
  if (info.iccProfile.empty()) return choice;
  if (!info.useIcc) {
    IccSummary summary = SummariseIccProfile(info.iccProfile, info.components);
    if (summary.readable && summary.fits && !summary.likeSrgb) {
      std::fprintf(err, "Note: %s is not sRGB - use -i to print its colours.\n",
                   ProfileName(summary.description).c_str());
    }
    return choice;
  }
  // The space is made even where the document carries the profile itself
  // (PDF), so that every format takes a profile the library cannot use
  // for the device space alike.
  std::string description, reason;
  if (!IccColourSpace(info.iccProfile, info.components, choice.cieSpace,
                      description, reason)) {
    std::fprintf(err, "Note: %s not used - %s; drawing in /%s.\n",
                 ProfileName(description).c_str(), reason.c_str(),
                 DeviceSpaceName(info.components));
    choice.cieSpace.clear();
    return choice;
  }
  std::fprintf(err, "Note: colours from %s.\n", ProfileName(description).c_str());
  choice.fromProfile = true;
  choice.intent = IccSpaceIntent(info.iccProfile);
  return choice;
}

std::string ColourSpaceSetup(const ImageInfo& info, FILE* err) {
  ColourChoice choice = ChooseColours(info, err);
  if (!choice.fromProfile) {
    return std::string("/") + DeviceSpaceName(info.components) + " setcolorspace\n";
  }
  if (info.components == 4) {
    // CIEBasedDEFG came with Level 3; building the array does no harm on
    // Level 2, where the device space takes its place.
    choice.cieSpace += "/languagelevel where {pop languagelevel 3 lt}{true} ifelse\n"
                       "{pop /DeviceCMYK} if\n";
  }
  return choice.cieSpace + "setcolorspace\n";
}

}  // namespace quilbex
