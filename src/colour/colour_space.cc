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

bool EmbedIccProfile(const ImageInfo& info, FILE* err) {
  if (info.iccProfile.empty()) return false;
  IccSummary summary = SummariseIccProfile(info.iccProfile, info.components);
  if (!info.useIcc) {
    if (summary.readable && summary.fits && !summary.likeSrgb) {
      std::fprintf(err, "Note: %s is not sRGB - use -i to print its colours.\n",
                   ProfileName(summary.description).c_str());
    }
    return false;
  }
  if (!summary.readable || !summary.fits) {
    std::fprintf(err, "Note: %s not used - %s; drawing in /%s.\n",
                 ProfileName(summary.description).c_str(),
                 summary.reason.c_str(), DeviceSpaceName(info.components));
    return false;
  }
  std::fprintf(err, "Note: colours from %s.\n",
               ProfileName(summary.description).c_str());
  return true;
}

std::string ColourSpaceSetup(const ImageInfo& info, FILE* err) {
  const std::string device =
      std::string("/") + DeviceSpaceName(info.components) + " setcolorspace\n";
  if (info.iccProfile.empty()) return device;
  if (!info.useIcc) {
    IccSummary summary = SummariseIccProfile(info.iccProfile, info.components);
    if (summary.readable && summary.fits && !summary.likeSrgb) {
      std::fprintf(err, "Note: %s is not sRGB - use -i to print its colours.\n",
                   ProfileName(summary.description).c_str());
    }
    return device;
  }
  std::string space, description, reason;
  if (!IccColourSpace(info.iccProfile, info.components, space, description,
                      reason)) {
    std::fprintf(err, "Note: %s not used - %s; drawing in /%s.\n",
                 ProfileName(description).c_str(), reason.c_str(),
                 DeviceSpaceName(info.components));
    return device;
  }
  std::fprintf(err, "Note: colours from %s.\n", ProfileName(description).c_str());
  if (info.components == 4) {
    // CIEBasedDEFG came with Level 3; building the array does no harm on
    // Level 2, where the device space takes its place.
    space += "/languagelevel where {pop languagelevel 3 lt}{true} ifelse\n"
             "{pop /DeviceCMYK} if\n";
  }
  return space + "setcolorspace\n";
}

}  // namespace quilbex
