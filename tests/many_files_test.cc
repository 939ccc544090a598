// Documents of many pictures (-f ps, -f pdf) and runs over many files:
// every header scanned before the first byte goes out, the quiet report of
// a run with more than one input, and the inputs read from a list
// (--files-from, --null). The built program, run as a user or a script
// runs it, in a folder of its own per test.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support.h"

namespace {

using quilbex_test::Bytes;
using quilbex_test::Jpeg;
using quilbex_test::ReadFile;
using quilbex_test::RunProgram;
using quilbex_test::RunResult;
using quilbex_test::RunShell;
using quilbex_test::ToBytes;
using quilbex_test::ToString;
using quilbex_test::WriteFile;

const std::vector<std::string> FIXED_DATE = {"SOURCE_DATE_EPOCH=0"};

// A picture of the given frame and size, whose data holds no 0xFF byte, so
// that its end is the EOI marker.
Bytes Picture(int frame, int width, int height) {
  Jpeg j;
  j.Soi().Jfif(1, 72).Sof(frame, 8, height, width, 3).Segment(0xDA, Bytes(10, 1));
  for (int i = 0; i < 3000; ++i) j.bytes.push_back(static_cast<unsigned char>(i % 255));
  return j.Eoi().bytes;
}

std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::string Label(const std::vector<std::string>& words) {
  std::string label;
  for (const std::string& w : words) label += "[" + w + "]";
  return label;
}

class ManyFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(chdir(folder_.path.c_str()), 0);
    WriteFile("plain.jpg", Picture(0xC0, 300, 400));
    WriteFile("turned.jpg", quilbex_test::WithApp1(Picture(0xC0, 300, 400),
                                                   quilbex_test::ExifBody(6, false)));
    WriteFile("progressive.jpg", Picture(0xC2, 300, 400));
    WriteFile("bad.jpg", ToBytes("not a picture\n"));
  }
  quilbex_test::TempFolder folder_;
};

// A picture that the scan refuses, wherever it stands among the inputs,
// ends a one-document run with status 1 before its first byte: a pipe
// receives nothing, in every format and encoding.
TEST_F(ManyFiles, ARefusedHeaderWritesNothingToAPipe) {
  const std::vector<std::vector<std::string>> formats = {
      {"-f", "ps"}, {"-f", "ps", "-b"}, {"-f", "ps", "-h"}, {"-f", "pdf"}};
  const std::vector<std::vector<std::string>> inputs = {
      {"bad.jpg"},
      {"bad.jpg", "plain.jpg"},
      {"plain.jpg", "turned.jpg", "bad.jpg"},
      {"plain.jpg", "missing.jpg", "turned.jpg"},
  };
  for (const auto& format : formats) {
    for (const auto& files : inputs) {
      SCOPED_TRACE(Label(format) + Label(files));
      // The bytes the pipe's reader counted, then the program's status.
      RunResult r = RunShell("\"$QUILBEX\" \"$@\" | wc -c; echo \"${PIPESTATUS[0]}\"",
                             Join(format, files), FIXED_DATE);
      EXPECT_EQ(r.out, "0\n1\n") << r.err;
      EXPECT_NE(r.err.find("Error: "), std::string::npos);
    }
  }
  // One input keeps its messages as they were: the scan's lines alone.
  RunResult r = RunProgram({"-f", "pdf", "bad.jpg"}, FIXED_DATE, "|");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "Error: SOI marker not found!\n"
            "Error: 'bad.jpg' is not a proper JPEG file!\n");
}

// More than one input reports as -d does: the notes of each picture left
// out, the hints summed up by kind, each refused file named once with its
// reason, and a summary; one input prints the notes as they come.
TEST_F(ManyFiles, ManyInputsReportAsDirectoryRunsDo) {
  const std::string warning =
      "progressive.jpg: Warning: JPEG file uses compression method C2 - proceeding anyway.\n";
  // PostScript and PDF pages apply the EXIF orientation: no hint of it.
  const std::string hints =
      "Note: a progressive or arithmetic-coded picture was kept in 1 file - use -B to make "
      "the pictures baseline.\n";
  for (const char* format : {"ps", "pdf"}) {
    SCOPED_TRACE(format);
    // A refused picture: the run ends after the scan, before the document.
    RunResult r = RunProgram({"-f", format, "-o", "out", "turned.jpg", "progressive.jpg",
                              "bad.jpg"},
                             FIXED_DATE);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "bad.jpg: Error: SOI marker not found!\n"
              "bad.jpg: Error: 'bad.jpg' is not a proper JPEG file!\n"
              "Summary: 1 of 3 files refused - no document written.\n");
    EXPECT_NE(access("out", F_OK), 0);
    // Without it, the document and the hints.
    r = RunProgram({"-f", format, "-o", "out", "turned.jpg", "progressive.jpg", "plain.jpg"},
                   FIXED_DATE);
    EXPECT_EQ(r.status, 0);
    const std::string readers =
        std::string(format) == "pdf"
            ? "progressive.jpg: PDF output does not work in all PDF readers!\n"
            : "progressive.jpg: PostScript output does not work on all PS interpreters!\n";
    EXPECT_EQ(r.err, warning + readers + hints + "Summary: 3 pages written.\n");
    EXPECT_FALSE(ReadFile("out").empty());
    unlink("out");
    // Pictures that need no hint give the summary alone.
    r = RunProgram({"-f", format, "-a", "-o", "out", "turned.jpg", "plain.jpg"}, FIXED_DATE);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "Summary: 2 pages written.\n");
    unlink("out");
  }
  // One input: every note of the picture, as before.
  RunResult r = RunProgram({"-f", "pdf", "-o", "out", "turned.jpg"}, FIXED_DATE);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err,
            "Note on file 'turned.jpg': 300x400 pixel, 3 color components\n"
            "Note: image width exceeds height - producing landscape output!\n");
  r = RunProgram({"-f", "ps", "-o", "out", "progressive.jpg"}, FIXED_DATE);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err,
            "Warning: JPEG file uses compression method C2 - proceeding anyway.\n"
            "PostScript output does not work on all PS interpreters!\n"
            "Note: -B makes the picture baseline without loss, for every interpreter.\n"
            "Note on file 'progressive.jpg': 300x400 pixel, 3 color components\n");
}

// A failure found while the pages are written (here --verify on a picture
// whose header passes) names its file and ends the run with status 1; a
// pipe has received the pages before it.
TEST_F(ManyFiles, ALateFailureNamesItsFileAndTheStatusSaysSo) {
  if (access("/usr/bin/cjpeg", X_OK) != 0) {
    GTEST_SKIP() << "cjpeg (libjpeg-turbo-progs) is missing to make a whole picture";
  }
  ASSERT_EQ(std::system("printf 'P6 16 16 255\\n' >p.ppm && head -c 768 /dev/zero >>p.ppm && "
                        "cjpeg p.ppm >whole.jpg"),
            0);
  // The same header with data that no decoder takes.
  WriteFile("damaged.jpg", Picture(0xC0, 16, 16));
  RunResult r = RunShell(
      "\"$QUILBEX\" --verify -f pdf whole.jpg damaged.jpg whole.jpg | "
      "{ head -c 5; cat >/dev/null; echo; }; echo \"${PIPESTATUS[0]}\"",
      {}, FIXED_DATE);
  EXPECT_EQ(r.out, "%PDF-\n1\n");
  EXPECT_EQ(r.err.find("damaged.jpg: Error: JPEG file 'damaged.jpg' fails --verify - "), 0u)
      << r.err;
  const std::string summary = "Summary: stopped after 1 of 3 pages - no complete document.\n";
  ASSERT_GE(r.err.size(), summary.size());
  EXPECT_EQ(r.err.substr(r.err.size() - summary.size()), summary);
}

TEST_F(ManyFiles, TheStatusLineOnATerminal) {
  if (access("/usr/bin/script", X_OK) != 0) {
    GTEST_SKIP() << "script (util-linux) is missing to give the program a terminal";
  }
  RunResult tty = RunShell(
      "script -qec '\"$QUILBEX\" -f pdf -o out.pdf plain.jpg turned.jpg' /dev/null", {},
      FIXED_DATE);
  EXPECT_EQ(tty.status, 0);
  const std::string& shown = tty.out;
  EXPECT_NE(shown.find("\r0/2 files scanned"), std::string::npos) << shown;
  EXPECT_NE(shown.find("\r0/2 files, 0.0 MB"), std::string::npos) << shown;
  // The line is wiped before the summary, which ends the output (the
  // terminal ends lines with CR LF).
  const std::string end = "\rSummary: 2 pages written.\r\n";
  ASSERT_GE(shown.size(), end.size()) << shown;
  EXPECT_EQ(shown.substr(shown.size() - end.size()), end) << shown;
}

// Names from a list give the document that the same names as words give:
// names with blanks, bytes outside ASCII, and with --null line feeds.
TEST_F(ManyFiles, NamesFromAListGiveTheDocumentOfTheSameWords) {
  const std::vector<std::string> awkward = {"with blank.jpg", "caf\xC3\xA9.jpg",
                                            "lone \xFF byte.jpg", "-dash.jpg", " lead.jpg"};
  for (const std::string& name : awkward) WriteFile(name, Picture(0xC0, 200, 100));
  WriteFile("line\nfeed.jpg", Picture(0xC0, 100, 200));
  const std::vector<std::string> lined = Join(awkward, {"plain.jpg"});
  const std::vector<std::string> nulled = Join(lined, {"line\nfeed.jpg"});
  std::string lines, nuls;
  for (const std::string& name : lined) lines += name + "\n";
  for (const std::string& name : nulled) nuls += name + std::string(1, '\0');
  WriteFile("lines", ToBytes(lines));
  WriteFile("lines-unended", ToBytes(lines.substr(0, lines.size() - 1)));
  WriteFile("nuls", ToBytes(nuls));
  WriteFile("nuls-unended", ToBytes(nuls.substr(0, nuls.size() - 1)));
  const struct {
    std::vector<std::string> list;
    std::vector<std::string> names;
  } cases[] = {
      {{"--files-from", "lines"}, lined},
      {{"--files-from=lines-unended"}, lined},
      {{"--null", "--files-from", "nuls"}, nulled},
      {{"--files-from", "nuls-unended", "--null"}, nulled},
  };
  for (const auto& c : cases) {
    for (const char* format : {"ps", "pdf"}) {
      SCOPED_TRACE(Label(c.list) + format);
      RunResult listed = RunProgram(Join({"-f", format, "-o", "listed"}, c.list), FIXED_DATE);
      EXPECT_EQ(listed.status, 0) << listed.err;
      EXPECT_EQ(listed.err, "Summary: " + std::to_string(c.names.size()) + " pages written.\n");
      RunResult words = RunProgram(Join({"-f", format, "-o", "words", "--"}, c.names), FIXED_DATE);
      EXPECT_EQ(words.status, 0) << words.err;
      const Bytes document = ReadFile("listed");
      EXPECT_FALSE(document.empty());
      EXPECT_TRUE(document == ReadFile("words"));
      unlink("listed");
      unlink("words");
    }
  }
  // Standard input as the list, for -d too: every name gets its document.
  RunResult r = RunShell("printf '%s\\0' \"$@\" | \"$QUILBEX\" -d out --null --files-from -",
                         nulled, FIXED_DATE);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "Summary: 7 converted, 0 failed.\n");
  for (const std::string& name : nulled) {
    const std::string document = "out/" + name.substr(0, name.size() - 4) + ".eps";
    SCOPED_TRACE(document);
    EXPECT_FALSE(ReadFile(document).empty());
  }
  ASSERT_EQ(std::system("rm -rf out"), 0);
  r = RunShell("printf 'plain.jpg\\nturned.jpg\\n' | \"$QUILBEX\" -f ps --files-from - | head -c 4",
               {}, FIXED_DATE);
  EXPECT_EQ(r.out, "%!PS");
}

// Lists that cannot give the inputs, and the options that do not go with
// a list: each a clear error with status 1, and no file touched.
TEST_F(ManyFiles, BadListsAndMisusedOptionsAreRefusedClearly) {
  WriteFile("empty-line", ToBytes("plain.jpg\n\nturned.jpg\n"));
  WriteFile("empty-name", ToBytes(std::string("plain.jpg\0\0turned.jpg", 21)));
  WriteFile("nul-in-line", ToBytes(std::string("plain.jpg\nturned\0.jpg\n", 22)));
  WriteFile("nothing", {});
  WriteFile("old", ToBytes("older document"));
  ASSERT_EQ(mkdir("folder", 0755), 0);
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"-f", "pdf", "--files-from", "missing.txt"},
       "Error: couldn't read the list of files 'missing.txt'!\n"
       "Error: missing.txt: No such file or directory!\n"},
      {{"-f", "pdf", "--files-from", "folder"},
       "Error: couldn't read the list of files 'folder'!\n"
       "Error: folder: Is a directory!\n"},
      {{"-f", "ps", "--files-from", "empty-line"},
       "Error: the list of files 'empty-line' holds an empty name at line 2!\n"},
      {{"-f", "ps", "--null", "--files-from", "empty-name"},
       "Error: the list of files 'empty-name' holds an empty name at name 2!\n"},
      {{"-f", "ps", "--files-from", "nul-in-line"},
       "Error: the list of files 'nul-in-line' holds a NUL byte in line 2 - give --null for "
       "names ended by NUL!\n"},
      {{"-f", "pdf", "--files-from", "nothing"},
       "Error: the list of files 'nothing' names no file!\n"},
      {{"-f", "pdf", "--files-from", "lines", "plain.jpg"},
       "Error: --files-from gives the input files - no file name may follow the options!\n"},
      {{"--files-from", "lines"},
       "Error: --files-from works only with -d or -f ps/pdf - an EPS document holds one "
       "picture!\n"},
      {{"-f", "pdf", "--null", "plain.jpg"},
       "Error: --null works only with --files-from - it says how the names in the list end!\n"},
  };
  WriteFile("lines", ToBytes("plain.jpg\n"));
  for (const auto& c : cases) {
    SCOPED_TRACE(Label(c.args));
    for (const char* output : {"old", "new"}) {
      RunResult r = RunProgram(Join({"-o", output}, c.args), FIXED_DATE);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, c.err);
      EXPECT_EQ(ToString(ReadFile("old")), "older document");
      EXPECT_NE(access("new", F_OK), 0);
    }
    EXPECT_NE(access("out", F_OK), 0);
  }
}

}  // namespace
