// ICC profiles for the tests, made with Little CMS or taken from the system,
// and colour measures: sRGB to CIELAB and the CIE76 colour difference.
#ifndef QUILBEX_TESTS_PROFILES_H
#define QUILBEX_TESTS_PROFILES_H

#include <string>
#include <vector>

#include "support.h"

namespace quilbex_test {

// Where the system keeps the profiles of the colord-data package.
inline constexpr char COLORD_PROFILES[] = "/usr/share/color/icc/colord";

// The profile in a file; empty when it cannot be read.
Bytes ProfileFile(const std::string& path);

// Made with Little CMS.
Bytes SrgbProfile();       // the library's own sRGB (version 4)
Bytes DisplayP3Profile();  // P3 primaries, D65 white, the sRGB tone curve
// D50 white, a plain power curve; gamma 0: the sRGB tone curve.
Bytes GrayProfile(double gamma);
// A CMYK press profile of a simple ink model (inks that multiply, half of
// the gray taken by black), in tables large enough to need several APP2
// segments (about 1.5 MB): unlike any profile an interpreter has built in.
Bytes CmykProfile();
// A press profile of the same kind whose header names the given rendering
// intent (0 to 3), printed on a paper darker than the PCS white, whose
// perceptual and saturation tables draw weaker inks than its colorimetric
// ones: each intent gives other colours.
Bytes PressProfile(int headerIntent);
// An RGB display profile of its header alone, 132 bytes without a tag:
// Little CMS reads it, and can make nothing of it.
Bytes HeaderOnlyProfile();
Bytes LabProfile();  // colour space profiles of Lab and XYZ data
Bytes XyzProfile();
Bytes AbstractProfile();    // a brightness and contrast change
Bytes DeviceLinkProfile();  // sRGB to the library's sRGB
Bytes NamedColourProfile();

// Converts samples between two profiles (relative colorimetric), with the
// channel counts that the profiles' colour spaces have (1, 3 or 4).
std::vector<unsigned char> Convert(const Bytes& from, const Bytes& to,
                                   const std::vector<unsigned char>& samples,
                                   int fromChannels, int toChannels);

struct Lab {
  double L, a, b;
};
// sRGB samples (3 a pixel, or 1 for gray) as CIELAB, D50.
std::vector<Lab> SrgbToLab(const std::vector<unsigned char>& samples, int channels);
double DeltaE76(const Lab& x, const Lab& y);

// The APP2 segments that carry a profile in parts of at most partSize bytes,
// in the order given (sequence numbers from 0; empty: in order), put into a
// JPEG file right after its SOI and JFIF segments.
Bytes WithProfile(const Bytes& jpeg, const Bytes& profile, size_t partSize,
                  const std::vector<int>& order = {});

}  // namespace quilbex_test

#endif  // QUILBEX_TESTS_PROFILES_H
