// The POSIX side of the platform layer where the command line cannot reach
// it: which files are the same file, and which descriptors the program's
// own files may take when the process was started without some standard
// descriptors. Each closed-descriptor case runs in a child process of its
// own, which reports through its exit status (it has no standard streams to
// speak through).
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "support.h"

namespace {

using quilbex::FileIdentity;

TEST(Platform, OneFileIsOneNumberOnOneDevice) {
  const struct {
    FileIdentity a, b;
    bool same;
  } cases[] = {
      {{2049, 131}, {2049, 131}, true},
      // The same number on two file systems: two files.
      {{2049, 131}, {64768, 131}, false},
      {{2049, 131}, {2049, 132}, false},
      {{0, 0}, {0, 0}, true},
      // Parts as wide as they come, and halves that agree alone.
      {{UINT64_MAX, UINT64_MAX}, {UINT64_MAX, UINT64_MAX}, true},
      {{1ULL << 32, 7}, {0, 7}, false},
      {{5, 1ULL << 32}, {5, 0}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.a.device) + ":" + std::to_string(c.a.number) + " and " +
                 std::to_string(c.b.device) + ":" + std::to_string(c.b.number));
    EXPECT_EQ(quilbex::SameFileIdentity(c.a, c.b), c.same);
    EXPECT_EQ(quilbex::SameFileIdentity(c.b, c.a), c.same);
  }
}

TEST(Platform, SameRegularFileUnderAnyName) {
  quilbex_test::TempFolder folder;
  const std::string a = folder.path + "/a.jpg", b = folder.path + "/b.jpg";
  quilbex_test::WriteFile(a, {1, 2, 3});
  quilbex_test::WriteFile(b, {1, 2, 3});
  ASSERT_EQ(link(a.c_str(), (folder.path + "/hard.jpg").c_str()), 0);
  int fa = open(a.c_str(), O_RDONLY);
  int fa2 = open((folder.path + "/./a.jpg").c_str(), O_WRONLY | O_APPEND);
  int hard = open((folder.path + "/hard.jpg").c_str(), O_RDONLY);
  int fb = open(b.c_str(), O_RDONLY);
  int null = open("/dev/null", O_RDWR);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  EXPECT_TRUE(quilbex::SameRegularFile(fa, fa2));
  EXPECT_TRUE(quilbex::SameRegularFile(fa, hard));
  EXPECT_FALSE(quilbex::SameRegularFile(fa, fb));
  EXPECT_FALSE(quilbex::SameRegularFile(null, null));
  EXPECT_FALSE(quilbex::SameRegularFile(fds[0], fds[1]));
  EXPECT_FALSE(quilbex::SameRegularFile(fa, -1));
  for (int fd : {fa, fa2, hard, fb, null, fds[0], fds[1]}) close(fd);
}

// The standard descriptors a case closes before it starts (a bit each).
std::string Closed(int mask) {
  std::string names;
  const char* const streams[] = {"input", "output", "error"};
  for (int fd = 0; fd <= 2; ++fd) {
    if ((mask & (1 << fd)) != 0) names += std::string(names.empty() ? "" : ", ") + streams[fd];
  }
  return "closed: " + names;
}

// Runs body in a child whose standard descriptors in mask are closed;
// returns the child's exit status (body's result), or -1.
int InChild(int mask, int (*body)(const char*), const char* folder) {
  pid_t pid = fork();
  if (pid == 0) {
    for (int fd = 0; fd <= 2; ++fd) {
      if ((mask & (1 << fd)) != 0) close(fd);
    }
    _exit(body(folder));
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// 0 when the temporary file does not take a standard descriptor, else a
// number that says what went wrong.
int TemporaryFileAvoidsStandardDescriptors(const char* folder) {
  setenv("TMPDIR", folder, 1);
  const char* directory = nullptr;
  FILE* temp = quilbex::OpenUnnamedTempFile(&directory);
  if (temp == nullptr) return 10;
  int fd = quilbex::StreamDescriptor(temp);
  if (fd <= 2) return 11;
  return 0;
}

TEST(Platform, TemporaryFileNeverTakesAStandardDescriptor) {
  quilbex_test::TempFolder folder;
  for (int mask : {1, 2, 4, 5, 7}) {
    SCOPED_TRACE(Closed(mask));
    EXPECT_EQ(InChild(mask, TemporaryFileAvoidsStandardDescriptors, folder.path.c_str()), 0);
  }
}

// The run handed to the program's entry, with the name of a folder for files
// as its word: it checks the standard descriptors and each kind of file the
// program opens, and gives 0 when all is well.
int RunInsideTheEntry(int argc, char* argv[]) {
  if (argc != 2) return 20;
  const std::string folder = argv[1];
  // Every standard descriptor is in use by now, so no file can take one.
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) < 0) return 21 + fd;
  }
  bool created = false;
  FILE* output = quilbex::OpenOutputFile((folder + "/out.eps").c_str(), created);
  if (output == nullptr || quilbex::StreamDescriptor(output) <= 2) return 24;
  FILE* input = quilbex::OpenInputFile((folder + "/out.eps").c_str());
  if (input == nullptr || quilbex::StreamDescriptor(input) <= 2) return 25;
  setenv("TMPDIR", folder.c_str(), 1);
  const char* directory = nullptr;
  FILE* temp = quilbex::OpenUnnamedTempFile(&directory);
  if (temp == nullptr || quilbex::StreamDescriptor(temp) <= 2) return 26;
  return 0;
}

// In a child whose descriptors in mask were closed: 0 when each of them
// now fails to read and to write, and cannot be opened again by its name.
int ClosedStaysUnusable(int mask) {
  unsigned char byte = 'x';
  for (int fd = 0; fd <= 2; ++fd) {
    if ((mask & (1 << fd)) == 0) continue;
    if (fd == 0 && read(0, &byte, 1) >= 0) return 30;
    if (fd != 0 && write(fd, &byte, 1) >= 0) return 31 + fd;
    const std::string name = "/dev/fd/" + std::to_string(fd);
    int again = open(name.c_str(), fd == 0 ? O_RDONLY : O_WRONLY);
    if (again >= 0) return 34 + fd;
  }
  return 0;
}

int entryMask = 0;

// The device and number of what is open on fd, or {0, 0}.
FileIdentity OpenOn(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return {0, 0};
  return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

int EntryCase(const char* folder) {
  FileIdentity before[3];
  for (int fd = 0; fd <= 2; ++fd) before[fd] = OpenOn(fd);
  std::string word = folder;
  char name[] = "quilbex";
  char* argv[] = {name, &word[0], nullptr};
  int status = quilbex::RunProgramEntry(2, argv, RunInsideTheEntry);
  if (status != 0) return status;
  // What was open is still there, untouched.
  for (int fd = 0; fd <= 2; ++fd) {
    if ((entryMask & (1 << fd)) == 0 &&
        !quilbex::SameFileIdentity(OpenOn(fd), before[fd])) {
      return 40 + fd;
    }
  }
  return ClosedStaysUnusable(entryMask);
}

TEST(Platform, EntryKeepsClosedStandardDescriptorsFromFiles) {
  quilbex_test::TempFolder folder;
  for (int mask = 1; mask <= 7; ++mask) {
    SCOPED_TRACE(Closed(mask));
    entryMask = mask;
    EXPECT_EQ(InChild(mask, EntryCase, folder.path.c_str()), 0);
  }
  // Open descriptors are left as they are.
  entryMask = 0;
  EXPECT_EQ(InChild(0, EntryCase, folder.path.c_str()), 0);
}

}  // namespace
