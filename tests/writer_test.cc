// The document writer: page layout, the document text, the creation date,
// and what happens when the input or the output fails part way.
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "eps/writer.h"
#include "io/data_io.h"
#include "support.h"

namespace {

using quilbex::ImageInfo;
using quilbex_test::Bytes;
using quilbex_test::FaultyStream;
using quilbex_test::Jpeg;
using quilbex_test::OpenFaulty;

// The date in it matches WORKED_EXAMPLE_EPOCH, so a test comparing whole documents against this
// header first has to set SOURCE_DATE_EPOCH to that value. It describes PhotoJpeg() in ASCII85;
// the other encodings edit a copy of it.
const std::string WORKED_EXAMPLE_HEADER =
    quilbex_test::PhotoDocumentHeader("Mon Mar  2 09:05:07 2015");

// 2 March 2015, 09:05:07 UTC.
const char WORKED_EXAMPLE_EPOCH[] = "1425287107";

// Sets an environment variable for the length of a scope, or unsets it when value is null, and
// puts the former state back on destruction. This holds even when an ASSERT leaves the test early,
// so one test's date cannot leak into the next.
class Environment {
 public:
  Environment(const char* name, const char* value) : name_(name) {
    // The old value is copied into old_ before the variable is changed, because setenv and
    // unsetenv may invalidate the pointer getenv returned.
    const char* old = std::getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  // A variable that did not exist before is removed again rather than set to an empty string. The
  // distinction matters here: an empty SOURCE_DATE_EPOCH draws a warning, an unset one does not.
  ~Environment() {
    if (had_) {
      setenv(name_, old_.c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  // Only the pointer is kept and the destructor uses it again, so the name must outlive the
  // object. The callers pass string literals.
  const char* name_;
  bool had_;
  std::string old_;
};

// The result of one run of the writer: the return value of WriteEps (0 on success, 1 on failure)
// and the complete text of both streams.
struct Conversion {
  int status;
  std::string out;
  std::string err;
};

// Runs WriteEps on bytes held in memory. The defaults give an ASCII85 document fitted to the page,
// which is the form WORKED_EXAMPLE_HEADER describes.
Conversion Convert(const Bytes& data, const char* name = "photo.jpg",
                   int encoding = quilbex::ENCODING_ASCII85,
                   float resolution = quilbex::RES_FIT_PAGE) {
  ImageInfo info;
  info.fileName = name;
  info.dataEncoding = encoding;
  info.resolution = resolution;
  info.input = quilbex_test::MemoryInput(data);
  quilbex_test::Capture out, err;
  Conversion c;
  c.status = quilbex::WriteEps(info, out.stream, err.stream);
  // The caller opened the input and closes it; WriteEps leaves the stream open. The tests that
  // fill in their own ImageInfo follow the same rule.
  std::fclose(info.input);
  c.out = out.Text();
  c.err = err.Text();
  return c;
}

// Builds a small landscape JPEG whose frame gives the height before the width, so 480, 640 is
// reported as 640x480 pixels. It has no valid picture data, as the writer carries the compressed
// bytes without decoding them. Its size is 355 bytes, which the binary mode test relies on through
// its fixed lengths.
Bytes PhotoJpeg() {
  Jpeg j;
  j.Soi().Jfif(0, 1).Sof(0xC0, 8, 480, 640, 3).Segment(0xDA, Bytes(10, 1));
  j.Raw(Bytes(300, 0x55)).Eoi();
  return j.bytes;
}

TEST(WriteEps, WritesTheWorkedExampleExactly) {
  Environment epoch("SOURCE_DATE_EPOCH", WORKED_EXAMPLE_EPOCH);
  Bytes data = PhotoJpeg();
  Conversion c = Convert(data);
  EXPECT_EQ(c.status, 0);
  EXPECT_EQ(c.err,
            "Note on file 'photo.jpg': 640x480 pixel, 3 color components\n"
            "Note: image width exceeds height - producing landscape output!\n");
  EXPECT_EQ(c.out, WORKED_EXAMPLE_HEADER +
                       quilbex_test::ReferenceASCII85(data) + "\n%%EOF\n");
  // A check that does not depend on the reference encoder. The first four bytes FF D8 FF E0 form
  // 4292411360, whose base 85 digits are 82, 19, 40, 32 and 15; adding 33 to each gives the
  // characters s, 4, I, A and 0.
  EXPECT_EQ(c.out.substr(WORKED_EXAMPLE_HEADER.size(), 5), "s4IA0");
}

TEST(WriteEps, CarriesTheDataInEachEncoding) {
  Environment epoch("SOURCE_DATE_EPOCH", WORKED_EXAMPLE_EPOCH);
  Bytes jpeg = PhotoJpeg();
  // Bytes before the SOI marker are left out; bytes after EOI are carried.
  Bytes data = Jpeg().Raw({'M', 'a', 'c', 0}).Raw(jpeg).Raw({9, 8, 7}).bytes;
  // Drops the four bytes placed ahead of SOI and keeps the three after EOI, so 355 + 3 = 358 bytes
  // should reach the document.
  Bytes carried(data.begin() + 4, data.end());
  std::string header = WORKED_EXAMPLE_HEADER;
  // Both expected headers below start from this shortened copy. Binary mode puts its own "exec "
  // back after the %%BeginBinary line.
  header.pop_back();  // without the separator after "exec"

  Conversion hex = Convert(data, "photo.jpg", quilbex::ENCODING_HEX);
  std::string hexHeader = header;
  hexHeader.replace(hexHeader.find("/ASCII85Decode"), 14, "/ASCIIHexDecode");
  EXPECT_EQ(hex.status, 0);
  EXPECT_EQ(hex.out, hexHeader + quilbex_test::ReferenceHex(carried) + "\n%%EOF\n");

  // Binary mode: a filter that ends after the data's length, and the data
  // bracketed by %%BeginBinary (counting "exec " too) and %%EndBinary.
  Conversion raw = Convert(data, "photo.jpg", quilbex::ENCODING_BINARY);
  // Stops the test here if PhotoJpeg() ever changes size, since 358 and 363 are written out in the
  // expected header below: 358 is the filter's byte count, and 363 adds the five characters of
  // "exec ".
  ASSERT_EQ(carried.size(), 358u);
  std::string rawHeader = header;
  rawHeader.replace(rawHeader.find("Clean7Bit"), 9, "Binary");
  rawHeader.replace(rawHeader.find("/ASCII85Decode filter "), 22,
                    "358 () /SubFileDecode filter ");
  // Replaces the last six characters, a closing brace, a newline and "exec", so that the
  // %%BeginBinary line comes between the brace and the operator.
  rawHeader.replace(rawHeader.size() - 6, 6, "}\n%%BeginBinary: 363\nexec ");
  EXPECT_EQ(raw.status, 0);
  EXPECT_EQ(raw.out, rawHeader + quilbex_test::ToString(carried) +
                         "\n%%EndBinary\n%%EOF\n");
  // Searching backwards from position 0 can match only at the start, so this requires the skip
  // note to come before any other message.
  EXPECT_EQ(raw.err.rfind("Note: skipped 4 bytes Probably Macintosh JPEG file?\n", 0), 0u);
}

// One image size and resolution with the messages and header parts they should produce. A negative
// resolution asks for a fit to the page, 0 stands for a file without resolution values, and a
// positive one is in dots per inch.
struct LayoutCase {
  int width, height;
  float resolution;
  std::string notes;  // after the image note
  // Lower left and upper right corner in whole points, rounded outwards so that the box encloses
  // the image. For 3000x2000 the left edge is 592 - 501.33 = 90.67, written as 90; for 227x149 the
  // right edge is 20 + 229.81 = 249.81, written as 250.
  std::string box;
  // Landscape output moves the origin to the right margin at 592 and turns by 90 degrees, so the
  // image's width runs up the page. Other output starts at the lower left margin, 20 20.
  std::string placement;
  // Width and height in points before any rotation, with two decimals. In landscape the first
  // number therefore measures the vertical extent on the page.
  std::string scale;
};

TEST(LayoutPage, PlacesTheImageAsTheTableSays) {
  const std::string landscape =
      "Note: image width exceeds height - producing landscape output!\n";
  const std::string noRes =
      "Note: no resolution values found in JPEG file - using standard scaling.\n";
  // Fitting uses a 572 by 752 point area. For 640x480 the long side becomes 752 and the other 752
  // * 480 / 640 = 564, which gives a box from 592 - 564 = 28 to 20 + 752 = 772. A square is
  // limited by the width and stays upright. With a positive resolution the size is pixels * 72 /
  // dpi, 2400 at 300 dpi being 576 points, and a wide image is neither turned nor shrunk: 800x600
  // at 72 dpi runs to 820.
  const std::vector<LayoutCase> cases = {
      {640, 480, -1, landscape, "28 20 592 772", "592 20 translate\n90 rotate\n",
       "752.00 564.00"},
      {480, 640, -1, "", "20 20 584 772", "20 20 translate\n", "564.00 752.00"},
      {100, 100, -1, "", "20 20 592 592", "20 20 translate\n", "572.00 572.00"},
      {3000, 2000, -1, landscape, "90 20 592 772", "592 20 translate\n90 rotate\n",
       "752.00 501.33"},
      {1024, 768, 0, noRes + landscape, "28 20 592 772",
       "592 20 translate\n90 rotate\n", "752.00 564.00"},
      {2400, 3000, 300, "Note: Using resolution 300 dpi.\n", "20 20 596 740",
       "20 20 translate\n", "576.00 720.00"},
      {800, 600, 72, "Note: Using resolution 72 dpi.\n", "20 20 820 620",
       "20 20 translate\n", "800.00 600.00"},
      {227, 149, static_cast<float>(28 * 2.54), "Note: Using resolution 71 dpi.\n",
       "20 20 250 171", "20 20 translate\n", "229.81 150.84"},
      {1000, 1, -1, landscape, "591 20 592 772", "592 20 translate\n90 rotate\n",
       "752.00 0.75"},
      {1, 1000, -1, "", "20 20 21 772", "20 20 translate\n", "0.75 752.00"},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    ImageInfo info;
    info.width = c.width;
    info.height = c.height;
    info.components = 3;
    info.bitsPerComponent = 8;
    info.fileName = "x.jpg";
    info.resolution = c.resolution;
    quilbex::PageLayout layout;
    quilbex_test::Capture err;
    ASSERT_EQ(quilbex::LayoutPage(info, layout, err.stream), 1);
    // Compares the complete text, so an extra note fails as well, and so does a wrong order: the
    // missing resolution note comes before the landscape note.
    EXPECT_EQ(err.Text(), c.notes);
    std::string h = quilbex::DocumentHeader(info, layout, 0, "DATE\n", err.stream);
    EXPECT_NE(h.find("%%BoundingBox: " + c.box + "\n"), std::string::npos);
    // Searching for the pieces as one string also fixes their order: the placement comes directly
    // after a "def" line and the scale directly after the placement. A portrait case would fail if
    // a rotate line had slipped in between.
    EXPECT_NE(h.find("def\n" + c.placement + c.scale + " scale\n"), std::string::npos) << h;
  }
}

// Both ends of the resolution range can leave the integers. A very small value makes the box too
// large: 65535 * 72 / 0.002 is about 2.36e9, above 2147483647. A very large one does not fit the
// whole number printed in the note, and is refused before that note is written.
TEST(LayoutPage, RefusesPlacementsBeyondTheIntegerRange) {
  const struct {
    int width, height;
    float resolution;
    std::string err;
  } cases[] = {
      {800, 600, 1e-30f,
       "Note: Using resolution 0 dpi.\n"
       "Error: bounding box out of range at resolution 0.000000 dpi!\n"},
      {65535, 65535, 0.002f,
       "Note: Using resolution 0 dpi.\n"
       "Error: bounding box out of range at resolution 0.002000 dpi!\n"},
      {800, 600, 1e-44f,
       "Note: Using resolution 0 dpi.\n"
       "Error: bounding box out of range at resolution 0.000000 dpi!\n"},
      {800, 600, 1e30f,
       "Error: resolution value 1000000015047466219876688855040.000000 out of range!\n"},
      {800, 600, 2147483648.0f, "Error: resolution value 2147483648.000000 out of range!\n"},
  };
  for (const auto& c : cases) {
    ImageInfo info;
    info.width = c.width;
    info.height = c.height;
    info.resolution = c.resolution;
    quilbex::PageLayout layout;
    quilbex_test::Capture err;
    EXPECT_EQ(quilbex::LayoutPage(info, layout, err.stream), 0);
    EXPECT_EQ(err.Text(), c.err);
  }
  // The largest resolution whose note fits still places the image.
  ImageInfo info;
  info.width = info.height = 10;
  // Floats just below 2^31 are 128 apart, so this is the last one before 2147483648, which the
  // table above refuses. The image shrinks to almost nothing but is still accepted.
  info.resolution = 2147483520.0f;
  quilbex::PageLayout layout;
  quilbex_test::Capture err;
  EXPECT_EQ(quilbex::LayoutPage(info, layout, err.stream), 1);
  EXPECT_EQ(err.Text(), "Note: Using resolution 2147483520 dpi.\n");
}

// The number of components picks the colour space and the length of the Decode array, one pair for
// each component. Only four components together with an Adobe marker reverse the pairs to 1 0 and
// print the note; the marker changes nothing for one or three.
TEST(DocumentHeader, ColourSpaceAndDecodeFollowTheComponents) {
  const struct {
    int components;
    int adobe;
    const char* space;
    const char* decode;
    bool note;
  } cases[] = {
      {1, 0, "/DeviceGray", "/Decode [0 1]\n", false},
      {1, 1, "/DeviceGray", "/Decode [0 1]\n", false},
      {3, 1, "/DeviceRGB", "/Decode [0 1 0 1 0 1]\n", false},
      {4, 0, "/DeviceCMYK", "/Decode [0 1 0 1 0 1 0 1]\n", false},
      {4, 1, "/DeviceCMYK", "/Decode [1 0 1 0 1 0 1 0]\n", true},
  };
  for (const auto& c : cases) {
    ImageInfo info;
    info.width = info.height = 10;
    info.components = c.components;
    info.bitsPerComponent = 8;
    info.adobeMarker = c.adobe;
    info.fileName = "f";
    quilbex::PageLayout layout;
    quilbex_test::Capture err;
    // The date argument brings its own newline, just as DocumentCreationDate returns it.
    std::string h = quilbex::DocumentHeader(info, layout, 0, "DATE\n", err.stream);
    EXPECT_NE(h.find(std::string(c.space) + " setcolorspace\n"), std::string::npos);
    EXPECT_NE(h.find(std::string("     ") + c.decode), std::string::npos);
    EXPECT_EQ(err.Text(),
              c.note ? "Note: Adobe-conforming CMYK file - applying workaround "
                       "for color inversion.\n"
                     : "");
  }
}

// The name appears in two places with different rules. In the title comment a control character
// becomes a question mark, since a newline would end the comment line. In the PostScript string,
// parentheses and backslashes get a backslash and other awkward bytes a three digit octal escape,
// so newline becomes \012 and the byte C3 becomes \303.
TEST(DocumentHeader, FileNamesCannotBreakTheDocument) {
  // Bytes above 127 stay in the title, which makes the header 8-bit text
  // (binary documents say Binary anyway), and become octal escapes in the
  // string.
  const struct {
    const char* name;
    int encoding;
    const char* title;
    const char* string;
    const char* data;
  } cases[] = {
      {"a(b)c\\d.jpg", quilbex::ENCODING_ASCII85, "a(b)c\\d.jpg", "a\\(b\\)c\\\\d.jpg",
       "Clean7Bit"},
      {"line\nfeed\r.jpg", quilbex::ENCODING_HEX, "line?feed?.jpg", "line\\012feed\\015.jpg",
       "Clean7Bit"},
      {"tab\tdel\x7f.jpg", quilbex::ENCODING_ASCII85, "tab?del?.jpg", "tab\\011del\\177.jpg",
       "Clean7Bit"},
      {"caf\xc3\xa9.jpg", quilbex::ENCODING_ASCII85, "caf\xc3\xa9.jpg", "caf\\303\\251.jpg",
       "Clean8Bit"},
      {"Olympus \xce\xbc Digital 800.JPG", quilbex::ENCODING_HEX,
       "Olympus \xce\xbc Digital 800.JPG", "Olympus \\316\\274 Digital 800.JPG", "Clean8Bit"},
      {"caf\xc3\xa9.jpg", quilbex::ENCODING_BINARY, "caf\xc3\xa9.jpg", "caf\\303\\251.jpg",
       "Binary"},
      {"plain.jpg", quilbex::ENCODING_BINARY, "plain.jpg", "plain.jpg", "Binary"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.string);
    ImageInfo info;
    info.width = info.height = 10;
    info.components = 1;
    info.fileName = c.name;
    info.dataEncoding = c.encoding;
    quilbex::PageLayout layout;
    quilbex_test::Capture err;
    std::string h = quilbex::DocumentHeader(info, layout, 0, "DATE\n", err.stream);
    EXPECT_NE(h.find(std::string("%%Title: ") + c.title + "\n"), std::string::npos);
    EXPECT_NE(h.find(std::string("  (JPEG file '") + c.string +
                     "' needs PostScript Level 2!\\n) dup print flush\n"),
              std::string::npos);
    EXPECT_NE(h.find(std::string("%%DocumentData: ") + c.data + "\n"), std::string::npos);
    // Outside the title, the header is 7-bit text.
    std::string rest = h;
    // The title is cut out first because it alone may hold bytes above 127; the loop then checks
    // what is left, including the escaped copy of the name.
    rest.erase(rest.find("%%Title: "), std::strlen("%%Title: ") + std::strlen(c.title));
    for (char ch : rest) EXPECT_LT(static_cast<unsigned char>(ch), 128u);
  }
}

// DCTDecode takes 3 components for YCbCr unless told otherwise; a picture
// whose components are named R, G and B, with neither an Adobe nor a JFIF
// segment, is RGB to every decoder that follows libjpeg's rule. Everything
// else keeps the empty dictionary.
TEST(WriteEps, ColorTransformOffOnlyForComponentsNamedRgb) {
  Environment epoch("SOURCE_DATE_EPOCH", WORKED_EXAMPLE_EPOCH);
  // Builds the body of a frame segment: 8 bits precision, height 4, width 4, the number of
  // components, then three bytes for each component, namely its identifier, the sampling factors
  // 0x11 and quantization table 0.
  auto frame = [](int components, std::vector<int> ids) {
    Bytes body = {8, 0, 4, 0, 4, static_cast<unsigned char>(components)};
    for (int id : ids) body.insert(body.end(), {static_cast<unsigned char>(id), 0x11, 0});
    return body;
  };
  const Bytes rgb = frame(3, {'R', 'G', 'B'});
  const struct {
    const char* name;
    Bytes data;
    const char* parameters;
  } cases[] = {
      {"R, G, B", Jpeg().Soi().Segment(0xC0, rgb).Eoi().bytes, "<< /ColorTransform 0 >>"},
      {"R, G, B after a comment", Jpeg().Soi().Segment(0xFE, {'x'}).Segment(0xC0, rgb).Eoi().bytes,
       "<< /ColorTransform 0 >>"},
      {"R, G, B progressive", Jpeg().Soi().Segment(0xC2, rgb).Eoi().bytes,
       "<< /ColorTransform 0 >>"},
      {"R, G, B with JFIF", Jpeg().Soi().Jfif(0, 1).Segment(0xC0, rgb).Eoi().bytes, "<< >>"},
      {"R, G, B with Adobe", Jpeg().Soi().Adobe(0).Segment(0xC0, rgb).Eoi().bytes, "<< >>"},
      {"1, 2, 3", Jpeg().Soi().Segment(0xC0, frame(3, {1, 2, 3})).Eoi().bytes, "<< >>"},
      {"r, g, b", Jpeg().Soi().Segment(0xC0, frame(3, {'r', 'g', 'b'})).Eoi().bytes, "<< >>"},
      {"B, G, R", Jpeg().Soi().Segment(0xC0, frame(3, {'B', 'G', 'R'})).Eoi().bytes, "<< >>"},
      {"four components", Jpeg().Soi().Segment(0xC0, frame(4, {'R', 'G', 'B', 'K'})).Eoi().bytes,
       "<< >>"},
      {"R, G and the input ends", Jpeg().Soi().Raw({0xFF, 0xC0, 0, 17, 8, 0, 4, 0, 4, 3, 'R', 0x11,
                                                    0, 'G', 0x11, 0}).bytes,
       "<< >>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Conversion r = Convert(c.data);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(std::string("/Data RawData ") + c.parameters + " /DCTDecode filter def\n"),
              std::string::npos);
  }
  // The worked example, a JFIF picture, keeps its document exactly.
  EXPECT_EQ(Convert(PhotoJpeg()).out,
            WORKED_EXAMPLE_HEADER + quilbex_test::ReferenceASCII85(PhotoJpeg()) + "\n%%EOF\n");
}

TEST(CreationDate, UsesTheFixedEnglishLayout) {
  // The layout takes exactly 24 characters, with the day padded to two places by a space, plus the
  // terminating zero.
  char text[25];
  const struct {
    time_t when;
    const char* text;
  } cases[] = {
      {1425287107, "Mon Mar  2 09:05:07 2015"},
      {0, "Thu Jan  1 00:00:00 1970"},
      {951782400, "Tue Feb 29 00:00:00 2000"},
      {253402300799, "Fri Dec 31 23:59:59 9999"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(quilbex::FormatCreationDate(c.when, true, text));
    EXPECT_STREQ(text, c.text);
  }
  // One second after the last accepted time begins the year 10000, which would need a fifth digit
  // and no longer fit the buffer, so the function returns false.
  EXPECT_FALSE(quilbex::FormatCreationDate(253402300800, true, text));
}

TEST(CreationDate, UtcCalendarAgreesWithTheCLibrary) {
  // The UTC text is computed by the program's own calendar; the C library's
  // gmtime is the oracle over the whole four-digit range, leap days and
  // century years included.
  std::mt19937_64 random(11);
  // The fixed times sit where a calendar tends to slip: both sides of the first midnight, 29
  // February 1972, 1 March 2000, the two seconds around the end of February 2100, which is not a
  // leap year, 29 February 2400, and the last second of 9999.
  std::vector<long long> times = {0, 59, 86399, 86400, 68169600, 951868800,
                                  4107542400, 4107542399, 13574563200,
                                  253402300799};
  // The generator has a fixed seed, so each run tests the same 20000 times and a failure can be
  // repeated. The remainder keeps them between 0 and 253402300799.
  for (int i = 0; i < 20000; ++i) times.push_back(random() % 253402300800LL);
  for (long long when : times) {
    char text[25];
    ASSERT_TRUE(quilbex::FormatCreationDate(static_cast<time_t>(when), true, text));
    time_t t = static_cast<time_t>(when);
    struct tm expected;
    ASSERT_NE(gmtime_r(&t, &expected), nullptr);
    char reference[64];
    // %e pads the day with a space where %d would write a zero, which is what the fixed layout
    // needs. The English names come from the C locale, in which a program starts.
    std::strftime(reference, sizeof reference, "%a %b %e %H:%M:%S %Y", &expected);
    ASSERT_STREQ(text, reference) << "at " << when;
  }
}

// A valid value replaces the clock, an invalid one warns and falls back to the clock, and an unset
// variable uses the clock silently.
TEST(CreationDate, SourceDateEpochMakesDocumentsReproducible) {
  {
    Environment epoch("SOURCE_DATE_EPOCH", WORKED_EXAMPLE_EPOCH);
    quilbex_test::Capture err;
    EXPECT_EQ(quilbex::DocumentCreationDate(err.stream), "Mon Mar  2 09:05:07 2015\n");
    EXPECT_EQ(err.Text(), "");
    Conversion first = Convert(PhotoJpeg());
    Conversion second = Convert(PhotoJpeg());
    EXPECT_EQ(first.out, second.out);
  }
  // The value must consist of digits alone and lie within the four digit years. " 5" is here
  // because strtol and its relatives would skip the space, and the last entry because it exceeds
  // 64 bits.
  for (const char* bad : {"", "-1", "12x", " 5", "1.5", "253402300800",
                          "99999999999999999999999"}) {
    SCOPED_TRACE(bad);
    Environment epoch("SOURCE_DATE_EPOCH", bad);
    quilbex_test::Capture err;
    // MaskCreationDate works on a document's date line, so the prefix is added here. The current
    // time cannot be compared with a fixed text; a true result shows only that the line has the
    // expected form.
    std::string date = "%%CreationDate: " + quilbex::DocumentCreationDate(err.stream);
    EXPECT_EQ(err.Text(),
              "Warning: SOURCE_DATE_EPOCH is not a valid number of seconds - "
              "using the current time!\n");
    EXPECT_TRUE(quilbex_test::MaskCreationDate(date));
  }
  Environment unset("SOURCE_DATE_EPOCH", nullptr);
  quilbex_test::Capture err;
  std::string date = "%%CreationDate: " + quilbex::DocumentCreationDate(err.stream);
  EXPECT_EQ(err.Text(), "");
  EXPECT_TRUE(quilbex_test::MaskCreationDate(date));
}

TEST(WriteEps, ReportsAReadErrorInTheDataSection) {
  for (int encoding : {0, 1, 2}) {
    FaultyStream in;
    in.data = PhotoJpeg();
    // Without trimming, the bytes after EOI are carried too, so the reader goes on to the failing
    // position at 150000.
    in.data.resize(200000, 0x33);  // data well past the first stdio buffer
    in.readFailAt = 150000;
    ImageInfo info;
    info.fileName = "photo.jpg";
    info.dataEncoding = encoding;
    info.input = OpenFaulty(in, "r");
    quilbex_test::Capture out, err;
    EXPECT_EQ(quilbex::WriteEps(info, out.stream, err.stream), 1);
    std::fclose(info.input);
    std::string text = err.Text();
    EXPECT_NE(text.find("Error: read error in JPEG file 'photo.jpg'!\n"), std::string::npos);
    // The missing trailer keeps a cut off document from looking complete, whichever encoding was
    // in use.
    EXPECT_EQ(out.Text().find("%%EOF"), std::string::npos);
  }
}

// Binary mode copies exactly the length it measured before writing: an input
// that has grown since is cut there; one that has shrunk is a read error.
TEST(WriteEps, BinaryModeCopiesExactlyTheMeasuredLength) {
  Bytes jpeg = PhotoJpeg();
  const struct {
    size_t actual;  // bytes the reads deliver
    size_t measured;
    // With a 355 byte picture the first input delivers 405 bytes while 355 were measured, and the
    // copy stops at 355. The second delivers 335, so 20 are lacking and the run fails.
    int status;
  } cases[] = {{jpeg.size() + 50, jpeg.size(), 0}, {jpeg.size() - 20, jpeg.size(), 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.actual);
    FaultyStream in;
    in.data = jpeg;
    in.data.resize(c.actual, 0x77);
    // Makes the size the stream reports differ from what its reads deliver, which imitates a file
    // that changes between the measuring and the copying.
    in.reportedSize = c.measured;
    ImageInfo info;
    info.fileName = "photo.jpg";
    info.dataEncoding = quilbex::ENCODING_BINARY;
    info.input = OpenFaulty(in, "r");
    quilbex_test::Capture out, err;
    EXPECT_EQ(quilbex::WriteEps(info, out.stream, err.stream), c.status);
    std::fclose(info.input);
    std::string text = out.Text();
    if (c.status == 0) {
      quilbex_test::DocumentParts parts = quilbex_test::SplitDocument(text, 0);
      EXPECT_TRUE(parts.ok);
      EXPECT_EQ(parts.data, jpeg);
      EXPECT_EQ(err.Text(),
                "Note on file 'photo.jpg': 640x480 pixel, 3 color components\n"
                "Note: image width exceeds height - producing landscape output!\n");
    } else {
      EXPECT_NE(err.Text().find("Error: read error in JPEG file 'photo.jpg'!\n"),
                std::string::npos);
      // The closing comment would claim that the announced number of bytes had been written, so it
      // must be absent after a short read.
      EXPECT_EQ(text.find("%%EndBinary"), std::string::npos);
    }
  }

  // The raw copy itself: a count beyond the end of the input is a read
  // error, a shorter count leaves the rest of the input alone.
  Bytes data(1000, 0x5A);
  for (int64_t count : {1000, 999, 1001}) {
    // A fresh stream for each count, because the copy moves the read position.
    FILE* input = quilbex_test::MemoryInput(data);
    quilbex_test::Capture out;
    quilbex::DataSpan span;
    span.count = count;
    EXPECT_EQ(quilbex::CopyRawSpan(input, out.stream, span),
              count > 1000 ? quilbex::DATA_READ_ERROR : quilbex::DATA_OK);
    if (count <= 1000) {
      EXPECT_EQ(out.Text().size(), static_cast<size_t>(count));
    }
    std::fclose(input);
  }
}

TEST(WriteEps, ReportsEveryWriteFailure) {
  Bytes data = PhotoJpeg();
  data.resize(100000, 0x44);
  for (int encoding : {0, 1, 2}) {
    // Fail in the header, in the data section, and at the trailer.
    Conversion full = Convert(data, "photo.jpg", encoding);
    for (size_t limit : {size_t{0}, size_t{100}, size_t{5000}, full.out.size() - 3}) {
      SCOPED_TRACE(std::to_string(encoding) + " at " + std::to_string(limit));
      FaultyStream sink;
      sink.writeLimit = limit;
      FILE* output = OpenFaulty(sink, "w");
      // Must come before the first write. Without a buffer the limit is met by the write that
      // crosses it; with one, a short output could wait in memory and fail only when it is
      // flushed.
      setvbuf(output, nullptr, _IONBF, 0);
      ImageInfo info;
      info.fileName = "photo.jpg";
      info.dataEncoding = encoding;
      info.input = quilbex_test::MemoryInput(data);
      quilbex_test::Capture err;
      EXPECT_EQ(quilbex::WriteEps(info, output, err.stream), 1);
      std::string text = err.Text();
      // The message is 29 characters long including its newline, and it has to be the last thing
      // reported. Notes about the image may come before it.
      EXPECT_EQ(text.substr(text.size() - 29), "quilbex: write error - exit!\n");
      std::fclose(info.input);
      std::fclose(output);
    }
  }
}

// A precision of 12 bits is refused while the file is being examined, before the header is
// written, so the output remains empty instead of holding a partial document.
TEST(WriteEps, RejectedInputWritesNothing) {
  Conversion c = Convert(Jpeg().Soi().Sof(0xC0, 12, 5, 5, 3).bytes, "bad.jpg");
  EXPECT_EQ(c.status, 1);
  EXPECT_EQ(c.out, "");
  EXPECT_EQ(c.err,
            "Error: 12 bits per color component not supported in PostScript level 2!\n"
            "Error: 'bad.jpg' is not a proper JPEG file!\n");
}

// A read error while -t looks for the end of the picture fails the run. In
// binary mode the end is found before anything is written (the length
// comes first), so nothing is; the text encodings find it on the way, and
// stop with the error as they do without -t.
TEST(WriteEps, ReadErrorWhileFindingTheEndFailsTheRun) {
  for (int encoding : {0, 1, 2}) {
    SCOPED_TRACE(encoding);
    FaultyStream in;
    in.data = PhotoJpeg();
    // Removes only the second byte of the EOI marker. The FF left behind is followed by the filler
    // 0x33, which does not make an end marker, so the search continues up to the failing read at
    // 200000.
    in.data.pop_back();  // no end marker: the search reads on
    in.data.resize(300000, 0x33);
    in.readFailAt = 200000;
    ImageInfo info;
    info.fileName = "photo.jpg";
    info.dataEncoding = encoding;
    info.trimTrailing = 1;
    info.input = OpenFaulty(in, "r");
    quilbex_test::Capture out, err;
    EXPECT_EQ(quilbex::WriteEps(info, out.stream, err.stream), 1);
    std::fclose(info.input);
    std::string text = err.Text();
    // Takes everything from the first "Error" to the end of the text, so a second message after
    // it, or a repeat of the same one, would fail the comparison.
    EXPECT_EQ(text.substr(text.find("Error")), "Error: read error in JPEG file 'photo.jpg'!\n");
    std::string document = out.Text();
    if (encoding == 0) {
      EXPECT_EQ(document, "");
    } else {
      EXPECT_EQ(document.find("%%EOF"), std::string::npos);
    }
  }
}

}  // namespace
