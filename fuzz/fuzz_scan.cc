// The JPEG header scan on arbitrary bytes, EXIF blocks and ICC profile
// segments included. Besides finding crashes and out-of-bounds reads, it
// checks what an accepted header promises, that the EXIF orientation is
// always one of the eight, and that a joined profile is as long as its own
// size field says.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "jpeg/scan.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FILE* sink = std::fopen("/dev/null", "w");
  if (size == 0) return 0;  // an empty stream cannot be opened in memory
  FILE* input = fmemopen(const_cast<uint8_t*>(data), size, "rb");
  if (input == nullptr) return 0;
  quilbex::ImageInfo info;
  info.input = input;
  info.resolution = (data[0] & 1) ? quilbex::RES_FROM_FILE : quilbex::RES_FIT_PAGE;
  info.useIcc = (data[0] & 2) ? 1 : 0;
  int result = quilbex::ScanJpegHeader(info, sink);
  std::fclose(input);
  if (info.orientation < 1 || info.orientation > 8) std::abort();
  const std::vector<unsigned char>& profile = info.iccProfile;
  if (!profile.empty()) {
    const size_t declared = size_t(profile[0]) << 24 | size_t(profile[1]) << 16 |
                            size_t(profile[2]) << 8 | size_t(profile[3]);
    if (profile.size() < 132 || declared != profile.size() || profile.size() >= size) {
      std::abort();
    }
  }
  if (result == 1) {
    bool soi = info.dataStart >= 0 && static_cast<size_t>(info.dataStart) + 1 < size &&
               data[info.dataStart] == 0xFF && data[info.dataStart + 1] == 0xD8;
    bool components = info.components == 1 || info.components == 3 || info.components == 4;
    // The largest density, 65535 dots per centimetre, as the scan computes it.
    bool resolution = info.resolution == quilbex::RES_FIT_PAGE ||
                      (info.resolution >= 0.0f &&
                       info.resolution <= static_cast<float>(65535 * 2.54));
    if (!soi || info.width < 1 || info.height < 1 || !components ||
        info.bitsPerComponent != 8 || !resolution) {
      std::abort();
    }
  } else if (result != 0 && result != quilbex::SCAN_UNPRINTABLE) {
    std::abort();
  }
  return 0;
}
