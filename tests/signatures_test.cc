// Other formats told by the first bytes of a file, and near misses that are
// left to the JPEG header scan.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "jpeg/signatures.h"
#include "support.h"

namespace {

using quilbex_test::Bytes;
using quilbex_test::ToBytes;

// Joins the parts in the order given, so that a case can mix text signatures with raw bytes, zeros
// among them.
Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// An ISO base media file type box with a major and compatible brands.
Bytes FileType(const std::string& major, const std::vector<std::string>& compatible) {
  // The four zero bytes are the minor version. The explicit length 4 is needed, since a plain
  // literal would end at its first zero and add nothing.
  std::string box = major + std::string("\0\0\0\0", 4);
  for (const std::string& brand : compatible) box += brand;
  // The 8 counts the size field itself and "ftyp"; the 16 zero bytes that follow lie outside the
  // box. "heic" with two compatible brands makes 4 + 4 + 8 + 8 = 24. Just the low byte of the size
  // is stored, so keep the box below 256 bytes.
  size_t size = box.size() + 8;
  return Concat({{0, 0, 0, static_cast<unsigned char>(size)}, ToBytes("ftyp"), ToBytes(box),
                 Bytes(16, 0)});
}

// A BMP file header and the size field of the header after it.
Bytes Bmp(unsigned char headerSize) {
  // "BM" and 12 bytes make the 14-byte file header, so headerSize lands at offset 14 as a
  // little-endian 32-bit number.
  return Concat({ToBytes("BM"), Bytes{0x46, 0, 0, 0, 0, 0, 0, 0, 0x36, 0, 0, 0},
                 Bytes{headerSize, 0, 0, 0}, Bytes(40, 0)});
}

// One row of the table below; name is there to tell a failing row apart.
struct Case {
  const char* name;
  Bytes start;
  const char* format;  // null: not another format
};

TEST(FormatOfSignature, NamesOtherFormatsByTheirFirstBytes) {
  const Bytes jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0};
  // Rows that expect a name come first, then rows that expect null. Most of the null rows differ
  // from a real signature in one respect, such as a missing last byte, an unlisted header size or
  // another RIFF or ftyp kind, so that a looser match would fail here.
  const std::vector<Case> cases = {
      {"PNG", Concat({ToBytes("\x89PNG\r\n\x1A\n"), Bytes(20, 0)}), "a PNG image"},
      {"GIF87a", ToBytes("GIF87a\x01\0\x01\0"), "a GIF image"},
      {"GIF89a", ToBytes("GIF89a"), "a GIF image"},
      {"TIFF little-endian", Concat({ToBytes("II*"), Bytes{0, 8, 0, 0, 0}}), "a TIFF image"},
      {"TIFF big-endian", Concat({ToBytes("MM"), Bytes{0, '*', 0, 0, 0, 8}}), "a TIFF image"},
      {"BigTIFF", Concat({ToBytes("II+"), Bytes{0, 8, 0, 0, 0}}), "a TIFF image"},
      {"BMP", Bmp(40), "a BMP image"},
      {"BMP core header", Bmp(12), "a BMP image"},
      {"BMP version 5", Bmp(124), "a BMP image"},
      {"WebP", Concat({ToBytes("RIFF"), Bytes{0x24, 0, 0, 0}, ToBytes("WEBPVP8 ")}),
       "a WebP image"},
      {"HEIC", FileType("heic", {"mif1", "heic"}), "a HEIC image"},
      {"HEIF", FileType("mif1", {"mif1", "miaf"}), "a HEIF image"},
      {"HEIF, HEVC brand among the compatible", FileType("mif1", {"mif1", "heic"}),
       "a HEIC image"},
      {"AVIF", FileType("avif", {"avif", "mif1", "miaf"}), "an AVIF image"},
      {"AVIF, general major brand", FileType("mif1", {"miaf", "avif"}), "an AVIF image"},
      {"AVIF sequence", FileType("avis", {"avis", "msf1"}), "an AVIF image"},
      {"JPEG 2000 file", Concat({Bytes{0, 0, 0, 12}, ToBytes("jP  \r\n\x87\n"), Bytes(8, 0)}),
       "a JPEG 2000 image"},
      {"JPEG 2000 codestream", Bytes{0xFF, 0x4F, 0xFF, 0x51, 0, 0x2F}, "a JPEG 2000 image"},
      {"JPEG XL file", Concat({Bytes{0, 0, 0, 12}, ToBytes("JXL \r\n\x87\n")}),
       "a JPEG XL image"},
      {"JPEG XL codestream", Bytes{0xFF, 0x0A, 0xFA, 0x7F}, "a JPEG XL image"},
      {"PDF", ToBytes("%PDF-1.7\n%\xE2\xE3\xCF\xD3\n"), "a PDF document"},
      {"PostScript", ToBytes("%!PS-Adobe-3.0\n"), "a PostScript document"},
      {"EPS", ToBytes("%!PS-Adobe-3.0 EPSF-3.0\n"), "a PostScript document"},
      {"bare PostScript", ToBytes("%!\n/Times-Roman findfont"), "a PostScript document"},
      {"EPS with a preview", Concat({Bytes{0xC5, 0xD0, 0xD3, 0xC6, 30, 0, 0, 0}}),
       "a PostScript document"},

      {"JPEG", jpeg, nullptr},
      {"JPEG without JFIF", Bytes{0xFF, 0xD8, 0xFF, 0xDB, 0, 67}, nullptr},
      {"MacBinary header holding a PNG signature",
       Concat({Bytes{0, 9}, ToBytes("photo.png"), Bytes(54, 0), ToBytes("PNGf8BIM"),
               ToBytes("\x89PNG\r\n\x1A\n")}),
       nullptr},
      {"PNG signature cut short", ToBytes("\x89PNG\r\n\x1A"), nullptr},
      {"BM with another header size", Bmp(41), nullptr},
      {"BM too short to tell", ToBytes("BM6\0\0\0"), nullptr},
      {"RIFF of another kind", Concat({ToBytes("RIFF"), Bytes{0x24, 0, 0, 0}, ToBytes("WAVE")}),
       nullptr},
      {"ISO media of another kind", FileType("isom", {"isom", "mp41"}), nullptr},
      {"text", ToBytes("Hello, world\n"), nullptr},
      {"percent without a bang", ToBytes("%%EOF\n"), nullptr},
      {"empty", Bytes{}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const char* format = quilbex::FormatOfSignature(c.start.data(), c.start.size());
    // EXPECT_STREQ compares the text, not the pointers, and takes two null pointers as equal, so
    // one check serves both groups of rows.
    EXPECT_STREQ(format, c.format);
  }
}

TEST(OtherFormatName, ReadsTheFirstBytesAndPutsTheStreamBack) {
  // A signature with data after it, a JPEG of four bytes, and a single byte, where a read of a
  // whole signature comes up short.
  for (const Bytes& data : {Concat({ToBytes("\x89PNG\r\n\x1A\n"), Bytes(200, 7)}),
                            Bytes{0xFF, 0xD8, 0xFF, 0xD9}, Bytes{'G'}}) {
    FILE* input = quilbex_test::MemoryInput(data);
    const char* format = quilbex::OtherFormatName(input);
    // 0x89 occurs as first byte in the PNG input alone; the other two must give null.
    EXPECT_STREQ(format, data[0] == 0x89 ? "a PNG image" : nullptr);
    EXPECT_EQ(std::ftell(input), 0);
    // The position alone would not show that the bytes can be read again. fgetc returns the byte
    // as an unsigned value, so 0xFF arrives as 255 and is not confused with EOF.
    EXPECT_EQ(std::fgetc(input), data[0]);
    std::fclose(input);
  }
}

}  // namespace
