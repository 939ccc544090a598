// The command line as a new user meets it: words after the file, "-" as
// standard input, PDF by the output's name, -q, the messages of PDF runs,
// binary data and terminals, and interrupted runs. Each case is the
// command as a user types it, run by bash in a folder of its own, with its
// exact messages, status and files.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support.h"

namespace {

using quilbex_test::Bytes;
using quilbex_test::Jpeg;
using quilbex_test::RunResult;

const std::string& USAGE = quilbex_test::USAGE_TEXT;
const std::string& PHOTO_NOTES = quilbex_test::PHOTO_NOTES_TEXT;

std::string AfterTheFile(const std::string& word, const std::string& file) {
  return "quilbex: '" + word + "' stands after the file '" + file +
         "' - options go before the files\n" + USAGE;
}

Bytes Photo(int sof = 0xC0, int precision = 8) {
  Jpeg j;
  j.Soi().Jfif(0, 1).Sof(sof, precision, 480, 640, 3).Segment(0xDA, Bytes(10, 1));
  for (int i = 0; i < 5000; ++i) j.bytes.push_back(static_cast<unsigned char>(i * 7));
  return j.Eoi().bytes;
}

// Runs every test in a folder of its own holding photo.jpg, a.jpg, b.jpg
// (the same picture), -x.jpg and old.eps ("old").
class CommandLine : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(chdir(folder_.path.c_str()), 0);
    for (const char* name : {"photo.jpg", "a.jpg", "b.jpg", "-x.jpg"}) {
      quilbex_test::WriteFile(name, Photo());
    }
    quilbex_test::WriteFile("old.eps", quilbex_test::ToBytes("old"));
  }
  quilbex_test::TempFolder folder_;
};

struct Case {
  std::string command;  // run by bash; $QUILBEX is the program
  int status;
  std::string err;
  std::string check;  // a shell test of the files afterwards; "" for none
  bool outEmpty = true;
};

void RunCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    RunResult r = quilbex_test::RunShell(c.command, {}, {"SOURCE_DATE_EPOCH=0"});
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    if (c.outEmpty) {
      EXPECT_EQ(r.out, "");
    } else {
      EXPECT_FALSE(r.out.empty());
    }
    if (!c.check.empty()) {
      RunResult check = quilbex_test::RunShell(c.check);
      EXPECT_EQ(check.status, 0) << c.check;
    }
    quilbex_test::RunShell("rm -rf new.eps late.pdf x.eps out *.pdf *.ps; echo old > old.eps");
  }
}

// A word after the file is never dropped in silence: the run is refused
// before any option acts, with nothing written and no file created.
TEST_F(CommandLine, WordsAfterTheFileAreRefused) {
  const std::string secondFile =
      "quilbex: 'b.jpg' stands after the file 'a.jpg' - an EPS document holds one picture "
      "(-d DIR makes one for each file, -f pdf or -f ps one document of pages); options go "
      "before the files\n" +
      USAGE;
  RunCases({
      {"\"$QUILBEX\" photo.jpg -o out.eps", 1, AfterTheFile("-o", "photo.jpg"),
       "[ ! -e out.eps ]"},
      {"\"$QUILBEX\" a.jpg b.jpg > x.eps", 1, secondFile, "[ ! -s x.eps ]"},
      {"\"$QUILBEX\" photo.jpg --help", 1, AfterTheFile("--help", "photo.jpg"), ""},
      {"\"$QUILBEX\" -f pdf a.jpg -o late.pdf", 1, AfterTheFile("-o", "a.jpg"),
       "[ ! -e late.pdf ]"},
      {"\"$QUILBEX\" -o new.eps photo.jpg -b", 1, AfterTheFile("-b", "photo.jpg"),
       "[ ! -e new.eps ]"},
      {"\"$QUILBEX\" -o old.eps photo.jpg -", 1,
       "quilbex: '-' stands after the file 'photo.jpg' - an EPS document holds one picture "
       "(-d DIR makes one for each file, -f pdf or -f ps one document of pages); options go "
       "before the files\n" +
           USAGE,
       "[ \"$(cat old.eps)\" = old ]"},
      {"\"$QUILBEX\" -d out a.jpg -j2 b.jpg", 1, AfterTheFile("-j2", "a.jpg"), "[ ! -e out ]"},
      {"\"$QUILBEX\" -f ps -o all.ps a.jpg b.jpg --", 1, AfterTheFile("--", "a.jpg"),
       "[ ! -e all.ps ]"},
      // An error among the options is reported first, as the scan meets it.
      {"\"$QUILBEX\" -x photo.jpg -b", 1, "quilbex: illegal option -- x\n" + USAGE, ""},
      // After "--" every word is a file.
      {"\"$QUILBEX\" -- -x.jpg", 0,
       "Note on file '-x.jpg': 640x480 pixel, 3 color components\n"
       "Note: image width exceeds height - producing landscape output!\n",
       "", false},
      {"\"$QUILBEX\" -q -f pdf -o two.pdf -- a.jpg -x.jpg", 0, "Summary: 2 pages written.\n",
       "[ \"$(head -c 5 two.pdf)\" = %PDF- ] && [ $(grep -ac '/Type /Page\\b' two.pdf) = 2 ]"},
      // "-" is standard input: once in a document of pages, never with -d.
      {"\"$QUILBEX\" -q -f pdf -o three.pdf a.jpg - b.jpg < photo.jpg", 0,
       "Summary: 3 pages written.\n",
       "[ $(grep -ac '/Type /Page\\b' three.pdf) = 3 ]"},
      {"\"$QUILBEX\" -f pdf -o two.pdf - - < photo.jpg", 1,
       "quilbex: '-' (standard input) is given twice\n" + USAGE, "[ ! -e two.pdf ]"},
      {"\"$QUILBEX\" -d out - < photo.jpg", 1,
       "quilbex: '-' (standard input) has no name for its document in -d DIR\n" + USAGE,
       "[ ! -e out ]"},
  });
}

// -o NAME.pdf gives PDF unless -f says otherwise; -h and -b have no place
// in a PDF; -f and -F words in any letter case.
TEST_F(CommandLine, PdfByNameAndWhatPdfRefuses) {
  const std::string hex =
      "Error: -h does not apply to PDF - a PDF document carries the picture as binary data!\n";
  const std::string binary =
      "Error: -b does not apply to PDF - a PDF document carries the picture as binary data!\n";
  const std::string isPdf = "[ \"$(head -c 5 out.pdf)\" = %PDF- ]";
  RunCases({
      {"\"$QUILBEX\" -q -o out.pdf photo.jpg", 0, "", isPdf},
      {"\"$QUILBEX\" -q -o OUT.Pdf photo.jpg && mv OUT.Pdf out.pdf", 0, "", isPdf},
      {"\"$QUILBEX\" -q -o x.eps -o out.pdf photo.jpg", 0, "", isPdf + " && [ ! -s x.eps ]"},
      {"\"$QUILBEX\" -q -o out.pdf.eps photo.jpg", 0, "",
       "head -1 out.pdf.eps | grep -qx '%!PS-Adobe-3.0 EPSF-3.0'"},
      {"\"$QUILBEX\" -q -f eps -o out.pdf photo.jpg", 0, "",
       "head -1 out.pdf | grep -qx '%!PS-Adobe-3.0 EPSF-3.0'"},
      {"\"$QUILBEX\" -q -f ps -o out.pdf photo.jpg", 0, "",
       "head -1 out.pdf | grep -qx '%!PS-Adobe-3.0'"},
      {"\"$QUILBEX\" -q -f PDF -F Fill -o out.pdf photo.jpg && "
       "\"$QUILBEX\" -q -f pdf -F fill -o same.pdf photo.jpg && cmp out.pdf same.pdf",
       0, "", isPdf},
      {"\"$QUILBEX\" -o out.pdf -h photo.jpg", 1, hex, "[ ! -e out.pdf ]"},
      {"\"$QUILBEX\" -f pdf -b photo.jpg", 1, binary, ""},
      {"\"$QUILBEX\" -b -h -f Pdf -o out.pdf photo.jpg", 1, hex, "[ ! -e out.pdf ]"},
      {"\"$QUILBEX\" -f pdf -b -d out photo.jpg", 1, binary, "[ ! -e out ]"},
      {"\"$QUILBEX\" -o out.pdf -b -f eps photo.jpg", 0, PHOTO_NOTES,
       "head -1 out.pdf | grep -qx '%!PS-Adobe-3.0 EPSF-3.0'"},
  });
}

// -q leaves out the notes, never a warning or an error; in PDF runs the
// messages name PDF where EPS runs name PostScript.
TEST_F(CommandLine, QuietRunsAndThePdfWording) {
  quilbex_test::WriteFile("progressive.jpg", Photo(0xC2));
  quilbex_test::WriteFile("lossless.jpg", Photo(0xC3));
  quilbex_test::WriteFile("gray12.jpg", Photo(0xC0, 12));
  quilbex_test::WriteFile("phone.jpg",
                          quilbex_test::WithApp1(Photo(), quilbex_test::ExifBody(6, false)));
  quilbex_test::WriteFile("empty.jpg", {});
  const std::string progressive =
      "Warning: JPEG file uses compression method C2 - proceeding anyway.\n";
  RunCases({
      {"\"$QUILBEX\" -q photo.jpg > q.eps && \"$QUILBEX\" photo.jpg 2>/dev/null | cmp - q.eps",
       0, "", ""},
      {"\"$QUILBEX\" --quiet -o out.eps progressive.jpg", 0,
       progressive + "PostScript output does not work on all PS interpreters!\n", ""},
      // Many pictures report as -d does: each line names its file.
      {"\"$QUILBEX\" -q -f pdf -o out.pdf photo.jpg progressive.jpg", 0,
       "progressive.jpg: " + progressive +
           "progressive.jpg: PDF output does not work in all PDF readers!\n"
           "Summary: 2 pages written.\n",
       ""},
      {"\"$QUILBEX\" -f pdf -o out.pdf progressive.jpg 2>&1 | grep Note: | head -1", 0,
       "", "", false},
      {"\"$QUILBEX\" -q -d out phone.jpg photo.jpg", 0, "Summary: 2 converted, 0 failed.\n", ""},
      {"\"$QUILBEX\" -d out phone.jpg", 0,
       "Note: an EXIF orientation was not applied in 1 file - use -a to draw the pictures "
       "upright.\nSummary: 1 converted, 0 failed.\n",
       ""},
      {"\"$QUILBEX\" -q -f pdf -o out.pdf lossless.jpg", 1,
       "Error: JPEG file uses lossless compression (method C3) - PDF cannot decode it!\n",
       "[ ! -e out.pdf ]"},
      {"\"$QUILBEX\" -q lossless.jpg", 1,
       "Error: JPEG file uses lossless compression (method C3) - PostScript cannot decode it!\n",
       ""},
      {"\"$QUILBEX\" -f pdf -o out.pdf gray12.jpg", 1,
       "Error: 12 bits per color component not supported in PDF!\n"
       "Error: 'gray12.jpg' is not a proper JPEG file!\n",
       "[ ! -e out.pdf ]"},
      {"\"$QUILBEX\" -q empty.jpg", 1,
       "Error: couldn't read JPEG file 'empty.jpg'!\n"
       "Error: cannot read 'empty.jpg': the file is empty!\n",
       ""},
      {"\"$QUILBEX\" -q -f pdf -o out.pdf photo.jpg empty.jpg", 1,
       "empty.jpg: Error: couldn't read JPEG file 'empty.jpg'!\n"
       "empty.jpg: Error: cannot read 'empty.jpg': the file is empty!\n"
       "Summary: 1 of 2 files refused - no document written.\n",
       "[ ! -e out.pdf ]"},
  });
}

// Binary data is refused on a terminal, as a PDF is; the terminal is the
// one script(1) makes.
TEST_F(CommandLine, BinaryDataIsNotWrittenToATerminal) {
  if (std::system("command -v script >/dev/null") != 0) {
    GTEST_SKIP() << "script (Debian package bsdutils) is missing";
  }
  const struct {
    std::string args;
    int status;
    bool refused;
  } cases[] = {
      {"-b photo.jpg", 1, true},
      {"-f ps -b photo.jpg", 1, true},
      {"-b -o out.eps photo.jpg", 0, false},
      {"-h photo.jpg", 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    RunResult r = quilbex_test::RunShell(
        "script -qec '\"$QUILBEX\" " + c.args + "; echo status $? >status' /dev/null "
        ">log 2>&1; cat log status");
    EXPECT_NE(r.out.find("status " + std::to_string(c.status)), std::string::npos) << r.out;
    const bool refused =
        r.out.find("Error: -b gives binary data, not for a terminal - give -o FILE or redirect "
                   "the output!") != std::string::npos;
    EXPECT_EQ(refused, c.refused) << r.out;
  }
  // The same to a terminal on standard output only.
  RunResult r = quilbex_test::RunShell(
      "script -qec '\"$QUILBEX\" -b photo.jpg 2>err; echo status $? >status' /dev/null "
      ">/dev/null 2>&1; cat err status");
  EXPECT_EQ(r.out,
            "Error: -b gives binary data, not for a terminal - give -o FILE or redirect the "
            "output!\nstatus 1\n");
}

std::vector<std::string> Listing(const char* folder) {
  RunResult r = quilbex_test::RunShell(std::string("ls -A ") + folder);
  std::vector<std::string> names;
  size_t start = 0;
  for (size_t end; (end = r.out.find('\n', start)) != std::string::npos; start = end + 1) {
    names.push_back(r.out.substr(start, end - start));
  }
  return names;
}

// SIGINT, SIGTERM and SIGHUP while an -o file that the run created is
// being written: the run ends by the signal and leaves no file behind; an
// output that existed stays as it was. A signal ignored at the start stays
// ignored, and the run finishes its document. The big input (a sparse
// file after its headers) keeps the program busy long enough to be caught;
// each run is under a file-size limit and a time limit.
TEST_F(CommandLine, AnInterruptedRunRemovesTheOutputItCreated) {
  Bytes head = Photo();
  head.resize(head.size() - 2);  // no EOI: the zeros follow
  quilbex_test::WriteFile("big.jpg", head);
  ASSERT_EQ(truncate("big.jpg", 256 << 20), 0);
  ASSERT_EQ(mkdir("out", 0755), 0);
  struct Run {
    std::vector<std::string> args;
    const char* output;
    bool existed;
  };
  const Run runs[] = {
      {{"-o", "out/new.eps", "big.jpg"}, "out/new.eps", false},
      {{"-f", "pdf", "-o", "out/all.pdf", "photo.jpg", "big.jpg"}, "out/all.pdf", false},
      {{"-o", "out/old.eps", "big.jpg"}, "out/old.eps", true},
  };
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    for (const Run& run : runs) {
      SCOPED_TRACE(std::string(strsignal(signal)) + " " + run.output);
      bool caughtMidway = false;
      for (int attempt = 0; attempt < 5 && !caughtMidway; ++attempt) {
        ASSERT_EQ(std::system("rm -rf out && mkdir out && echo old > out/old.eps"), 0);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
          struct rlimit limit = {512 << 20, 512 << 20};
          setrlimit(RLIMIT_FSIZE, &limit);
          alarm(60);
          for (int s : {SIGINT, SIGTERM, SIGHUP}) std::signal(s, SIG_DFL);
          std::vector<char*> argv = {const_cast<char*>(QUILBEX_BINARY)};
          for (const std::string& a : run.args) argv.push_back(const_cast<char*>(a.c_str()));
          argv.push_back(nullptr);
          int null = open("/dev/null", O_WRONLY);
          dup2(null, STDERR_FILENO);
          execv(QUILBEX_BINARY, argv.data());
          _exit(127);
        }
        // Wait for the file beside the output to hold some of the document.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        bool seen = false;
        while (!seen && std::chrono::steady_clock::now() < deadline) {
          for (const std::string& name : Listing("out")) {
            struct stat st;
            if (name.compare(0, 9, ".quilbex-") == 0 && stat(("out/" + name).c_str(), &st) == 0 &&
                st.st_size > 0) {
              seen = true;
            }
          }
          if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        kill(pid, signal);
        int status = 0;
        waitpid(pid, &status, 0);
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0) continue;  // done before the signal
        caughtMidway = seen;
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        const std::vector<std::string> left = Listing("out");
        EXPECT_EQ(left, std::vector<std::string>{"old.eps"});
        EXPECT_EQ(quilbex_test::ToString(quilbex_test::ReadFile("out/old.eps")), "old\n");
      }
      EXPECT_TRUE(caughtMidway) << "the run always ended before the signal";
    }
  }
  // Ignored before the run (as under nohup): the run goes on and ends with
  // its whole document.
  ASSERT_EQ(std::system("rm -rf out && mkdir out"), 0);
  RunResult r = quilbex_test::RunShell(
      "trap '' HUP; \"$QUILBEX\" -b -o out/new.eps big.jpg 2>/dev/null & "
      "while ! ls -A out | grep -q '^.quilbex-'; do sleep 0.001; done; kill -HUP $!; wait $!; "
      "echo status $?; tail -c 6 out/new.eps",
      {}, {}, {600LL << 20, 60});
  EXPECT_EQ(r.out, "status 0\n%%EOF\n");
}

}  // namespace
