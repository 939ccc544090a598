// Many files in one run (-d DIR, -j N): the built program, run as a user or
// a script runs it, in a folder of its own per test.
#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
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
using quilbex_test::WriteFile;

const std::vector<std::string> FIXED_DATE = {"SOURCE_DATE_EPOCH=0"};

// A picture of the given size with some data after its headers.
Bytes Picture(int width, int height, int dataBytes) {
  Jpeg j;
  j.Soi().Jfif(1, 72).Sof(0xC0, 8, height, width, 3).Segment(0xDA, Bytes(10, 1));
  for (int i = 0; i < dataBytes; ++i) j.bytes.push_back(static_cast<unsigned char>(i * 13));
  return j.Eoi().bytes;
}

// The names in a folder, sorted; empty when there is no such folder.
std::vector<std::string> Listing(const std::string& folder) {
  std::vector<std::string> names;
  DIR* d = opendir(folder.c_str());
  if (d == nullptr) return names;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

class Batch : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = folder_.path;
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    ASSERT_EQ(mkdir("sub", 0755), 0);
    WriteFile("a.jpg", Picture(640, 480, 5000));
    WriteFile("sub/b.jpeg", Picture(300, 900, 20000));
    WriteFile("c", Picture(50, 50, 100));
    WriteFile("sub/IMG_01.JPG", Picture(1000, 1000, 3000));
    WriteFile("text.jpg", quilbex_test::ToBytes("not a picture\n"));
    WriteFile("gray12.jpg", Jpeg().Soi().Sof(0xC0, 12, 4, 4, 1).bytes);
  }
  // The document that a single run with -o writes for input.
  Bytes SingleRun(std::vector<std::string> options, const std::string& input) {
    // -j belongs to -d alone.
    for (size_t i = 0; i + 1 < options.size(); ++i) {
      if (options[i] == "-j") options.erase(options.begin() + static_cast<long>(i), options.begin() + static_cast<long>(i) + 2);
    }
    options.insert(options.end(), {"-o", "single.eps", input});
    RunResult r = RunProgram(options, FIXED_DATE);
    EXPECT_EQ(r.status, 0) << r.err;
    Bytes document = ReadFile("single.eps");
    unlink("single.eps");
    return document;
  }
  quilbex_test::TempFolder folder_;
  std::string dir_;
};

std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST_F(Batch, EveryDocumentIsThatOfASingleRun) {
  // Each input with its document's name: the name loses its last extension
  // only, and a name that is a dot and a word keeps it.
  const std::vector<std::pair<std::string, std::string>> named = {
      {"a.jpg", "a.eps"},
      {"sub/b.jpeg", "b.eps"},
      {"c", "c.eps"},
      {"sub/IMG_01.JPG", "IMG_01.eps"},
      {"holiday.2024.jpg", "holiday.2024.eps"},
      {".photo", ".photo.eps"},
  };
  std::vector<std::string> inputs, documents;
  for (const auto& n : named) {
    if (access(n.first.c_str(), F_OK) != 0) WriteFile(n.first, Picture(200, 100, 700));
    inputs.push_back(n.first);
    documents.push_back(n.second);
  }
  std::sort(documents.begin(), documents.end());
  const std::vector<std::vector<std::string>> optionSets = {
      {}, {"-b"}, {"-h"}, {"-p", "a4", "-c"}, {"-r", "300", "-h", "-m", "1cm"}, {"-b", "-j", "3"},
  };
  for (const auto& options : optionSets) {
    std::string label;
    for (const std::string& o : options) label += "[" + o + "]";
    SCOPED_TRACE(label);
    ASSERT_EQ(std::system("rm -rf out"), 0);
    RunResult r = RunProgram(Join(Join({"-d", "out"}, options), inputs), FIXED_DATE);
    EXPECT_EQ(r.status, 0);
    // Notes are left out; the summary ends the messages.
    EXPECT_EQ(r.err, "Summary: 6 converted, 0 failed.\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(Listing("out"), documents);  // and nothing else: no file left beside them
    for (const auto& n : named) {
      SCOPED_TRACE(n.first);
      Bytes expected = SingleRun(options, n.first);
      EXPECT_FALSE(expected.empty());
      EXPECT_TRUE(ReadFile("out/" + n.second) == expected);
    }
  }
}

// The notes that point to an option are summed up before the summary: one
// line per kind, with the number of files that met it; -a and -t, which
// act on them, leave them out.
TEST_F(Batch, HintsAreSummedUpBeforeTheSummary) {
  const Bytes plain = Picture(640, 480, 5000);
  const Bytes turned = quilbex_test::WithApp1(plain, quilbex_test::ExifBody(6, false));
  // Entropy-coded data without 0xFF bytes, so that the picture's end is the
  // EOI marker.
  Jpeg j;
  j.Soi().Jfif(1, 72).Sof(0xC0, 8, 480, 640, 3).Segment(0xDA, Bytes(10, 1));
  for (int i = 0; i < 5000; ++i) j.bytes.push_back(static_cast<unsigned char>(i % 255));
  Bytes trailing = j.Eoi().bytes;
  trailing.resize(trailing.size() + 70000, 0x20);
  Bytes both = quilbex_test::WithApp1(trailing, quilbex_test::ExifBody(8, true));
  WriteFile("plain.jpg", plain);
  WriteFile("turned1.jpg", turned);
  WriteFile("turned2.jpg", turned);
  WriteFile("trailing.jpg", trailing);
  WriteFile("both.jpg", both);
  const std::vector<std::string> files = {"plain.jpg", "turned1.jpg", "trailing.jpg",
                                          "turned2.jpg", "both.jpg"};
  const std::string orientation =
      "Note: an EXIF orientation was not applied in 3 files - use -a to draw the pictures "
      "upright.\n";
  const std::string data =
      "Note: data after the end of the picture was carried in 2 files - use -t to leave it "
      "out.\n";
  const std::string summary = "Summary: 5 converted, 0 failed.\n";
  const struct {
    std::vector<std::string> options;
    std::string err;
  } cases[] = {
      {{}, orientation + data + summary},
      {{"-j", "1"}, orientation + data + summary},
      {{"-a"}, data + summary},
      {{"-t"}, orientation + summary},
      {{"-a", "-t"}, summary},
  };
  for (const auto& c : cases) {
    std::string label;
    for (const std::string& o : c.options) label += "[" + o + "]";
    SCOPED_TRACE(label);
    ASSERT_EQ(std::system("rm -rf out"), 0);
    RunResult r = RunProgram(Join(Join({"-d", "out"}, c.options), files), FIXED_DATE);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, c.err);
  }
  // Again over the documents of the last run: every place is taken, and
  // each file is still said and counted once.
  RunResult again = RunProgram(Join({"-d", "out"}, files), FIXED_DATE);
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(again.err, orientation + data + summary);
  EXPECT_TRUE(ReadFile("out/both.eps") == SingleRun({}, "both.jpg"));
  // One file of a kind: the singular.
  ASSERT_EQ(std::system("rm -rf out"), 0);
  RunResult r = RunProgram({"-d", "out", "plain.jpg", "both.jpg"}, FIXED_DATE);
  EXPECT_EQ(r.err,
            "Note: an EXIF orientation was not applied in 1 file - use -a to draw the pictures "
            "upright.\n"
            "Note: data after the end of the picture was carried in 1 file - use -t to leave it "
            "out.\n"
            "Summary: 2 converted, 0 failed.\n");
}

// The hints of pictures that carry a profile other than sRGB (without -i)
// and of progressive or arithmetic-coded pictures (without -B) are summed up
// the same way, after the files' own warnings; an sRGB profile is no hint.
TEST_F(Batch, ProfileAndBaselineHintsAreSummedUpToo) {
  const std::string colord = "/usr/share/color/icc/colord/";
  const Bytes adobe = ReadFile(colord + "AdobeRGB1998.icc");
  const Bytes srgb = ReadFile(colord + "sRGB.icc");
  if (adobe.empty() || srgb.empty()) {
    GTEST_SKIP() << "colord-data is missing (scripts/check.sh installs it)";
  }
  // A picture with the given frame and, when given, a profile in one APP2
  // segment.
  auto picture = [](int frame, const Bytes& profile) {
    Jpeg j;
    j.Soi().Jfif(1, 72);
    if (!profile.empty()) {
      Bytes body = quilbex_test::ToBytes(std::string("ICC_PROFILE\0\1\1", 14));
      body.insert(body.end(), profile.begin(), profile.end());
      j.Segment(0xE2, body);
    }
    j.Sof(frame, 8, 480, 640, 3).Segment(0xDA, Bytes(10, 1));
    for (int i = 0; i < 5000; ++i) j.bytes.push_back(static_cast<unsigned char>(i % 255));
    return j.Eoi().bytes;
  };
  WriteFile("adobe1.jpg", picture(0xC0, adobe));
  WriteFile("adobe2.jpg", picture(0xC0, adobe));
  WriteFile("srgb.jpg", picture(0xC0, srgb));
  WriteFile("progressive.jpg", picture(0xC2, {}));
  WriteFile("arithmetic.jpg", picture(0xC9, {}));
  WriteFile("both.jpg", picture(0xCA, adobe));
  const std::vector<std::string> files = {"adobe1.jpg",     "progressive.jpg", "srgb.jpg",
                                          "arithmetic.jpg", "adobe2.jpg",      "both.jpg"};
  auto warning = [](const std::string& file, const char* method,
                    const char* second = "PostScript output does not work on all PS interpreters") {
    return file + ": Warning: JPEG file uses compression method " + method +
           " - proceeding anyway.\n" + file + ": " + second + "!\n";
  };
  const std::string warnings =
      warning("progressive.jpg", "C2") + warning("arithmetic.jpg", "C9") + warning("both.jpg", "CA");
  // In PDF documents the second line speaks of PDF.
  const char* const pdf = "PDF output does not work in all PDF readers";
  const std::string profile =
      "Note: an ICC profile other than sRGB was not used in 3 files - use -i to print the "
      "pictures' colours.\n";
  const std::string baseline =
      "Note: a progressive or arithmetic-coded picture was kept in 3 files - use -B to make the "
      "pictures baseline.\n";
  const std::string summary = "Summary: 6 converted, 0 failed.\n";
  // In PDF the arithmetic-coded pictures are made baseline, which their
  // made-up data refuses: two errors, and only the progressive one kept.
  auto refused = [](const std::string& file) {
    return file + ": Error: cannot make JPEG file '" + file + "' baseline - Bogus marker length!\n";
  };
  const std::string inPdf =
      warning("progressive.jpg", "C2", pdf) + refused("arithmetic.jpg") + refused("both.jpg") +
      "Note: a progressive or arithmetic-coded picture was kept in 1 file - use -B to make the "
      "pictures baseline.\n"
      "Summary: 4 converted, 2 failed.\n";
  const struct {
    std::vector<std::string> options;
    std::string err;
    int status;
  } cases[] = {
      {{}, warnings + profile + baseline + summary, 0},
      {{"-j", "2", "-t"}, warnings + profile + baseline + summary, 0},
      {{"-i"}, warnings + baseline + summary, 0},
      {{"-i", "-a", "-f", "pdf"}, inPdf, 1},
      {{"-f", "ps"}, warnings + profile + baseline + summary, 0},
  };
  for (const auto& c : cases) {
    std::string label;
    for (const std::string& o : c.options) label += "[" + o + "]";
    SCOPED_TRACE(label);
    ASSERT_EQ(std::system("rm -rf out"), 0);
    RunResult r = RunProgram(Join(Join({"-d", "out"}, c.options), files), FIXED_DATE);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
  }
  // One file of each kind: the singular.
  ASSERT_EQ(std::system("rm -rf out"), 0);
  RunResult r = RunProgram({"-d", "out", "srgb.jpg", "adobe1.jpg", "progressive.jpg"}, FIXED_DATE);
  EXPECT_EQ(r.err,
            warning("progressive.jpg", "C2") +
                "Note: an ICC profile other than sRGB was not used in 1 file - use -i to print "
                "the pictures' colours.\n"
                "Note: a progressive or arithmetic-coded picture was kept in 1 file - use -B to "
                "make the pictures baseline.\n"
                "Summary: 3 converted, 0 failed.\n");
}

TEST_F(Batch, FailingFilesDoNotStopTheOthers) {
  ASSERT_EQ(mkdir("out", 0755), 0);
  WriteFile("out/text.eps", quilbex_test::ToBytes("older document"));
  RunResult r = RunProgram({"-d", "out", "-j", "2", "a.jpg", "text.jpg", "missing.jpg",
                            "gray12.jpg", "c"},
                           FIXED_DATE);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "text.jpg: Error: SOI marker not found!\n"
            "text.jpg: Error: 'text.jpg' is not a proper JPEG file!\n"
            "missing.jpg: Error: couldn't read JPEG file 'missing.jpg'!\n"
            "missing.jpg: Error: cannot read 'missing.jpg': No such file or directory!\n"
            "gray12.jpg: Error: 12 bits per color component not supported in PostScript "
            "level 2!\n"
            "gray12.jpg: Error: 'gray12.jpg' is not a proper JPEG file!\n"
            "Summary: 2 converted, 3 failed.\n");
  EXPECT_EQ(Listing("out"), (std::vector<std::string>{"a.eps", "c.eps", "text.eps"}));
  EXPECT_EQ(quilbex_test::ToString(ReadFile("out/text.eps")), "older document");
  EXPECT_TRUE(ReadFile("out/a.eps") == SingleRun({}, "a.jpg"));

  // Warnings too begin with the input's name.
  r = RunProgram({"-d", "out", "a.jpg", "c"}, {"SOURCE_DATE_EPOCH=yesterday"});
  EXPECT_EQ(r.status, 0);
  const std::string warning =
      ": Warning: SOURCE_DATE_EPOCH is not a valid number of seconds - using the current "
      "time!\n";
  EXPECT_EQ(r.err, "a.jpg" + warning + "c" + warning + "Summary: 2 converted, 0 failed.\n");
}

TEST_F(Batch, CollisionsAndInputsThatAreTheirOwnOutput) {
  WriteFile("a.jpeg", Picture(10, 20, 30));
  ASSERT_EQ(mkdir("x", 0755), 0);
  WriteFile("x/a.jpg", Picture(10, 20, 40));
  ASSERT_EQ(mkdir("out", 0755), 0);
  WriteFile("out/a.eps", quilbex_test::ToBytes("older document"));
  RunResult r = RunProgram({"-d", "out", "a.jpg", "a.jpeg", "x/a.jpg", "a.jpg"}, FIXED_DATE);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "a.jpeg: Error: 'out/a.eps' is made from 'a.jpg' already - skipped!\n"
            "x/a.jpg: Error: 'out/a.eps' is made from 'a.jpg' already - skipped!\n"
            "a.jpg: Error: 'out/a.eps' is made from 'a.jpg' already - skipped!\n"
            "Summary: 1 converted, 3 failed.\n");
  EXPECT_EQ(Listing("out"), std::vector<std::string>{"a.eps"});
  EXPECT_TRUE(ReadFile("out/a.eps") == SingleRun({}, "a.jpg"));  // the first won

  // Inputs that are their own document: a picture named like a document,
  // converted into its own folder, and an input that is a link to its own
  // document's place, met after a document whose place is free (the place
  // is found taken, and then looked at).
  const Bytes picture = Picture(10, 20, 30);
  WriteFile("self.eps", picture);
  WriteFile("out/p.eps", picture);
  WriteFile("out/q.eps", picture);
  ASSERT_EQ(symlink("out/q.eps", "q.jpg"), 0);
  const struct {
    std::vector<std::string> args;
    std::string err;
    const char* kept;
  } own[] = {
      {{"-d", ".", "self.eps", "c"},
       "self.eps: Error: input file 'self.eps' is also the output file './self.eps'!\n"
       "Summary: 1 converted, 1 failed.\n",
       "self.eps"},
      {{"-d", "out/", "out/p.eps"},
       "out/p.eps: Error: input file 'out/p.eps' is also the output file 'out/p.eps'!\n"
       "Summary: 0 converted, 1 failed.\n",
       "out/p.eps"},
      {{"-d", "out", "c", "q.jpg"},
       "q.jpg: Error: input file 'q.jpg' is also the output file 'out/q.eps'!\n"
       "Summary: 1 converted, 1 failed.\n",
       "out/q.eps"},
  };
  for (const auto& c : own) {
    SCOPED_TRACE(c.kept);
    r = RunProgram(c.args, FIXED_DATE);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_TRUE(ReadFile(c.kept) == picture);
  }
  EXPECT_TRUE(ReadFile("out/c.eps") == SingleRun({}, "c"));
}

TEST_F(Batch, FoldersAreCreatedAndDocumentsGetTheUsualMode) {
  RunResult r = RunShell("umask 022 && \"$QUILBEX\" -d new/deeper/out a.jpg c", {}, FIXED_DATE);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(Listing("new/deeper/out"), (std::vector<std::string>{"a.eps", "c.eps"}));
  struct stat st;
  ASSERT_EQ(stat("new/deeper/out/a.eps", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  ASSERT_EQ(stat("new/deeper", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);

  // A document that is replaced keeps its mode.
  ASSERT_EQ(chmod("new/deeper/out/a.eps", 0600), 0);
  r = RunShell("umask 022 && \"$QUILBEX\" -h -d new/deeper/out a.jpg", {}, FIXED_DATE);
  EXPECT_EQ(r.status, 0);
  ASSERT_EQ(stat("new/deeper/out/a.eps", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_TRUE(ReadFile("new/deeper/out/a.eps") == SingleRun({"-h"}, "a.jpg"));

  // A folder that cannot be made.
  WriteFile("plain", {});
  r = RunProgram({"-d", "plain/out", "a.jpg", "c"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "Error: cannot create folder 'plain/out': Not a directory!\n"
            "Summary: 0 converted, 2 failed.\n");
  r = RunProgram({"-d", "plain", "a.jpg"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Error: cannot create folder 'plain': File exists!\nSummary: 0 converted, 1 failed.\n");
  if (geteuid() != 0) {
    ASSERT_EQ(mkdir("locked", 0555), 0);
    r = RunProgram({"-d", "locked/out", "a.jpg"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "Error: cannot create folder 'locked/out': Permission denied!\n"
              "Summary: 0 converted, 1 failed.\n");
  }

  // -j without -d: a usage error that touches no file.
  r = RunProgram({"-j", "2", "-o", "x.eps", "a.jpg"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "Error: -j works only with -d - it is the number of files converted at once!\n");
  EXPECT_EQ(r.out, "");
  EXPECT_NE(access("x.eps", F_OK), 0);

  // -d with -o: a usage error that touches no file.
  r = RunProgram({"-o", "x.eps", "-d", "made", "a.jpg"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "Error: -d and -o cannot be given together - -d names the documents itself!\n");
  EXPECT_NE(access("x.eps", F_OK), 0);
  EXPECT_NE(access("made", F_OK), 0);
}

TEST_F(Batch, TheNumberOfJobsChangesNothing) {
  std::vector<std::string> inputs;
  for (int i = 0; i < 40; ++i) {
    std::string name = "in" + std::to_string(i) + ".jpg";
    if (i % 7 == 3) {
      WriteFile(name, quilbex_test::ToBytes("broken " + std::to_string(i)));
    } else if (i % 11 != 5) {  // every eleventh missing
      WriteFile(name, Picture(100 + i, 200 - i, 1000 * i));
    }
    inputs.push_back(name);
  }
  RunResult one = RunProgram(Join({"-d", "one", "-j", "1"}, inputs), FIXED_DATE);
  RunResult four = RunProgram(Join({"-d", "four", "-j", "4"}, inputs), FIXED_DATE);
  RunResult all = RunProgram(Join({"-d", "all"}, inputs), FIXED_DATE);
  EXPECT_EQ(one.status, 1);
  EXPECT_EQ(four.status, one.status);
  EXPECT_EQ(all.status, one.status);
  EXPECT_EQ(four.err, one.err);
  EXPECT_EQ(all.err, one.err);
  EXPECT_NE(one.err.find("Summary: 31 converted, 9 failed.\n"), std::string::npos) << one.err;
  std::vector<std::string> names = Listing("one");
  EXPECT_EQ(names.size(), 31u);
  EXPECT_EQ(Listing("four"), names);
  EXPECT_EQ(Listing("all"), names);
  for (const std::string& name : names) {
    EXPECT_TRUE(ReadFile("four/" + name) == ReadFile("one/" + name)) << name;
    EXPECT_TRUE(ReadFile("all/" + name) == ReadFile("one/" + name)) << name;
  }
}

TEST_F(Batch, StatusLineOnlyOnATerminal) {
  if (access("/usr/bin/script", X_OK) != 0) {
    GTEST_SKIP() << "script (util-linux) is missing to give the program a terminal";
  }
  // script runs the program on a pseudo-terminal and copies what it shows.
  RunResult tty = RunShell(
      "script -qec '\"$QUILBEX\" -d out a.jpg c text.jpg' /dev/null", {}, FIXED_DATE);
  EXPECT_EQ(tty.status, 1);  // the program's, passed on by script -e
  const std::string& shown = tty.out;
  EXPECT_NE(shown.find("\r0/3 files, 0.0 MB"), std::string::npos) << shown;
  // The status line is wiped before the messages and before the summary,
  // which ends the output (the terminal ends lines with CR LF).
  const std::string end = "\rSummary: 2 converted, 1 failed.\r\n";
  ASSERT_GE(shown.size(), end.size());
  EXPECT_EQ(shown.substr(shown.size() - end.size()), end) << shown;
  EXPECT_NE(shown.find("\rtext.jpg: Error: SOI marker not found!\r\n"), std::string::npos);

  RunResult plain = RunProgram({"-d", "out", "a.jpg", "c", "text.jpg"});
  EXPECT_EQ(plain.status, 1);
  EXPECT_EQ(plain.err,
            "text.jpg: Error: SOI marker not found!\n"
            "text.jpg: Error: 'text.jpg' is not a proper JPEG file!\n"
            "Summary: 2 converted, 1 failed.\n");
}

// Whether a file that the program writes beside a document in folder (its
// name begins with ".quilbex-") holds some bytes.
bool WritingBeside(const std::string& folder) {
  for (const std::string& name : Listing(folder)) {
    struct stat st;
    if (name.compare(0, 9, ".quilbex-") == 0 &&
        stat((folder + "/" + name).c_str(), &st) == 0 && st.st_size > 0) {
      return true;
    }
  }
  return false;
}

// Runs the program with args, its signals at their default actions except
// ignored, which it inherits ignored (as under nohup or trap '' HUP), under
// a file-size limit of 512 MiB and a time limit of 120 s; once ready()
// holds (or after 60 s, on a machine too busy for it), sends it signal. The wait status; seen tells whether
// ready() held when the signal went.
int SignalMidway(const std::vector<std::string>& args, int signal, int ignored,
                 const std::function<bool()>& ready, bool& seen) {
  std::vector<std::string> words = {QUILBEX_BINARY};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv = quilbex_test::NullTerminated(words);
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    struct rlimit limit = {512 << 20, 512 << 20};
    setrlimit(RLIMIT_FSIZE, &limit);
    alarm(120);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) std::signal(s, s == ignored ? SIG_IGN : SIG_DFL);
    setenv("SOURCE_DATE_EPOCH", "0", 1);
    execv(QUILBEX_BINARY, argv.data());
    _exit(127);
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  seen = false;
  while (!seen && std::chrono::steady_clock::now() < deadline) {
    seen = ready();
    if (!seen) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  kill(pid, signal);
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

// A sparse file of the given size after the headers of a picture (no EOI:
// the zeros follow), which keeps the program busy long enough to be caught.
void WriteBigPicture(const char* name, off_t size) {
  Bytes head = Picture(100, 100, 100);
  head.pop_back();
  head.pop_back();
  WriteFile(name, head);
  ASSERT_EQ(truncate(name, size), 0);
}

// SIGINT, SIGTERM and SIGHUP in the middle of writing a document, with -o
// and with -d: the run ends by the signal, the file it was writing beside
// the document is gone, and the older document is as it was. The big input
// is a sparse file of 256 MiB.
TEST_F(Batch, AnInterruptedRunRemovesItsTemporaryFile) {
  WriteBigPicture("big.jpg", 256 << 20);
  const Bytes old = quilbex_test::ToBytes("older document");
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    for (bool directory : {false, true}) {
      SCOPED_TRACE(std::string(strsignal(signal)) + (directory ? " with -d" : " with -o"));
      bool caughtMidway = false;
      for (int attempt = 0; attempt < 5 && !caughtMidway; ++attempt) {
        ASSERT_EQ(std::system("rm -rf out && mkdir out"), 0);
        WriteFile("out/big.eps", old);
        bool seen = false;
        const int status = SignalMidway(
            directory ? std::vector<std::string>{"-d", "out", "big.jpg"}
                      : std::vector<std::string>{"-o", "out/big.eps", "big.jpg"},
            signal, 0, [] { return WritingBeside("out"); }, seen);
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0) continue;  // done before the signal
        caughtMidway = seen;
        EXPECT_TRUE(WIFSIGNALED(status)) << status;
        if (WIFSIGNALED(status)) {
          EXPECT_EQ(WTERMSIG(status), signal);
        }
        EXPECT_EQ(Listing("out"), std::vector<std::string>{"big.eps"});
        EXPECT_TRUE(ReadFile("out/big.eps") == old);
      }
      EXPECT_TRUE(caughtMidway) << "the run always ended before the signal";
    }
  }
}

// A signal that the run was started with ignored (nohup, trap '' HUP, a
// background job of a script) stays ignored: the run goes on to a whole
// document and status 0.
TEST_F(Batch, ASignalIgnoredAtTheStartStaysIgnored) {
  WriteBigPicture("big.jpg", 64 << 20);
  for (int signal : {SIGHUP, SIGINT}) {
    SCOPED_TRACE(strsignal(signal));
    bool seen = false;
    int status = 0;
    for (int attempt = 0; attempt < 5 && !seen; ++attempt) {
      ASSERT_EQ(std::system("rm -rf out && mkdir out"), 0);
      status = SignalMidway({"-o", "out/big.eps", "big.jpg"}, signal, signal,
                            [] { return WritingBeside("out"); }, seen);
    }
    EXPECT_TRUE(seen) << "the run always ended before the signal";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(Listing("out"), std::vector<std::string>{"big.eps"});
    const Bytes document = ReadFile("out/big.eps");
    // Base 85 writes each group of four zero bytes as one z.
    ASSERT_GT(document.size(), 16u << 20);
    EXPECT_EQ(quilbex_test::ToString(Bytes(document.end() - 6, document.end())), "%%EOF\n");
  }
}

// A long -d run keeps removing its temporary file on a signal: each file's
// place among those to remove is given back once the document is renamed,
// so the run's 261st document, caught by SIGTERM, leaves nothing beside
// the 260 finished ones.
TEST_F(Batch, ALongRunStillRemovesItsTemporaryFile) {
  std::vector<std::string> args = {"-j", "1", "-d", "out"};
  for (int i = 0; i < 260; ++i) {
    const std::string name = "small" + std::to_string(i) + ".jpg";
    WriteFile(name, Picture(20, 20, 10));
    args.push_back(name);
  }
  WriteBigPicture("zbig.jpg", 256 << 20);
  args.push_back("zbig.jpg");
  auto lastUnderWay = [] {
    return Listing("out").size() == 261 && WritingBeside("out");
  };
  bool caughtMidway = false;
  for (int attempt = 0; attempt < 5 && !caughtMidway; ++attempt) {
    ASSERT_EQ(std::system("rm -rf out"), 0);
    bool seen = false;
    const int status = SignalMidway(args, SIGTERM, 0, lastUnderWay, seen);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) continue;  // done before the signal
    caughtMidway = seen;
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    // Whenever the signal came, no file is left beside the documents; caught
    // during the last one, all the others are there.
    const std::vector<std::string> names = Listing("out");
    for (const std::string& name : names) {
      EXPECT_EQ(name.compare(0, 5, "small"), 0) << name;
    }
    if (seen) {
      EXPECT_EQ(names.size(), 260u);
    }
  }
  EXPECT_TRUE(caughtMidway) << "the run always ended before the signal";
}

// A run killed midway leaves complete documents under their final names and
// at most the file of the document in flight beside them. The big input
// (a sparse file of 64 MiB after its headers) keeps the program busy long
// enough to be caught; the run is under a file-size limit and a time limit.
TEST_F(Batch, AKilledRunLeavesNoPartialDocument) {
  Bytes head = Picture(100, 100, 100);
  head.pop_back();  // no EOI: the zeros follow
  head.pop_back();
  WriteFile("big.jpg", head);
  ASSERT_EQ(truncate("big.jpg", 64 << 20), 0);
  const Bytes small = SingleRun({}, "a.jpg");
  bool caughtMidway = false;
  for (int attempt = 0; attempt < 5 && !caughtMidway; ++attempt) {
    ASSERT_EQ(std::system("rm -rf out && mkdir out"), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      struct rlimit limit = {256 << 20, 256 << 20};
      setrlimit(RLIMIT_FSIZE, &limit);
      alarm(60);
      setenv("SOURCE_DATE_EPOCH", "0", 1);
      execl(QUILBEX_BINARY, QUILBEX_BINARY, "-j", "1", "-d", "out", "a.jpg", "big.jpg",
            "c", static_cast<char*>(nullptr));
      _exit(127);
    }
    // Wait for the file beside big.eps, then kill.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool seen = false;
    while (!seen && std::chrono::steady_clock::now() < deadline) {
      for (const std::string& name : Listing("out")) {
        if (name.compare(0, 9, ".quilbex-") == 0) seen = true;
      }
      if (!seen) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    int temporary = 0;
    for (const std::string& name : Listing("out")) {
      SCOPED_TRACE(name);
      if (name.compare(0, 9, ".quilbex-") == 0) {
        ++temporary;
      } else if (name == "a.eps") {
        EXPECT_TRUE(ReadFile("out/a.eps") == small);
      } else if (name == "big.eps" || name == "c.eps") {
        // Complete when present: it ends with the trailer.
        Bytes document = ReadFile("out/" + name);
        std::string tail = "%%EOF\n";
        ASSERT_GE(document.size(), tail.size());
        EXPECT_EQ(quilbex_test::ToString(Bytes(document.end() - 6, document.end())), tail);
      } else {
        ADD_FAILURE() << "unexpected file";
      }
    }
    EXPECT_LE(temporary, 1);
    if (temporary == 1 && WIFSIGNALED(status)) caughtMidway = true;
  }
  EXPECT_TRUE(caughtMidway) << "the run was never caught in the middle of a document";
}

}  // namespace
