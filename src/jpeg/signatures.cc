#include "jpeg/signatures.h"

#include <cstdint>
#include <cstring>

#include "platform/platform.h"

namespace quilbex {

namespace {

bool StartsWith(const unsigned char* start, size_t n, const char* signature,
                size_t length) {
  return n >= length && std::memcmp(start, signature, length) == 0;
}

uint32_t BigEndian32(const unsigned char* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 |
         uint32_t{p[3]};
}

uint32_t LittleEndian32(const unsigned char* p) {
  return uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 |
         uint32_t{p[0]};
}

// An ISO base media file (HEIF, HEIC, AVIF) begins with its file type box:
// size, "ftyp", a major brand, a minor version, then compatible brands up to
// the end of the box. Still images are told by their brands; a brand that
// names the image coding decides over the general "mif1" and "msf1".
const char* IsoMediaFormat(const unsigned char* start, size_t n) {
  if (n < 16 || std::memcmp(start + 4, "ftyp", 4) != 0) return nullptr;
  uint32_t boxSize = BigEndian32(start);
  size_t end = boxSize >= 16 && boxSize < n ? boxSize : n;
  bool general = false;
  for (size_t at = 8; at + 4 <= end; at += at == 8 ? 8 : 4) {
    const unsigned char* brand = start + at;
    if (std::memcmp(brand, "avif", 4) == 0 || std::memcmp(brand, "avis", 4) == 0) {
      return "an AVIF image";
    }
    if (std::memcmp(brand, "heic", 4) == 0 || std::memcmp(brand, "heix", 4) == 0 ||
        std::memcmp(brand, "heim", 4) == 0 || std::memcmp(brand, "heis", 4) == 0 ||
        std::memcmp(brand, "hevc", 4) == 0 || std::memcmp(brand, "hevx", 4) == 0) {
      return "a HEIC image";
    }
    if (std::memcmp(brand, "mif1", 4) == 0 || std::memcmp(brand, "msf1", 4) == 0) {
      general = true;
    }
  }
  return general ? "a HEIF image" : nullptr;
}

// "BM" alone is too common a start: the header that follows the file header
// must have one of the sizes the BMP versions define.
bool IsBmp(const unsigned char* start, size_t n) {
  if (n < 18 || start[0] != 'B' || start[1] != 'M') return false;
  switch (LittleEndian32(start + 14)) {
    case 12: case 16: case 40: case 52: case 56: case 64: case 108: case 124:
      return true;
    default:
      return false;
  }
}

}  // namespace

const char* FormatOfSignature(const unsigned char* start, size_t n) {
  static const char PNG[] = "\x89PNG\r\n\x1A\n";
  static const char JP2[] = "\0\0\0\x0CjP  \r\n\x87\n";
  static const char JXL[] = "\0\0\0\x0CJXL \r\n\x87\n";
  if (StartsWith(start, n, PNG, 8)) return "a PNG image";
  if (StartsWith(start, n, "GIF87a", 6) || StartsWith(start, n, "GIF89a", 6)) {
    return "a GIF image";
  }
  // Classic TIFF (42) and BigTIFF (43), in either byte order.
  if (StartsWith(start, n, "II*\0", 4) || StartsWith(start, n, "MM\0*", 4) ||
      StartsWith(start, n, "II+\0", 4) || StartsWith(start, n, "MM\0+", 4)) {
    return "a TIFF image";
  }
  if (IsBmp(start, n)) return "a BMP image";
  if (n >= 12 && std::memcmp(start, "RIFF", 4) == 0 &&
      std::memcmp(start + 8, "WEBP", 4) == 0) {
    return "a WebP image";
  }
  // JPEG 2000 and JPEG XL: the signature box of the file format, or the
  // bare codestream (SOC then SIZ; the JPEG XL codestream's FF 0A).
  if (StartsWith(start, n, JP2, 12) || StartsWith(start, n, "\xFF\x4F\xFF\x51", 4)) {
    return "a JPEG 2000 image";
  }
  if (StartsWith(start, n, JXL, 12) || StartsWith(start, n, "\xFF\x0A", 2)) {
    return "a JPEG XL image";
  }
  if (const char* media = IsoMediaFormat(start, n)) return media;
  if (StartsWith(start, n, "%PDF-", 5)) return "a PDF document";
  // PostScript and EPS text, and the binary header of an EPS file with a
  // preview.
  if (StartsWith(start, n, "%!", 2) || StartsWith(start, n, "\xC5\xD0\xD3\xC6", 4)) {
    return "a PostScript document";
  }
  return nullptr;
}

const char* OtherFormatName(FILE* input) {
  int64_t position = TellStream(input);
  if (position < 0) return nullptr;
  unsigned char start[SIGNATURE_BYTES];
  size_t n = std::fread(start, 1, sizeof start, input);
  bool readError = std::ferror(input) != 0;
  std::clearerr(input);
  if (!SeekStream(input, position) || readError) return nullptr;
  return FormatOfSignature(start, n);
}

}  // namespace quilbex
