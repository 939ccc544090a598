// The Windows program, cross-compiled with MinGW-w64 and run under Wine,
// against this Linux build of the same source: for each command line of the
// table, standard output, every file the run leaves and the exit status must
// be equal byte for byte, and standard error equal once its CR LF line ends
// are read as line feeds.
//
// Needs x86_64-w64-mingw32-g++ and Wine, and the Debian source packages of
// the libraries the program links (scripts/windows-deps.sh builds them).
// When the compiler or Wine is missing, Wine cannot start here, or the
// source packages cannot be fetched, the reason is printed and the test is
// skipped (exit status 77, which CTest reports as skipped).
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using quilbex_test::Bytes;
using quilbex_test::Jpeg;

// What the whole test shares: the Windows program and the Wine to run it.
struct WindowsSide {
  std::string skipReason;  // set when the Windows program cannot be built here
  std::string wineSkipReason;  // set when it cannot run here
  bool built = false;
  std::string buildLog;
  std::string exe;           // quilbex.exe as unpacked from the archive
  std::string archive;       // the zip that cpack made
  std::string wine;          // the Wine loader
  std::string wineserver;
  std::string inputs;        // the input files every case starts from
  std::string root;          // the cases' directories
};
WindowsSide side;

// The full path of a program found in PATH, or "".
std::string FindInPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(start, end - start) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

std::string ReadText(const std::string& path) {
  return quilbex_test::ToString(quilbex_test::ReadFile(path));
}

// The environment of every run: the test's own, a Wine prefix of the build
// tree's, a temporary folder of the test's own (where Wine keeps its
// server's lock folder, removed with the runs), no display (console
// programs need none), and a UTF-8 locale, in which Wine hands non-ASCII
// words and file names over unchanged. A change "NAME=value" sets NAME,
// "-NAME" removes it.
std::vector<std::string> RunEnvironment(const std::vector<std::string>& changes) {
  std::vector<std::string> all = {"WINEPREFIX=" QUILBEX_WINE_PREFIX,
                                  "WINEDEBUG=-all", "DISPLAY=",
                                  "WINEDLLOVERRIDES=mscoree,mshtml=",
                                  "LC_ALL=C.UTF-8", "-SOURCE_DATE_EPOCH"};
  if (!side.root.empty()) all.push_back("TMPDIR=" + side.root + "/tmp");
  all.insert(all.end(), changes.begin(), changes.end());
  return quilbex_test::ChangedEnvironment(all);
}

enum Stdout {
  REDIRECTED,  // standard output is a file
  PIPED,       // standard output is a pipe the test reads
  FULL,        // standard output is /dev/full
  CLOSED,      // there is no standard output
  GONE,        // standard output is a pipe whose reader has gone
};

// Runs program with argv (argv[0] included) in directory dir; standard
// output goes to outPath (as the kind says), standard error to errPath.
// Returns the exit status, 128 + signal, or -1 when the program cannot be
// started.
int Spawn(const std::string& program, const std::vector<std::string>& argv,
          const std::vector<std::string>& environment, const std::string& dir,
          Stdout kind, const std::string& outPath, const std::string& errPath) {
  std::vector<std::string> env = RunEnvironment(environment);
  std::vector<char*> envp = quilbex_test::NullTerminated(env);
  std::vector<std::string> words = argv;
  std::vector<char*> args = quilbex_test::NullTerminated(words);

  int pipeFds[2] = {-1, -1};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (kind == REDIRECTED) {
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
  } else if (kind == FULL) {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/full", O_WRONLY, 0);
  } else if (kind == CLOSED) {
    posix_spawn_file_actions_addclose(&actions, 1);
  } else {
    if (pipe(pipeFds) != 0) return -1;
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    if (kind == GONE) {
      close(pipeFds[0]);
      pipeFds[0] = -1;
    } else {
      posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    }
  }
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::string here = fs::current_path().string();
  int status = -1;
  pid_t pid;
  if (chdir(dir.c_str()) == 0 &&
      posix_spawn(&pid, program.c_str(), &actions, nullptr, args.data(),
                  envp.data()) == 0) {
    if (pipeFds[1] >= 0) close(pipeFds[1]);
    pipeFds[1] = -1;
    if (pipeFds[0] >= 0) {
      // Read while the program writes, so that a large document cannot
      // fill the pipe and stall it.
      std::ofstream out(outPath, std::ios::binary);
      char block[1 << 16];
      ssize_t n;
      while ((n = read(pipeFds[0], block, sizeof block)) > 0) {
        out.write(block, n);
      }
    }
    int raw = 0;
    waitpid(pid, &raw, 0);
    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  }
  if (chdir(here.c_str()) != 0) status = -1;
  posix_spawn_file_actions_destroy(&actions);
  for (int fd : pipeFds) {
    if (fd >= 0) close(fd);
  }
  return status;
}

// Runs a Wine tool (wineboot, cmd) and returns its status; output in outPath.
int RunWine(const std::vector<std::string>& words, const std::string& outPath) {
  std::vector<std::string> argv = {"timeout", "300", side.wine};
  argv.insert(argv.end(), words.begin(), words.end());
  return Spawn(FindInPath("timeout"), argv, {}, ".", REDIRECTED, outPath,
               outPath + ".err");
}

// "" when the files are equal, else where they first differ.
std::string CompareFiles(const std::string& a, const std::string& b) {
  std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
  if (!fa || !fb) return "cannot read " + (fa ? b : a);
  std::vector<char> ba(1 << 20), bb(1 << 20);
  long long offset = 0;
  for (;;) {
    fa.read(ba.data(), static_cast<std::streamsize>(ba.size()));
    fb.read(bb.data(), static_cast<std::streamsize>(bb.size()));
    size_t na = static_cast<size_t>(fa.gcount()), nb = static_cast<size_t>(fb.gcount());
    size_t n = na < nb ? na : nb;
    for (size_t i = 0; i < n; ++i) {
      if (ba[i] != bb[i]) {
        return "differ at byte " + std::to_string(offset + static_cast<long long>(i));
      }
    }
    if (na != nb) {
      return "one ends at byte " + std::to_string(offset + static_cast<long long>(n));
    }
    if (na == 0) return "";
    offset += static_cast<long long>(na);
  }
}

// Replaces each line feed by CR LF: the Linux messages as the Windows
// program's text-mode standard error writes them.
std::string WithCrLf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

Bytes PhotoJpeg(int unit, int density, int height, int width) {
  Jpeg j;
  j.Soi().Jfif(unit, density).Sof(0xC0, 8, height, width, 3).Segment(0xDA, Bytes(10, 1));
  for (int i = 0; i < 5000; ++i) j.bytes.push_back(static_cast<unsigned char>(i * 7));
  return j.Eoi().bytes;
}

Bytes WithScan(Jpeg j, size_t scanBytes) {
  j.Segment(0xDA, Bytes(10, 1));
  uint32_t x = 12345;
  for (size_t i = 0; i < scanBytes; ++i) {
    x = x * 1103515245u + 12345u;
    j.bytes.push_back(static_cast<unsigned char>(x >> 23));
  }
  return j.Eoi().bytes;
}

// The input files of every case, in side.inputs. A name with a backslash is
// a plain file on Linux and a file in the folder before the backslash on
// Windows: the same word of the command line reaches each program.
void WriteInputs() {
  const std::string d = side.inputs;
  fs::create_directories(d);
  Bytes photo = PhotoJpeg(0, 1, 480, 640);
  quilbex_test::WriteFile(d + "/photo.jpg", photo);
  quilbex_test::WriteFile(d + "/写真.jpg", photo);
  quilbex_test::WriteFile(d + "/bildé.jpg", photo);
  quilbex_test::WriteFile(d + "/a b.jpg", photo);
  quilbex_test::WriteFile(d + "/fig(1).jpg", photo);
  quilbex_test::WriteFile(d + "/-dash.jpg", photo);
  quilbex_test::WriteFile(d + "/dpi.jpg", PhotoJpeg(1, 300, 3000, 2400));
  quilbex_test::WriteFile(d + "/dpcm.jpg", PhotoJpeg(2, 118, 300, 200));
  quilbex_test::WriteFile(d + "/gray.jpg", WithScan(Jpeg().Soi().Sof(0xC1, 8, 50, 70, 1), 999));
  quilbex_test::WriteFile(d + "/cmyk.jpg",
                          WithScan(Jpeg().Soi().Adobe(2).Sof(0xC0, 8, 40, 30, 4), 1001));
  quilbex_test::WriteFile(d + "/plaincmyk.jpg", WithScan(Jpeg().Soi().Sof(0xC0, 8, 40, 30, 4), 1002));
  quilbex_test::WriteFile(d + "/progressive.jpg", WithScan(Jpeg().Soi().Sof(0xC2, 8, 20, 20, 3), 1003));
  quilbex_test::WriteFile(d + "/arith.jpg", WithScan(Jpeg().Soi().Sof(0xC9, 8, 20, 20, 1), 64));
  quilbex_test::WriteFile(d + "/lossless.jpg", WithScan(Jpeg().Soi().Sof(0xC3, 8, 20, 20, 1), 63));
  quilbex_test::WriteFile(d + "/twelve.jpg", WithScan(Jpeg().Soi().Sof(0xC0, 12, 4, 4, 1), 10));
  quilbex_test::WriteFile(d + "/two.jpg", WithScan(Jpeg().Soi().Sof(0xC0, 8, 4, 4, 2), 10));
  quilbex_test::WriteFile(d + "/nosof.jpg", WithScan(Jpeg().Soi(), 10));
  quilbex_test::WriteFile(d + "/truncated.jpg", Bytes(photo.begin(), photo.begin() + 25));
  quilbex_test::WriteFile(d + "/text.txt", quilbex_test::ToBytes("not a picture\r\n\x1a\n"));
  quilbex_test::WriteFile(d + "/empty.jpg", {});
  quilbex_test::WriteFile(d + "/old.eps", Bytes(10000, 'x'));
  // A MacBinary-like header before the JPEG stream, and bytes after its end
  // that look like line ends and end-of-file characters.
  Bytes junk(128, 0);
  junk[1] = 5;
  junk.insert(junk.end(), photo.begin(), photo.end());
  quilbex_test::WriteFile(d + "/junk.jpg", junk);
  Bytes tail = photo;
  for (int i = 0; i < 999; ++i) tail.push_back("\r\n\x1a\xff\0"[i % 5]);
  quilbex_test::WriteFile(d + "/tail.jpg", tail);
  // Zero groups for base-85's z, and every length modulo 4.
  for (int extra = 0; extra < 4; ++extra) {
    Jpeg j;
    j.Soi().Sof(0xC0, 8, 8, 8, 1).Segment(0xDA, Bytes(10, 0)).Raw(Bytes(64 + extra, 0));
    quilbex_test::WriteFile(d + "/zeros" + std::to_string(extra) + ".jpg", j.Eoi().bytes);
  }
  fs::copy_file(QUILBEX_SOURCE_DIR "/samples/sample.jpg", d + "/sample.jpg");
  quilbex_test::WriteFile(d + "/big.jpg",
                          WithScan(Jpeg().Soi().Jfif(1, 96).Sof(0xC0, 8, 3000, 4000, 3),
                                   50u * 1000 * 1000));
}

// A directory for one side of a case: a copy of the inputs (the large one
// linked), and for Windows the backslash name as a folder.
void PopulateCaseDir(const std::string& dir, bool windows) {
  fs::create_directories(dir);
  for (const fs::directory_entry& e : fs::directory_iterator(side.inputs)) {
    std::string name = e.path().filename().string();
    std::string to = dir + "/" + name;
    if (name == "big.jpg") {
      fs::create_hard_link(e.path(), to);
    } else {
      fs::copy_file(e.path(), to);
    }
  }
  Bytes photo = quilbex_test::ReadFile(side.inputs + "/photo.jpg");
  if (windows) {
    fs::create_directories(dir + "/sub");
    quilbex_test::WriteFile(dir + "/sub/photo.jpg", photo);
  } else {
    quilbex_test::WriteFile(dir + "/sub\\photo.jpg", photo);
  }
}

// The regular files of a case directory that both sides share by name.
std::set<std::string> ComparableFiles(const std::string& dir) {
  std::set<std::string> names;
  for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
    std::string name = e.path().filename().string();
    if (!e.is_regular_file() || name == "big.jpg" ||
        name.find('\\') != std::string::npos) {
      continue;
    }
    names.insert(name);
  }
  return names;
}

struct Case {
  std::vector<std::string> args;
  Stdout out = REDIRECTED;
  // Environment changes; SOURCE_DATE_EPOCH is 1425287107 unless changed.
  std::vector<std::string> env = {};
  bool maskDate = false;  // the documents carry the clock's date
};

std::string Label(const Case& c) {
  static const char* const kinds[] = {"redirected", "piped", "/dev/full", "closed",
                                      "gone"};
  std::string label = kinds[c.out];
  for (const std::string& e : c.env) label += " " + e;
  for (const std::string& a : c.args) label += " [" + a + "]";
  return label;
}

// Compares two outputs of a case, the creation date masked when asked.
void ExpectSameOutput(const std::string& linux, const std::string& windows,
                      bool maskDate, const std::string& what) {
  if (!maskDate) {
    EXPECT_EQ(CompareFiles(linux, windows), "") << what;
    return;
  }
  std::string a = ReadText(linux), b = ReadText(windows);
  const std::string document = "%!PS-Adobe-3.0";
  if (a.compare(0, document.size(), document) == 0) {
    EXPECT_TRUE(quilbex_test::MaskCreationDate(a)) << what;
    EXPECT_TRUE(quilbex_test::MaskCreationDate(b)) << what;
  }
  EXPECT_TRUE(a == b) << what << ": differ once the dates are masked";
}

// Runs one case on both sides and compares everything.
void RunCase(const Case& c, int number) {
  SCOPED_TRACE(Label(c));
  const std::string base = side.root + "/" + std::to_string(number);
  const std::string linuxDir = base + "/linux", windowsDir = base + "/windows";
  PopulateCaseDir(linuxDir, false);
  PopulateCaseDir(windowsDir, true);
  std::vector<std::string> env = {"SOURCE_DATE_EPOCH=1425287107"};
  env.insert(env.end(), c.env.begin(), c.env.end());

  // The Linux program is invoked under the Windows program's name, so that
  // the scanner's messages name both alike; Wine gives the Windows program
  // its full Windows path (Z:\...\quilbex.exe), cut at the last backslash.
  std::vector<std::string> linuxArgv = {"quilbex.exe"};
  linuxArgv.insert(linuxArgv.end(), c.args.begin(), c.args.end());
  int linuxStatus = Spawn(QUILBEX_BINARY, linuxArgv, env, linuxDir, c.out,
                          base + "/linux.out", base + "/linux.err");
  std::vector<std::string> windowsArgv = {side.wine, side.exe};
  windowsArgv.insert(windowsArgv.end(), c.args.begin(), c.args.end());
  int windowsStatus = Spawn(side.wine, windowsArgv, env, windowsDir, c.out,
                            base + "/windows.out", base + "/windows.err");

  ASSERT_GE(linuxStatus, 0) << "the Linux program did not start";
  ASSERT_GE(windowsStatus, 0) << "Wine did not start";
  EXPECT_EQ(windowsStatus, linuxStatus);
  std::string linuxErr = ReadText(base + "/linux.err");
  EXPECT_EQ(ReadText(base + "/windows.err"), WithCrLf(linuxErr));
  if (c.out == REDIRECTED || c.out == PIPED) {
    ExpectSameOutput(base + "/linux.out", base + "/windows.out", c.maskDate,
                     "standard output");
  }
  std::set<std::string> linuxFiles = ComparableFiles(linuxDir);
  EXPECT_EQ(ComparableFiles(windowsDir), linuxFiles);
  for (const std::string& name : linuxFiles) {
    if (fs::exists(windowsDir + "/" + name)) {
      ExpectSameOutput(linuxDir + "/" + name, windowsDir + "/" + name, c.maskDate,
                       "file " + name);
    }
  }
  if (!::testing::Test::HasFailure()) fs::remove_all(base);
}

class Windows : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!side.skipReason.empty()) GTEST_SKIP() << side.skipReason;
    ASSERT_TRUE(side.built) << "the cross build failed:\n" << side.buildLog;
    if (!side.wineSkipReason.empty()) GTEST_SKIP() << side.wineSkipReason;
  }
};

class WindowsBuild : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!side.skipReason.empty()) GTEST_SKIP() << side.skipReason;
    ASSERT_TRUE(side.built) << "the cross build failed:\n" << side.buildLog;
  }
};

TEST_F(WindowsBuild, ProgramNeedsNoDllBeyondTheSystems) {
  std::string dump = side.root + "/objdump.txt";
  std::string cmd = "x86_64-w64-mingw32-objdump -p '" + side.exe + "' > '" + dump + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  const std::set<std::string> system = {"kernel32.dll", "msvcrt.dll", "shell32.dll",
                                        "advapi32.dll", "user32.dll", "ucrtbase.dll"};
  std::string text = ReadText(dump);
  std::vector<std::string> dlls;
  const std::string key = "DLL Name: ";
  for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
    size_t end = text.find('\n', at);
    std::string name = text.substr(at + key.size(), end - at - key.size());
    for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    dlls.push_back(name);
    EXPECT_TRUE(system.count(name) == 1 || name.compare(0, 11, "api-ms-win-") == 0)
        << name << " is not part of Windows";
  }
  EXPECT_FALSE(dlls.empty());
}

// The libraries are static ones (nothing for the program to load), the
// cross build takes them rather than the build machine's own, and a second
// run of the script that built them finds them in place and leaves them as
// they are.
TEST_F(WindowsBuild, LibrariesAreStaticTakenAndBuiltOnce) {
  const std::string deps = QUILBEX_WINDOWS_DEPS_DIR;
  std::vector<std::string> made;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(deps + "/lib")) {
    std::string name = e.path().filename().string();
    made.push_back(name);
    EXPECT_EQ(name.find(".dll"), std::string::npos) << name << " is a shared library";
  }
  for (const char* wanted : {"liblcms2.a", "libjpeg.a", "lcms2.pc", "libjpeg.pc"}) {
    EXPECT_NE(std::find(made.begin(), made.end(), wanted), made.end()) << wanted;
  }
  const std::string cache = ReadText(QUILBEX_WINDOWS_BUILD_DIR "/CMakeCache.txt");
  for (const std::string& found :
       {"pkgcfg_lib_LCMS2_lcms2:FILEPATH=" + deps + "/lib/liblcms2.a\n",
        "pkgcfg_lib_LIBJPEG_jpeg:FILEPATH=" + deps + "/lib/libjpeg.a\n"}) {
    EXPECT_NE(cache.find(found), std::string::npos) << found;
  }

  const fs::file_time_type before = fs::last_write_time(deps + "/lib/libjpeg.a");
  const std::string log = side.root + "/windows-deps-again.log";
  std::string again = "bash '" QUILBEX_SOURCE_DIR "/scripts/windows-deps.sh' '" + deps +
                      "' > '" + log + "' 2>&1";
  EXPECT_EQ(std::system(again.c_str()), 0) << ReadText(log);
  EXPECT_NE(ReadText(log).find("windows-deps: up to date"), std::string::npos)
      << ReadText(log);
  EXPECT_TRUE(fs::last_write_time(deps + "/lib/libjpeg.a") == before);
}

// The zip holds the program, stripped, the README, the licence and the
// manual page as HTML (when groff is there to render it), in one folder.
TEST_F(WindowsBuild, ArchiveHoldsTheProgramAndItsDocuments) {
  const std::string listing = side.root + "/archive.txt";
  std::string cmd = "'" QUILBEX_CMAKE_COMMAND "' -E tar tf '" + side.archive + "' > '" +
                    listing + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::printf("%s:\n%s", fs::path(side.archive).filename().c_str(), ReadText(listing).c_str());
  std::set<std::string> names;
  std::istringstream lines(ReadText(listing));
  for (std::string line; std::getline(lines, line);) names.insert(line);
  const std::string folder = "quilbex-" QUILBEX_VERSION "-win64/";
  std::set<std::string> expected = {folder + "quilbex.exe", folder + "README.md",
                                    folder + "LICENSE.txt"};
  if (!FindInPath("groff").empty()) expected.insert(folder + "quilbex.html");
  EXPECT_EQ(names, expected);

  const std::string unpacked = side.root + "/unpacked/" + folder;
  EXPECT_EQ(CompareFiles(unpacked + "README.md", QUILBEX_SOURCE_DIR "/README.md"), "");
  EXPECT_EQ(CompareFiles(unpacked + "LICENSE.txt", QUILBEX_SOURCE_DIR "/LICENSE"), "");
  if (expected.count(folder + "quilbex.html") == 1) {
    std::string html = ReadText(unpacked + "quilbex.html");
    EXPECT_NE(html.find("<title>QUILBEX</title>"), std::string::npos);
    EXPECT_NE(html.find("MIT License"), std::string::npos);
  }
  const std::string symbols = side.root + "/symbols.txt";
  cmd = "x86_64-w64-mingw32-objdump -t '" + side.exe + "' > '" + symbols + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  EXPECT_NE(ReadText(symbols).find("no symbols"), std::string::npos) << "not stripped";
}

TEST_F(Windows, CommandLinesMatchTheLinuxBuild) {
  const std::vector<std::string> noDate = {"-SOURCE_DATE_EPOCH"};
  const std::vector<Case> cases = {
      // The usage text and the scanner's messages.
      {{}},
      {{"-b"}},
      {{"--help"}},
      {{"-x", "photo.jpg"}},
      {{"-bx", "photo.jpg"}},
      {{"-:", "photo.jpg"}},
      {{"-r"}},
      {{"-b", "-o"}},
      // The -r reader and its errors, which print numbers.
      {{"-r", "-5", "photo.jpg"}},
      {{"-r", "-0", "photo.jpg"}},
      {{"-r", "inf", "photo.jpg"}},
      {{"-r", "NaN", "photo.jpg"}},
      {{"-r", "1e39", "photo.jpg"}},
      {{"-r", "1e-30", "photo.jpg"}},
      {{"-r", "1e-50", "photo.jpg"}},
      {{"-r", "3e9", "photo.jpg"}},
      {{"-r", "1e-5", "photo.jpg"}},
      {{"-r", "71.12", "photo.jpg"}},
      {{"-r", "0.1", "photo.jpg"}},
      {{"-r72dpi", "photo.jpg"}},
      {{"-r", "0x10", "photo.jpg"}},
      {{"-r", "abc", "photo.jpg"}},
      {{"-r", "100", "-r", "0", "dpi.jpg"}},
      {{"-r0", "dpcm.jpg"}},
      {{"-r", "300", "dpi.jpg"}},
      {{"-r", "0", "photo.jpg"}},
      // Every encoding, fitted and placed.
      {{"photo.jpg"}},
      {{"-b", "photo.jpg"}},
      {{"-h", "photo.jpg"}},
      {{"-bh", "photo.jpg"}},
      {{"-h", "-b", "dpi.jpg"}},
      {{"-b", "-r", "72", "sample.jpg"}},
      {{"sample.jpg"}},
      {{"-h", "-r", "0", "sample.jpg"}},
      {{"gray.jpg"}},
      {{"-h", "cmyk.jpg"}},
      {{"-b", "plaincmyk.jpg"}},
      {{"-b", "progressive.jpg"}},
      {{"arith.jpg"}},
      {{"-h", "lossless.jpg"}},
      {{"zeros0.jpg"}},
      {{"zeros1.jpg"}},
      {{"-h", "zeros2.jpg"}},
      {{"zeros3.jpg"}},
      // Bytes before the start of the image and after its end.
      {{"junk.jpg"}},
      {{"-b", "junk.jpg"}},
      {{"-b", "tail.jpg"}},
      {{"-h", "tail.jpg"}},
      {{"tail.jpg"}},
      // Inputs that are refused, and files that cannot be opened.
      {{"twelve.jpg"}},
      {{"two.jpg"}},
      {{"nosof.jpg"}},
      {{"truncated.jpg"}},
      {{"text.txt"}},
      {{"empty.jpg"}},
      {{"-o", "out.eps", "twelve.jpg"}},
      {{"missing.jpg"}},
      {{"-"}},
      {{"-b-h", "photo.jpg"}},
      {{"-o", "out.eps", "missing.jpg"}},
      {{"-o", "old.eps", "missing.jpg"}},
      {{"-o", "nodir/out.eps", "photo.jpg"}},
      {{"-o", "nodir/x", "-x"}},
      // Output files.
      {{"-o", "out.eps", "photo.jpg"}},
      {{"-bo", "old.eps", "photo.jpg"}},
      {{"-hoout.eps", "sample.jpg"}},
      {{"-o", "first.eps", "-bofile", "photo.jpg"}},
      {{"-o", "-b", "photo.jpg"}},
      {{"--", "-dash.jpg"}},
      {{"photo.jpg", "-b", "other.jpg"}},
      // File names beyond ASCII, with blanks, parentheses and backslashes.
      {{"写真.jpg"}},
      {{"-b", "bildé.jpg"}},
      {{"-h", "-o", "写真.eps", "bildé.jpg"}},
      {{"sub\\photo.jpg"}},
      {{"a b.jpg"}},
      {{"-b", "fig(1).jpg"}},
      {{"写真 missing.jpg"}},
      // Through a pipe.
      {{"-b", "photo.jpg"}, PIPED},
      {{"-h", "sample.jpg"}, PIPED},
      {{"tail.jpg"}, PIPED},
      {{"-x"}, PIPED},
      // Output that cannot be written.
      {{"-b", "photo.jpg"}, FULL},
      {{"-h", "photo.jpg"}, FULL},
      {{"photo.jpg"}, FULL},
      {{"-b", "photo.jpg"}, CLOSED},
      {{"-h", "-r0", "photo.jpg"}, CLOSED},
      // A large file, to a redirection, a pipe and a file.
      {{"-b", "big.jpg"}},
      {{"big.jpg"}, PIPED},
      {{"-h", "-o", "big.eps", "big.jpg"}},
      // Creation dates: fixed up to the last second of the year 9999, else
      // the clock's local time.
      {{"photo.jpg"}, REDIRECTED, {"SOURCE_DATE_EPOCH=0"}},
      {{"photo.jpg"}, REDIRECTED, {"SOURCE_DATE_EPOCH=32503680000"}},
      {{"photo.jpg"}, REDIRECTED, {"SOURCE_DATE_EPOCH=253402300799"}},
      {{"photo.jpg"}, REDIRECTED, {"SOURCE_DATE_EPOCH=253402300800"}, true},
      {{"photo.jpg"}, REDIRECTED, {"SOURCE_DATE_EPOCH=yesterday"}, true},
      {{"-b", "photo.jpg"}, REDIRECTED, noDate, true},
      // A failed run leaves the -o file as it was; a good one replaces it.
      {{"-o", "old.eps", "text.txt"}},
      {{"-o", "new.eps", "text.txt"}},
      {{"-b", "-o", "old.eps", "photo.jpg"}},
      // Many files into a folder, here the case folder itself.
      {{"-d", ".", "-h", "photo.jpg", "写真.jpg", "text.txt", "missing.jpg", "gray.jpg"}},
      {{"-d", ".", "-j", "1", "a b.jpg", "cmyk.jpg", "-dash.jpg", "old.eps"}},
  };
  int number = 0;
  for (const Case& c : cases) RunCase(c, ++number);
}

// Many files in one run: cmd and PowerShell leave wildcards to the
// program, which expands them itself, sorted by name; the documents, the
// messages and the status are those of the Linux build given the same files.
TEST_F(Windows, ManyFilesFromWildcards) {
  const std::string base = side.root + "/many";
  const std::vector<std::string> pictures = {"photo.jpg", "写真.jpg", "a b.jpg", "gray.jpg",
                                             "sample.jpg", "cmyk.jpg"};
  for (const char* which : {"/linux", "/windows"}) {
    fs::create_directories(base + which + "/in/folder.jpg");  // a folder is no input
    for (const std::string& name : pictures) {
      fs::copy_file(side.inputs + "/" + name, base + which + "/in/" + name);
    }
    fs::copy_file(side.inputs + "/text.txt", base + which + "/in/text.jpg");
    fs::copy_file(side.inputs + "/photo.jpg", base + which + "/in/other.jpeg");
  }
  std::vector<std::string> matched = pictures;
  matched.push_back("text.jpg");
  std::sort(matched.begin(), matched.end());
  std::vector<std::string> linuxArgv = {"quilbex.exe", "-d", "out", "-b"};
  for (const std::string& name : matched) linuxArgv.push_back("in/" + name);
  const std::vector<std::string> env = {"SOURCE_DATE_EPOCH=1425287107"};
  int linuxStatus = Spawn(QUILBEX_BINARY, linuxArgv, env, base + "/linux", REDIRECTED,
                          base + "/linux.out", base + "/linux.err");
  int windowsStatus =
      Spawn(side.wine, {side.wine, side.exe, "-d", "out", "-b", "in/*.jpg"}, env,
            base + "/windows", REDIRECTED, base + "/windows.out", base + "/windows.err");
  EXPECT_EQ(linuxStatus, 1);  // text.jpg fails
  EXPECT_EQ(windowsStatus, linuxStatus);
  EXPECT_EQ(ReadText(base + "/windows.err"), WithCrLf(ReadText(base + "/linux.err")));
  std::set<std::string> documents = ComparableFiles(base + "/linux/out");
  EXPECT_EQ(documents.size(), pictures.size());
  EXPECT_EQ(ComparableFiles(base + "/windows/out"), documents);
  for (const std::string& name : documents) {
    EXPECT_EQ(CompareFiles(base + "/linux/out/" + name, base + "/windows/out/" + name), "")
        << name;
  }

  // A pattern that matches nothing fails for its word alone.
  windowsStatus = Spawn(side.wine, {side.wine, side.exe, "-d", "out2", "nothing*.png",
                                    "in/photo.jpg"},
                        env, base + "/windows", REDIRECTED, base + "/windows.out",
                        base + "/windows.err");
  EXPECT_EQ(windowsStatus, 1);
  EXPECT_EQ(ReadText(base + "/windows.err"),
            "nothing*.png: Error: no file matches 'nothing*.png'!\r\n"
            "Summary: 1 converted, 1 failed.\r\n");
  EXPECT_TRUE(fs::exists(base + "/windows/out2/photo.eps"));

  // Names that differ in letter case only are one document on Windows: the
  // second input is refused rather than overwriting the first's document.
  fs::create_directories(base + "/windows/case");
  fs::copy_file(side.inputs + "/photo.jpg", base + "/windows/case/PHOTO.jpg");
  windowsStatus = Spawn(side.wine, {side.wine, side.exe, "-d", "out3", "case/PHOTO.jpg",
                                    "in/photo.jpg"},
                        env, base + "/windows", REDIRECTED, base + "/windows.out",
                        base + "/windows.err");
  EXPECT_EQ(windowsStatus, 1);
  EXPECT_EQ(ReadText(base + "/windows.err"),
            "in/photo.jpg: Error: 'out3/photo.eps' is made from 'case/PHOTO.jpg' already - "
            "skipped!\r\n"
            "Summary: 1 converted, 1 failed.\r\n");
  EXPECT_EQ(ComparableFiles(base + "/windows/out3"), std::set<std::string>{"PHOTO.eps"});
  EXPECT_NE(ReadText(base + "/windows/out3/PHOTO.eps").find("%%Title: case/PHOTO.jpg\n"),
            std::string::npos);
  if (!::testing::Test::HasFailure()) fs::remove_all(base);
}

// The album recipe at the prompt: cmd leaves "*.jpg" to the program, which
// expands it for one document of pages (-f pdf, -f ps) as for -d. The
// document is the Linux build's given the matched names in sorted order.
TEST_F(Windows, OneDocumentFromWildcards) {
  const std::string base = side.root + "/album";
  const std::vector<std::string> pictures = {"photo.jpg", "写真.jpg", "a b.jpg", "gray.jpg",
                                             "sample.jpg", "cmyk.jpg"};
  for (const char* which : {"/linux", "/windows"}) {
    fs::create_directories(base + which + "/folder.jpg");  // a folder is no input
    for (const std::string& name : pictures) {
      fs::copy_file(side.inputs + "/" + name, base + which + "/" + name);
    }
  }
  fs::copy_file(side.exe, base + "/windows/quilbex.exe");
  std::vector<std::string> sorted = pictures;
  std::sort(sorted.begin(), sorted.end());
  const std::vector<std::string> env = {"SOURCE_DATE_EPOCH=1425287107"};
  for (const char* format : {"pdf", "ps"}) {
    SCOPED_TRACE(format);
    const std::string album = std::string("album.") + format;
    std::vector<std::string> linuxArgv = {"quilbex", "-f", format, "-o", album};
    linuxArgv.insert(linuxArgv.end(), sorted.begin(), sorted.end());
    int linuxStatus = Spawn(QUILBEX_BINARY, linuxArgv, env, base + "/linux", REDIRECTED,
                            base + "/linux.out", base + "/linux.err");
    int windowsStatus =
        Spawn(side.wine,
              {side.wine, "cmd", "/c", std::string("quilbex -f ") + format + " -o " + album +
                                           " *.jpg"},
              env, base + "/windows", REDIRECTED, base + "/windows.out", base + "/windows.err");
    EXPECT_EQ(linuxStatus, 0);
    EXPECT_EQ(windowsStatus, 0);
    EXPECT_EQ(ReadText(base + "/windows.err"), WithCrLf(ReadText(base + "/linux.err")));
    EXPECT_EQ(CompareFiles(base + "/linux/" + album, base + "/windows/" + album), "");
  }
  // A pattern that matches nothing ends the run before any document.
  int status = Spawn(side.wine, {side.wine, side.exe, "-f", "pdf", "-o", "none.pdf",
                                 "photo.jpg", "nothing*.png"},
                     env, base + "/windows", REDIRECTED, base + "/windows.out",
                     base + "/windows.err");
  EXPECT_EQ(status, 1);
  EXPECT_EQ(ReadText(base + "/windows.err"), "Error: no file matches 'nothing*.png'!\r\n");
  EXPECT_FALSE(fs::exists(base + "/windows/none.pdf"));
  if (!::testing::Test::HasFailure()) fs::remove_all(base);
}

// Paths as a Windows user types them at the prompt: the program name in the
// messages is what follows the last '\\' or '/'; cmd's redirection gets the
// document byte for byte.
TEST_F(Windows, RunsFromTheCommandPrompt) {
  const std::string dir = side.root + "/prompt";
  PopulateCaseDir(dir, true);
  fs::copy_file(side.exe, dir + "/quilbex.exe");
  const struct {
    std::string line;
    std::string err;
  } cases[] = {
      {"quilbex.exe -x", "quilbex.exe: illegal option -- x\r\n"},
      {"quilbex -r", "quilbex: option requires an argument -- r\r\n"},
      {".\\quilbex.exe -x", "quilbex.exe: illegal option -- x\r\n"},
      {"..\\prompt\\quilbex -x", "quilbex: illegal option -- x\r\n"},
      {"./quilbex.exe -x", "quilbex.exe: illegal option -- x\r\n"},
      {"..\\prompt/quilbex -x", "quilbex: illegal option -- x\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    int status = Spawn(side.wine, {side.wine, "cmd", "/c", c.line}, {}, dir, REDIRECTED,
                       side.root + "/prompt.out", side.root + "/prompt.err");
    EXPECT_EQ(status, 1);
    std::string err = ReadText(side.root + "/prompt.err");
    EXPECT_EQ(err.substr(0, c.err.size()), c.err);
  }

  Spawn(QUILBEX_BINARY, {"quilbex", "-b", "sample.jpg"}, {"SOURCE_DATE_EPOCH=1"},
        side.inputs, REDIRECTED, side.root + "/linux.eps", side.root + "/linux.err");
  int status = Spawn(side.wine,
                     {side.wine, "cmd", "/c", "quilbex -b sample.jpg > prompt.eps"},
                     {"SOURCE_DATE_EPOCH=1"}, dir, REDIRECTED, side.root + "/prompt.out",
                     side.root + "/prompt.err");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(CompareFiles(side.root + "/linux.eps", dir + "/prompt.eps"), "");
}

// Where Windows itself behaves otherwise, the program still never ends with
// success after a failure.
TEST_F(Windows, FailuresOfItsOwnEndWithTheRightStatus) {
  const std::string dir = side.root + "/own";
  PopulateCaseDir(dir, true);
  fs::create_directories(dir + "/folder");
  // A reader that has gone: Linux ends the program by SIGPIPE; on Windows
  // the write fails and is reported.
  for (const char* encoding : {"-b", "-h", "-r0"}) {
    SCOPED_TRACE(encoding);
    int status = Spawn(side.wine, {side.wine, side.exe, encoding, "big.jpg"}, {}, dir,
                       GONE, dir + "/../own.out", dir + "/../own.err");
    EXPECT_EQ(status, 1);
    std::string err = ReadText(dir + "/../own.err");
    const std::string message = "quilbex: write error - exit!\r\n";
    ASSERT_GE(err.size(), message.size());
    EXPECT_EQ(err.substr(err.size() - message.size()), message);
  }
  // A folder cannot be opened as a file on Windows at all.
  int status = Spawn(side.wine, {side.wine, side.exe, "folder"}, {}, dir, REDIRECTED,
                     dir + "/../own.out", dir + "/../own.err");
  EXPECT_EQ(status, 1);
  EXPECT_EQ(ReadText(dir + "/../own.err"),
            "Error: couldn't read JPEG file 'folder'!\r\n"
            "Error: cannot read 'folder': Permission denied!\r\n");
  status = Spawn(side.wine, {side.wine, side.exe, "-o", "folder", "photo.jpg"}, {}, dir,
                 REDIRECTED, dir + "/../own.out", dir + "/../own.err");
  EXPECT_EQ(status, 255);
  EXPECT_EQ(ReadText(dir + "/../own.err"),
            "Error: cannot open output file folder.\r\n"
            "Error: cannot write 'folder': Permission denied!\r\n");
  // The null device is written to, not emptied.
  status = Spawn(side.wine, {side.wine, side.exe, "-o", "NUL", "photo.jpg"}, {}, dir,
                 REDIRECTED, dir + "/../own.out", dir + "/../own.err");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ReadText(dir + "/../own.err"),
            "Note on file 'photo.jpg': 640x480 pixel, 3 color components\r\n"
            "Note: image width exceeds height - producing landscape output!\r\n");
  EXPECT_FALSE(fs::exists(dir + "/NUL"));
}

// The parts of the platform layer that the table cannot reach from the
// command line (temporary files, same-file checks, pipes), checked by a
// program of their own in a Windows process.
TEST_F(Windows, PlatformLayerHoldsInAWindowsProcess) {
  const std::string dir = side.root + "/probe";
  fs::create_directories(dir + "/probe-tmp");
  const std::string probe = QUILBEX_WINDOWS_BUILD_DIR "/platform_probe.exe";
  int status = Spawn(side.wine, {side.wine, probe, "probe-tmp"}, {}, dir, REDIRECTED,
                     side.root + "/probe.out", side.root + "/probe.err");
  std::string said = ReadText(side.root + "/probe.out");
  EXPECT_EQ(status, 0) << said << ReadText(side.root + "/probe.err");
  EXPECT_NE(said.find("0 failed"), std::string::npos) << said;
}

// The lines of a build log that say what went wrong: apt's errors and
// warnings, and the script's own words.
std::string Complaints(const std::string& log) {
  std::istringstream lines(log);
  std::string said;
  for (std::string line; std::getline(lines, line);) {
    if (line.compare(0, 3, "E: ") == 0 || line.compare(0, 3, "W: ") == 0 ||
        line.compare(0, 14, "windows-deps: ") == 0) {
      said += line + "\n";
    }
  }
  return said;
}

// Builds the Windows program and starts Wine; sets side.skipReason when the
// tools or the libraries' source packages are missing, side.wineSkipReason
// when Wine cannot start.
void Prepare() {
  if (FindInPath("x86_64-w64-mingw32-g++").empty()) {
    side.skipReason =
        "x86_64-w64-mingw32-g++ is missing (Debian package g++-mingw-w64-x86-64)";
    return;
  }
  const std::string build = QUILBEX_WINDOWS_BUILD_DIR;
  side.root = build + "-runs";
  fs::remove_all(side.root);
  fs::create_directories(side.root + "/tmp");

  // The libraries the program links, Little CMS 2 and libjpeg-turbo, built
  // for Windows from Debian's source packages into a folder of the build
  // tree by the first run (a few minutes), and kept for the runs after it.
  const std::string depsLog = side.root + "/windows-deps.log";
  std::printf("windows_test: Little CMS 2 and libjpeg-turbo for Windows in %s\n",
              QUILBEX_WINDOWS_DEPS_DIR);
  std::fflush(stdout);
  std::string deps = "bash '" QUILBEX_SOURCE_DIR "/scripts/windows-deps.sh' '"
                     QUILBEX_WINDOWS_DEPS_DIR "' > '" + depsLog + "' 2>&1";
  int raw = std::system(deps.c_str());
  int depsStatus = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  if (depsStatus == 77) {
    side.skipReason = "the Debian source packages lcms2 and libjpeg-turbo cannot be "
                      "fetched here, so the Windows program cannot be built:\n" +
                      Complaints(ReadText(depsLog));
    return;
  }
  if (depsStatus != 0) {
    side.buildLog = "scripts/windows-deps.sh failed:\n" + ReadText(depsLog);
    return;
  }

  const std::string log = side.root + "/build.log";
  std::string configure = std::string("'" QUILBEX_CMAKE_COMMAND "' -S '" QUILBEX_SOURCE_DIR
                                      "' -B '") + build +
                          "' -G '" QUILBEX_CMAKE_GENERATOR
                          "' -DCMAKE_TOOLCHAIN_FILE='" QUILBEX_SOURCE_DIR
                          "/cmake/mingw-w64-x86_64.cmake' -DCMAKE_BUILD_TYPE=Release"
                          " -DQUILBEX_WINDOWS_DEPS='" QUILBEX_WINDOWS_DEPS_DIR "'"
                          " -DQUILBEX_TESTS=OFF -DQUILBEX_WERROR=ON > '" + log + "' 2>&1";
  std::string compile = "'" QUILBEX_CMAKE_COMMAND "' --build '" + build +
                        "' -j 2 --target all platform_probe >> '" + log + "' 2>&1";
  // The program the cases run is the one a Windows user gets: cpack packs
  // the build into the zip, which is unpacked here.
  const std::string folder = "quilbex-" QUILBEX_VERSION "-win64";
  side.archive = build + "/" + folder + ".zip";
  fs::remove(side.archive);
  fs::create_directories(side.root + "/unpacked");
  std::string pack = "cd '" + build + "' && '" QUILBEX_CPACK_COMMAND "' -G ZIP >> '" + log +
                     "' 2>&1";
  std::string unpack = "cd '" + side.root + "/unpacked' && '" QUILBEX_CMAKE_COMMAND
                       "' -E tar xf '" + side.archive + "' >> '" + log + "' 2>&1";
  side.built = std::system(configure.c_str()) == 0 && std::system(compile.c_str()) == 0 &&
               std::system(pack.c_str()) == 0 && std::system(unpack.c_str()) == 0;
  side.buildLog = ReadText(log);
  side.exe = side.root + "/unpacked/" + folder + "/quilbex.exe";
  if (!side.built) return;

  for (const char* loader : {"/usr/lib/wine/wine64", "/usr/lib64/wine/wine64"}) {
    if (access(loader, X_OK) == 0) side.wine = loader;
  }
  if (side.wine.empty()) side.wine = FindInPath("wine64");
  if (side.wine.empty()) side.wine = FindInPath("wine");
  side.wineserver = fs::path(side.wine).parent_path().string() + "/wineserver";
  if (access(side.wineserver.c_str(), X_OK) != 0) side.wineserver = FindInPath("wineserver");
  if (side.wine.empty() || side.wineserver.empty()) {
    side.wineserver.clear();
    side.wineSkipReason = "Wine is missing (Debian packages wine and wine64)";
    return;
  }

  // Wine: a prefix of its own in the build tree, made on the first run.
  std::printf("windows_test: starting Wine (%s, prefix %s)\n", side.wine.c_str(),
              QUILBEX_WINE_PREFIX);
  std::fflush(stdout);
  const std::string wineLog = side.root + "/wine.log";
  int boot = 0;
  if (!fs::exists(QUILBEX_WINE_PREFIX "/system.reg")) {
    boot = RunWine({"wineboot", "-i"}, wineLog);
  }
  // One server for all the runs, kept a minute after the last: the server
  // that wineboot started is let go first, since a second one cannot start
  // beside it.
  Spawn(side.wineserver, {side.wineserver, "-w"}, {}, ".", REDIRECTED,
        side.root + "/server.log", side.root + "/server.err");
  Spawn(side.wineserver, {side.wineserver, "-p60"}, {}, ".", REDIRECTED,
        side.root + "/server.log", side.root + "/server.err");
  int echo = RunWine({"cmd", "/c", "echo", "quilbex-wine-ready"}, wineLog + ".echo");
  std::string said = ReadText(wineLog + ".echo");
  if (boot != 0 || echo != 0 || said.find("quilbex-wine-ready") == std::string::npos) {
    side.wineSkipReason = "Wine cannot start here (wineboot status " +
                          std::to_string(boot) + ", cmd status " + std::to_string(echo) +
                          "): " + ReadText(wineLog + ".err") +
                          ReadText(wineLog + ".echo.err");
    return;
  }
  side.inputs = side.root + "/inputs";
  WriteInputs();
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  Prepare();
  const std::string skipped = side.skipReason + side.wineSkipReason;
  if (!skipped.empty()) std::printf("windows_test: SKIPPED: %s\n", skipped.c_str());
  int result = RUN_ALL_TESTS();
  if (!side.wineserver.empty() && !side.root.empty()) {
    Spawn(side.wineserver, {side.wineserver, "-k"}, {}, ".", REDIRECTED,
          side.root + "/server.log", side.root + "/server.err");
  }
  // The inputs and runs are kept for a look only when something failed.
  if (result == 0 && !side.root.empty()) fs::remove_all(side.root);
  if (result == 0 && !skipped.empty()) return 77;
  return result;
}
