// The cost of each file in a run of many: counted with strace -c, the
// system calls that grow with the number of pictures stay a handful per
// file, and the working memory is mapped once per run, not once per
// picture. Counts, not times, so that the machine's load does not matter.
#include <sys/resource.h>

#include <sstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support.h"

namespace {

using quilbex_test::Jpeg;
using quilbex_test::RunResult;
using quilbex_test::RunShell;

// Built with AddressSanitizer, the program maps memory of its own as it
// goes.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool SANITIZED = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool SANITIZED = true;
#else
constexpr bool SANITIZED = false;
#endif
#else
constexpr bool SANITIZED = false;
#endif

constexpr int FEW = 10;
constexpr int MANY = 1000;

// A tiny picture of 8 by 8 pixels: its header and a little data.
quilbex_test::Bytes TinyJpeg(int serial) {
  Jpeg j;
  j.Soi().Jfif(1, 72).Sof(0xC0, 8, 8, 8, 3).Segment(0xDA, quilbex_test::Bytes(10, 1));
  for (int i = 0; i < 200; ++i) j.bytes.push_back(static_cast<unsigned char>(i * 7 + serial));
  return j.Eoi().bytes;
}

// The calls of each name in strace -c's table, and "total".
std::map<std::string, long> ParseCounts(const std::string& table) {
  std::map<std::string, long> counts;
  std::istringstream lines(table);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::vector<std::string> w;
    std::string word;
    while (words >> word) w.push_back(word);
    // % time, seconds, usecs/call, calls, [errors,] name
    if (w.size() < 5 || w[0].find_first_not_of("0123456789.") != std::string::npos) continue;
    counts[w.back()] = std::atol(w[3].c_str());
  }
  return counts;
}

// The calls that the program makes itself: all of them, less, in a
// sanitizer build, the mappings of the sanitizer's own allocator.
long ProgramCalls(std::map<std::string, long>& counts) {
  long total = counts["total"];
  if (SANITIZED) {
    for (const char* mapping : {"mmap", "munmap", "madvise", "mprotect"}) {
      total -= counts[mapping];
    }
  }
  return total;
}

class SystemCalls : public ::testing::Test {
 protected:
  void SetUp() override {
    if (RunShell("strace -f -c -o /dev/null true").status != 0) {
      GTEST_SKIP() << "strace is missing or cannot trace here (Debian package strace)";
    }
    for (int i = 0; i < MANY; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "/p%04d.jpg", i);
      quilbex_test::WriteFile(dir_.path + name, TinyJpeg(i));
    }
  }

  // The counts of one run over the first count pictures, with the given
  // options before them.
  std::map<std::string, long> Count(const std::string& options, int count) {
    RunResult r = RunShell(
        "cd \"$DIR\" && rm -rf out doc counts.txt && "
        "strace -f -c -o counts.txt \"$QUILBEX\" $1 $(printf '%s\\n' p*.jpg | head -n \"$2\") "
        "2>/dev/null && cat counts.txt",
        // The leak checker of a sanitizer build cannot work under strace's
        // tracing, and ends the run; the calls are counted all the same.
        {options, std::to_string(count)},
        {"SOURCE_DATE_EPOCH=0", "DIR=" + dir_.path, "ASAN_OPTIONS=detect_leaks=0"},
        {64LL * 1024 * 1024, 600});
    EXPECT_EQ(r.status, 0) << options << "\n" << r.err;
    std::map<std::string, long> counts = ParseCounts(r.out);
    EXPECT_GT(counts["total"], 0) << r.out;
    return counts;
  }

  quilbex_test::TempFolder dir_;
};

TEST_F(SystemCalls, EachPictureOfADocumentCostsAFewCallsAndNoMapping) {
  // The calls that grow with the files: those of the larger run less those
  // of the smaller, whose start and end are the same.
  const struct {
    const char* options;
    double perFile;
    long passes;  // the times each file is opened and read
  } cases[] = {
      // Open, one status call, one read and close, twice: every header is
      // scanned before the document begins, and each file read again for
      // its page. The document leaves in 1 MiB blocks, a small share of a
      // write a file.
      {"-f pdf -o doc", 8.05, 2},
      {"-f ps -o doc", 8.05, 2},
      // Each document of -d is a file of its own, written beside its
      // place and renamed into it where nothing stands (open, write,
      // close, rename); the room above 8 is for a sanitizer build's
      // occasional call of its own.
      {"-d out -j 1", 8.05, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    std::map<std::string, long> few = Count(c.options, FEW);
    std::map<std::string, long> many = Count(c.options, MANY);
    const double perFile =
        static_cast<double>(ProgramCalls(many) - ProgramCalls(few)) / (MANY - FEW);
    std::printf("syscalls: %s: %.2f system calls per file (%ld for %d files, %ld for %d)\n",
                c.options, perFile, many["total"], MANY, few["total"], FEW);
    EXPECT_LE(perFile, c.perFile);
    EXPECT_LE(many["read"] - few["read"], c.passes * (MANY - FEW) + 2);
    EXPECT_LE(many["newfstatat"] + many["fstat"] - few["newfstatat"] - few["fstat"],
              c.passes * (MANY - FEW) + 2);
    EXPECT_LE(many["lseek"] - few["lseek"], 2);
    if (!SANITIZED) {
      // The memory of the run is mapped once, whatever the number of files.
      EXPECT_LE(many["mmap"] + many["munmap"] - few["mmap"] - few["munmap"], 2);
    }
  }
}

// A document of many pictures holds no more than one of them in memory at
// a time: 1,000 pictures of 32 KB (32 MB in all) stay under 16 MiB resident.
// Holding every file's bytes between the scan and the pages, as once, took
// all 32 MB, at a page fault for each 4 KiB.
TEST(Memory, ADocumentOfManyPicturesHoldsOnePictureAtATime) {
  if (SANITIZED || quilbex_test::UnderValgrind()) {
    GTEST_SKIP() << "a sanitizer or valgrind keeps memory of its own";
  }
  quilbex_test::TempFolder dir;
  Jpeg j;
  j.Soi().Jfif(1, 72).Sof(0xC0, 8, 64, 64, 3).Segment(0xDA, quilbex_test::Bytes(10, 1));
  for (int i = 0; i < 32 * 1024; ++i) j.bytes.push_back(static_cast<unsigned char>(i * 7 & 0x7F));
  const quilbex_test::Bytes picture = j.Eoi().bytes;
  for (int i = 0; i < MANY; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/p%04d.jpg", i);
    quilbex_test::WriteFile(dir.path + name, picture);
  }
  for (const char* options : {"-f pdf", "-f ps -b"}) {
    SCOPED_TRACE(options);
    RunResult r = RunShell("cd \"$DIR\" && \"$QUILBEX\" $1 -o doc p*.jpg && rm doc",
                           {options}, {"DIR=" + dir.path}, {64LL * 1024 * 1024, 120});
    EXPECT_EQ(r.status, 0) << r.err;
  }
  // The largest of the processes run so far: the shells and the program.
  struct rusage usage;
  ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &usage), 0);
  std::printf("memory: %ld KiB at most resident for %d pictures of 32 KB\n",
              usage.ru_maxrss, MANY);
  EXPECT_LT(usage.ru_maxrss, 16L * 1024);
}

// What a one-file run costs before its picture: the memory it touches at
// start, counted as the page faults of the process (a table of 1 MiB that
// was set up at start once cost 256 of them, more than all the rest).
TEST(StartUp, AOneFileRunTouchesLittleMemory) {
  if (SANITIZED || quilbex_test::UnderValgrind()) {
    GTEST_SKIP() << "a sanitizer or valgrind maps memory of its own";
  }
  quilbex_test::TempFolder dir;
  const std::string picture = dir.path + "/tiny.jpg";
  quilbex_test::WriteFile(picture, TinyJpeg(0));
  struct rusage before, after;
  ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &before), 0);
  RunResult r = quilbex_test::RunProgram({"-o", dir.path + "/tiny.eps", picture});
  ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &after), 0);
  EXPECT_EQ(r.status, 0) << r.err;
  const long faults = after.ru_minflt - before.ru_minflt + after.ru_majflt - before.ru_majflt;
  std::printf("start-up: %ld page faults for a one-file run\n", faults);
  // About 100 here: the program, its libraries and the C library's own.
  EXPECT_LT(faults, 200);
}

}  // namespace
