/*
 * Picks the DCTDecode dictionary from what the header scan found.
 */
#include "common/dct_parameters.h"

namespace quilbex {

// JFIF needs no test here: rgbComponentIds is set only without one.
bool NeedsNoColorTransform(const ImageInfo& info) {
  return info.components == 3 && !info.adobeMarker && info.rgbComponentIds;
}

std::string DctDecodeParameters(const ImageInfo& info) {
  return NeedsNoColorTransform(info) ? "<< /ColorTransform 0 >>" : "<< >>";
}

}  // namespace quilbex
