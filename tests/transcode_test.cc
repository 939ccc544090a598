// -B and --verify, with the real tools as judges: pictures made progressive
// and arithmetic-coded by jpegtran are made baseline, and djpeg decodes the
// embedded data to the very samples of the original; their segments are
// all kept in order; Ghostscript draws every one in each encoding. Damaged
// pictures are refused by --verify exactly where djpeg finds damage.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "picture.h"
#include "support.h"

namespace {

using quilbex_test::Bytes;
using quilbex_test::Image;
using quilbex_test::Jpeg;
using quilbex_test::Quote;
using quilbex_test::ReadFile;
using quilbex_test::RunProgram;
using quilbex_test::RunResult;
using quilbex_test::Shell;
using quilbex_test::WriteFile;

using quilbex_test::ENCODING_NAMES;
using quilbex_test::ENCODING_OPTIONS;

const char EPOCH[] = "SOURCE_DATE_EPOCH=1425287107";

class Transcode : public ::testing::Test {
 protected:
  void SetUp() override {
    if (Shell("command -v gs >/dev/null && command -v djpeg >/dev/null && "
              "command -v cjpeg >/dev/null && command -v jpegtran >/dev/null") != 0) {
      GTEST_SKIP() << "Ghostscript or the libjpeg-turbo tools are missing "
                      "(scripts/check.sh installs them)";
    }
    ASSERT_EQ(chdir(folder_.path.c_str()), 0);
  }
  // Everything the test makes goes in here, and goes with it.
  quilbex_test::TempFolder folder_;
};

// The samples djpeg decodes from a JPEG file (PNM), or "" when it fails or
// warns: a warning means the data is damaged.
std::string Djpeg(const std::string& jpeg, std::string* warnings = nullptr) {
  const std::string out = jpeg + ".pnm", err = jpeg + ".djpeg-err";
  int status = Shell("djpeg " + Quote(jpeg) + " >" + Quote(out) + " 2>" + Quote(err));
  std::string messages = quilbex_test::ReadText(err);
  if (warnings != nullptr) *warnings = messages;
  if (status != 0 || !messages.empty()) return "";
  return quilbex_test::ReadText(out);
}

// The APPn and COM segments before the first scan, whole (marker and body),
// in order; and the code of the SOF marker.
struct Layout {
  std::vector<Bytes> segments;
  int frame = 0;
};

Layout ReadLayout(const Bytes& jpeg) {
  Layout layout;
  size_t i = 2;
  while (i + 4 <= jpeg.size() && jpeg[i] == 0xFF) {
    int code = jpeg[i + 1];
    if (code == 0xDA) break;
    size_t length = size_t(jpeg[i + 2]) * 256 + jpeg[i + 3];
    if ((code >= 0xE0 && code <= 0xEF) || code == 0xFE) {
      layout.segments.emplace_back(jpeg.begin() + long(i),
                                   jpeg.begin() + long(std::min(i + 2 + length, jpeg.size())));
    }
    if (code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC) {
      layout.frame = code;
    }
    i += 2 + length;
  }
  return layout;
}

Bytes Segment(int code, const Bytes& body) { return Jpeg().Segment(code, body).bytes; }

// The picture with the segments put right after its SOI marker.
Bytes AfterSoi(const Bytes& jpeg, const Bytes& segments) {
  Bytes out(jpeg.begin(), jpeg.begin() + 2);
  out.insert(out.end(), segments.begin(), segments.end());
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}

struct Base {
  const char* name;
  int components;
  bool adobe;
};

// Makes the base pictures, 67 by 45 (partial MCUs on both sides).
std::vector<Base> MakeBases() {
  using quilbex_test::Draw;
  quilbex_test::WritePnm("gray.pgm", Draw(67, 45, 1));
  quilbex_test::WritePnm("rgb.ppm", Draw(67, 45, 3));
  const char* const commands[] = {
      "cjpeg -quality 90 gray.pgm >gray.jpg",
      "cjpeg -quality 90 -sample 2x2 rgb.ppm >ycc420.jpg",
      "cjpeg -quality 90 -sample 2x1 rgb.ppm >ycc422.jpg",
      "cjpeg -quality 90 -sample 1x1 rgb.ppm >ycc444.jpg",
      "cjpeg -quality 90 -restart 1 rgb.ppm >restart.jpg",
  };
  for (const char* command : commands) EXPECT_EQ(Shell(command), 0) << command;
  quilbex_test::EncodeOptions cmyk;
  quilbex_test::EncodeJpeg("cmyk.jpg", Draw(67, 45, 4), cmyk);
  // EXIF first, then the JFIF segment, an ICC profile in two pieces and a
  // comment: every kind of segment, in an order no encoder would choose.
  Bytes icc1 = quilbex_test::ToBytes(std::string("ICC_PROFILE\0\1\2", 14));
  Bytes icc2 = quilbex_test::ToBytes(std::string("ICC_PROFILE\0\2\2", 14));
  for (int i = 0; i < 3000; ++i) icc1.push_back(static_cast<unsigned char>(i * 13));
  for (int i = 0; i < 700; ++i) icc2.push_back(static_cast<unsigned char>(i * 7));
  Bytes extra = Segment(0xE1, quilbex_test::ExifBody(6, true));
  Bytes tail = Segment(0xE2, icc1);
  Bytes more = Segment(0xE2, icc2);
  tail.insert(tail.end(), more.begin(), more.end());
  more = Segment(0xFE, quilbex_test::ToBytes("made for the test"));
  tail.insert(tail.end(), more.begin(), more.end());
  Bytes plain = ReadFile("ycc420.jpg");
  Bytes withExif = AfterSoi(plain, extra);
  // The ICC pieces and the comment after the JFIF segment (20 bytes on).
  Bytes segments(withExif.begin(), withExif.begin() + long(2 + extra.size() + 18));
  segments.insert(segments.end(), tail.begin(), tail.end());
  segments.insert(segments.end(), withExif.begin() + long(2 + extra.size() + 18), withExif.end());
  WriteFile("segments.jpg", segments);
  return {{"gray", 1, false},    {"ycc420", 3, false},  {"ycc422", 3, false},
          {"ycc444", 3, false},  {"restart", 3, false}, {"cmyk", 4, true},
          {"segments", 3, false}};
}

const struct {
  const char* name;
  const char* options;
  int frame;
} TRANSFORMS[] = {
    {"progressive", "-progressive", 0xC2},
    {"arithmetic", "-arithmetic", 0xC9},
    {"arithmetic-progressive", "-arithmetic -progressive", 0xCA},
};

// The data section of a document written with -B: baseline, the same
// samples as the original by djpeg, the same segments in the same order;
// then drawn by Ghostscript in every encoding as djpeg decodes it.
TEST_F(Transcode, BaselineRewriteKeepsEverySampleAndSegment) {
  const std::vector<Base> bases = MakeBases();
  int checked = 0;
  for (const Base& base : bases) {
    for (const auto& t : TRANSFORMS) {
      const std::string name = std::string(base.name) + "-" + t.name;
      SCOPED_TRACE(name);
      const std::string jpeg = name + ".jpg";
      ASSERT_EQ(Shell(std::string("jpegtran -copy all ") + t.options + " " + base.name +
                      ".jpg >" + jpeg),
                0);
      const Bytes original = ReadFile(jpeg);
      const Layout before = ReadLayout(original);
      ASSERT_EQ(before.frame, t.frame);
      const std::string samples = Djpeg(jpeg);
      ASSERT_FALSE(samples.empty());
      const Image reference =
          quilbex_test::ReferencePicture(jpeg, base.components, base.adobe);

      Bytes first;
      for (int encoding = 0; encoding < 3; ++encoding) {
        SCOPED_TRACE(ENCODING_NAMES[encoding]);
        const std::string eps = name + "." + ENCODING_NAMES[encoding] + ".eps";
        std::vector<std::string> args = {"-B", "-r", "72", "-o", eps, jpeg};
        if (*ENCODING_OPTIONS[encoding] != '\0') args.insert(args.begin(), ENCODING_OPTIONS[encoding]);
        RunResult r = RunProgram(args, {EPOCH});
        ASSERT_EQ(r.status, 0) << r.err;
        quilbex_test::DocumentParts parts =
            quilbex_test::SplitDocument(quilbex_test::ReadText(eps), encoding);
        ASSERT_TRUE(parts.ok);
        EXPECT_NE(r.err.find("Note: picture made baseline without loss - now " +
                             std::to_string(parts.data.size()) + " bytes.\n"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(r.err.find("Warning:"), std::string::npos) << r.err;
        if (encoding == 0) {
          first = parts.data;
          const Layout after = ReadLayout(parts.data);
          EXPECT_EQ(after.frame, 0xC0);
          EXPECT_TRUE(after.segments == before.segments) << "segments differ";
          WriteFile(name + ".baseline.jpg", parts.data);
          EXPECT_TRUE(Djpeg(name + ".baseline.jpg") == samples) << "samples differ";
        } else {
          EXPECT_TRUE(parts.data == first) << "encodings carry different pictures";
        }
        Image rendered;
        std::string messages;
        ASSERT_EQ(quilbex_test::RenderDocument(eps, base.components == 1 ? "pgmraw" : "ppmraw",
                                               "72", "-dEPSCrop", rendered, &messages),
                  0)
            << messages;
        const double difference = quilbex_test::MeanDifference(rendered, reference);
        EXPECT_LE(difference, quilbex_test::MAX_MEAN_DIFFERENCE);
        std::printf("transcode: %-32s %-8s %5zu -> %5zu bytes, mean difference %.4f\n",
                    name.c_str(), ENCODING_NAMES[encoding], original.size(),
                    parts.data.size(), difference);
        ++checked;
      }
    }
  }
  EXPECT_EQ(checked, 7 * 3 * 3);
}

// -B leaves a baseline or SOF1 picture alone: the run is the run without it.
// Without -B a picture that -B would rewrite gets one more note.
TEST_F(Transcode, BaselinePicturesAreLeftAloneAndOthersPointToB) {
  MakeBases();
  WriteFile("sof1.jpg",
            Jpeg().Soi().Sof(0xC1, 8, 20, 30, 3).Segment(0xDA, Bytes(10, 1)).Raw(Bytes(99, 5))
                .Eoi().Raw(Bytes(5, 7)).bytes);
  for (const char* file : {"ycc420.jpg", "cmyk.jpg", "segments.jpg", "sof1.jpg"}) {
    for (const char* encoding : {"-b", "-h", "-r0"}) {
      SCOPED_TRACE(std::string(file) + " " + encoding);
      RunResult plain = RunProgram({encoding, file}, {EPOCH});
      RunResult rewritten = RunProgram({encoding, "-B", file}, {EPOCH});
      EXPECT_EQ(plain.status, 0);
      EXPECT_EQ(rewritten.status, plain.status);
      EXPECT_EQ(rewritten.out, plain.out);
      EXPECT_EQ(rewritten.err, plain.err);
    }
  }
  ASSERT_EQ(Shell("jpegtran -progressive gray.jpg >p.jpg"), 0);
  RunResult r = RunProgram({"p.jpg"}, {EPOCH});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err,
            "Warning: JPEG file uses compression method C2 - proceeding anyway.\n"
            "PostScript output does not work on all PS interpreters!\n"
            "Note: -B makes the picture baseline without loss, for every interpreter.\n"
            "Note on file 'p.jpg': 67x45 pixel, 1 color component\n"
            "Note: image width exceeds height - producing landscape output!\n");
}

// -B with the other options: -t and data after the end, -a, -c, binary
// mode, and many files at once with -d and -j.
TEST_F(Transcode, BaselineWorksWithTheOtherOptions) {
  MakeBases();
  ASSERT_EQ(Shell("jpegtran -copy all -progressive segments.jpg >p.jpg"), 0);
  ASSERT_EQ(Shell("jpegtran -copy all -arithmetic gray.jpg >a.jpg"), 0);
  RunResult alone = RunProgram({"-b", "-B", "p.jpg"}, {EPOCH});
  ASSERT_EQ(alone.status, 0) << alone.err;
  const Bytes baseline = quilbex_test::SplitDocument(alone.out, 0).data;
  ASSERT_FALSE(baseline.empty());
  // Nothing follows the picture, and no note speaks of what follows it.
  EXPECT_EQ(alone.err, "Note: picture made baseline without loss - now " +
                           std::to_string(baseline.size()) + " bytes.\n"
                           "Note on file 'p.jpg': 67x45 pixel, 3 color components\n"
                           "Note: EXIF orientation 6 (turned 90 degrees clockwise) not applied - "
                           "use -a to draw the picture upright.\n"
                           "Note: image width exceeds height - producing landscape output!\n");

  // Data after the end is not carried, and a note says so.
  Bytes trailing = ReadFile("p.jpg");
  trailing.insert(trailing.end(), 100000, 0x41);
  WriteFile("trailing.jpg", trailing);
  for (int encoding = 0; encoding < 3; ++encoding) {
    SCOPED_TRACE(ENCODING_NAMES[encoding]);
    for (const char* t : {"-t", "-u"}) {
      std::vector<std::string> args = {"-B", t, "-a", "-c", "trailing.jpg"};
      if (*ENCODING_OPTIONS[encoding] != '\0') args.insert(args.begin(), ENCODING_OPTIONS[encoding]);
      RunResult r = RunProgram(args, {EPOCH});
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_NE(r.err.find("Note: 100000 bytes after the end of the picture are left out - -B "
                           "carries the picture only.\n"),
                std::string::npos)
          << r.err;
      EXPECT_EQ(r.err.find("use -t"), std::string::npos) << r.err;
      EXPECT_TRUE(quilbex_test::SplitDocument(r.out, encoding).data == baseline);
      // -a draws the EXIF orientation (6) that the rewrite kept.
      EXPECT_NE(r.out.find("/ImageMatrix [ 0 -45 -67 0 67 45 ]\n"), std::string::npos);
    }
  }

  // Many files: each made baseline as alone, a lossless one refused.
  WriteFile("lossless.jpg", Jpeg().Soi().Sof(0xC3, 8, 4, 4, 1).Eoi().bytes);
  RunResult r = RunProgram({"-B", "-b", "-j", "2", "-d", "out", "p.jpg", "a.jpg", "lossless.jpg"},
                           {EPOCH});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("lossless.jpg: Error: JPEG file uses lossless compression (method C3)"),
            std::string::npos)
      << r.err;
  EXPECT_TRUE(quilbex_test::SplitDocument(quilbex_test::ReadText("out/p.eps"), 0).data ==
              baseline);
  WriteFile("a.baseline.jpg",
            quilbex_test::SplitDocument(quilbex_test::ReadText("out/a.eps"), 0).data);
  EXPECT_EQ(ReadLayout(ReadFile("a.baseline.jpg")).frame, 0xC0);
  EXPECT_TRUE(Djpeg("a.baseline.jpg") == Djpeg("a.jpg"));
  struct stat st;
  EXPECT_NE(stat("out/lossless.eps", &st), 0);
}

// Pictures that cannot be made baseline: damaged ones, and one whose
// coefficients would take more than 1 GiB (refused before any is read).
// The run ends with one error, status 1, and the output as it was.
TEST_F(Transcode, BaselineRefusesDamagedAndHugePictures) {
  MakeBases();
  ASSERT_EQ(Shell("jpegtran -progressive ycc420.jpg >p.jpg"), 0);
  Bytes progressive = ReadFile("p.jpg");
  WriteFile("cut.jpg", Bytes(progressive.begin(), progressive.begin() + long(progressive.size() * 2 / 3)));
  // Gray 30000 by 30000: 3750 x 3750 blocks of 128 bytes, 1717 MiB.
  Bytes frame = {8, 0x75, 0x30, 0x75, 0x30, 1, 1, 0x11, 0};
  Bytes scan = {1, 1, 0, 0, 0, 0};
  WriteFile("huge.jpg", Jpeg().Soi().Segment(0xDB, Bytes(65, 1)).Segment(0xC2, frame)
                            .Segment(0xDA, scan).Raw(Bytes(100, 0)).Eoi().bytes);
  const struct {
    const char* file;
    const char* err;
  } cases[] = {
      {"cut.jpg", "Error: cannot make JPEG file 'cut.jpg' baseline - Premature end of JPEG file!\n"},
      {"huge.jpg",
       "Error: cannot make JPEG file 'huge.jpg' baseline - its coefficients need 1717 MiB, more "
       "than the 1024 MiB allowed!\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    WriteFile("kept.eps", quilbex_test::ToBytes("old document\n"));
    RunResult r = RunProgram({"-B", "-o", "kept.eps", c.file}, {}, nullptr,
                             quilbex_test::RunLimits{64LL << 20, 60});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.substr(std::min(r.err.find("Error:"), r.err.size())), c.err);
    EXPECT_EQ(quilbex_test::ReadText("kept.eps"), "old document\n");
    r = RunProgram({"-B", c.file});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
  }
}

// --verify reads a single-scan picture row by row, whatever its size: a
// flat gray baseline picture of 24000 by 24000 pixels, whose coefficients
// would take more than the limit that a progressive one has (1099 MiB),
// passes and gives the document of a run without it. djpeg, at an eighth,
// finds it sound. Each run is under a size limit and a time limit.
TEST_F(Transcode, VerifyTakesALargeSingleScanPicture) {
  // One-code Huffman tables: each block is a DC difference of 0 and an end
  // of block, a bit "0" each, so the 3000 x 3000 blocks take 2250000 zero
  // bytes.
  Bytes tables = {0x00, 1};
  tables.resize(17, 0);
  tables.push_back(0x00);  // the DC code: difference 0
  tables.push_back(0x10);
  tables.push_back(1);
  tables.resize(tables.size() + 15, 0);
  tables.push_back(0x00);  // the AC code: end of block
  Bytes quantisation = {0x00};
  quantisation.resize(65, 1);
  WriteFile("flat.jpg", Jpeg().Soi().Segment(0xDB, quantisation)
                            .Segment(0xC0, {8, 0x5D, 0xC0, 0x5D, 0xC0, 1, 1, 0x11, 0})
                            .Segment(0xC4, tables).Segment(0xDA, {1, 1, 0x00, 0, 63, 0})
                            .Raw(Bytes(2250000, 0)).Eoi().bytes);
  ASSERT_EQ(Shell("djpeg -scale 1/8 flat.jpg >/dev/null 2>djpeg.err"), 0);
  EXPECT_EQ(quilbex_test::ReadText("djpeg.err"), "");
  const quilbex_test::RunLimits limits{64LL << 20, 60};
  RunResult plain = RunProgram({"-o", "plain.eps", "flat.jpg"}, {EPOCH}, nullptr, limits);
  RunResult verified = RunProgram({"--verify", "-o", "verified.eps", "flat.jpg"}, {EPOCH}, nullptr,
                                  limits);
  EXPECT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(verified.status, 0) << verified.err;
  EXPECT_EQ(verified.err, plain.err);
  EXPECT_TRUE(ReadFile("verified.eps") == ReadFile("plain.eps"));
  EXPECT_GT(ReadFile("plain.eps").size(), 500000u);
}

// --verify decodes the whole picture first. Sound pictures pass unchanged
// (the document and the messages as without it); damaged ones end the run
// with one error naming the damage. Bytes flipped in the entropy-coded data
// are refused exactly when djpeg warns about them.
TEST_F(Transcode, VerifyRefusesWhatTheDecoderFindsDamaged) {
  MakeBases();
  ASSERT_EQ(Shell("jpegtran -progressive ycc420.jpg >p.jpg"), 0);
  ASSERT_EQ(Shell("jpegtran -arithmetic restart.jpg >a.jpg"), 0);
  for (const char* file : {"ycc420.jpg", "p.jpg", "a.jpg", "cmyk.jpg", "segments.jpg"}) {
    SCOPED_TRACE(file);
    RunResult plain = RunProgram({"-b", file}, {EPOCH});
    RunResult verified = RunProgram({"-b", "--verify", file}, {EPOCH});
    EXPECT_EQ(verified.status, 0);
    EXPECT_EQ(verified.out, plain.out);
    EXPECT_EQ(verified.err, plain.err);
  }

  const Bytes sound = ReadFile("ycc420.jpg");
  const Bytes progressive = ReadFile("p.jpg");
  const struct {
    const char* name;
    Bytes data;
    const char* damage;
  } damaged[] = {
      {"cut.jpg", Bytes(sound.begin(), sound.begin() + long(sound.size() / 2)),
       "Premature end of JPEG file"},
      {"cutprogressive.jpg", Bytes(progressive.begin(), progressive.begin() + long(progressive.size() / 2)),
       "Premature end of JPEG file"},
      {"noeoi.jpg", Bytes(sound.begin(), sound.end() - 2), "Premature end of JPEG file"},
  };
  for (const auto& d : damaged) {
    SCOPED_TRACE(d.name);
    WriteFile(d.name, d.data);
    std::string warnings;
    EXPECT_EQ(Djpeg(d.name, &warnings), "");
    WriteFile("kept.eps", quilbex_test::ToBytes("old document\n"));
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--verify", "-o", "kept.eps", d.name},
          std::vector<std::string>{"-h", "--verify", "-B", "-o", "kept.eps", d.name}}) {
      RunResult r = RunProgram(args);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err.substr(std::min(r.err.find("Error:"), r.err.size())),
                std::string("Error: JPEG file '") + d.name + "' fails --verify - " + d.damage +
                    "!\n");
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(quilbex_test::ReadText("kept.eps"), "old document\n");
    }
  }

  // Single flipped bytes through the entropy-coded data of the first scan.
  // Where djpeg warns of damage the picture is refused; where its first
  // warning is of stray bytes before a marker, which are no damage, the
  // picture is refused for damage found after them or passes with the note
  // that counts them; where djpeg is silent the picture passes.
  size_t scanStart = 2;
  while (!(sound[scanStart] == 0xFF && sound[scanStart + 1] == 0xDA)) ++scanStart;
  scanStart += 2 + size_t(sound[scanStart + 2]) * 256 + sound[scanStart + 3];
  int refused = 0, passed = 0, slack = 0;
  for (size_t at = scanStart + 3; at + 2 < sound.size(); at += (sound.size() - scanStart) / 23) {
    Bytes flipped = sound;
    flipped[at] ^= 0x5A;
    const std::string name = "flip" + std::to_string(at) + ".jpg";
    WriteFile(name, flipped);
    std::string warnings;
    const bool djpegWarns = Djpeg(name, &warnings).empty();
    const bool strayFirst = warnings.find("extraneous bytes before marker") != std::string::npos;
    RunResult r = RunProgram({"--verify", name});
    SCOPED_TRACE(name + ": " + warnings);
    if (r.status == 1) {
      EXPECT_TRUE(djpegWarns);
      EXPECT_NE(r.err.find("' fails --verify - "), std::string::npos) << r.err;
      ++refused;
    } else {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_TRUE(!djpegWarns || strayFirst) << r.err;
      EXPECT_EQ(r.err.find("which every decoder skips - passed by --verify.\n") != std::string::npos,
                djpegWarns)
          << r.err;
      ++(djpegWarns ? slack : passed);
    }
  }
  std::printf("verify: %d flipped pictures refused, %d passed with stray bytes noted, %d decoded "
              "without a warning\n",
              refused, slack, passed);
  EXPECT_GT(refused, 0);

  // Many files at once: each damaged one is reported and skipped.
  RunResult r = RunProgram({"--verify", "-d", "out", "ycc420.jpg", "cut.jpg", "p.jpg"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("cut.jpg: Error: JPEG file 'cut.jpg' fails --verify - Premature end of "
                       "JPEG file!\n"),
            std::string::npos)
      << r.err;
  struct stat st;
  EXPECT_EQ(stat("out/ycc420.eps", &st), 0);
  EXPECT_EQ(stat("out/p.eps", &st), 0);
  EXPECT_NE(stat("out/cut.eps", &st), 0);
}

// --verify passes what every decoder draws alike: stray bytes between a
// segment or a restart interval's data and the next marker, which the
// decoder skips unread (libjpeg's "extraneous bytes before marker"). A
// sound picture with garbage put before its quantisation table and before
// a restart marker passes, with one note that counts the bytes, and gives
// the document it gives without --verify; -B leaves such bytes out of the
// rewritten picture, whose samples are those of the sound picture. Of the
// corpus, the Motion-JPEG frame (slack before 19 of its restart markers)
// and the picture whose Adobe segment is declared a byte short pass; the
// cut pictures stay refused.
TEST_F(Transcode, VerifyPassesStrayBytesButNotDamage) {
  MakeBases();
  const Bytes sound = ReadFile("restart.jpg");
  // Two bytes before the first DQT segment, three before the first RST.
  Bytes stray;
  size_t dqt = 2;
  while (!(sound[dqt] == 0xFF && sound[dqt + 1] == 0xDB)) ++dqt;
  size_t rst = dqt;
  while (!(sound[rst] == 0xFF && sound[rst + 1] == 0xD0)) ++rst;
  stray.insert(stray.end(), sound.begin(), sound.begin() + long(dqt));
  stray.insert(stray.end(), {0x12, 0x34});
  stray.insert(stray.end(), sound.begin() + long(dqt), sound.begin() + long(rst));
  stray.insert(stray.end(), {0x56, 0x78, 0x9A});
  stray.insert(stray.end(), sound.begin() + long(rst), sound.end());
  WriteFile("stray.jpg", stray);
  std::string warnings;
  Djpeg("stray.jpg", &warnings);
  EXPECT_NE(warnings.find("2 extraneous bytes before marker 0xdb"), std::string::npos) << warnings;
  EXPECT_EQ(Djpeg("restart.jpg"), quilbex_test::ReadText("stray.jpg.pnm"));

  // The decoder counts the bytes it skips where it meets them, which for
  // those in the entropy-coded data depends on how far it has read ahead:
  // at least the two before the DQT segment.
  RunResult plain = RunProgram({"stray.jpg"}, {EPOCH});
  RunResult verified = RunProgram({"--verify", "stray.jpg"}, {EPOCH});
  EXPECT_EQ(verified.status, 0);
  EXPECT_EQ(verified.out, plain.out);
  const size_t noteEnd = verified.err.find('\n') + 1;
  const std::string note = verified.err.substr(0, noteEnd);
  EXPECT_EQ(verified.err.substr(noteEnd), plain.err);
  int counted = 0;
  EXPECT_EQ(std::sscanf(note.c_str(), "Note: %d stray bytes before markers", &counted), 1) << note;
  EXPECT_TRUE(counted == 2 || counted == 5) << note;
  EXPECT_EQ(note.substr(note.find(" before markers")),
            " before markers in JPEG file 'stray.jpg', which every decoder skips - passed by "
            "--verify.\n");
  // -B on the progressive picture with the two bytes before its DQT
  // segment: the note once, with --verify or without.
  ASSERT_EQ(Shell("jpegtran -progressive restart.jpg >p.jpg"), 0);
  const Bytes progressive = ReadFile("p.jpg");
  dqt = 2;
  while (!(progressive[dqt] == 0xFF && progressive[dqt + 1] == 0xDB)) ++dqt;
  Bytes strayProgressive(progressive.begin(), progressive.begin() + long(dqt));
  strayProgressive.insert(strayProgressive.end(), {0x12, 0x34});
  strayProgressive.insert(strayProgressive.end(), progressive.begin() + long(dqt), progressive.end());
  WriteFile("strayp.jpg", strayProgressive);
  const std::string notePrefix = "Note: 2 stray bytes before markers in JPEG file 'strayp.jpg', "
                                 "which every decoder skips - ";
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-b", "-B", "strayp.jpg"},
        std::vector<std::string>{"-b", "-B", "--verify", "strayp.jpg"}}) {
    RunResult r = RunProgram(args, {EPOCH});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string expected =
        notePrefix +
        (args.size() == 4 ? "passed by --verify.\n" : "left out of the rewritten picture.\n");
    EXPECT_NE(r.err.find(expected), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("stray bytes"), r.err.rfind("stray bytes")) << r.err;
    WriteFile("rewritten.jpg", quilbex_test::SplitDocument(r.out, 0).data);
    EXPECT_EQ(ReadLayout(ReadFile("rewritten.jpg")).frame, 0xC0);
    EXPECT_EQ(Djpeg("rewritten.jpg"), Djpeg("restart.jpg"));
  }

  const std::string corpus = quilbex_test::CorpusDir();
  if (corpus.empty()) {
    std::printf("verify: the corpus is absent - its samples are not checked\n");
    return;
  }
  const struct {
    const char* file;
    int status;
    const char* message;
  } samples[] = {
      {"mjpeg-avi1-no-dht-960x720.jpg", 0, "Note: 69 stray bytes before markers"},
      {"adobe-app14-short-L13-rgb-100x100.jpg", 0, "Note: 1 stray byte before markers"},
      {"truncated-progressive-100x100.jpg", 1, "fails --verify - Premature end of JPEG file!\n"},
      {"truncated-after-sos-header-1512x2688.jpg", 1,
       "fails --verify - Premature end of JPEG file!\n"},
  };
  for (const auto& sample : samples) {
    SCOPED_TRACE(sample.file);
    const std::string path = corpus + "/" + sample.file;
    RunResult r = RunProgram({"-o", "sample.eps", "--verify", path});
    EXPECT_EQ(r.status, sample.status) << r.err;
    EXPECT_NE(r.err.find(sample.message), std::string::npos) << r.err;
  }
}

// In a PDF an arithmetic-coded picture (which PDF's DCTDecode cannot
// decode: Ghostscript draws a blank page) is always made baseline, with one
// note and neither the warning nor the hint to -B: pdfimages takes back a
// baseline picture whose samples djpeg decodes to the original's, and
// Ghostscript draws the page. In PostScript and EPS the picture is carried
// as it is, with the warning and the hint.
TEST_F(Transcode, ArithmeticPicturesAreMadeBaselineInPdf) {
  if (Shell("command -v pdfimages >/dev/null") != 0) {
    GTEST_SKIP() << "pdfimages (poppler-utils) is missing (scripts/check.sh installs it)";
  }
  MakeBases();
  ASSERT_EQ(Shell("cjpeg -arithmetic -quality 90 rgb.ppm >sof9.jpg"), 0);
  ASSERT_EQ(Shell("jpegtran -arithmetic -progressive gray.jpg >sof10.jpg"), 0);
  std::vector<std::string> pictures = {"sof9.jpg", "sof10.jpg"};
  const std::string corpus = quilbex_test::CorpusDir();
  if (corpus.empty()) {
    std::printf("arithmetic: the corpus is absent - made pictures only\n");
  } else {
    pictures.push_back(corpus + "/arithmetic-sof9-227x149.jpg");
  }
  for (size_t i = 0; i < pictures.size(); ++i) {
    const std::string& jpeg = pictures[i];
    SCOPED_TRACE(jpeg);
    const int frame = ReadLayout(ReadFile(jpeg)).frame;
    ASSERT_TRUE(frame == 0xC9 || frame == 0xCA) << frame;
    const std::string samples = Djpeg(jpeg);
    ASSERT_FALSE(samples.empty());
    const std::string pdf = "a" + std::to_string(i) + ".pdf";
    RunResult r = RunProgram({"-f", "pdf", "-o", pdf, jpeg});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string note =
        "Note: arithmetic-coded picture made baseline without loss, as PDF has no arithmetic "
        "decoding - now ";
    EXPECT_EQ(r.err.find(note), 0u) << r.err;
    EXPECT_EQ(r.err.find(note), r.err.rfind("Note: arithmetic")) << r.err;
    EXPECT_EQ(r.err.find("Warning:"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("-B"), std::string::npos) << r.err;
    ASSERT_EQ(Shell("pdfimages -j " + pdf + " " + pdf + "-image"), 0);
    const std::string image = pdf + "-image-000.jpg";
    EXPECT_EQ(ReadLayout(ReadFile(image)).frame, 0xC0);
    EXPECT_TRUE(Djpeg(image) == samples) << "samples differ";
    // Ghostscript draws the picture: most of the fitted page is not white.
    Image page;
    std::string messages;
    ASSERT_EQ(quilbex_test::RenderDocument(pdf, "ppmraw", "36", "", page, &messages), 0)
        << messages;
    EXPECT_EQ(messages.find("rror"), std::string::npos) << messages;
    size_t drawn = 0;
    for (size_t s = 0; s < page.samples.size(); s += 3) {
      if (page.samples[s] < 240 || page.samples[s + 1] < 240 || page.samples[s + 2] < 240) ++drawn;
    }
    const double share = double(drawn) / double(page.samples.size() / 3);
    EXPECT_GT(share, 0.4) << "the page is blank";
    std::printf("arithmetic: %s drawn on %.0f%% of the PDF page\n", jpeg.c_str(), share * 100.0);

    for (const char* format : {"ps", "eps"}) {
      SCOPED_TRACE(format);
      r = RunProgram({"-f", format, "-o", std::string("a.") + format, jpeg});
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_NE(r.err.find("Warning: JPEG file uses compression method C"), std::string::npos)
          << r.err;
      EXPECT_NE(r.err.find("Note: -B makes the picture baseline without loss"), std::string::npos)
          << r.err;
      EXPECT_EQ(r.err.find("made baseline"), std::string::npos) << r.err;
    }
  }
}

// --verify is a long option that may stand wherever an option may; after
// "--" it is a file name.
TEST_F(Transcode, VerifyIsAnOptionWhereverOptionsStand) {
  WriteFile("cut.jpg", Jpeg().Soi().Sof(0xC0, 8, 8, 8, 1).Eoi().bytes);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--verify", "cut.jpg"},
        std::vector<std::string>{"-b", "--verify", "-h", "cut.jpg"},
        std::vector<std::string>{"-bh", "--verify", "--verify", "cut.jpg"}}) {
    RunResult r = RunProgram(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("' fails --verify - "), std::string::npos) << r.err;
  }
  RunResult plain = RunProgram({"cut.jpg"});
  EXPECT_EQ(plain.status, 0);
  RunResult name = RunProgram({"--", "--verify"});
  EXPECT_EQ(name.status, 1);
  EXPECT_EQ(name.err,
            "Error: couldn't read JPEG file '--verify'!\n"
            "Error: cannot read '--verify': No such file or directory!\n");
}

// The picture without its Adobe segments: a picture of components named R,
// G, B becomes one that only its component names tell to be RGB.
Bytes WithoutAdobe(const Bytes& jpeg) {
  Bytes out(jpeg.begin(), jpeg.begin() + 2);
  size_t i = 2;
  while (i + 4 <= jpeg.size() && jpeg[i] == 0xFF && jpeg[i + 1] != 0xDA) {
    const size_t end = std::min(i + 4 + size_t(jpeg[i + 2]) * 256 + jpeg[i + 3] - 2, jpeg.size());
    if (jpeg[i + 1] != 0xEE) out.insert(out.end(), jpeg.begin() + long(i), jpeg.begin() + long(end));
    i = end;
  }
  out.insert(out.end(), jpeg.begin() + long(i), jpeg.end());
  return out;
}

// -B in documents of pages. A PDF's image is the rewritten baseline picture
// (pdfimages takes back exactly the data an EPS carries, which djpeg decodes
// to the original's samples); Ghostscript draws the PDF and the PostScript
// pages in every encoding as djpeg decodes the picture, and Poppler draws
// the PDF as it draws the baseline picture that jpegtran started from (the
// same coefficients; Poppler's own decoder stands up to 17 from djpeg on
// these fine lines). Among the pictures one of components named R, G, B
// with no Adobe segment: its PDF says /ColorTransform 0, and both renderers
// draw it in its true colours.
TEST_F(Transcode, BaselineInPdfAndPostScriptPages) {
  if (Shell("command -v qpdf >/dev/null && command -v pdfimages >/dev/null && "
            "command -v pdftoppm >/dev/null") != 0) {
    GTEST_SKIP() << "qpdf or poppler-utils is missing (scripts/check.sh installs them)";
  }
  MakeBases();
  ASSERT_EQ(Shell("cjpeg -rgb -quality 90 rgb.ppm >rgb-adobe.jpg"), 0);
  WriteFile("rgb.jpg", WithoutAdobe(ReadFile("rgb-adobe.jpg")));
  const Base bases[] = {{"rgb", 3, false}, {"gray", 1, false}, {"ycc420", 3, false},
                        {"cmyk", 4, true}};
  const std::vector<std::string> page = {"-F", "page", "-m", "0", "-r", "72", "-u"};
  auto convert = [&](const char* format, const std::vector<std::string>& options,
                     const std::string& document, const std::string& jpeg) {
    std::vector<std::string> args = {"-f", format};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), page.begin(), page.end());
    args.insert(args.end(), {"-o", document, jpeg});
    return RunProgram(args, {EPOCH});
  };
  auto poppler = [](const std::string& pdf) {
    Image image;
    EXPECT_EQ(Shell("pdftoppm -r 72 -singlefile " + Quote(pdf) + " " + Quote(pdf + ".poppler") +
                    " 2>/dev/null"),
              0);
    EXPECT_TRUE(quilbex_test::ReadPnm(pdf + ".poppler.ppm", image));
    return image;
  };
  // Poppler's drawing of each base picture, baseline as cjpeg made it; for
  // R, G, B the picture with its Adobe segment, which every decoder takes
  // for RGB. Poppler turns CMYK into RGB by a formula of its own: CMYK
  // pages are not compared.
  std::vector<Image> popplerBases;
  for (const Base& base : bases) {
    const std::string jpeg = std::string(base.name) == "rgb" ? "rgb-adobe.jpg"
                                                             : std::string(base.name) + ".jpg";
    RunResult r = convert("pdf", {}, std::string(base.name) + ".base.pdf", jpeg);
    EXPECT_EQ(r.status, 0) << r.err;
    popplerBases.push_back(poppler(std::string(base.name) + ".base.pdf"));
  }
  auto draw = [&](const std::string& document, size_t b, const Image& reference) {
    const Base& base = bases[b];
    const bool pdf = document.substr(document.size() - 4) == ".pdf";
    // Ghostscript's PDF interpreter of version 10 reads /ColorTransform
    // and leaves it unused (its DCT filter decides by the picture alone);
    // its older interpreter, and its PostScript interpreter, follow it.
    const std::string options = pdf && std::string(base.name) == "rgb" ? "-dNEWPDF=false" : "";
    Image rendered;
    std::string messages;
    EXPECT_EQ(quilbex_test::RenderDocument(document, base.components == 1 ? "pgmraw" : "ppmraw",
                                           "72", options, rendered, &messages),
              0)
        << messages;
    const double byGhostscript = quilbex_test::MeanDifference(rendered, reference);
    EXPECT_LE(byGhostscript, quilbex_test::MAX_MEAN_DIFFERENCE);
    double byPoppler = 0.0;
    if (pdf && base.components != 4) {
      byPoppler = quilbex_test::DifferenceAt(poppler(document), popplerBases[b], 0, 0);
      EXPECT_LE(byPoppler, quilbex_test::MAX_MEAN_DIFFERENCE);
    }
    std::printf("pages: %-36s Ghostscript %.4f Poppler %.4f\n", document.c_str(), byGhostscript,
                byPoppler);
  };

  // The R, G, B picture as it is, without -B.
  {
    const Image reference = quilbex_test::ReferencePicture("rgb.jpg", 3, false);
    RunResult r = convert("pdf", {}, "rgb.pdf", "rgb.jpg");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(quilbex_test::ReadText("rgb.pdf").find("/DecodeParms << /ColorTransform 0 >>"),
              std::string::npos);
    draw("rgb.pdf", 0, reference);
    ASSERT_EQ(convert("ps", {}, "rgb.ps", "rgb.jpg").status, 0);
    EXPECT_NE(quilbex_test::ReadText("rgb.ps").find("<< /ColorTransform 0 >>"), std::string::npos);
    draw("rgb.ps", 0, reference);
  }

  for (size_t b = 0; b < std::size(bases); ++b) {
    const Base& base = bases[b];
    for (const auto& t : TRANSFORMS) {
      const std::string name = std::string(base.name) + "-" + t.name;
      SCOPED_TRACE(name);
      const std::string jpeg = name + ".jpg";
      ASSERT_EQ(Shell(std::string("jpegtran -copy all ") + t.options + " " + base.name +
                      ".jpg >" + jpeg),
                0);
      // jpegtran writes an Adobe segment for RGB: taken out again.
      if (std::string(base.name) == "rgb") WriteFile(jpeg, WithoutAdobe(ReadFile(jpeg)));
      ASSERT_EQ(ReadLayout(ReadFile(jpeg)).frame, t.frame);
      const std::string samples = Djpeg(jpeg);
      ASSERT_FALSE(samples.empty());
      const Image reference = quilbex_test::ReferencePicture(jpeg, base.components, base.adobe);
      // The data that an EPS document carries with -B.
      RunResult eps = RunProgram({"-b", "-B", jpeg}, {EPOCH});
      ASSERT_EQ(eps.status, 0) << eps.err;
      const Bytes baseline = quilbex_test::SplitDocument(eps.out, 0).data;
      ASSERT_FALSE(baseline.empty());

      RunResult r = convert("pdf", {"-B"}, name + ".pdf", jpeg);
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_NE(r.err.find("Note: picture made baseline without loss - now " +
                           std::to_string(baseline.size()) + " bytes.\n"),
                std::string::npos)
          << r.err;
      EXPECT_EQ(r.err.find("Warning:"), std::string::npos) << r.err;
      ASSERT_EQ(Shell("qpdf --check " + name + ".pdf >" + name + ".qpdf 2>&1"), 0)
          << quilbex_test::ReadText(name + ".qpdf");
      EXPECT_EQ(quilbex_test::ReadText(name + ".qpdf").find("WARNING"), std::string::npos);
      ASSERT_EQ(Shell("pdfimages -j " + name + ".pdf " + name + "-image"), 0);
      const Bytes image = ReadFile(name + "-image-000.jpg");
      EXPECT_TRUE(image == baseline) << "the PDF's image is not the rewritten picture";
      EXPECT_EQ(ReadLayout(image).frame, 0xC0);
      EXPECT_TRUE(Djpeg(name + "-image-000.jpg") == samples) << "samples differ";
      draw(name + ".pdf", b, reference);

      for (int encoding = 0; encoding < 3; ++encoding) {
        SCOPED_TRACE(ENCODING_NAMES[encoding]);
        const std::string ps = name + "." + ENCODING_NAMES[encoding] + ".ps";
        std::vector<std::string> options = {"-B"};
        if (*ENCODING_OPTIONS[encoding] != '\0') options.push_back(ENCODING_OPTIONS[encoding]);
        r = convert("ps", options, ps, jpeg);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err.find("Warning:"), std::string::npos) << r.err;
        draw(ps, b, reference);
      }
    }
  }
}

// --verify in a run of one document: a damaged picture among sound ones
// ends the run with its error, status 1, and the -o file as it was; with
// the damaged one left out the document is written.
TEST_F(Transcode, VerifyRefusesADamagedPageOfADocument) {
  MakeBases();
  ASSERT_EQ(Shell("jpegtran -progressive ycc420.jpg >p.jpg"), 0);
  const Bytes progressive = ReadFile("p.jpg");
  WriteFile("cut.jpg", Bytes(progressive.begin(), progressive.begin() + long(progressive.size() / 2)));
  for (const char* format : {"ps", "pdf"}) {
    for (const char* baseline : {"--verify", "-B"}) {
      SCOPED_TRACE(std::string(format) + " " + baseline);
      const std::string out = std::string("kept.") + format;
      WriteFile(out, quilbex_test::ToBytes("old document\n"));
      RunResult r = RunProgram({"-f", format, "--verify", baseline, "-o", out, "ycc420.jpg",
                                "cut.jpg", "gray.jpg"});
      EXPECT_EQ(r.status, 1);
      // The pages are many: the line names the file, a summary follows.
      EXPECT_EQ(r.err.substr(std::min(r.err.find("cut.jpg: Error:"), r.err.size())),
                "cut.jpg: Error: JPEG file 'cut.jpg' fails --verify - Premature end of JPEG "
                "file!\nSummary: stopped after 1 of 3 pages - no complete document.\n");
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(quilbex_test::ReadText(out), "old document\n");
      r = RunProgram({"-f", format, "--verify", baseline, "-o", out, "ycc420.jpg", "p.jpg",
                      "gray.jpg"});
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_NE(quilbex_test::ReadText(out), "old document\n");
    }
  }
}

}  // namespace
