#include "jpeg/exif.h"

#include <cstring>

namespace quilbex {

namespace {

constexpr uint32_t TIFF_MAGIC = 42;
constexpr uint32_t TAG_ORIENTATION = 0x0112;
constexpr uint32_t TYPE_SHORT = 3;
constexpr size_t IFD_ENTRY_SIZE = 12;  // tag, type, count, value or offset

// The TIFF structure after the identifier. Offsets in it count from its
// first byte; each read is checked against its end first.
struct ExifCursor {
  const unsigned char* data;
  size_t size;
  bool bigEndian;
};

bool Fits(const ExifCursor& c, size_t offset, size_t count) {
  return offset <= c.size && count <= c.size - offset;
}

bool Read16(const ExifCursor& c, size_t offset, uint32_t& value) {
  if (!Fits(c, offset, 2)) return false;
  const unsigned char* p = c.data + offset;
  value = c.bigEndian ? (uint32_t(p[0]) << 8 | p[1]) : (uint32_t(p[1]) << 8 | p[0]);
  return true;
}

bool Read32(const ExifCursor& c, size_t offset, uint32_t& value) {
  if (!Fits(c, offset, 4)) return false;
  const unsigned char* p = c.data + offset;
  if (c.bigEndian) {
    value = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
  } else {
    value = uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
  }
  return true;
}

}  // namespace

bool IsExifBody(const unsigned char* body, size_t length) {
  return length >= EXIF_IDENTIFIER_LENGTH &&
         std::memcmp(body, EXIF_IDENTIFIER, EXIF_IDENTIFIER_LENGTH) == 0;
}

int ReadExifOrientation(const unsigned char* body, size_t length) {
  if (!IsExifBody(body, length)) return ORIENTATION_UPRIGHT;
  ExifCursor c = {body + EXIF_IDENTIFIER_LENGTH, length - EXIF_IDENTIFIER_LENGTH, false};
  if (c.size < 8) return ORIENTATION_UPRIGHT;
  if (c.data[0] == 'M' && c.data[1] == 'M') {
    c.bigEndian = true;
  } else if (!(c.data[0] == 'I' && c.data[1] == 'I')) {
    return ORIENTATION_UPRIGHT;
  }
  uint32_t magic, ifdOffset, entries;
  if (!Read16(c, 2, magic) || magic != TIFF_MAGIC || !Read32(c, 4, ifdOffset) ||
      !Read16(c, ifdOffset, entries)) {
    return ORIENTATION_UPRIGHT;
  }
  // The entries are sorted by tag, but a writer that breaks the order is
  // no reason to read outside the directory: each entry is checked alone.
  size_t entry = size_t(ifdOffset) + 2;
  for (uint32_t i = 0; i < entries; ++i, entry += IFD_ENTRY_SIZE) {
    uint32_t tag = 0, type = 0, count = 0, value = 0;
    if (!Fits(c, entry, IFD_ENTRY_SIZE)) return ORIENTATION_UPRIGHT;
    Read16(c, entry, tag);
    if (tag != TAG_ORIENTATION) continue;
    Read16(c, entry + 2, type);
    Read32(c, entry + 4, count);
    // A single SHORT sits in the first two bytes of the value field.
    Read16(c, entry + 8, value);
    if (type != TYPE_SHORT || count != 1 || value < 1 || value > 8) {
      return ORIENTATION_UPRIGHT;
    }
    return static_cast<int>(value);
  }
  return ORIENTATION_UPRIGHT;
}

}  // namespace quilbex
