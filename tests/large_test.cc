// Inputs larger than 4 GiB, made as sparse files so that they take no real
// disk space: more than 2 GiB before the SOI marker, and more than 4 GiB
// after the EOI marker. Labelled "large" for CTest.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "eps/writer.h"
#include "support.h"

namespace {

using quilbex_test::Bytes;
using quilbex_test::Jpeg;

constexpr long long GIB = 1024LL * 1024 * 1024;

// The runs here read gigabytes, and the pipe's temporary copy takes 1 GiB:
// bounded all the same, by a limit above that and a timeout that holds
// under the sanitizers too.
const quilbex_test::RunLimits LARGE_RUN = {2 * GIB, 600};

// Built with AddressSanitizer, the program needs far more memory of its own.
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

Bytes SmallJpeg() {
  Jpeg j;
  j.Soi().Jfif(1, 72).Sof(0xC0, 8, 30, 40, 3).Segment(0xDA, Bytes(10, 1));
  for (int i = 0; i < 1000; ++i) j.bytes.push_back(static_cast<unsigned char>(i * 31));
  return j.Eoi().bytes;
}

// Writes data at offset in a new file of the given total size; the rest is
// a hole that reads as zero bytes.
bool MakeSparse(const std::string& path, long long offset, const Bytes& data,
                long long size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = fseeko(f, offset, SEEK_SET) == 0 &&
            std::fwrite(data.data(), 1, data.size(), f) == data.size();
  ok = std::fclose(f) == 0 && ok;
  return ok && truncate(path.c_str(), size) == 0;
}

// An output that keeps only the head and the tail of what it is given.
struct Summary {
  std::string head;
  std::string tail;
  long long size = 0;
};

ssize_t SummaryWrite(void* cookie, const char* data, size_t n) {
  auto* s = static_cast<Summary*>(cookie);
  if (s->head.size() < 4096) s->head.append(data, std::min(n, 4096 - s->head.size()));
  s->tail.append(data, n);
  if (s->tail.size() > 4096) s->tail.erase(0, s->tail.size() - 4096);
  s->size += static_cast<long long>(n);
  return static_cast<ssize_t>(n);
}

// Converts the file at path in process, in the given encoding, into a
// Summary; returns WriteEps's status, or -1 when the file cannot be opened.
int ConvertIntoSummary(const std::string& path, int encoding, Summary& summary) {
  quilbex::ImageInfo info;
  info.fileName = "big.jpg";
  info.dataEncoding = encoding;
  info.input = std::fopen(path.c_str(), "rb");
  if (info.input == nullptr) return -1;
  cookie_io_functions_t io = {nullptr, SummaryWrite, nullptr, nullptr};
  FILE* output = fopencookie(&summary, "w", io);
  quilbex_test::Capture err;
  int status = quilbex::WriteEps(info, output, err.stream);
  std::fclose(output);
  std::fclose(info.input);
  return status;
}

// Peak resident memory of one run, as GNU time reports it. GNU time forks a
// small process of its own, so the figure is the program's, not this test's
// (a child spawned from here would start out with this process's pages).
long PeakMemoryKiB(const char* option, const std::string& input) {
  std::string report = input + ".rss";
  // Bounded like every run here: a stall fails in minutes, not hours.
  std::string command = "timeout 600 /usr/bin/time -f %M -o '" + report + "' " +
                        QUILBEX_BINARY + " " + option + " '" + input + "' >/dev/null 2>/dev/null";
  if (std::system(command.c_str()) != 0) return -1;
  long kib = std::atol(quilbex_test::ToString(quilbex_test::ReadFile(report)).c_str());
  unlink(report.c_str());
  return kib;
}

class Large : public ::testing::Test {
 protected:
  // Everything the test makes goes in here, and goes with it.
  quilbex_test::TempFolder folder_;
  const std::string dir_ = folder_.path;
};

TEST_F(Large, MoreThanTwoGibibytesBeforeTheStartOfImage) {
  const long long prefix = 2 * GIB + 12345;
  Bytes jpeg = SmallJpeg();
  std::string path = dir_ + "/big.jpg";
  ASSERT_TRUE(MakeSparse(path, prefix, jpeg, prefix + static_cast<long long>(jpeg.size())));

  if (access("/usr/bin/time", X_OK) != 0) GTEST_SKIP() << "GNU time is missing";
  quilbex_test::RunResult r = quilbex_test::RunProgram({"-b", path}, {}, nullptr, LARGE_RUN);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1),
            "Note: skipped " + std::to_string(prefix) + " bytes Probably Macintosh JPEG file?\n");
  quilbex_test::DocumentParts parts = quilbex_test::SplitDocument(r.out, 0);
  EXPECT_TRUE(parts.ok);
  EXPECT_EQ(parts.data, jpeg);
  std::string smallPath = dir_ + "/small.jpg";
  quilbex_test::WriteFile(smallPath, jpeg);
  long small = PeakMemoryKiB("", smallPath);
  long big = PeakMemoryKiB("", path);
  unlink(smallPath.c_str());
  std::printf("large: peak memory %ld KiB for %zu bytes, %ld KiB with %lld bytes before SOI\n",
              small, jpeg.size(), big, prefix);
  EXPECT_GT(small, 0);
  EXPECT_LT(big, small + 1024);
}

TEST_F(Large, MoreThanFourGibibytesAfterTheEndOfImage) {
  if (access("/usr/bin/time", X_OK) != 0) GTEST_SKIP() << "GNU time is missing";
  Bytes jpeg = SmallJpeg();
  const long long size = 4 * GIB + 777;
  std::string path = dir_ + "/big.jpg";
  ASSERT_TRUE(MakeSparse(path, 0, jpeg, size));

  // In process, through a stream that keeps the head and tail only: the
  // data section starts with the SOI marker and carries every byte, as
  // hexadecimal text (binary mode refuses data this large).
  Summary summary;
  EXPECT_EQ(ConvertIntoSummary(path, quilbex::ENCODING_HEX, summary), 0);
  size_t exec = summary.head.find("} exec\n");
  ASSERT_NE(exec, std::string::npos);
  long long headerSize = static_cast<long long>(exec + 7);
  EXPECT_EQ(summary.head.substr(exec + 7, 64), quilbex_test::ReferenceHex(jpeg).substr(1, 64));
  // Two digits per byte, a line feed after every 64 digits, then ">".
  const long long digits = 2 * size;
  EXPECT_EQ(summary.size, headerSize + digits + digits / 64 + 1 + 7);
  EXPECT_EQ(summary.tail.substr(summary.tail.size() - 8), ">\n%%EOF\n");
  // The last line holds the digits of the last bytes of the hole: zeros.
  const size_t lastLine = static_cast<size_t>(digits % 64);
  EXPECT_EQ(summary.tail.substr(summary.tail.size() - 8 - lastLine - 65, lastLine + 65),
            std::string(64, '0') + "\n" + std::string(lastLine, '0'));

  // The program itself, in each encoding: peak memory stays that of a small
  // file.
  std::string smallPath = dir_ + "/small.jpg";
  quilbex_test::WriteFile(smallPath, jpeg);
  for (const char* encoding : {"-h", "-r72"}) {
    long small = PeakMemoryKiB(encoding, smallPath);
    long big = PeakMemoryKiB(encoding, path);
    std::printf("large: %s peak memory %ld KiB for %zu bytes, %ld KiB for %lld bytes\n",
                encoding, small, jpeg.size(), big, size);
    EXPECT_GT(small, 0);
    EXPECT_LT(big, small + 1024);
  }
  unlink(smallPath.c_str());

  // With -t the picture alone is carried, also in binary mode, which
  // without -t refuses data this large; without -t a note tells of the rest.
  Jpeg picture;
  picture.Soi().Sof(0xC0, 8, 30, 40, 3).Segment(0xDA, Bytes(10, 1));
  for (int i = 0; i < 1000; ++i) picture.bytes.push_back(static_cast<unsigned char>(i % 255));
  jpeg = picture.Eoi().bytes;
  ASSERT_TRUE(MakeSparse(path, 0, jpeg, size));
  quilbex_test::RunResult r = quilbex_test::RunProgram({"-t", "-b", path});
  EXPECT_EQ(r.status, 0);
  quilbex_test::DocumentParts parts = quilbex_test::SplitDocument(r.out, 0);
  EXPECT_TRUE(parts.ok);
  EXPECT_EQ(parts.data, jpeg);
  EXPECT_EQ(r.err.find("after the end of the picture"), std::string::npos);
  r = quilbex_test::RunProgram({"-h", "-o", "/dev/null", path});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("Note: " + std::to_string(size - static_cast<long long>(jpeg.size())) +
                       " bytes after the end of the picture are carried - use -t to leave "
                       "them out.\n"),
            std::string::npos)
      << r.err;
}

// Binary mode announces its data length as a PostScript integer: up to
// 2147483647 bytes from the SOI marker it converts, one byte more it refuses
// before writing anything.
TEST_F(Large, BinaryModeStopsAtTheLargestPostScriptInteger) {
  Bytes jpeg = SmallJpeg();
  const long long largest = 2147483647;
  const long long prefix = 100;
  std::string path = dir_ + "/big.jpg";

  ASSERT_TRUE(MakeSparse(path, prefix, jpeg, prefix + largest + 1));
  quilbex_test::RunResult r = quilbex_test::RunProgram({"-b", path}, {}, nullptr, LARGE_RUN);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.substr(r.err.find("Error:")),
            "Error: JPEG data of 2147483648 bytes is too large for binary mode - use -h "
            "or the default encoding!\n");
  // -o: the file is created as the option is read, and stays empty.
  std::string eps = dir_ + "/big.eps";
  r = quilbex_test::RunProgram({"-b", "-o", eps, path}, {}, nullptr, LARGE_RUN);
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(quilbex_test::ReadFile(eps).empty());
  unlink(eps.c_str());

  // The largest length that fits, in process through a stream that keeps
  // the head and tail only.
  ASSERT_EQ(truncate(path.c_str(), prefix + largest), 0);
  Summary summary;
  EXPECT_EQ(ConvertIntoSummary(path, quilbex::ENCODING_BINARY, summary), 0);
  EXPECT_NE(summary.head.find("\n/RawData currentfile 2147483647 () /SubFileDecode filter def\n"),
            std::string::npos);
  const std::string begin = "}\n%%BeginBinary: 2147483652\nexec ";
  size_t at = summary.head.find(begin);
  ASSERT_NE(at, std::string::npos);
  long long headerSize = static_cast<long long>(at + begin.size());
  EXPECT_EQ(summary.head.substr(at + begin.size(), jpeg.size()), quilbex_test::ToString(jpeg));
  EXPECT_EQ(summary.size, headerSize + largest + 19);
  EXPECT_EQ(summary.tail.substr(summary.tail.size() - 29),
            std::string(10, '\0') + "\n%%EndBinary\n%%EOF\n");
  std::printf("large: binary mode converts %lld data bytes and refuses %lld\n", largest,
              largest + 1);
}

TEST_F(Large, OneGibibyteThroughAPipe) {
  if (access("/usr/bin/time", X_OK) != 0) GTEST_SKIP() << "GNU time is missing";
  // The same bytes once through a pipe and once as a regular (sparse) file,
  // both under the name /dev/stdin: the documents must agree, the pipe run's
  // memory stay flat and its temporary file leave nothing behind.
  Bytes jpeg = SmallJpeg();
  quilbex_test::WriteFile(dir_ + "/small.jpg", jpeg);
  std::string big = dir_ + "/big.jpg";
  ASSERT_TRUE(MakeSparse(big, 0, jpeg, static_cast<long long>(jpeg.size()) + GIB));
  std::string tmp = dir_ + "/tmp";
  ASSERT_EQ(mkdir(tmp.c_str(), 0700), 0);
  const std::vector<std::string> environment = {"SOURCE_DATE_EPOCH=0", "TMPDIR=" + tmp,
                                                "DIR=" + dir_};
  for (const char* encoding : {"-b", "-h", "-r72"}) {
    SCOPED_TRACE(encoding);
    quilbex_test::RunResult piped = quilbex_test::RunShell(
        "{ cat \"$DIR/small.jpg\"; head -c 1073741824 /dev/zero; } | "
        "/usr/bin/time -f %M -o \"$DIR/rss\" \"$QUILBEX\" \"$1\" /dev/stdin | cksum",
        {encoding}, environment, LARGE_RUN);
    long kib = std::atol(quilbex_test::ToString(quilbex_test::ReadFile(dir_ + "/rss")).c_str());
    quilbex_test::RunResult regular = quilbex_test::RunShell(
        "\"$QUILBEX\" \"$1\" /dev/stdin < \"$DIR/big.jpg\" | cksum", {encoding}, environment,
        LARGE_RUN);
    // The small file alone through a pipe, for the memory of the program
    // itself (much larger when built with the sanitizers).
    quilbex_test::RunResult small = quilbex_test::RunShell(
        "cat \"$DIR/small.jpg\" | /usr/bin/time -f %M -o \"$DIR/rss\" \"$QUILBEX\" \"$1\" "
        "/dev/stdin > /dev/null",
        {encoding}, environment, LARGE_RUN);
    long smallKib = std::atol(quilbex_test::ToString(quilbex_test::ReadFile(dir_ + "/rss")).c_str());
    unlink((dir_ + "/rss").c_str());
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(small.status, 0);
    EXPECT_EQ(piped.err, regular.err);
    EXPECT_EQ(piped.out, regular.out);
    EXPECT_NE(piped.err.find("Note on file '/dev/stdin': 40x30 pixel"), std::string::npos);
    std::printf("large: %s peak memory %ld KiB for %zu bytes and %ld KiB for %lld bytes "
                "through a pipe, document %s",
                encoding, smallKib, jpeg.size(), kib,
                static_cast<long long>(jpeg.size()) + GIB, piped.out.c_str());
    EXPECT_GT(smallKib, 0);
    EXPECT_LT(kib, smallKib + 1024);
    // The program with its colour and JPEG libraries mapped takes about
    // 3.5 MiB before any data moves; a gigabyte through a pipe adds well
    // under one more.
    if (!SANITIZED) {
      EXPECT_LT(kib, 5120);
    }
    // Nothing is left in the temporary folder.
    EXPECT_EQ(rmdir(tmp.c_str()), 0);
    ASSERT_EQ(mkdir(tmp.c_str(), 0700), 0);
  }
}

}  // namespace
