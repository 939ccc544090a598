// The parameters of the DCTDecode filter for a picture, the same for every
// document format that hands the JPEG data to that filter.
#ifndef QUILBEX_COMMON_DCT_PARAMETERS_H
#define QUILBEX_COMMON_DCT_PARAMETERS_H

#include <string>

#include "common/image_info.h"

namespace quilbex {

// True when the filter must be told not to convert the colours: 3
// components named R, G and B, with neither an Adobe nor a JFIF segment to
// say otherwise. A decoder takes such a picture for RGB (libjpeg does), but
// DCTDecode by default takes any 3 components for YCbCr.
bool NeedsNoColorTransform(const ImageInfo& info);

// The filter's parameter dictionary: "<< /ColorTransform 0 >>" for such a
// picture, "<< >>" for every other.
std::string DctDecodeParameters(const ImageInfo& info);

}  // namespace quilbex

#endif  // QUILBEX_COMMON_DCT_PARAMETERS_H
