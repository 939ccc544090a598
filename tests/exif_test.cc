// The EXIF reader on blocks built byte by byte: the Orientation tag in both
// byte orders, and every malformed or cut-off block read as "upright"
// without a read outside the block (the sanitizer build checks that).
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "jpeg/exif.h"
#include "support.h"

namespace {

using quilbex::ReadExifOrientation;
using quilbex_test::Bytes;
using quilbex_test::ExifBody;

// The block exactly as long as its contents, in a buffer of its own, so
// that a read past its end is caught.
int Orientation(const Bytes& body) {
  std::vector<unsigned char> exact(body.begin(), body.end());
  return ReadExifOrientation(exact.data(), exact.size());
}

// Offsets in a block made by ExifBody (counted from the start of the body).
constexpr size_t TIFF = 6;
constexpr size_t IFD0 = TIFF + 8;
constexpr size_t ENTRY = IFD0 + 2;

TEST(ReadExifOrientation, ReadsEveryValueInBothByteOrders) {
  for (bool bigEndian : {false, true}) {
    for (int value = 1; value <= 8; ++value) {
      EXPECT_EQ(Orientation(ExifBody(value, bigEndian)), value)
          << value << (bigEndian ? " MM" : " II");
    }
  }
}

TEST(ReadExifOrientation, AnythingUnexpectedMeansUpright) {
  struct Case {
    const char* name;
    Bytes body;
  };
  auto changed = [](bool bigEndian, size_t at, Bytes bytes) {
    Bytes b = ExifBody(6, bigEndian);
    for (size_t i = 0; i < bytes.size(); ++i) b[at + i] = bytes[i];
    return b;
  };
  const std::vector<Case> cases = {
      {"value 0", ExifBody(0, false)},
      {"value 9", ExifBody(9, true)},
      {"value 0x0106", ExifBody(0x0106, false)},
      {"value 0xFFFF", ExifBody(0xFFFF, true)},
      {"not Exif", changed(false, 0, {'E', 'x', 'i', 'F'})},
      {"no second NUL", changed(false, 5, {' '})},
      {"byte order IM", changed(false, TIFF, {'I', 'M'})},
      {"byte order mm", changed(true, TIFF, {'m', 'm'})},
      {"magic 43", changed(false, TIFF + 2, {43, 0})},
      {"magic in the other byte order", changed(true, TIFF + 2, {42, 0})},
      {"IFD0 at the block's last byte", changed(false, TIFF + 4, {72, 0, 0, 0})},
      {"IFD0 far beyond the block", changed(false, TIFF + 4, {0xF0, 0xFF, 0xFF, 0xFF})},
      {"IFD0 at 2^32 - 1", changed(true, TIFF + 4, {0xFF, 0xFF, 0xFF, 0xFF})},
      {"65535 entries, none the tag", changed(false, IFD0, {0xFF, 0xFF, 0x13, 0x01})},
      {"no entries", changed(false, IFD0, {0, 0})},
      {"type LONG", changed(false, ENTRY + 2, {4, 0})},
      {"type ASCII", changed(true, ENTRY + 2, {0, 2})},
      {"two values", changed(false, ENTRY + 4, {2, 0, 0, 0})},
      {"no value", changed(true, ENTRY + 4, {0, 0, 0, 0})},
      {"count 2^32 - 1", changed(false, ENTRY + 4, {0xFF, 0xFF, 0xFF, 0xFF})},
      {"another tag", changed(false, ENTRY, {0x13, 0x01})},
      {"empty", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Orientation(c.body), 1) << c.name;
  }
  // The tag found after other entries, and a directory that ends before
  // the entry its count promises: the entries that fit are read.
  Bytes second = ExifBody(1, false);
  second[IFD0] = 2;
  Bytes entry = {0x12, 0x01, 3, 0, 1, 0, 0, 0, 8, 0, 0, 0};
  second[ENTRY] = 0x0F;  // the first entry becomes another tag
  second.insert(second.begin() + ENTRY + 12, entry.begin(), entry.end());
  EXPECT_EQ(Orientation(second), 8);
  Bytes three = ExifBody(3, true);
  Bytes cut(three.begin(), three.begin() + ENTRY + 12);
  cut[IFD0 + 1] = 5;  // five entries promised, one present
  EXPECT_EQ(Orientation(cut), 3);
}

// Every prefix of a valid block: the tag is read once its entry is whole,
// never before, and no prefix reads beyond its own end.
TEST(ReadExifOrientation, CutOffBlocksReadOnlyWhatTheyHold) {
  for (bool bigEndian : {false, true}) {
    Bytes whole = ExifBody(7, bigEndian);
    for (size_t length = 0; length <= whole.size(); ++length) {
      int expected = length >= ENTRY + 12 ? 7 : 1;
      EXPECT_EQ(Orientation(Bytes(whole.begin(), whole.begin() + long(length))), expected)
          << length;
    }
  }
}

}  // namespace
