// The JPEG header scan on headers built byte by byte.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "jpeg/scan.h"
#include "support.h"

namespace {

using quilbex::ImageInfo;
using quilbex::RES_FIT_PAGE;
using quilbex::RES_FROM_FILE;
using quilbex_test::Bytes;
using quilbex_test::Jpeg;

// What one scan leaves behind: the return value, the whole text it wrote to its error stream, and
// the ImageInfo as the scan left it, except that the input stream is closed and cleared.
struct ScanResult {
  int result;
  std::string err;
  ImageInfo info;
};

// Runs one scan over the bytes in memory with ImageInfo's defaults apart from the resolution. The
// default RES_FIT_PAGE keeps a JFIF density from changing the resolution. Tests that set useIcc or
// makeBaseline, or that look at the stream position afterwards, call ScanJpegHeader directly,
// because the stream is closed here.
ScanResult Scan(const Bytes& data, float resolution = RES_FIT_PAGE) {
  ScanResult r;
  r.info.resolution = resolution;
  r.info.input = quilbex_test::MemoryInput(data);
  quilbex_test::Capture err;
  r.result = quilbex::ScanJpegHeader(r.info, err.stream);
  r.err = err.Text();
  std::fclose(r.info.input);
  // The struct is returned with its info, so the pointer to the closed stream is cleared rather
  // than handed to the caller.
  r.info.input = nullptr;
  return r;
}

// A baseline RGB header: SOI, JFIF (unit 0), SOF0 640x480.
Jpeg Baseline() { return Jpeg().Soi().Jfif(0, 1).Sof(0xC0, 8, 480, 640, 3); }

// The messages are compared as whole strings, so a changed word, a missing newline or an extra
// message in the scanner fails the tests.
const char WARN_METHOD_C2[] =
    "Warning: JPEG file uses compression method C2 - proceeding anyway.\n"
    "PostScript output does not work on all PS interpreters!\n";
const char ERR_END[] = "Error: unexpected end of JPEG file!\n";
// Expected in more situations than a zero height: also for a zero width, for an EOI before a frame
// header, and for input that ends inside the frame header before the component count.
const char ERR_DNL[] = "Error: DNL marker not supported in PostScript Level 2!\n";
// Expected when no FF is directly followed by D8. In 00 FF D9 FF FF 12 the FF bytes lead to D9, FF
// and 12, so the whole input is searched in vain.
const char ERR_SOI[] = "Error: SOI marker not found!\n";
// A frame header's length is 8 plus 3 per component, so 17 for three components. A declared 18
// brings this warning, yet the scan still succeeds with the dimensions it read.
const char WARN_LENGTH[] = "Warning: SOF marker has incorrect length - ignored!\n";
const char WARN_UNIT[] =
    "Warning: JPEG file contains unknown JFIF resolution unit - ignored!\n";

// One row of the table below. The result is 1 for success, 0 for an error or SCAN_UNPRINTABLE for
// a lossless frame. In rows that do not succeed the numbers after the message are placeholders
// that are not compared.
struct Case {
  const char* name;
  Bytes data;
  int result;
  std::string err;
  // Offset of the FF that belongs to the SOI marker, equal to the number of bytes the note reports
  // as skipped. With one extra FF in front, FF FF D8 gives 1, since the second FF pairs with D8.
  long long dataStart;  // checked on success
  // Width comes first here, while Sof takes the height first, as the frame header stores it:
  // Sof(0xC0, 8, 5, 6, 3) is expected as width 6, height 5.
  int width, height, components;
};

// Each row is a complete input with the exact text it must produce. Warnings and the skip note go
// with result 1, errors with 0 or SCAN_UNPRINTABLE. The rows with a declared length of 0 or 1
// matter because the length counts its own two bytes: the frame that follows must not be found,
// and the scan must end with ERR_END instead of resuming at a guessed place.
TEST(ScanJpegHeader, FindsTheFrameOrRefusesWithOneError) {
  // Holds no FF and does not start with the JFIF name, so the scan has to pass over the whole APP0
  // body to reach the frame behind it.
  Bytes body1000(1000, 0x20);
  const std::vector<Case> cases = {
      {"baseline", Baseline().bytes, 1, "", 0, 640, 480, 3},
      {"empty input", {}, 0, ERR_SOI, 0, 0, 0, 0},
      {"no D8 after FF", {0x00, 0xFF, 0xD9, 0xFF, 0xFF, 0x12}, 0, ERR_SOI, 0, 0, 0, 0},
      {"only SOI", {0xFF, 0xD8}, 0, ERR_END, 0, 0, 0, 0},
      {"128 bytes before SOI",
       Jpeg().Raw(Bytes(128, 0x41)).Raw(Baseline().bytes).bytes, 1,
       "Note: skipped 128 bytes Probably Macintosh JPEG file?\n", 128, 640, 480, 3},
      {"extra FF before SOI", Jpeg().Raw({0xFF}).Raw(Baseline().bytes).bytes, 1,
       "Note: skipped 1 bytes Probably Macintosh JPEG file?\n", 1, 640, 480, 3},
      {"FF 00 and stray FF runs before SOI",
       Jpeg().Raw({0xFF, 0x00, 0x17, 0xFF, 0xFF, 0xD9}).Raw(Baseline().bytes).bytes, 1,
       "Note: skipped 6 bytes Probably Macintosh JPEG file?\n", 6, 640, 480, 3},
      {"fill bytes, stuffed zeros, RST, TEM and junk between segments",
       Jpeg().Soi().Raw({0x12, 0xFF, 0x00, 0x34, 0xFF, 0xFF, 0xFF}).Marker(0xD3)
           .Marker(0x01).Raw({0x99}).Sof(0xC0, 8, 10, 20, 1).bytes,
       1, "", 0, 20, 10, 1},
      {"SOF1 silently", Jpeg().Soi().Sof(0xC1, 8, 5, 6, 3).bytes, 1, "", 0, 6, 5, 3},
      {"SOF2 warns", Jpeg().Soi().Sof(0xC2, 8, 5, 6, 3).bytes, 1, WARN_METHOD_C2, 0, 6, 5, 3},
      // Lossless frames: no DCTDecode filter decodes them.
      {"SOF3 refused", Jpeg().Soi().Sof(0xC3, 8, 5, 6, 3).bytes, quilbex::SCAN_UNPRINTABLE,
       "Error: JPEG file uses lossless compression (method C3) - PostScript cannot decode it!\n",
       0, 0, 0, 0},
      {"SOF7 refused", Jpeg().Soi().Sof(0xC7, 8, 5, 6, 1).bytes, quilbex::SCAN_UNPRINTABLE,
       "Error: JPEG file uses lossless compression (method C7) - PostScript cannot decode it!\n",
       0, 0, 0, 0},
      {"SOF11 refused", Jpeg().Soi().Sof(0xCB, 16, 5, 6, 3).bytes, quilbex::SCAN_UNPRINTABLE,
       "Error: JPEG file uses lossless compression (method CB) - PostScript cannot decode it!\n",
       0, 0, 0, 0},
      {"SOF15 refused", Jpeg().Soi().Sof(0xCF, 8, 5, 6, 4).bytes, quilbex::SCAN_UNPRINTABLE,
       "Error: JPEG file uses lossless compression (method CF) - PostScript cannot decode it!\n",
       0, 0, 0, 0},
      {"SOF5 warns", Jpeg().Soi().Sof(0xC5, 8, 5, 6, 3).bytes, 1,
       "Warning: JPEG file uses compression method C5 - proceeding anyway.\n"
       "PostScript output does not work on all PS interpreters!\n", 0, 6, 5, 3},
      {"SOF length 18 warns", Jpeg().Soi().Sof(0xC0, 8, 5, 6, 3, 18).bytes, 1,
       WARN_LENGTH, 0, 6, 5, 3},
      {"precision 12",
       Jpeg().Soi().Sof(0xC0, 12, 5, 6, 3).bytes, 0,
       "Error: 12 bits per color component not supported in PostScript level 2!\n", 0, 0, 0, 0},
      {"two components", Jpeg().Soi().Sof(0xC0, 8, 5, 6, 2).bytes, 0,
       "Error: unknown color space (2 components)!\n", 0, 0, 0, 0},
      {"height 0 (DNL)", Jpeg().Soi().Sof(0xC0, 8, 0, 6, 3).bytes, 0, ERR_DNL, 0, 0, 0, 0},
      {"width 0", Jpeg().Soi().Sof(0xC0, 8, 6, 0, 1).bytes, 0, ERR_DNL, 0, 0, 0, 0},
      {"EOI before any SOF", Jpeg().Soi().Jfif(1, 72).Eoi().bytes, 0, ERR_DNL, 0, 0, 0, 0},
      {"input ends before the component count",
       Jpeg().Soi().Raw({0xFF, 0xC0, 0x00, 0x11, 0x08, 0x00, 0x05, 0x00, 0x06}).bytes,
       0, ERR_DNL, 0, 0, 0, 0},
      {"input ends right after the component count",
       Jpeg().Soi().Raw({0xFF, 0xC0, 0x00, 0x11, 0x08, 0x00, 0x05, 0x00, 0x06, 0x03}).bytes,
       1, "", 0, 6, 5, 3},
      {"skipped segment runs past the end",
       Jpeg().Soi().SegmentWithLength(0xDB, 0x3030, {1, 2, 3}).bytes, 0, ERR_END, 0, 0, 0, 0},
      {"APP0 of length 1 swallows the rest",
       Jpeg().Soi().SegmentWithLength(0xE0, 1, {}).Sof(0xC0, 8, 5, 6, 3).bytes,
       0, ERR_END, 0, 0, 0, 0},
      {"APP14 of length 0 swallows the rest",
       Jpeg().Soi().SegmentWithLength(0xEE, 0, {}).Sof(0xC0, 8, 5, 6, 3).bytes,
       0, ERR_END, 0, 0, 0, 0},
      {"skipped segment of length 0 swallows the rest",
       Jpeg().Soi().SegmentWithLength(0xFE, 0, {}).Sof(0xC0, 8, 5, 6, 3).bytes,
       0, ERR_END, 0, 0, 0, 0},
      {"APP0 body of 1000 bytes",
       Jpeg().Soi().Segment(0xE0, body1000).Sof(0xC0, 8, 7, 9, 4).bytes,
       1, "", 0, 9, 7, 4},
      {"tables and a comment before the frame",
       Jpeg().Soi().Segment(0xDB, Bytes(65, 1)).Segment(0xC4, Bytes(30, 2))
           .Segment(0xFE, {'h', 'i'}).Segment(0xDD, {0, 5}).Sof(0xC0, 8, 3, 4, 1).bytes,
       1, "", 0, 4, 3, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScanResult r = Scan(c.data);
    EXPECT_EQ(r.result, c.result);
    EXPECT_EQ(r.err, c.err);
    // On failure the info fields are not part of what is tested, so they are compared for
    // successful rows alone.
    if (c.result == 1) {
      EXPECT_EQ(r.info.dataStart, c.dataStart);
      EXPECT_EQ(r.info.width, c.width);
      EXPECT_EQ(r.info.height, c.height);
      EXPECT_EQ(r.info.components, c.components);
      // A fixed 8 is enough, since no row with another sample precision succeeds: 12 bits is
      // refused with an error, and the 16-bit row is refused as lossless.
      EXPECT_EQ(r.info.bitsPerComponent, 8);
    }
  }
}

// The frame is recorded, and with -B the warning is left out for the frames
// that are to be made baseline, and only for them.
TEST(ScanJpegHeader, RecordsTheFrameAndLeavesTheWarningToTheRewrite) {
  // Eight frame codes, each scanned with and without makeBaseline. The flag tells whether the
  // warning remains when makeBaseline is set. C0 and C1 are quiet either way, C2, C9 and CA are
  // quiet just with makeBaseline, and C5, C6 and CD warn both times.
  const struct {
    int code;
    bool warnsWithB;
  } cases[] = {{0xC0, false}, {0xC1, false}, {0xC2, false}, {0xC9, false},
               {0xCA, false}, {0xC5, true},  {0xC6, true},  {0xCD, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    for (int makeBaseline = 0; makeBaseline <= 1; ++makeBaseline) {
      ImageInfo info;
      info.makeBaseline = makeBaseline;
      info.input = quilbex_test::MemoryInput(Jpeg().Soi().Sof(c.code, 8, 5, 6, 3).bytes);
      quilbex_test::Capture err;
      ASSERT_EQ(quilbex::ScanJpegHeader(info, err.stream), 1);
      std::fclose(info.input);
      EXPECT_EQ(info.frameMarker, c.code);
      const bool plain = c.code == 0xC0 || c.code == 0xC1;
      // For C2 this gives true without makeBaseline and false with it; for C5 it gives true both
      // times, because warnsWithB is set; for C0 plain makes it false at once.
      const bool warns = !plain && (!makeBaseline || c.warnsWithB);
      // Tests that the text begins with the warning. The method code that follows differs per row,
      // so just the common prefix is searched; with no warning find returns npos and the
      // comparison is false.
      EXPECT_EQ(err.Text().find("Warning: JPEG file uses compression method") == 0, warns);
      // C0 and C1 must not count as rewritable although they are quiet with makeBaseline: they
      // need no rewrite, so silence alone does not identify a rewritable frame.
      EXPECT_EQ(quilbex::IsRewritableFrame(c.code),
                c.code == 0xC2 || c.code == 0xC9 || c.code == 0xCA);
    }
  }
}

// The position matters to whoever goes on reading from the same stream: the component entries must
// still be unread. The three leading bytes show that the position is counted from the start of the
// input, not from the SOI.
TEST(ScanJpegHeader, StopsRightAfterTheComponentCount) {
  Bytes data = Jpeg().Raw({1, 2, 3}).Soi().Sof(0xC0, 8, 5, 6, 3).bytes;
  ImageInfo info;
  info.input = quilbex_test::MemoryInput(data);
  quilbex_test::Capture err;
  ASSERT_EQ(quilbex::ScanJpegHeader(info, err.stream), 1);
  // 3 junk bytes, 2 for SOI, 2 for the SOF marker, then 8 of the segment: length 2, precision 1,
  // height 2, width 2 and component count 1. That makes 15.
  EXPECT_EQ(ftello(info.input), 3 + 2 + 2 + 8);
  std::fclose(info.input);
}

// The resolution set before the scan and the one expected after it. Every row must also scan
// successfully, so an odd APP0 segment may cost a warning but not the frame.
struct ResolutionCase {
  const char* name;
  Bytes data;
  float before;
  float after;
  std::string err;
};

// RES_FROM_FILE is the request to read the density; a user's value or RES_FIT_PAGE must come out
// unchanged. Unit 1 is taken as it stands, unit 2 is multiplied by 2.54, so 100 becomes 254. Unit
// 0 or density 0 leaves 0, which a later JFIF segment may still replace, while a resolution
// already found stays. An unknown unit gives -1 with a warning, unless the density is 0. A JFIF
// segment needs a length of 14 to reach the end of both densities.
TEST(ScanJpegHeader, TakesTheJfifResolutionOnlyWhenAskedTo) {
  // Puts the given segments between SOI and a valid frame header. Jfif and Segment are called on
  // an empty Jpeg here, so their bytes can be inserted raw.
  auto withApp0 = [](const Jpeg& app) {
    return Jpeg().Soi().Raw(app.bytes).Sof(0xC0, 8, 5, 6, 3).bytes;
  };
  // Multiplied in double and then rounded to float. The table compares with EXPECT_EQ, so the scan
  // has to arrive at this same float, not just a close one.
  const float dpcm118 = static_cast<float>(118 * 2.54);
  const std::vector<ResolutionCase> cases = {
      {"dpi 300", withApp0(Jpeg().Jfif(1, 300)), RES_FROM_FILE, 300.0f, ""},
      {"dpcm 100", withApp0(Jpeg().Jfif(2, 100)), RES_FROM_FILE, 254.0f, ""},
      {"dpcm 118", withApp0(Jpeg().Jfif(2, 118)), RES_FROM_FILE, dpcm118, ""},
      {"aspect only", withApp0(Jpeg().Jfif(0, 72)), RES_FROM_FILE, 0.0f, ""},
      {"density 0 ignores the unit", withApp0(Jpeg().Jfif(5, 0)), RES_FROM_FILE, 0.0f, ""},
      {"unknown unit", withApp0(Jpeg().Jfif(3, 72)), RES_FROM_FILE, -1.0f, WARN_UNIT},
      {"user resolution wins", withApp0(Jpeg().Jfif(1, 300)), 150.0f, 150.0f, ""},
      {"fit page wins", withApp0(Jpeg().Jfif(1, 300)), RES_FIT_PAGE, RES_FIT_PAGE, ""},
      {"length 13 too short", withApp0(Jpeg().Jfif(1, 300, 13)), RES_FROM_FILE, 0.0f, ""},
      {"length 14 is enough", withApp0(Jpeg().Jfif(1, 300, 14)), RES_FROM_FILE, 300.0f, ""},
      {"not JFIF", withApp0(Jpeg().Segment(0xE0, {'A', 'V', 'I', '1', 0, 1, 2, 1, 1, 44, 1, 44})),
       RES_FROM_FILE, 0.0f, ""},
      {"second JFIF after 300 changes nothing",
       withApp0(Jpeg().Jfif(1, 300).Jfif(1, 96)), RES_FROM_FILE, 300.0f, ""},
      {"second JFIF after unit 0 is taken",
       withApp0(Jpeg().Jfif(0, 1).Jfif(1, 96)), RES_FROM_FILE, 96.0f, ""},
  };
  for (const ResolutionCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScanResult r = Scan(c.data, c.before);
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.err, c.err);
    // An exact comparison, also for the negative and zero values, which act as states here rather
    // than as measurements.
    EXPECT_EQ(r.info.resolution, c.after);
  }
  // Pins the computed expectation to a written number, so a slip in the formula above would not go
  // unnoticed.
  EXPECT_NEAR(dpcm118, 299.72f, 0.001f);
}

TEST(ScanJpegHeader, JfifCutOffByTheEndReadsFillBytes) {
  // Declared length runs past the end after position 4: the unit and the
  // density read as 0xFF (unit 255, density 65535).
  Bytes data = Jpeg().Soi().SegmentWithLength(0xE0, 16, {'J', 'F', 'I', 'F', 0}).bytes;
  // Unit 255 is unknown, and the density 65535 is not 0, so the unit is judged and warned about.
  // The scan then looks for the next marker, finds the end of the input and fails, hence two
  // messages in that order.
  ScanResult r = Scan(data, RES_FROM_FILE);
  EXPECT_EQ(r.result, 0);
  EXPECT_EQ(r.err, std::string(WARN_UNIT) + ERR_END);
}

// Lengths 11 and 12 lie on either side of the limit, and 14 is the length of a full Adobe segment.
// The short one must not stop the scan: the frame is still found and adobeMarker stays 0.
TEST(ScanJpegHeader, NotesAnAdobeSegmentOfTwelveBytesOrMore) {
  const struct {
    int length;
    int expected;
  } cases[] = {{11, 0}, {12, 1}, {14, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    ScanResult r = Scan(Jpeg().Soi().Adobe(0, c.length).Sof(0xC0, 8, 5, 6, 4).bytes);
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.info.adobeMarker, c.expected);
  }
}

// The orientation comes from the first APP1 segment that holds an EXIF
// block; other APP1 segments (XMP) are passed over, and the markers of a
// thumbnail inside the block never end the segment early.
TEST(ScanJpegHeader, ReadsTheOrientationOfTheFirstExifSegment) {
  // The explicit size carries the text past the embedded zero, where a plain C string would end.
  // It counts 28 characters of the name, the zero, 4 characters of content and the literal's own
  // terminating zero, 34 in all.
  const Bytes xmp = quilbex_test::ToBytes(std::string("http://ns.adobe.com/xap/1.0/\0<x/>", 34));
  Bytes exifBody = quilbex_test::ExifBody(6, true);
  // Twenty bytes are enough for the segment to be recognised as EXIF but not to yield an
  // orientation. The row that uses it expects 1 although a complete block with 7 follows, so a
  // damaged first block is not made up for by a later one.
  Bytes cutBody(exifBody.begin(), exifBody.begin() + 20);
  // Orientation 1 is the expected value wherever no usable one is found: no EXIF, a cut-off block,
  // a value outside 1 to 8, or a block behind the frame header, where the scan has already
  // stopped.
  const struct {
    const char* name;
    Bytes data;
    int orientation;
  } cases[] = {
      {"no EXIF", Baseline().bytes, 1},
      {"EXIF, II", Jpeg().Soi().Exif(8).Jfif(0, 1).Sof(0xC0, 8, 480, 640, 3).bytes, 8},
      {"EXIF, MM, after JFIF", Jpeg().Soi().Jfif(0, 1).Exif(2, true).Sof(0xC0, 8, 480, 640, 3).bytes, 2},
      {"XMP then EXIF", Jpeg().Soi().Segment(0xE1, xmp).Exif(3, true).Sof(0xC0, 8, 480, 640, 3).bytes, 3},
      {"only the first EXIF counts",
       Jpeg().Soi().Exif(5).Exif(7, true).Sof(0xC0, 8, 480, 640, 3).bytes, 5},
      {"a cut-off first EXIF block still counts",
       Jpeg().Soi().Segment(0xE1, cutBody).Exif(7).Sof(0xC0, 8, 480, 640, 3).bytes, 1},
      {"value 9", Jpeg().Soi().Exif(9).Sof(0xC0, 8, 480, 640, 3).bytes, 1},
      {"EXIF after the frame header is not read",
       Jpeg().Soi().Sof(0xC0, 8, 480, 640, 3).Exif(6).bytes, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScanResult r = Scan(c.data);
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.info.orientation, c.orientation);
    EXPECT_EQ(r.info.width, 640);
  }
  // MM after a JFIF segment, with the largest segment there is: the body is
  // read whole (65533 bytes), the thumbnail's markers passed over.
  Bytes big = exifBody;
  // A segment length is at most 65535 and includes its own 2 bytes, which leaves 65533 for the
  // body. The added bytes are all FF.
  big.resize(65533, 0xFF);
  // Together with the FF before it this forms an EOI marker at the very end of the body. A scan
  // that searched the body for markers, instead of passing over it by its length, would stop there
  // and miss the frame.
  big[big.size() - 1] = 0xD9;
  ScanResult r = Scan(Jpeg().Soi().Jfif(0, 1).Segment(0xE1, big).Sof(0xC0, 8, 480, 640, 3).bytes);
  EXPECT_EQ(r.result, 1);
  EXPECT_EQ(r.info.orientation, 6);
}

// The input ending inside an EXIF segment ends the scan as before.
TEST(ScanJpegHeader, ExifSegmentCutOffByTheEndOfTheInput) {
  Bytes data = Jpeg().Soi().Exif(6).bytes;
  // The EXIF segment is the last thing in the data, so cutting 10 bytes leaves its declared length
  // reaching past the end of the input.
  data.resize(data.size() - 10);
  ScanResult r = Scan(data);
  EXPECT_EQ(r.result, 0);
  EXPECT_EQ(r.err, ERR_END);
  // A length below 2 swallows the rest of the input, as for any segment.
  r = Scan(Jpeg().Soi().SegmentWithLength(0xE1, 1, {}).Sof(0xC0, 8, 480, 640, 3).bytes);
  EXPECT_EQ(r.result, 0);
  EXPECT_EQ(r.err, ERR_END);
  // A segment with an unusable length must leave the orientation at its default.
  EXPECT_EQ(r.info.orientation, 1);
}

// The marker is the first byte after a run of FF that is neither FF nor 0. In the second row 00
// and 12 are passed over, FF 00 is stuffed data, and the run FF FF FF leads to DA. Input that ends
// before such a byte, even in the middle of a run, gives MARKER_END_OF_DATA.
TEST(ReadNextMarker, PassesOverDataStuffingAndFill) {
  const struct {
    Bytes data;
    int marker;
  } cases[] = {
      {{0xFF, 0xC4}, 0xC4},
      {{0x00, 0x12, 0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0xDA}, 0xDA},
      {{0xFF, 0x00}, quilbex::MARKER_END_OF_DATA},
      {{0x11, 0xFF, 0xFF}, quilbex::MARKER_END_OF_DATA},
      {{}, quilbex::MARKER_END_OF_DATA},
  };
  for (const auto& c : cases) {
    FILE* f = quilbex_test::MemoryInput(c.data);
    EXPECT_EQ(quilbex::ReadNextMarker(f), c.marker);
    std::fclose(f);
  }
}

namespace icc {

// A profile of the given size whose size field says declared (0: its own
// size), filled with a pattern that shows any misplaced part.
Bytes Profile(size_t size, uint32_t declared = 0) {
  Bytes p(size);
  // The term i * 7 alone would repeat every 256 bytes; i / 251 shifts the later rounds. Byte 10 is
  // 70 while byte 266 is 71, so parts swapped at a distance of 256 would show.
  for (size_t i = 0; i < size; ++i) p[i] = static_cast<unsigned char>(i * 7 + i / 251);
  if (declared == 0) declared = static_cast<uint32_t>(size);
  // The field is big-endian, most significant byte first: 600 is stored as 00 00 02 58. It
  // overwrites the pattern in the first four bytes.
  p[0] = static_cast<unsigned char>(declared >> 24);
  p[1] = static_cast<unsigned char>(declared >> 16);
  p[2] = static_cast<unsigned char>(declared >> 8);
  p[3] = static_cast<unsigned char>(declared);
  return p;
}

// Takes the bytes from from up to but not including to. The end is limited to the profile's size;
// from is not, so it must not lie beyond the end.
Bytes Part(const Bytes& profile, size_t from, size_t to) {
  return Bytes(profile.begin() + static_cast<long>(from),
               profile.begin() + static_cast<long>(std::min(to, profile.size())));
}

// The body of an APP2 segment holding a part of a profile.
Bytes Body(int sequence, int count, const Bytes& part) {
  Bytes body = quilbex_test::ToBytes(std::string("ICC_PROFILE\0", 12));
  body.push_back(static_cast<unsigned char>(sequence));
  body.push_back(static_cast<unsigned char>(count));
  body.insert(body.end(), part.begin(), part.end());
  return body;
}

}  // namespace icc

// The profile is joined from its APP2 segments in sequence order, whatever
// their order in the file; anything inconsistent leaves no profile and,
// with -i, one note that says why. The scan itself goes on as before.
TEST(ScanJpegHeader, JoinsTheIccProfileOfTheApp2Segments) {
  const Bytes p = icc::Profile(600);
  const Bytes a = icc::Part(p, 0, 200), b = icc::Part(p, 200, 400), c = icc::Part(p, 400, 600);
  // Writes one APP2 segment per body in the order given, so a row sets the file order apart from
  // the sequence numbers inside the bodies.
  auto file = [](const std::vector<Bytes>& bodies) {
    Jpeg j = Jpeg().Soi().Jfif(0, 1);
    for (const Bytes& body : bodies) j.Segment(0xE2, body);
    return j.Sof(0xC0, 8, 480, 640, 3).bytes;
  };
  const std::string ignored = "Note: ICC profile ignored - ";
  const struct {
    const char* name;
    Bytes data;
    bool joined;
    std::string note;    // with -i
    // Left empty when the result is p, the 600-byte profile. The 132-byte row fills it in, because
    // its joined profile is a different one.
    Bytes profile = {};  // the joined profile when not p
  } cases[] = {
      {"one segment", file({icc::Body(1, 1, p)}), true, ""},
      {"three in order", file({icc::Body(1, 3, a), icc::Body(2, 3, b), icc::Body(3, 3, c)}), true, ""},
      {"three out of order", file({icc::Body(3, 3, c), icc::Body(1, 3, a), icc::Body(2, 3, b)}), true, ""},
      {"among other APP2 and APP1 segments",
       Jpeg().Soi().Segment(0xE2, {'M', 'P', 'F', 0, 1}).Segment(0xE2, icc::Body(2, 2, icc::Part(p, 300, 600)))
           .Exif(6).Segment(0xE2, icc::Body(1, 2, icc::Part(p, 0, 300))).Sof(0xC0, 8, 480, 640, 3).bytes,
       true, ""},
      {"missing part", file({icc::Body(1, 3, a), icc::Body(3, 3, c)}), false,
       ignored + "segment 2 of 3 is missing.\n"},
      {"repeated part", file({icc::Body(1, 3, a), icc::Body(1, 3, a), icc::Body(2, 3, b)}), false,
       ignored + "segment 1 of 3 is repeated.\n"},
      {"counts disagree", file({icc::Body(1, 3, a), icc::Body(2, 2, b)}), false,
       ignored + "the segments give counts of 3 and 2.\n"},
      {"zero count", file({icc::Body(1, 0, p)}), false, ignored + "a segment gives a count of 0.\n"},
      {"number above the count", file({icc::Body(1, 2, a), icc::Body(3, 2, b)}), false,
       ignored + "segment number 3 is outside 1 to 2.\n"},
      {"number 0", file({icc::Body(0, 1, p)}), false, ignored + "segment number 0 is outside 1 to 1.\n"},
      {"size field disagrees", file({icc::Body(1, 1, icc::Profile(600, 601))}), false,
       ignored + "its size field says 601 bytes, the segments hold 600.\n"},
      {"size field says less", file({icc::Body(1, 1, icc::Profile(616, 600))}), false,
       ignored + "its size field says 600 bytes, the segments hold 616.\n"},
      {"as short as a profile can be", file({icc::Body(1, 1, icc::Profile(132))}), true, "",
       icc::Profile(132)},
      {"too short to be a profile", file({icc::Body(1, 1, icc::Profile(131))}), false,
       ignored + "it is too short to be a profile.\n"},
      {"body ends before the numbers",
       file({quilbex_test::ToBytes(std::string("ICC_PROFILE\0\1", 13))}), false,
       ignored + "a segment ends before its sequence number and count.\n"},
      {"not a profile segment", file({{'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 'X', 1, 1}}),
       false, ""},
      {"after the frame header: not read",
       Jpeg().Soi().Sof(0xC0, 8, 480, 640, 3).Segment(0xE2, icc::Body(1, 1, p)).bytes, false, ""},
  };
  // More segments than a sequence number can count: the scan keeps no more
  // than one too many.
  {
    ScanResult r;
    r.info.useIcc = 1;
    // The 300 copies all say part 1 of 255, so they are repeated parts as well as too many. The
    // expected note names the number of segments, which means that check has to come before the
    // one for repeats.
    r.info.input = quilbex_test::MemoryInput(file(std::vector<Bytes>(300, icc::Body(1, 255, a))));
    quilbex_test::Capture err;
    EXPECT_EQ(quilbex::ScanJpegHeader(r.info, err.stream), 1);
    std::fclose(r.info.input);
    EXPECT_EQ(err.Text(), ignored + "there are more than 255 segments.\n");
    EXPECT_TRUE(r.info.iccProfile.empty());
  }
  for (const auto& k : cases) {
    // The profile is expected to be joined or dropped alike with useIcc 0 and 1; the flag decides
    // just whether the note is written.
    for (int useIcc = 0; useIcc <= 1; ++useIcc) {
      SCOPED_TRACE(std::string(k.name) + (useIcc ? " with -i" : ""));
      ScanResult r;
      r.info.useIcc = useIcc;
      r.info.input = quilbex_test::MemoryInput(k.data);
      quilbex_test::Capture err;
      r.result = quilbex::ScanJpegHeader(r.info, err.stream);
      std::fclose(r.info.input);
      EXPECT_EQ(r.result, 1);
      EXPECT_EQ(err.Text(), useIcc ? k.note : "");
      // A row that is not joined expects an empty profile, a joined row without a profile of its
      // own expects p, and otherwise the row's own profile counts.
      EXPECT_EQ(r.info.iccProfile, !k.joined ? Bytes() : k.profile.empty() ? p : k.profile);
      // Whatever became of the profile, the frame header behind the segments must still have been
      // reached and read.
      EXPECT_EQ(r.info.width, 640);
      EXPECT_EQ(r.info.components, 3);
    }
  }
}

// A segment that the end of the input cuts off ends the scan as any other
// segment does, with no profile; the largest segment is read whole, and the
// scan stops where it always did.
TEST(ScanJpegHeader, IccSegmentsCutOffOrAsLargeAsTheyGo) {
  // The largest segment body is 65533 bytes, and the name, sequence number and count take 14 of
  // them, so 65519 are left for the profile.
  const Bytes p = icc::Profile(65533 - 14);
  Bytes cut = Jpeg().Soi().Segment(0xE2, icc::Body(1, 1, p)).bytes;
  // The cuts fall right after the length field (2 for SOI, 2 for the marker, 2 for the length), 4
  // bytes into the name, 10 bytes into the profile data, and one byte before the end of the
  // segment.
  for (size_t keep : {size_t(6), size_t(10), size_t(30), cut.size() - 1}) {
    SCOPED_TRACE(keep);
    ScanResult r = Scan(Bytes(cut.begin(), cut.begin() + static_cast<long>(keep)));
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.err, ERR_END);
    EXPECT_TRUE(r.info.iccProfile.empty());
  }
  Bytes whole = Jpeg().Soi().Segment(0xE2, icc::Body(1, 1, p)).Sof(0xC0, 8, 5, 6, 3).bytes;
  ImageInfo info;
  info.input = quilbex_test::MemoryInput(whole);
  quilbex_test::Capture err;
  ASSERT_EQ(quilbex::ScanJpegHeader(info, err.stream), 1);
  // Right after the component count: the three component entries follow.
  EXPECT_EQ(ftello(info.input), static_cast<long long>(whole.size()) - 9);
  EXPECT_EQ(info.iccProfile, p);
  std::fclose(info.input);
}

}  // namespace
