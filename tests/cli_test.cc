// The built program, run as a user or a script runs it: standard output,
// standard error and the exit status, byte for byte.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <csignal>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "jpeg_end.h"
#include "profiles.h"
#include "support.h"

namespace {

using quilbex_test::Bytes;
using quilbex_test::Jpeg;
using quilbex_test::RunProgram;
using quilbex_test::RunResult;

const std::string& USAGE = quilbex_test::USAGE_TEXT;
const std::string& PHOTO_NOTES = quilbex_test::PHOTO_NOTES_TEXT;

const std::string WRITE_ERROR = "quilbex: write error - exit!\n";

// The input that cannot be opened, and why.
std::string CannotRead(const std::string& name, const std::string& reason) {
  return "Error: couldn't read JPEG file '" + name + "'!\nError: cannot read '" + name +
         "': " + reason + "!\n";
}
const std::string NO_SUCH_FILE = "No such file or directory";

// The output file that cannot be opened, and why.
std::string CannotOpen(const std::string& name, const std::string& reason) {
  return "Error: cannot open output file " + name + ".\nError: cannot write '" + name +
         "': " + reason + "!\n";
}

// A -r word that is refused, with the value read and the reason.
std::string BadResolution(const std::string& value, const std::string& word,
                          const std::string& reason) {
  return "Error: bad resolution value " + value + " !\nError: '" + word + "' " + reason + "!\n";
}
const std::string NOT_A_NUMBER = "is not a number - give dots per inch, or 0 for the file's own";
const std::string TOO_SMALL =
    "is below 0.0022 dpi, where the box of a large picture leaves the integer range";

// The usage error for a word after the first file.
std::string AfterTheFile(const std::string& word, const std::string& file) {
  return "quilbex: '" + word + "' stands after the file '" + file +
         "' - options go before the files\n" + USAGE;
}
std::string SecondFile(const std::string& word, const std::string& file) {
  return "quilbex: '" + word + "' stands after the file '" + file +
         "' - an EPS document holds one picture (-d DIR makes one for each file, -f pdf or "
         "-f ps one document of pages); options go before the files\n" +
         USAGE;
}

Bytes PhotoJpeg() {
  Jpeg j;
  j.Soi().Jfif(0, 1).Sof(0xC0, 8, 480, 640, 3).Segment(0xDA, Bytes(10, 1));
  for (int i = 0; i < 5000; ++i) j.bytes.push_back(static_cast<unsigned char>(i * 7));
  return j.Eoi().bytes;
}

// Runs every test in a directory of its own holding photo.jpg.
class Cli : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    quilbex_test::WriteFile("photo.jpg", PhotoJpeg());
  }
  // Everything the test makes goes in here, and goes with it.
  quilbex_test::TempFolder folder_;
  const std::string dir_ = folder_.path;
};

enum Output { NOTHING = -1, BINARY = 0, ASCII85 = 1, HEX = 2 };

struct Case {
  std::vector<std::string> args;
  int status;
  std::string err;
  Output output;
};

TEST_F(Cli, CommandLinesEndAsSpecifiedByteForByte) {
  const std::vector<Case> cases = {
      {{}, 1, USAGE, NOTHING},
      {{"-b"}, 1, USAGE, NOTHING},
      {{"--helpme"}, 1, "quilbex: unrecognized option '--helpme'\n" + USAGE, NOTHING},
      {{"-x", "photo.jpg"}, 1, "quilbex: illegal option -- x\n" + USAGE, NOTHING},
      {{"-bx", "photo.jpg"}, 1, "quilbex: illegal option -- x\n" + USAGE, NOTHING},
      {{"-:", "photo.jpg"}, 1, "quilbex: illegal option -- :\n" + USAGE, NOTHING},
      {{"-r"}, 1, "quilbex: option requires an argument -- r\n" + USAGE, NOTHING},
      {{"-b", "-o"}, 1, "quilbex: option requires an argument -- o\n" + USAGE, NOTHING},
      {{"-r", "-5", "photo.jpg"}, 1, "Error: bad resolution value -5.000000 !\n", NOTHING},
      {{"-r", "-1", "photo.jpg"}, 1, "Error: bad resolution value -1.000000 !\n", NOTHING},
      {{"-r", "inf", "photo.jpg"}, 1, "Error: bad resolution value inf !\n", NOTHING},
      {{"-r", "NaN", "photo.jpg"}, 1, "Error: bad resolution value nan !\n", NOTHING},
      {{"-r", "1e39", "photo.jpg"}, 1, "Error: bad resolution value inf !\n", NOTHING},
      {{"-r", "-5", "-x"}, 1, "Error: bad resolution value -5.000000 !\n", NOTHING},
      {{"missing.jpg"}, 1, CannotRead("missing.jpg", NO_SUCH_FILE), NOTHING},
      // "-" is standard input, here /dev/null.
      {{"-"}, 1, CannotRead("-", "the file is empty"), NOTHING},
      {{"-b-h"}, 1, CannotRead("-b-h", NO_SUCH_FILE), NOTHING},
      {{"-b-h", "photo.jpg"}, 1, SecondFile("photo.jpg", "-b-h"), NOTHING},
      {{"-o", "no/such/dir/out.eps", "photo.jpg"}, 255,
       CannotOpen("no/such/dir/out.eps", "the folder 'no/such/dir' does not exist"), NOTHING},
      {{"-o", "no/dir/x", "-x"}, 255, CannotOpen("no/dir/x", "the folder 'no/dir' does not exist"),
       NOTHING},
      {{"-r", "1e-30", "photo.jpg"}, 1, BadResolution("0.000000", "1e-30", TOO_SMALL), NOTHING},
      {{"photo.jpg"}, 0, PHOTO_NOTES, ASCII85},
      {{"photo.jpg", "-b", "other.jpg"}, 1, AfterTheFile("-b", "photo.jpg"), NOTHING},
      {{"-h", "photo.jpg"}, 0, PHOTO_NOTES, HEX},
      {{"-b", "photo.jpg"}, 0, PHOTO_NOTES, BINARY},
      {{"-h", "-b", "photo.jpg"}, 0, PHOTO_NOTES, BINARY},
      {{"-bh", "photo.jpg"}, 0, PHOTO_NOTES, HEX},
      {{"--", "photo.jpg"}, 0, PHOTO_NOTES, ASCII85},
      {{"--helpme", "photo.jpg"}, 1, "quilbex: unrecognized option '--helpme'\n" + USAGE,
       NOTHING},
      {{"--", "--help"}, 1, CannotRead("--help", NO_SUCH_FILE), NOTHING},
      {{"-j", "2", "photo.jpg"}, 1,
       "Error: -j works only with -d - it is the number of files converted at once!\n", NOTHING},
      {{"-bj1", "-o", "x.eps", "missing.jpg"}, 1,
       "Error: -j works only with -d - it is the number of files converted at once!\n", NOTHING},
      {{"-r", "abc", "photo.jpg"}, 1, BadResolution("0.000000", "abc", NOT_A_NUMBER), NOTHING},
      {{"-r", "100", "-r", "0x10", "photo.jpg"}, 1,
       BadResolution("0.000000", "0x10", NOT_A_NUMBER), NOTHING},
      {{"-r72dpi", "photo.jpg"}, 1, BadResolution("72.000000", "72dpi", NOT_A_NUMBER), NOTHING},
      {{"-r", "1e-50", "photo.jpg"}, 0,
       "Note on file 'photo.jpg': 640x480 pixel, 3 color components\n"
       "Note: no resolution values found in JPEG file - using standard scaling.\n"
       "Note: image width exceeds height - producing landscape output!\n",
       ASCII85},
      {{"-r", "72", "photo.jpg"}, 0,
       "Note on file 'photo.jpg': 640x480 pixel, 3 color components\n"
       "Note: Using resolution 72 dpi.\n",
       ASCII85},
  };
  Bytes jpeg = PhotoJpeg();
  for (const Case& c : cases) {
    std::string label;
    for (const std::string& a : c.args) label += "[" + a + "]";
    SCOPED_TRACE(label);
    RunResult r = RunProgram(c.args, {"-SOURCE_DATE_EPOCH"});
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    if (c.output == NOTHING) {
      EXPECT_EQ(r.out, "");
      continue;
    }
    EXPECT_TRUE(quilbex_test::MaskCreationDate(r.out));
    quilbex_test::DocumentParts parts = quilbex_test::SplitDocument(r.out, c.output);
    EXPECT_TRUE(parts.ok);
    EXPECT_EQ(parts.data, jpeg);
    const char* dataLine = c.output == BINARY ? "%%DocumentData: Binary\n"
                                              : "%%DocumentData: Clean7Bit\n";
    const std::string rawFilter =
        "/RawData currentfile " + std::to_string(jpeg.size()) + " () /SubFileDecode filter def\n";
    const char* filterLine = c.output == BINARY ? rawFilter.c_str()
                             : c.output == HEX
                                 ? "/RawData currentfile /ASCIIHexDecode filter def\n"
                                 : "/RawData currentfile /ASCII85Decode filter def\n";
    EXPECT_NE(parts.header.find(dataLine), std::string::npos);
    EXPECT_NE(parts.header.find(filterLine), std::string::npos);
  }
}

TEST_F(Cli, DefaultDocumentIsExact) {
  RunResult r = RunProgram({"photo.jpg"}, {"-SOURCE_DATE_EPOCH"});
  ASSERT_EQ(r.status, 0);
  ASSERT_TRUE(quilbex_test::MaskCreationDate(r.out));
  const std::string expected = quilbex_test::PhotoDocumentHeader("DATE") +
                               quilbex_test::ReferenceASCII85(PhotoJpeg()) + "\n%%EOF\n";
  EXPECT_EQ(r.out, expected);
}

TEST_F(Cli, OutputFileIsTriedWhenTheOptionIsMet) {
  // An -o file is opened for writing when the option is met; a later error
  // leaves it as it was.
  quilbex_test::WriteFile("out.eps", {'o', 'l', 'd'});
  RunResult r = RunProgram({"-o", "out.eps", "missing.jpg"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, CannotRead("missing.jpg", NO_SUCH_FILE));
  EXPECT_EQ(quilbex_test::ToString(quilbex_test::ReadFile("out.eps")), "old");

  // Grouped: -b, then -o with the rest of the word; the earlier -o file is
  // left empty and standard output receives nothing.
  r = RunProgram({"-o", "first.eps", "-bofile", "photo.jpg"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(access("first.eps", F_OK), 0);
  EXPECT_TRUE(quilbex_test::ReadFile("first.eps").empty());
  std::string doc = quilbex_test::ToString(quilbex_test::ReadFile("file"));
  EXPECT_EQ(quilbex_test::SplitDocument(doc, BINARY).data, PhotoJpeg());

  // -o -b names a file called -b.
  r = RunProgram({"-o", "-b", "photo.jpg"});
  EXPECT_EQ(r.status, 0);
  doc = quilbex_test::ToString(quilbex_test::ReadFile("-b"));
  EXPECT_EQ(quilbex_test::SplitDocument(doc, ASCII85).data, PhotoJpeg());

  // A file whose name begins with a dash follows "--".
  quilbex_test::WriteFile("-dash.jpg", PhotoJpeg());
  r = RunProgram({"--", "-dash.jpg"});
  EXPECT_EQ(r.status, 0);
}

TEST_F(Cli, EarlierOutputFilesAreEmptiedAndTheOutputKeptOnEveryEnd) {
  // Each -o file is opened when its option is met. Whatever ends the run
  // before the document, the last one (the output) is left as it was:
  // unchanged when it existed, removed when the run made it; earlier ones
  // end up empty.
  const char* const OLD = "old";
  const char* const EMPTY = "";
  const char* const MISSING = nullptr;
  const char* const DOCUMENT = "document";
  const struct {
    std::vector<std::string> args;
    int status;
    std::string err;
    const char* outEps;
    const char* newEps;
  } cases[] = {
      {{"-o", "out.eps", "missing.jpg"}, 1, CannotRead("missing.jpg", NO_SUCH_FILE),
       OLD, MISSING},
      {{"-o", "out.eps", "-r", "-5", "x"}, 1, "Error: bad resolution value -5.000000 !\n", OLD,
       MISSING},
      {{"-o", "out.eps", "-x", "photo.jpg"}, 1, "quilbex: illegal option -- x\n" + USAGE, OLD,
       MISSING},
      {{"-o", "out.eps"}, 1, USAGE, OLD, MISSING},
      {{"-o", "new.eps", "missing.jpg"}, 1, CannotRead("missing.jpg", NO_SUCH_FILE),
       OLD, MISSING},
      {{"-o", "new.eps", "-x"}, 1, "quilbex: illegal option -- x\n" + USAGE, OLD, MISSING},
      {{"-o", "out.eps", "-o", "new.eps", "missing.jpg"}, 1,
       CannotRead("missing.jpg", NO_SUCH_FILE), EMPTY, MISSING},
      // The same file under two -o options is the output, made by this run.
      {{"-o", "new.eps", "-o", "./new.eps", "missing.jpg"}, 1,
       CannotRead("missing.jpg", NO_SUCH_FILE), OLD, MISSING},
      {{"-o", "out.eps", "-o", "./out.eps", "missing.jpg"}, 1,
       CannotRead("missing.jpg", NO_SUCH_FILE), OLD, MISSING},
      // An -o that cannot be opened is the output: the earlier ones are
      // emptied.
      {{"-o", "out.eps", "-o", "no/dir/x", "photo.jpg"}, 255,
       CannotOpen("no/dir/x", "the folder 'no/dir' does not exist"), EMPTY, MISSING},
      {{"-o", "out.eps", "-o", "new.eps", "-o", "folder", "photo.jpg"}, 255,
       CannotOpen("folder", "it is a folder"), EMPTY, EMPTY},
      {{"-o", "out.eps", "-o", "new.eps", "photo.jpg"}, 0, PHOTO_NOTES, EMPTY, DOCUMENT},
  };
  ASSERT_EQ(mkdir("folder", 0755), 0);
  for (const auto& c : cases) {
    std::string label;
    for (const std::string& a : c.args) label += "[" + a + "]";
    SCOPED_TRACE(label);
    quilbex_test::WriteFile("out.eps", quilbex_test::ToBytes("old"));
    unlink("new.eps");
    RunResult r = RunProgram(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(quilbex_test::ToString(quilbex_test::ReadFile("out.eps")), c.outEps);
    if (c.newEps == MISSING) {
      EXPECT_NE(access("new.eps", F_OK), 0);
    } else if (c.newEps == DOCUMENT) {
      std::string doc = quilbex_test::ToString(quilbex_test::ReadFile("new.eps"));
      EXPECT_EQ(quilbex_test::SplitDocument(doc, ASCII85).data, PhotoJpeg());
    } else {
      EXPECT_EQ(access("new.eps", F_OK), 0);
      EXPECT_EQ(quilbex_test::ToString(quilbex_test::ReadFile("new.eps")), c.newEps);
    }
  }
}

TEST_F(Cli, OutputIsNeverTheInput) {
  ASSERT_EQ(link("photo.jpg", "hard.jpg"), 0);
  ASSERT_EQ(symlink("photo.jpg", "soft.jpg"), 0);
  ASSERT_EQ(mkdir("sub", 0755), 0);
  const std::string same = "Error: input file 'photo.jpg' is also the output file!\n";
  enum OutEps { UNTOUCHED, EMPTIED, DOCUMENT };
  const struct {
    std::string command;  // run by bash in the test's folder
    int status;
    std::string err;
    OutEps outEps;
  } cases[] = {
      {"\"$QUILBEX\" -o photo.jpg photo.jpg", 1, same, UNTOUCHED},
      {"\"$QUILBEX\" -b -o ./photo.jpg photo.jpg", 1, same, UNTOUCHED},
      {"\"$QUILBEX\" -h -o sub/../photo.jpg photo.jpg", 1, same, UNTOUCHED},
      {"\"$QUILBEX\" -o \"$PWD/photo.jpg\" photo.jpg", 1, same, UNTOUCHED},
      {"\"$QUILBEX\" -o hard.jpg photo.jpg", 1, same, UNTOUCHED},
      {"\"$QUILBEX\" -o soft.jpg photo.jpg", 1, same, UNTOUCHED},
      {"\"$QUILBEX\" -o photo.jpg hard.jpg", 1,
       "Error: input file 'hard.jpg' is also the output file!\n", UNTOUCHED},
      {"\"$QUILBEX\" photo.jpg >> photo.jpg", 1, same, UNTOUCHED},
      {"\"$QUILBEX\" -h photo.jpg >> hard.jpg", 1, same, UNTOUCHED},
      {"\"$QUILBEX\" -b photo.jpg 1<> photo.jpg", 1, same, UNTOUCHED},
      {"\"$QUILBEX\" /dev/stdin < photo.jpg >> photo.jpg", 1,
       "Error: input file '/dev/stdin' is also the output file!\n", UNTOUCHED},
      {"\"$QUILBEX\" -o photo.jpg photo.jpg >> photo.jpg", 1, same, UNTOUCHED},
      // An earlier -o file that is not the input is emptied as always.
      {"\"$QUILBEX\" -o out.eps -o photo.jpg photo.jpg", 1, same, EMPTIED},
      // Only the last -o file is the output: an earlier one that is the
      // input is left alone, and so is standard output after an -o.
      {"\"$QUILBEX\" -o photo.jpg -o out.eps photo.jpg", 0, PHOTO_NOTES, DOCUMENT},
      {"\"$QUILBEX\" -o out.eps photo.jpg >> photo.jpg", 0, PHOTO_NOTES, DOCUMENT},
      // Devices are not files that a document could destroy.
      {"\"$QUILBEX\" -o /dev/null /dev/null", 1, CannotRead("/dev/null", "the file is empty"),
       UNTOUCHED},
      {"\"$QUILBEX\" /dev/null > /dev/null", 1, CannotRead("/dev/null", "the file is empty"),
       UNTOUCHED},
  };
  const Bytes photo = PhotoJpeg();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    // Each case starts from the photo, whatever an earlier one did to it
    // (rewritten in place, so that the hard link stays a link). Should the
    // guard fail, an appending case reads its own growing output: the run's
    // file-size limit and timeout end it within seconds.
    quilbex_test::WriteFile("photo.jpg", photo);
    quilbex_test::WriteFile("out.eps", quilbex_test::ToBytes("old"));
    RunResult r = quilbex_test::RunShell(c.command);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(quilbex_test::ReadFile("photo.jpg") == photo);
    std::string outEps = quilbex_test::ToString(quilbex_test::ReadFile("out.eps"));
    if (c.outEps == UNTOUCHED) {
      EXPECT_EQ(outEps, "old");
    } else if (c.outEps == EMPTIED) {
      EXPECT_EQ(outEps, "");
    } else {
      EXPECT_EQ(quilbex_test::SplitDocument(outEps, ASCII85).data, photo);
    }
  }
}

TEST_F(Cli, RejectedInputFailsWithNothingWritten) {
  quilbex_test::WriteFile("gray12.jpg", Jpeg().Soi().Sof(0xC0, 12, 4, 4, 1).bytes);
  quilbex_test::WriteFile("text.jpg", quilbex_test::ToBytes("not a picture\n"));
  quilbex_test::WriteFile("lossless.jpg", Jpeg().Soi().Sof(0xC3, 8, 4, 4, 1).Eoi().bytes);
  quilbex_test::WriteFile("lossless15.jpg", Jpeg().Soi().Sof(0xCF, 8, 4, 4, 3).Eoi().bytes);
  const struct {
    const char* file;
    std::string err;
  } cases[] = {
      // Lossless pictures: one line, which says it all, with or without -B.
      {"lossless.jpg",
       "Error: JPEG file uses lossless compression (method C3) - PostScript cannot decode it!\n"},
      {"lossless15.jpg",
       "Error: JPEG file uses lossless compression (method CF) - PostScript cannot decode it!\n"},
      {"gray12.jpg",
       "Error: 12 bits per color component not supported in PostScript level 2!\n"
       "Error: 'gray12.jpg' is not a proper JPEG file!\n"},
      {"text.jpg",
       "Error: SOI marker not found!\nError: 'text.jpg' is not a proper JPEG file!\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    RunResult r = RunProgram({"-o", "out.eps", c.file});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(access("out.eps", F_OK), 0);  // made by the run, then removed
    // To standard output, with -B and --verify too: nothing written.
    r = RunProgram({"-B", "--verify", c.file});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
}

TEST_F(Cli, WriteFailuresNeverEndWithSuccess) {
  for (const char* encoding : {"-b", "-h", "-r0"}) {
    for (const char* target : {"/dev/full", ""}) {
      SCOPED_TRACE(std::string(encoding) + " to " + (*target ? target : "closed stdout"));
      RunResult r = RunProgram({encoding, "photo.jpg"}, {}, target);
      EXPECT_EQ(r.status, 1);
      ASSERT_GE(r.err.size(), WRITE_ERROR.size());
      EXPECT_EQ(r.err.substr(r.err.size() - WRITE_ERROR.size()), WRITE_ERROR);
    }
    RunResult r = RunProgram({encoding, "-o", "/dev/full", "photo.jpg"});
    EXPECT_EQ(r.status, 1);
    // A named file: the write error, then the file and the system's reason.
    EXPECT_NE(r.err.find(WRITE_ERROR +
                         "Error: cannot write '/dev/full': No space left on device!\n"),
              std::string::npos)
        << r.err;
  }
  // The help and version texts are checked as the document is.
  for (const char* text : {"--help", "--version"}) {
    for (const char* target : {"/dev/full", ""}) {
      SCOPED_TRACE(std::string(text) + " to " + (*target ? target : "closed stdout"));
      RunResult r = RunProgram({text}, {}, target);
      EXPECT_EQ(r.status, 1);
    }
  }
}

// Lengths in mm and cm are rounded to the nearest point, as the named
// papers are: each pair of command lines gives the same document.
TEST_F(Cli, MetricLengthsAreRoundedToTheNearestPoint) {
  const std::vector<std::string> epoch = {"SOURCE_DATE_EPOCH=1425287107"};
  const struct {
    std::vector<std::string> metric, points;
  } cases[] = {
      {{"-c", "-p", "210x297mm"}, {"-c", "-p", "a4"}},
      {{"-c", "-p", "21x29.7cm"}, {"-c", "-p", "595x842"}},
      {{"-u", "-m", "15mm"}, {"-u", "-m", "43"}},
      {{"-u", "-m", "1.5cm"}, {"-u", "-m", "43pt"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.metric[2]);
    std::vector<std::string> metric = c.metric, points = c.points;
    metric.push_back("photo.jpg");
    points.push_back("photo.jpg");
    RunResult a = RunProgram(metric, epoch);
    RunResult b = RunProgram(points, epoch);
    EXPECT_EQ(a.status, 0);
    EXPECT_EQ(b.status, 0);
    EXPECT_FALSE(a.out.empty());
    EXPECT_TRUE(a.out == b.out);
  }
  RunResult r = RunProgram({"-u", "-m", "15mm", "photo.jpg"}, epoch);
  EXPECT_NE(r.out.find("\n43 43 translate\n"), std::string::npos);
}

TEST_F(Cli, FailingFilesAndStreamsEndWithTheRightStatus) {
  ASSERT_EQ(mkdir("folder", 0755), 0);
  // An output path that is a directory cannot be opened for writing.
  RunResult r = RunProgram({"-o", "folder", "photo.jpg"});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.err, CannotOpen("folder", "it is a folder"));

  // A directory is no JPEG file, although it opens for reading.
  r = RunProgram({"folder"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, CannotRead("folder", "Is a directory"));
  EXPECT_EQ(r.out, "");

  // A reader that has gone: the program ends by SIGPIPE, as Unix tools do,
  // or reports the write error; never success.
  for (const char* encoding : {"-b", "-h", "-r0"}) {
    r = RunProgram({encoding, "photo.jpg"}, {}, "|");
    EXPECT_TRUE(r.status == 128 + SIGPIPE || r.status == 1) << r.status;
  }

  if (geteuid() != 0) {
    // Permissions hold only for users other than root.
    quilbex_test::WriteFile("locked.eps", {});
    chmod("locked.eps", 0444);
    r = RunProgram({"-o", "locked.eps", "photo.jpg"});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, CannotOpen("locked.eps", "Permission denied"));
    quilbex_test::WriteFile("secret.jpg", PhotoJpeg());
    chmod("secret.jpg", 0);
    r = RunProgram({"secret.jpg"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, CannotRead("secret.jpg", "Permission denied"));
  }
}

// A closed standard descriptor is never taken by a file of the program's
// own: with standard error closed an -o file or the temporary copy of a
// pipe would otherwise receive the notes, and with standard output closed
// the document would vanish into a file with status 0. Each case runs with
// some standard descriptors closed and must give what the same command
// gives with all of them open: the document byte for byte, the messages
// where standard error is open, the status; a closed standard output stays
// a write error.
TEST_F(Cli, ClosedStandardDescriptorsTakeNoFile) {
  enum Target { TO_FILE, TO_STDOUT };
  const struct {
    const char* closed;  // redirections that close descriptors
    Target output;
    bool pipeInput;
  } cases[] = {
      {"2>&-", TO_FILE, false},
      {"<&- 2>&-", TO_FILE, false},
      {">&- 2>&-", TO_FILE, false},
      {"<&- >&- 2>&-", TO_FILE, false},
      {"<&-", TO_FILE, false},
      {">&-", TO_FILE, false},
      {"<&-", TO_STDOUT, false},
      {"2>&-", TO_STDOUT, false},
      {"<&- 2>&-", TO_STDOUT, false},
      {">&-", TO_STDOUT, false},
      {"<&- >&-", TO_STDOUT, false},
      {">&- 2>&-", TO_STDOUT, false},
      // The input through a pipe, copied into a temporary file first.
      {"<&- 2>&-", TO_STDOUT, true},
      {"2>&-", TO_STDOUT, true},
      {"<&- 2>&-", TO_FILE, true},
      {"<&- >&- 2>&-", TO_FILE, true},
      {">&-", TO_FILE, true},
      {"<&- >&-", TO_STDOUT, true},
  };
  const std::vector<std::string> date = {"SOURCE_DATE_EPOCH=0"};
  for (const char* encoding : {"-r0", "-b", "-h"}) {
    for (const auto& c : cases) {
      const std::string output = c.output == TO_FILE ? "-o out.eps " : "";
      // Both runs name the input /dev/fd/5: a pipe, or the file itself.
      const std::string command = "\"$QUILBEX\" \"$1\" " + output + "/dev/fd/5 ";
      SCOPED_TRACE(std::string(encoding) + " " + output + (c.pipeInput ? "pipe " : "file ") +
                   c.closed);
      unlink("out.eps");
      RunResult open = quilbex_test::RunShell(command + "5< photo.jpg", {encoding}, date);
      const std::string expected =
          c.output == TO_FILE ? quilbex_test::ToString(quilbex_test::ReadFile("out.eps")) : open.out;
      ASSERT_EQ(open.status, 0);
      ASSERT_NE(expected.find("%%EOF"), std::string::npos);
      unlink("out.eps");
      RunResult r = quilbex_test::RunShell(
          command + (c.pipeInput ? "5< <(cat photo.jpg) " : "5< photo.jpg ") + c.closed,
          {encoding}, date);
      const bool stdoutClosed = (" " + std::string(c.closed)).find(" >&-") != std::string::npos;
      const bool stderrClosed = std::string(c.closed).find("2>&-") != std::string::npos;
      if (c.output == TO_STDOUT && stdoutClosed) {
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, stderrClosed ? "" : open.err + WRITE_ERROR);
        continue;
      }
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.err, stderrClosed ? "" : open.err);
      if (c.output == TO_FILE) {
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(quilbex_test::ToString(quilbex_test::ReadFile("out.eps")) == expected);
      } else {
        EXPECT_TRUE(r.out == expected);
      }
    }
  }
  // Names that reach a closed descriptor fail to open, as they always did.
  RunResult r = quilbex_test::RunShell("\"$QUILBEX\" /dev/stdin <&-");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, CannotRead("/dev/stdin", "No such device or address"));
  r = quilbex_test::RunShell("\"$QUILBEX\" -o /dev/stdout photo.jpg >&-");
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.err, CannotOpen("/dev/stdout", "No such device or address"));
  // "-" is standard input itself, which cannot be read when it is closed.
  r = quilbex_test::RunShell("\"$QUILBEX\" - <&-");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Error: read error in JPEG file '-'!\n");
}

TEST_F(Cli, SourceDateEpochGivesIdenticalDocuments) {
  RunResult first = RunProgram({"-h", "photo.jpg"}, {"SOURCE_DATE_EPOCH=1425287107"});
  RunResult second = RunProgram({"-h", "photo.jpg"}, {"SOURCE_DATE_EPOCH=1425287107", "TZ=Asia/Tokyo"});
  EXPECT_EQ(first.status, 0);
  EXPECT_EQ(first.out, second.out);
  EXPECT_EQ(first.err, PHOTO_NOTES);
  EXPECT_NE(first.out.find("%%CreationDate: Mon Mar  2 09:05:07 2015\n"), std::string::npos);

  RunResult bad = RunProgram({"photo.jpg"}, {"SOURCE_DATE_EPOCH=yesterday"});
  EXPECT_EQ(bad.status, 0);
  EXPECT_EQ(bad.err, PHOTO_NOTES +
                         "Warning: SOURCE_DATE_EPOCH is not a valid number of seconds - "
                         "using the current time!\n");
  EXPECT_TRUE(quilbex_test::MaskCreationDate(bad.out));
}

TEST_F(Cli, EmptyArgumentVectorPrintsTheUsage) {
  // A program may be started with no words at all, not even its name.
  char* argv[] = {nullptr};
  char* envp[] = {nullptr};
  pid_t pid;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, "err.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_EQ(posix_spawn(&pid, QUILBEX_BINARY, &actions, nullptr, argv, envp), 0);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(quilbex_test::ToString(quilbex_test::ReadFile("err.txt")), USAGE);
}

TEST_F(Cli, ProgramNameComesFromTheInvocation) {
  // Invoked through a link with another name, the scanner's messages use it.
  ASSERT_EQ(symlink(QUILBEX_BINARY, "jpeg2eps"), 0);
  std::string cmd = "./jpeg2eps -x 2>err.txt";
  EXPECT_NE(std::system(cmd.c_str()), 0);
  std::string err = quilbex_test::ToString(quilbex_test::ReadFile("err.txt"));
  EXPECT_EQ(err, "jpeg2eps: illegal option -- x\n" + USAGE);
}

// Every option by its long name: the same document, messages and status as
// its letter, with the value after '=' or in the next word, and any start of
// the name that names it alone.
TEST_F(Cli, LongOptionsActAsTheirLetters) {
  quilbex_test::WriteFile("phone.jpg",
                          quilbex_test::WithApp1(PhotoJpeg(), quilbex_test::ExifBody(6, false)));
  const std::vector<std::string> epoch = {"SOURCE_DATE_EPOCH=1425287107"};
  const struct {
    std::vector<std::string> longForm, shortForm;
  } cases[] = {
      {{"--binary"}, {"-b"}},
      {{"--bin"}, {"-b"}},
      {{"--hex"}, {"-h"}},
      {{"--resolution", "300"}, {"-r", "300"}},
      {{"--resolution=300"}, {"-r300"}},
      {{"--res=0"}, {"-r", "0"}},
      {{"--upright"}, {"-a"}},
      {{"--up"}, {"-a"}},
      {{"--no-turn"}, {"-u"}},
      {{"--no-t"}, {"-u"}},  // "--no" also begins --no-orient
      {{"--paper", "a4"}, {"-p", "a4"}},
      {{"--paper=a5", "--margin=1cm"}, {"-pa5", "-m1cm"}},
      {{"--pa", "a6", "--mar", "0"}, {"-p", "a6", "-m", "0"}},
      {{"--margin", "15mm", "--centre"}, {"-m", "15mm", "-c"}},
      {{"--center", "--paper=a4"}, {"-c", "-pa4"}},
      {{"--ce"}, {"-c"}},
      {{"--trim", "--hex"}, {"-t", "-h"}},
      {{"--tr", "--binary"}, {"-t", "-b"}},
      {{"--output", "-", "--", "-"}, {"-o", "-", "--", "-"}},
      {{"--paper=nowhere"}, {"-p", "nowhere"}},
      {{"--margin="}, {"-m", ""}},
      {{"--resolution=-1"}, {"-r", "-1"}},
      {{"--jobs=2"}, {"-j", "2"}},
      {{"--icc"}, {"-i"}},
      {{"--ic", "--binary"}, {"-ib"}},
      {{"--baseline"}, {"-B"}},
      {{"--ba", "--hex"}, {"-B", "-h"}},
      {{"--format", "pdf"}, {"-f", "pdf"}},
      {{"--format=ps", "--fit=fill"}, {"-fps", "-Ffill"}},
      {{"--fo", "pdf", "--fi", "page"}, {"-f", "pdf", "-F", "page"}},
      // Shortened names older than --files-from and --null.
      {{"--n", "--fi=fill"}, {"-u", "-F", "fill"}},
      {{"--nu", "--fil", "list", "-d", "out"}, {"-u", "--null", "--files-from=list", "-d", "out"}},
      {{"--fit", "shrink", "--paper=a5"}, {"-F", "shrink", "-p", "a5"}},
      {{"--fit=big"}, {"-F", "big"}},
      {{"--format=xps"}, {"-f", "xps"}},
      {{"--veri", "--baseline"}, {"--verify", "-B"}},
      {{"--icc", "--baseline", "--verify", "--format=pdf", "--fit=exact"},
       {"-iB", "--verify", "-fpdf", "-Fexact"}},
  };
  // A progressive picture that carries a profile, so that --icc, --baseline
  // and --verify have something to act on.
  Bytes tagged = PhotoJpeg();
  tagged[2 + 18 + 1] = 0xC2;
  Bytes icc = quilbex_test::ToBytes(std::string("ICC_PROFILE\0\1\1", 14));
  icc.resize(icc.size() + 200, 0x20);
  Jpeg segment;
  segment.Segment(0xE2, icc);
  tagged.insert(tagged.begin() + 2, segment.bytes.begin(), segment.bytes.end());
  quilbex_test::WriteFile("tagged.jpg", tagged);
  for (const auto& c : cases) {
    for (const char* file : {"photo.jpg", "phone.jpg", "tagged.jpg"}) {
      std::string label;
      for (const std::string& a : c.longForm) label += "[" + a + "]";
      SCOPED_TRACE(label + " " + file);
      std::vector<std::string> longArgs = c.longForm, shortArgs = c.shortForm;
      longArgs.push_back(file);
      shortArgs.push_back(file);
      RunResult a = RunProgram(longArgs, epoch);
      RunResult b = RunProgram(shortArgs, epoch);
      EXPECT_EQ(a.status, b.status);
      EXPECT_EQ(a.err, b.err);
      EXPECT_TRUE(a.out == b.out);
    }
  }
  // -o and -d by their long names write the same files.
  RunResult r = RunProgram({"--output=a.eps", "photo.jpg"}, epoch);
  EXPECT_EQ(r.status, 0);
  r = RunProgram({"--out", "b.eps", "photo.jpg"}, epoch);
  EXPECT_EQ(r.status, 1);  // --out could be --output or --output-dir
  r = RunProgram({"-o", "b.eps", "photo.jpg"}, epoch);
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(quilbex_test::ReadFile("a.eps") == quilbex_test::ReadFile("b.eps"));
  r = RunProgram({"--output-dir", "one", "--jobs", "1", "photo.jpg"}, epoch);
  EXPECT_EQ(r.status, 0);
  r = RunProgram({"--output-d=two", "photo.jpg"}, epoch);
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(quilbex_test::ReadFile("one/photo.eps").empty());
  EXPECT_TRUE(quilbex_test::ReadFile("one/photo.eps") == quilbex_test::ReadFile("two/photo.eps"));
  EXPECT_TRUE(quilbex_test::ReadFile("one/photo.eps") == quilbex_test::ReadFile("a.eps"));

  // --help and --version by any start that names them alone.
  RunResult help = RunProgram({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(RunProgram({"--hel"}).out, help.out);
  // Wherever it stands among the options, even after a bad one.
  EXPECT_EQ(RunProgram({"-b", "--he=x", "--help", "photo.jpg"}).out, help.out);
  EXPECT_EQ(RunProgram({"--vers"}).out, RunProgram({"--version"}).out);
}

// Long names that are unknown, ambiguous, given a value they do not take or
// missing the value they need: a usage error, as for a letter.
TEST_F(Cli, BadLongOptionsAreUsageErrors) {
  const std::vector<Case> cases = {
      {{"--bogus", "photo.jpg"}, 1, "quilbex: unrecognized option '--bogus'\n" + USAGE, NOTHING},
      {{"--bogus=1", "photo.jpg"}, 1, "quilbex: unrecognized option '--bogus'\n" + USAGE,
       NOTHING},
      {{"-b", "--binaryx", "photo.jpg"}, 1,
       "quilbex: unrecognized option '--binaryx'\n" + USAGE, NOTHING},
      // An ambiguous start lists the names it may stand for.
      {{"--h", "photo.jpg"}, 1,
       "quilbex: option '--h' is ambiguous; possibilities: '--hex' '--help'\n" + USAGE, NOTHING},
      {{"--he", "photo.jpg"}, 1,
       "quilbex: option '--he' is ambiguous; possibilities: '--hex' '--help'\n" + USAGE, NOTHING},
      {{"--o=x.eps", "photo.jpg"}, 1,
       "quilbex: option '--o' is ambiguous; possibilities: '--output' '--output-dir' "
       "'--output-intent' '--outline'\n" +
           USAGE,
       NOTHING},
      {{"--f", "pdf", "photo.jpg"}, 1,
       "quilbex: option '--f' is ambiguous; possibilities: '--format' '--fit' "
       "'--files-from'\n" + USAGE,
       NOTHING},
      {{"--b", "photo.jpg"}, 1,
       "quilbex: option '--b' is ambiguous; possibilities: '--binary' '--baseline'\n" + USAGE,
       NOTHING},
      {{"--ver", "photo.jpg"}, 1,
       "quilbex: option '--ver' is ambiguous; possibilities: '--verify' '--version'\n" + USAGE,
       NOTHING},
      {{"--verify=yes", "photo.jpg"}, 1,
       "quilbex: option '--verify' doesn't allow an argument\n" + USAGE, NOTHING},
      {{"--icc=1", "photo.jpg"}, 1, "quilbex: option '--icc' doesn't allow an argument\n" + USAGE,
       NOTHING},
      {{"--format"}, 1, "quilbex: option '--format' requires an argument\n" + USAGE, NOTHING},
      {{"-i", "--fit"}, 1, "quilbex: option '--fit' requires an argument\n" + USAGE, NOTHING},
      {{"--binary=yes", "photo.jpg"}, 1,
       "quilbex: option '--binary' doesn't allow an argument\n" + USAGE, NOTHING},
      {{"--ce=1", "photo.jpg"}, 1,
       "quilbex: option '--centre' doesn't allow an argument\n" + USAGE, NOTHING},
      {{"--paper"}, 1, "quilbex: option '--paper' requires an argument\n" + USAGE, NOTHING},
      {{"-b", "--res"}, 1, "quilbex: option '--resolution' requires an argument\n" + USAGE,
       NOTHING},
      {{"--", "--binary"}, 1, CannotRead("--binary", NO_SUCH_FILE), NOTHING},
      {{"photo.jpg", "--bogus"}, 1, AfterTheFile("--bogus", "photo.jpg"), NOTHING},
  };
  for (const Case& c : cases) {
    std::string label;
    for (const std::string& a : c.args) label += "[" + a + "]";
    SCOPED_TRACE(label);
    RunResult r = RunProgram(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    if (c.output == NOTHING) {
      EXPECT_EQ(r.out, "");
    } else {
      EXPECT_TRUE(quilbex_test::SplitDocument(r.out, c.output).ok);
    }
  }
}

// Bad -p and -m values end the run before anything is written: one error
// line naming the value and what is accepted, status 1.
TEST_F(Cli, BadPagesAndMarginsEndTheRunWithOneError) {
  const std::string paper =
      " - give a name (letter, legal, tabloid, ledger, executive, statement, a3, "
      "a4, a5, a6, b4, b5) or WIDTHxHEIGHT in pt, in, mm or cm!\n";
  const std::string margin = " - give a length of 0 or more in pt, in, mm or cm!\n";
  const std::vector<Case> cases = {
      {{"-p", "foo", "photo.jpg"}, 1, "Error: unknown paper 'foo'" + paper, NOTHING},
      {{"-p", "0x0", "photo.jpg"}, 1, "Error: unknown paper '0x0'" + paper, NOTHING},
      {{"-p", "5x5furlong", "photo.jpg"}, 1, "Error: unknown paper '5x5furlong'" + paper,
       NOTHING},
      {{"-p", "a4x", "photo.jpg"}, 1, "Error: unknown paper 'a4x'" + paper, NOTHING},
      {{"-p", "-210x297mm", "photo.jpg"}, 1, "Error: unknown paper '-210x297mm'" + paper,
       NOTHING},
      {{"-p", "", "photo.jpg"}, 1, "Error: unknown paper ''" + paper, NOTHING},
      {{"-pa4", "-p", "200000x300", "photo.jpg"}, 1,
       "Error: unknown paper '200000x300'" + paper, NOTHING},
      {{"-m", "-5", "photo.jpg"}, 1, "Error: bad margin '-5'" + margin, NOTHING},
      {{"-m", "abc", "photo.jpg"}, 1, "Error: bad margin 'abc'" + margin, NOTHING},
      {{"-m", "1furlong", "photo.jpg"}, 1, "Error: bad margin '1furlong'" + margin, NOTHING},
      {{"-m", "306", "photo.jpg"}, 1,
       "Error: a margin of 306 pt leaves no room on a page of 612x792 pt!\n", NOTHING},
      {{"-p", "100x300", "-m", "50", "photo.jpg"}, 1,
       "Error: a margin of 50 pt leaves no room on a page of 100x300 pt!\n", NOTHING},
      {{"-m", "3in", "-pa6", "photo.jpg"}, 1,
       "Error: a margin of 216 pt leaves no room on a page of 297x420 pt!\n", NOTHING},
      {{"-p", "foo"}, 1, "Error: unknown paper 'foo'" + paper, NOTHING},
      {{"-p"}, 1, "quilbex: option requires an argument -- p\n" + USAGE, NOTHING},
      {{"-au", "-m"}, 1, "quilbex: option requires an argument -- m\n" + USAGE, NOTHING},
  };
  for (const Case& c : cases) {
    std::string label;
    for (const std::string& a : c.args) label += "[" + a + "]";
    SCOPED_TRACE(label);
    RunResult r = RunProgram(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
}

// The new options at their defaults, and -a on a file whose orientation is
// 1 or missing, give the base document byte for byte.
TEST_F(Cli, NewOptionsAtTheirDefaultsChangeNothing) {
  quilbex_test::WriteFile("upright.jpg",
                          quilbex_test::WithApp1(PhotoJpeg(), quilbex_test::ExifBody(1, true)));
  const std::vector<std::string> epoch = {"SOURCE_DATE_EPOCH=1425287107"};
  for (const char* file : {"photo.jpg", "upright.jpg"}) {
    RunResult base = RunProgram({file}, epoch);
    ASSERT_EQ(base.status, 0);
    const std::vector<std::vector<std::string>> same = {
        {"-a"}, {"-p", "letter"}, {"-pLETTER"}, {"-m", "20"}, {"-m20pt"},
        {"-p", "8.5x11in", "-a", "-m", "20"}, {"-p", "a4", "-p", "612x792"},
    };
    for (std::vector<std::string> args : same) {
      args.push_back(file);
      RunResult r = RunProgram(args, epoch);
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.err, base.err);
      EXPECT_TRUE(r.out == base.out) << file << " " << args[0];
    }
  }
}

// A phone photo stored sideways: without -a one more note and nothing else
// changed; with -a drawn upright (the layout of a 480 by 640 picture).
TEST_F(Cli, ExifOrientationIsNotedOrApplied) {
  quilbex_test::WriteFile("phone.jpg",
                          quilbex_test::WithApp1(PhotoJpeg(), quilbex_test::ExifBody(6, false)));
  const std::vector<std::string> epoch = {"SOURCE_DATE_EPOCH=1425287107"};
  RunResult base = RunProgram({"photo.jpg"}, epoch);
  RunResult plain = RunProgram({"phone.jpg"}, epoch);
  EXPECT_EQ(plain.status, 0);
  EXPECT_EQ(plain.err,
            "Note on file 'phone.jpg': 640x480 pixel, 3 color components\n"
            "Note: EXIF orientation 6 (turned 90 degrees clockwise) not applied - use -a "
            "to draw the picture upright.\n"
            "Note: image width exceeds height - producing landscape output!\n");
  quilbex_test::DocumentParts basePart = quilbex_test::SplitDocument(base.out, ASCII85);
  quilbex_test::DocumentParts plainPart = quilbex_test::SplitDocument(plain.out, ASCII85);
  std::string expectedHeader = basePart.header;
  expectedHeader.replace(expectedHeader.find("photo.jpg"), 9, "phone.jpg");
  expectedHeader.replace(expectedHeader.find("photo.jpg"), 9, "phone.jpg");
  EXPECT_EQ(plainPart.header, expectedHeader);

  const struct {
    std::vector<std::string> args;
    std::string notes, box, placement;
  } cases[] = {
      {{"-a", "phone.jpg"}, "", "20 20 584 772", "20 20 translate\n564.00 752.00 scale\n"},
      {{"-au", "phone.jpg"}, "", "20 20 584 772", "20 20 translate\n564.00 752.00 scale\n"},
      {{"-a", "-c", "-p", "a4", "-m", "0", "phone.jpg"}, "", "0 24 595 818",
       "0 24 translate\n595.00 793.33 scale\n"},
      {{"-u", "photo.jpg"}, "", "20 20 592 449", "20 20 translate\n572.00 429.00 scale\n"},
      {{"-ar", "72", "phone.jpg"}, "Note: Using resolution 72 dpi.\n", "20 20 500 660",
       "20 20 translate\n480.00 640.00 scale\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    RunResult r = RunProgram(c.args, epoch);
    const std::string name = c.args.back();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "Note on file '" + name + "': 640x480 pixel, 3 color components\n" +
                         c.notes);
    EXPECT_NE(r.out.find("%%BoundingBox: " + c.box + "\n"), std::string::npos);
    EXPECT_NE(r.out.find("def\n" + c.placement), std::string::npos) << r.out.substr(0, 900);
    const char* matrix = name == "phone.jpg" ? "/ImageMatrix [ 0 -480 -640 0 640 480 ]\n"
                                             : "/ImageMatrix [ 640 0 0 -480 0 480 ]\n";
    EXPECT_NE(r.out.find(matrix), std::string::npos);
  }
}

// Shrink and page place a picture at its own resolution: without -r that
// is the one its JFIF segment gives, exactly as if -r had named it.
TEST_F(Cli, ShrinkAndPageTakeTheFileResolutionWithoutR) {
  quilbex_test::WriteFile(
      "at150.jpg",
      Jpeg().Soi().Jfif(1, 150).Sof(0xC0, 8, 200, 300, 3).Segment(0xDA, Bytes(10, 1)).Eoi().bytes);
  const std::vector<std::string> epoch = {"SOURCE_DATE_EPOCH=1425287107"};
  for (const char* mode : {"shrink", "page"}) {
    SCOPED_TRACE(mode);
    RunResult fromFile = RunProgram({"-F", mode, "at150.jpg"}, epoch);
    RunResult given = RunProgram({"-F", mode, "-r", "150", "at150.jpg"}, epoch);
    EXPECT_EQ(fromFile.status, 0);
    EXPECT_EQ(given.status, 0);
    EXPECT_EQ(fromFile.err, given.err);
    EXPECT_EQ(fromFile.out, given.out);
  }
}

}  // namespace

// --help and --version answer on standard output with status 0 wherever
// they stand among the options, and neither opens nor empties any file.
TEST_F(Cli, HelpAndVersionTouchNothing) {
  const std::string version =
      "quilbex 1.5\n"
      "Copyright (c) the quilbex authors. Released under the MIT License.\n";
  quilbex_test::WriteFile("kept.eps", quilbex_test::ToBytes("old"));
  const struct {
    std::vector<std::string> args;
    std::string outStart;
  } cases[] = {
      {{"--help"}, "Usage: quilbex [OPTION]... JPEGFILE\n"},
      {{"-b", "--help", "photo.jpg"}, "Usage: quilbex"},
      {{"-o", "kept.eps", "--help"}, "Usage: quilbex"},
      {{"-o", "new.eps", "-x", "--version"}, version},
      {{"--version", "--help"}, version},
      {{"-p", "a4", "--version"}, version},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.size() > 1 ? c.args[1] : c.args[0]);
    RunResult r = RunProgram(c.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.compare(0, c.outStart.size(), c.outStart), 0) << r.out;
    if (c.outStart == version) {
      EXPECT_EQ(r.out, version);
    }
  }
  EXPECT_EQ(quilbex_test::ToString(quilbex_test::ReadFile("kept.eps")), "old");
  EXPECT_NE(access("new.eps", F_OK), 0);

  // Every option letter has its line in the help text.
  RunResult help = RunProgram({"--help"});
  for (const char* option :
       {"-a, --upright", "-b, --binary", "-c, --centre, --center", "-d, --output-dir=DIR",
        "-h, --hex", "-j, --jobs=N", "-m, --margin=MARGIN", "-o, --output=EPSFILE",
        "-p, --paper=PAPER", "-r, --resolution=DPI", "-t, --trim", "-u, --no-turn",
        "    --help", "    --version"}) {
    EXPECT_NE(help.out.find(std::string("\n  ") + option + "  "), std::string::npos)
        << option;
  }
}

namespace {

// A file of each other format the program names, built byte by byte: enough
// of its start to tell it, and some bytes after.
struct OtherFormat {
  const char* file;
  Bytes start;
  const char* what;
};

Bytes WithBody(const std::string& start) {
  Bytes b = quilbex_test::ToBytes(start);
  for (int i = 0; i < 300; ++i) b.push_back(static_cast<unsigned char>(i * 13));
  return b;
}

}  // namespace

TEST_F(Cli, OtherFormatsAreNamedAndRefused) {
  using std::string;
  const std::vector<OtherFormat> formats = {
      {"photo.png", WithBody("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR"), "a PNG image"},
      {"anim.gif", WithBody("GIF89a\x10\0\x10\0"), "a GIF image"},
      {"scan.tif", WithBody(string("II*\0\x08\0\0\0", 8)), "a TIFF image"},
      {"paint.bmp", WithBody(string("BM\x36\x03\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0", 18)),
       "a BMP image"},
      {"web.webp", WithBody(string("RIFF\x24\x01\0\0WEBPVP8L", 16)), "a WebP image"},
      {"phone.heic", WithBody(string("\0\0\0\x18" "ftypheic\0\0\0\0mif1heic", 24)),
       "a HEIC image"},
      {"phone.heif", WithBody(string("\0\0\0\x14" "ftypmif1\0\0\0\0mif1", 20)), "a HEIF image"},
      {"new.avif", WithBody(string("\0\0\0\x1C" "ftypavif\0\0\0\0avifmif1miaf", 28)),
       "an AVIF image"},
      {"old.jp2", WithBody(string("\0\0\0\x0CjP  \r\n\x87\n\0\0\0\x14" "ftypjp2 ", 20)),
       "a JPEG 2000 image"},
      {"raw.j2k", WithBody(string("\xFF\x4F\xFF\x51\0\x2F", 6)), "a JPEG 2000 image"},
      {"box.jxl", WithBody(string("\0\0\0\x0CJXL \r\n\x87\n", 12)), "a JPEG XL image"},
      {"raw.jxl", WithBody(string("\xFF\x0A\xFA\x7F", 4)), "a JPEG XL image"},
      {"paper.pdf", WithBody("%PDF-1.5\n"), "a PDF document"},
      {"figure.eps", WithBody("%!PS-Adobe-3.0 EPSF-3.0\n"), "a PostScript document"},
  };
  for (const OtherFormat& f : formats) {
    SCOPED_TRACE(f.file);
    quilbex_test::WriteFile(f.file, f.start);
    quilbex_test::WriteFile("out.eps", {'o', 'l', 'd'});
    RunResult r = RunProgram({"-o", "out.eps", f.file});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error: '" + std::string(f.file) + "' is " + f.what + ", not a JPEG file!\n");
    EXPECT_EQ(r.out, "");
    // A failed run leaves the output file as it was.
    EXPECT_EQ(quilbex_test::ReadFile("out.eps"), Bytes({'o', 'l', 'd'}));
    // Through a pipe the same.
    RunResult piped = quilbex_test::RunShell("\"$QUILBEX\" /dev/stdin < \"$1\"", {f.file});
    EXPECT_EQ(piped.status, 1);
    EXPECT_EQ(piped.err, "Error: '/dev/stdin' is " + std::string(f.what) + ", not a JPEG file!\n");
    EXPECT_EQ(piped.out, "");
  }

  // A MacBinary header (version 0, name, type and creator) holding a PNG
  // signature after its first bytes: the JPEG data after it is found as
  // before.
  Bytes macBinary = {0, 9, 'p', 'h', 'o', 't', 'o', '.', 'j', 'p', 'g'};
  macBinary.resize(65, 0);
  for (char c : std::string("JPEG8BIM\x89PNG\r\n\x1A\n")) macBinary.push_back(static_cast<unsigned char>(c));
  macBinary.resize(128, 0);
  Bytes jpeg = PhotoJpeg();
  Bytes file = macBinary;
  file.insert(file.end(), jpeg.begin(), jpeg.end());
  quilbex_test::WriteFile("mac.jpg", file);
  RunResult r = RunProgram({"mac.jpg"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err,
            "Note: skipped 128 bytes Probably Macintosh JPEG file?\n"
            "Note on file 'mac.jpg': 640x480 pixel, 3 color components\n"
            "Note: image width exceeds height - producing landscape output!\n");
  EXPECT_EQ(quilbex_test::SplitDocument(r.out, ASCII85).data, jpeg);
}

// Real documents, as Ghostscript writes them.
TEST_F(Cli, DocumentsWrittenByGhostscriptAreNamed) {
  if (std::system("command -v gs >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "Ghostscript is missing (Debian package ghostscript)";
  }
  const struct {
    const char* device;
    const char* file;
    const char* what;
  } cases[] = {{"pdfwrite", "page.pdf", "a PDF document"},
               {"ps2write", "page.ps", "a PostScript document"},
               {"eps2write", "page.eps", "a PostScript document"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    std::string command = std::string("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=") + c.device +
                          " -sOutputFile=" + c.file +
                          " -c '72 72 moveto 100 100 lineto stroke showpage' >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    RunResult r = RunProgram({c.file});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error: '" + std::string(c.file) + "' is " + c.what + ", not a JPEG file!\n");
    EXPECT_EQ(r.out, "");
  }
}

// A well-formed picture: stuffed zeros and restart markers in its data.
Bytes WellFormedPhoto() {
  Jpeg j;
  j.Soi().Jfif(0, 1).Sof(0xC0, 8, 480, 640, 3).Segment(0xDA, Bytes(10, 1));
  for (int i = 0; i < 3000; ++i) {
    j.bytes.push_back(static_cast<unsigned char>(i % 255));
    if (i % 500 == 499) j.Raw({0xFF, 0x00, 0xFF, static_cast<unsigned char>(0xD0 + i / 500 % 8)});
  }
  return j.Eoi().bytes;
}

// The well-formed picture with an empty COM segment (length 2, legal)
// before its frame: the end search must pass over it.
Bytes PhotoWithEmptyComment() {
  Bytes photo = WellFormedPhoto();
  photo.insert(photo.begin() + 2, {0xFF, 0xFE, 0x00, 0x02});
  return photo;
}

TEST_F(Cli, DataAfterThePictureGetsANoteOrIsLeftOutWithT) {
  const Bytes pattern = quilbex_test::TrailingData();
  const struct {
    size_t trailing;
    bool note;  // without -t
  } cases[] = {{0, false}, {100, false}, {65536, false}, {65537, true}, {70000, true},
               {3 * 1024 * 1024, true}};
  for (const Bytes& picture : {WellFormedPhoto(), PhotoWithEmptyComment()}) {
  for (const auto& c : cases) {
    SCOPED_TRACE(picture.size() == WellFormedPhoto().size() ? "plain" : "empty COM segment");
    Bytes file = picture;
    for (size_t i = 0; i < c.trailing; ++i) file.push_back(pattern[i % pattern.size()]);
    quilbex_test::WriteFile("trailing.jpg", file);
    for (Output encoding : {BINARY, ASCII85, HEX}) {
      for (bool trim : {false, true}) {
        SCOPED_TRACE(std::to_string(c.trailing) + " bytes after, encoding " +
                     std::to_string(encoding) + (trim ? " with -t" : ""));
        std::vector<std::string> args;
        if (encoding == BINARY) args.push_back("-b");
        if (encoding == HEX) args.push_back("-h");
        if (trim) args.push_back("-t");
        args.push_back("trailing.jpg");
        RunResult r = RunProgram(args);
        EXPECT_EQ(r.status, 0);
        std::string notes =
            "Note on file 'trailing.jpg': 640x480 pixel, 3 color components\n"
            "Note: image width exceeds height - producing landscape output!\n";
        if (c.note && !trim) {
          notes += "Note: " + std::to_string(c.trailing) +
                   " bytes after the end of the picture are carried - use -t to leave them "
                   "out.\n";
        }
        EXPECT_EQ(r.err, notes);
        quilbex_test::DocumentParts parts = quilbex_test::SplitDocument(r.out, encoding);
        EXPECT_TRUE(parts.ok);
        EXPECT_TRUE(parts.data == (trim ? picture : file));
        if (encoding == BINARY) {
          size_t length = (trim ? picture : file).size();
          EXPECT_NE(r.out.find("/RawData currentfile " + std::to_string(length) +
                               " () /SubFileDecode filter def\n"),
                    std::string::npos);
          EXPECT_NE(r.out.find("%%BeginBinary: " + std::to_string(length + 5) + "\n"),
                    std::string::npos);
        }
      }
    }
  }
  }
  // Without an end marker, -t carries everything, silently.
  const Bytes picture = WellFormedPhoto();
  Bytes cut(picture.begin(), picture.end() - 2);
  cut.resize(cut.size() + 70000, 0x20);
  quilbex_test::WriteFile("cut.jpg", cut);
  for (bool trim : {false, true}) {
    RunResult r = RunProgram(trim ? std::vector<std::string>{"-t", "-b", "cut.jpg"}
                                  : std::vector<std::string>{"-b", "cut.jpg"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err,
              "Note on file 'cut.jpg': 640x480 pixel, 3 color components\n"
              "Note: image width exceeds height - producing landscape output!\n");
    EXPECT_TRUE(quilbex_test::SplitDocument(r.out, BINARY).data == cut);
  }
}

TEST_F(Cli, TrimCutsAtThePictureEndAfterBytesBeforeTheStartMarker) {
  // A 128-byte Macintosh header before the SOI marker, 70,000 bytes after
  // the EOI marker: -t -b carries the picture alone, and its length is
  // counted from the SOI marker.
  const Bytes picture = WellFormedPhoto();
  Bytes file = {0, 9, 'p', 'h', 'o', 't', 'o', '.', 'j', 'p', 'g'};
  file.resize(128, 0);
  file.insert(file.end(), picture.begin(), picture.end());
  const Bytes pattern = quilbex_test::TrailingData();
  for (size_t i = 0; i < 70000; ++i) file.push_back(pattern[i % pattern.size()]);
  quilbex_test::WriteFile("mac.jpg", file);
  for (Output encoding : {BINARY, ASCII85}) {
    SCOPED_TRACE(encoding);
    RunResult r = RunProgram(encoding == BINARY ? std::vector<std::string>{"-t", "-b", "mac.jpg"}
                                                : std::vector<std::string>{"-t", "mac.jpg"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err,
              "Note: skipped 128 bytes Probably Macintosh JPEG file?\n"
              "Note on file 'mac.jpg': 640x480 pixel, 3 color components\n"
              "Note: image width exceeds height - producing landscape output!\n");
    quilbex_test::DocumentParts parts = quilbex_test::SplitDocument(r.out, encoding);
    EXPECT_TRUE(parts.ok);
    EXPECT_TRUE(parts.data == picture);
    if (encoding == BINARY) {
      EXPECT_NE(r.out.find("/RawData currentfile " + std::to_string(picture.size()) +
                           " () /SubFileDecode filter def\n"),
                std::string::npos);
    }
  }
}

// The runs that valgrind's memcheck watches: ctest's
// cli_test_under_valgrind runs this test alone with QUILBEX_VALGRIND=1,
// where every run goes through memcheck and any error it finds, or any
// definite leak, ends the run with status 99. The other tests of this file
// check the messages and documents byte for byte without valgrind; under
// it, all of them took longer than ten minutes on a busy machine of two
// processors. Each run under memcheck costs most of a second of processor
// time however small, so this selection is 16 runs that between them reach
// every code path that allocates, maps or frees memory:
//   - each writer (EPS, PostScript, PDF) and each encoding (base 85, and in
//     PostScript pages hexadecimal and binary: the encoders are shared):
//     the encoders' buffers, the pages and objects of a document, the
//     PDF's /ID hash;
//   - an input of 4 MiB: the mapped read buffer, refilled many times; and a
//     pipe as input: the copy into an unnamed temporary file;
//   - -a with an EXIF block, and data after the picture carried and left
//     out with -t;
//   - -i with an RGB profile, a CMYK one (the colour library's tables), a
//     profile it cannot use, and a profile of segments that do not join;
//     without -i (in -d), the comparison with sRGB;
//   - -B on a sound and a damaged picture, --verify on sound and damaged
//     ones: libjpeg's sessions, the picture made baseline in memory, and
//     the error path that leaves them by longjmp;
//   - -d with two threads: the threads, their buffered messages, the
//     temporary files and their slots, the summary;
//   - error paths that free what they hold: a missing file and one that is
//     no JPEG (in -d and alone), writes to a full device.
TEST_F(Cli, EveryPathThatHandlesMemory) {
  if (quilbex_test::RunShell("command -v cjpeg && command -v jpegtran").status != 0) {
    GTEST_SKIP() << "cjpeg or jpegtran is missing (scripts/check.sh installs libjpeg-turbo-progs)";
  }
  const Bytes rgbProfile =
      quilbex_test::ProfileFile(std::string(quilbex_test::COLORD_PROFILES) + "/AdobeRGB1998.icc");
  if (rgbProfile.empty()) {
    GTEST_SKIP() << "colord-data is missing (scripts/check.sh installs it)";
  }
  // A real picture, its progressive copy, and that copy cut short.
  std::string ppm = "P6\n96 64\n255\n";
  for (int i = 0; i < 96 * 64 * 3; ++i) ppm += static_cast<char>(i * 37 % 251);
  quilbex_test::WriteFile("real.ppm", quilbex_test::ToBytes(ppm));
  ASSERT_EQ(quilbex_test::RunShell("cjpeg real.ppm >real.jpg && jpegtran -progressive real.jpg "
                                   ">p.jpg").status,
            0);
  const Bytes progressive = quilbex_test::ReadFile("p.jpg");
  quilbex_test::WriteFile("cut.jpg", Bytes(progressive.begin(),
                                           progressive.begin() + long(progressive.size() / 2)));
  Bytes big = PhotoJpeg();
  big.insert(big.end() - 2, 4 << 20, 0x35);
  quilbex_test::WriteFile("big.jpg", big);
  quilbex_test::WriteFile("exif.jpg",
                          quilbex_test::WithApp1(PhotoJpeg(), quilbex_test::ExifBody(6, true)));
  Bytes trailing = PhotoJpeg();
  trailing.insert(trailing.end(), 3000, 0x41);
  quilbex_test::WriteFile("trailing.jpg", trailing);
  quilbex_test::WriteFile("text.jpg", quilbex_test::ToBytes("not a picture\n"));
  const Bytes cmyk = Jpeg().Soi().Adobe(0).Sof(0xC0, 8, 40, 60, 4).Segment(0xDA, Bytes(14, 1))
                         .Raw(Bytes(300, 7)).Eoi().bytes;
  quilbex_test::WriteFile("rgb-icc.jpg", quilbex_test::WithProfile(quilbex_test::ReadFile("real.jpg"),
                                                                   rgbProfile, 65519));
  quilbex_test::WriteFile("cmyk-icc.jpg",
                          quilbex_test::WithProfile(cmyk, quilbex_test::CmykProfile(), 65519));
  quilbex_test::WriteFile("unusable-icc.jpg", quilbex_test::WithProfile(
                                                  PhotoJpeg(), quilbex_test::HeaderOnlyProfile(), 65519));
  // The first of two segments of a profile, the second missing.
  Bytes part = quilbex_test::ToBytes(std::string("ICC_PROFILE\0\1\2", 14));
  part.insert(part.end(), rgbProfile.begin(), rgbProfile.begin() + 300);
  Bytes broken = PhotoJpeg();
  const Bytes segment = Jpeg().Segment(0xE2, part).bytes;
  broken.insert(broken.begin() + 2, segment.begin(), segment.end());
  quilbex_test::WriteFile("broken-icc.jpg", broken);
  ASSERT_EQ(mkfifo("pipe.jpg", 0600), 0);

  const struct {
    std::vector<std::string> args;
    int status;
    const char* stdoutPath;  // as RunProgram takes it
  } runs[] = {
      {{"photo.jpg"}, 0, nullptr},
      {{"-f", "ps", "-o", "a.ps", "photo.jpg", "exif.jpg"}, 0, nullptr},
      {{"-f", "ps", "-h", "-o", "h.ps", "photo.jpg", "real.jpg"}, 0, nullptr},
      {{"-f", "ps", "-b", "-o", "b.ps", "photo.jpg", "real.jpg"}, 0, nullptr},
      {{"-f", "pdf", "-o", "a.pdf", "photo.jpg", "big.jpg", "trailing.jpg"}, 0, nullptr},
      {{"pipe.jpg"}, 0, nullptr},
      {{"-a", "exif.jpg"}, 0, nullptr},
      {{"-t", "trailing.jpg"}, 0, nullptr},
      {{"-i", "-f", "pdf", "-o", "i.pdf", "rgb-icc.jpg", "cmyk-icc.jpg", "unusable-icc.jpg"}, 0,
       nullptr},
      {{"-i", "-f", "ps", "-o", "i.ps", "rgb-icc.jpg", "broken-icc.jpg"}, 0, nullptr},
      {{"-B", "-f", "pdf", "-o", "p.pdf", "p.jpg"}, 0, nullptr},
      {{"-B", "cut.jpg"}, 1, nullptr},
      {{"--verify", "-j", "2", "-d", "out", "photo.jpg", "rgb-icc.jpg", "real.jpg", "cut.jpg",
        "missing.jpg", "text.jpg"},
       1, nullptr},
      {{"text.jpg"}, 1, nullptr},
      {{"photo.jpg"}, 1, "/dev/full"},
      {{"-f", "pdf", "-o", "/dev/full", "photo.jpg"}, 1, nullptr},
  };
  for (const auto& run : runs) {
    std::string label;
    for (const std::string& a : run.args) label += " " + a;
    SCOPED_TRACE(label);
    // The pipe's writer: the picture, then the end of the input.
    std::thread writer;
    if (run.args.back() == "pipe.jpg") {
      writer = std::thread([] {
        FILE* pipe = std::fopen("pipe.jpg", "wb");
        if (pipe == nullptr) return;
        const Bytes picture = PhotoJpeg();
        std::fwrite(picture.data(), 1, picture.size(), pipe);
        std::fclose(pipe);
      });
    }
    RunResult r = RunProgram(run.args, {}, run.stdoutPath, quilbex_test::RunLimits{64LL << 20, 300});
    if (writer.joinable()) writer.join();
    EXPECT_EQ(r.status, run.status) << r.err;
  }
}
