// The Windows side of the platform layer, checked in a real Windows process:
// the windows test of the Linux suite cross-builds this program and runs it
// under Wine, naming an empty folder for TMPDIR (set here, since Wine itself
// reads TMPDIR). It prints one line per failed check and ends with status 1
// when any failed, 0 otherwise.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace {

int failures = 0;

// Records a failure and carries on, so one run reports as many faults as it can. It does not stop
// the caller: code that goes on to use a pointer tests it again and returns by itself.
void Check(bool ok, const char* what) {
  if (!ok) {
    std::printf("FAILED: %s\n", what);
    ++failures;
  }
}

// The number of entries in a folder named in UTF-8, "." and ".." aside.
int CountEntries(const char* dir) {
  // A folder that cannot be listed gives -1, which keeps it apart from an empty one, where the
  // search still opens and the count stays 0.
  std::string pattern = std::string(dir) + "\\*";
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA(pattern.c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return -1;
  int count = 0;
  do {
    if (std::strcmp(data.cFileName, ".") != 0 && std::strcmp(data.cFileName, "..") != 0) {
      ++count;
    }
  } while (FindNextFileA(find, &data));
  FindClose(find);
  return count;
}

// Meant for names that don't exist yet: opening for output keeps old contents, so a shorter text
// would leave the tail of a longer one. A failed open is silent here and shows up in the checks
// that follow.
void WriteText(const char* name, const char* text) {
  bool created = false;
  FILE* f = quilbex::OpenOutputFile(name, created);
  if (f == nullptr) return;
  std::fputs(text, f);
  std::fclose(f);
}

void CheckTemporaryFile(const std::string& tmpdir) {
  _putenv_s("TMPDIR", tmpdir.c_str());
  // The folder has to start empty, because the count of 0 after the file is closed is what proves
  // that it was deleted. The test for an empty name comes first, since the pattern would otherwise
  // list the root of the current drive.
  Check(!tmpdir.empty() && CountEntries(tmpdir.c_str()) == 0, "TMPDIR names an empty folder");
  const char* directory = nullptr;
  FILE* temp = quilbex::OpenUnnamedTempFile(&directory);
  Check(temp != nullptr, "a temporary file opens");
  if (temp == nullptr) return;
  Check(directory != nullptr && tmpdir == directory, "the temporary file's folder is TMPDIR");
  std::vector<unsigned char> data(300000);
  // 13 is odd, so the low byte runs through all 256 values. Byte 0 is 10 (line feed), byte 79 is
  // 13 (carriage return) and byte 80 is 26 (Ctrl-Z), the values a text-mode descriptor would
  // change or stop at.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 13 + 10);
  int fd = quilbex::StreamDescriptor(temp);
  Check(fd >= 0, "the temporary file has a descriptor");
  size_t written = 0;
  while (written < data.size()) {
    // A call may take fewer bytes than offered, so the loop continues from what was written. Zero
    // or a negative result ends it, and the check below then fails instead of the loop running
    // forever.
    int64_t n = quilbex::WriteDescriptor(fd, data.data() + written, data.size() - written);
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  Check(written == data.size() &&
            quilbex::RegularFileSize(fd) == static_cast<int64_t>(data.size()),
        "the temporary file holds every byte written");
  // Writing left the position at the end, so reading back needs it at 0 first.
  Check(quilbex::SeekDescriptor(fd, 0, SEEK_SET) == 0, "the temporary file seeks");
  std::vector<unsigned char> back(data.size());
  size_t got = 0;
  while (got < back.size()) {
    int64_t n = quilbex::ReadDescriptor(fd, back.data() + got, back.size() - got);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  Check(got == data.size() && back == data, "the temporary file reads back what was written");
  unsigned char extra;
  Check(quilbex::ReadDescriptor(fd, &extra, 1) == 0, "a read at the end gives 0");
  // The order matters: seek, ask for the position, then read, as the read moves on by one. Byte 7
  // is 7 * 13 + 10 = 101. Until here the data went through the descriptor alone, so the stream
  // holds no stale buffer.
  Check(quilbex::SeekStream(temp, 7) && quilbex::TellStream(temp) == 7 &&
            quilbex::ReadByteUnlocked(temp) == data[7],
        "the temporary stream seeks, tells and reads bytes");
  std::fclose(temp);
  Check(CountEntries(tmpdir.c_str()) == 0, "the temporary file is gone once closed");

  std::string missing = tmpdir + "\\no\\such\\folder";
  _putenv_s("TMPDIR", missing.c_str());
  // Cleared so that an ENOENT left by an earlier call cannot satisfy the check.
  errno = 0;
  temp = quilbex::OpenUnnamedTempFile(&directory);
  Check(temp == nullptr && errno == ENOENT, "a missing TMPDIR fails with ENOENT");
  Check(directory != nullptr && missing == directory, "the failure names the folder tried");

  // Without TMPDIR, the system's folder for temporary files.
  _putenv_s("TMPDIR", "");
  // On Windows, setting a variable to an empty string with _putenv_s removes it, so this call
  // finds no TMPDIR at all.
  temp = quilbex::OpenUnnamedTempFile(&directory);
  Check(temp != nullptr && directory != nullptr && *directory != '\0',
        "without TMPDIR the system's folder serves");
  if (temp != nullptr) std::fclose(temp);
}

void CheckOutputFiles() {
  WriteText("probe-a.txt", "0123456789");
  // Starts as the opposite of the expected answer, so an opening that never sets it fails the
  // check.
  bool created = true;
  FILE* out = quilbex::OpenOutputFile("probe-a.txt", created);
  Check(out != nullptr, "an existing file opens for output");
  Check(!created, "an existing file is not made by the opening");
  if (out == nullptr) return;
  // The descriptor still belongs to the stream: closing the stream closes it, and it must not be
  // closed separately.
  int fd = quilbex::StreamDescriptor(out);
  Check(quilbex::RegularFileSize(fd) == 10, "opening for output leaves the contents");
  Check(quilbex::EmptyOutputFile(out), "an output file empties");
  // Seeking by 0 from the current position only reports it. Were it still past 0 after the
  // emptying, the next write would leave a gap of zero bytes at the start.
  Check(quilbex::RegularFileSize(fd) == 0 && quilbex::SeekDescriptor(fd, 0, SEEK_CUR) == 0,
        "the emptied file is empty and written from its start");
  std::fputs("a\nb\n", out);
  std::fclose(out);
  FILE* in = quilbex::OpenInputFile("probe-a.txt");
  Check(in != nullptr, "the file opens for input");
  if (in == nullptr) return;
  char text[16] = {0};
  // One byte of the zeroed array is kept back, so the text stays terminated for strcmp. The four
  // bytes written would be six in the file if each line feed had become a carriage return and line
  // feed.
  size_t n = std::fread(text, 1, sizeof text - 1, in);
  Check(n == 4 && std::strcmp(text, "a\nb\n") == 0, "output and input are binary");

  // Two names of one file are the same file; another file is not.
  FILE* again = quilbex::OpenInputFile(".\\probe-a.txt");
  WriteText("probe-b.txt", "x");
  FILE* other = quilbex::OpenInputFile("probe-b.txt");
  Check(again != nullptr && other != nullptr, "the files open");
  if (again == nullptr || other == nullptr) return;
  int a = quilbex::StreamDescriptor(in), b = quilbex::StreamDescriptor(again);
  int c = quilbex::StreamDescriptor(other);
  Check(quilbex::SameRegularFile(a, b), "one file under two names is the same file");
  Check(!quilbex::SameRegularFile(a, c), "two files are not the same file");

  int pipeFds[2];
  Check(_pipe(pipeFds, 4096, _O_BINARY) == 0, "a pipe opens");
  // The same descriptor is passed twice, so the two sides cannot differ, and only the test for a
  // regular file can make the answer false.
  Check(!quilbex::SameRegularFile(pipeFds[0], pipeFds[0]), "a pipe is not a regular file");
  Check(quilbex::RegularFileSize(pipeFds[0]) == -1, "a pipe has no file size");
  Check(quilbex::SeekDescriptor(pipeFds[0], 0, SEEK_CUR) == -1, "a pipe cannot seek");
  // The stream takes over the reading end, which fclose closes later; only the writing end is left
  // to _close.
  FILE* piped = _fdopen(pipeFds[0], "rb");
  Check(piped != nullptr && quilbex::TellStream(piped) == -1 && !quilbex::SeekStream(piped, 0),
        "a pipe's stream cannot be positioned");
  // Three bytes fit in the pipe's 4096, so this does not block although nobody is reading yet. The
  // writing end is closed before the read, so a stream filling its buffer meets the end of the
  // data instead of waiting for more.
  Check(quilbex::WriteDescriptor(pipeFds[1], "xyz", 3) == 3, "a pipe takes a write");
  _close(pipeFds[1]);
  Check(piped != nullptr && quilbex::ReadByteUnlocked(piped) == 'x',
        "a pipe's stream reads bytes");
  if (piped != nullptr) std::fclose(piped);
}

// Documents written beside their destination and moved into its place,
// folders, wildcards and message buffers, as -d and -o use them.
void CheckReplacement() {
  bool created = false;
  // Needs a working folder without this file, or created would come back false. The file is left
  // in place, as a later check uses it as a parent that is not a folder.
  FILE* made = quilbex::OpenOutputFile("probe-new.txt", created);
  Check(made != nullptr && created, "a missing output file is made, and says so");
  if (made != nullptr) std::fclose(made);
  Check(quilbex::OpenExistingOutputFile("probe-none.txt") == nullptr && errno == ENOENT,
        "a missing file does not open as an existing one");

  WriteText("probe-c.txt", "old contents");
  FILE* existing = quilbex::OpenExistingOutputFile("probe-c.txt");
  Check(existing != nullptr, "an existing file opens as one");
  std::string besideName;
  FILE* beside = quilbex::CreateFileBeside("probe-c.txt", existing, besideName);
  // The prefix is 9 characters long and stands at the very start, because a destination without a
  // folder gives a name without one.
  Check(beside != nullptr && besideName.compare(0, 9, ".quilbex-") == 0,
        "a file is made beside the destination");
  if (beside == nullptr || existing == nullptr) return;
  std::fputs("new\n", beside);
  std::fclose(beside);
  std::fclose(existing);  // Windows replaces no file that is open
  Check(quilbex::MoveIntoPlace(besideName.c_str(), "probe-c.txt"), "the file takes the place");
  FILE* in = quilbex::OpenInputFile("probe-c.txt");
  char text[32] = {0};
  size_t n = in != nullptr ? std::fread(text, 1, sizeof text - 1, in) : 0;
  if (in != nullptr) std::fclose(in);
  Check(n == 4 && std::strcmp(text, "new\n") == 0, "the destination holds the new contents");
  // The old name must be gone as well, which tells a move from a copy.
  Check(quilbex::OpenInputFile(besideName.c_str()) == nullptr, "the file beside is gone");
  Check(quilbex::RemoveFile("probe-c.txt") && quilbex::OpenInputFile("probe-c.txt") == nullptr,
        "a file is removed");

  // A move that never replaces: onto a taken name it fails and leaves
  // both files, onto a free one it works.
  beside = quilbex::CreateFileBeside("probe-f.txt", nullptr, besideName);
  Check(beside != nullptr, "a file is made beside a missing destination");
  if (beside == nullptr) return;
  std::fclose(beside);
  // The name is taken only after the file beside it was made, as when something else claims the
  // destination in between. The failed move has to leave that file, since the second move below
  // uses it again.
  WriteText("probe-f.txt", "taken");
  Check(!quilbex::MoveIntoFreePlace(besideName.c_str(), "probe-f.txt") && errno == EEXIST,
        "a move onto a taken name fails with EEXIST");
  Check(quilbex::RemoveFile("probe-f.txt"), "the taken name is freed");
  Check(quilbex::MoveIntoFreePlace(besideName.c_str(), "probe-f.txt") &&
            quilbex::OpenInputFile(besideName.c_str()) == nullptr,
        "a move onto a free name takes it");
  quilbex::RemoveFile("probe-f.txt");

  beside = quilbex::CreateFileBeside("probe-d\\deep\\x.eps", nullptr, besideName);
  Check(beside == nullptr, "no file beside a destination in a missing folder");
  Check(quilbex::MakeDirectories("probe-d\\deep/er") && quilbex::MakeDirectories("probe-d"),
        "folders are made with their parents, and found when they exist");
  beside = quilbex::CreateFileBeside("probe-d\\deep/er\\x.eps", nullptr, besideName);
  // The 25 characters are the 16 of the folder with its last separator and the 9 of the prefix;
  // the mixed slashes come back as they were given.
  Check(beside != nullptr && besideName.compare(0, 25, "probe-d\\deep/er\\.quilbex-") == 0,
        "the file beside goes into the destination's folder");
  if (beside != nullptr) {
    std::fclose(beside);
    quilbex::RemoveFile(besideName.c_str());
  }
  Check(!quilbex::MakeDirectories("probe-new.txt\\sub"), "no folder below a file");

  // b is written before a, so the sorted result cannot simply be the order of creation, and c.jpeg
  // must stay out of *.jpg.
  WriteText("probe-d\\b.jpg", "b");
  WriteText("probe-d\\a.jpg", "a");
  WriteText("probe-d\\c.jpeg", "c");
  Check(quilbex::MakeDirectories("probe-d\\folder.jpg"), "a folder named like a picture");
  std::vector<std::string> names;
  Check(quilbex::ExpandInputWord("probe-d\\*.jpg", names) && names.size() == 2 &&
            names[0] == "probe-d\\a.jpg" && names[1] == "probe-d\\b.jpg",
        "a wildcard gives the files it matches, sorted, folders left out");
  names.clear();
  Check(!quilbex::ExpandInputWord("probe-d\\*.png", names) && names.empty(),
        "a wildcard that matches nothing says so");
  // No file of this name is made here: a plain word is passed on without asking whether it exists.
  Check(quilbex::ExpandInputWord("plain.jpg", names) && names.size() == 1 &&
            names[0] == "plain.jpg",
        "a word without wildcards is one name");

  quilbex::MessageBuffer messages;
  Check(quilbex::OpenMessageBuffer(messages), "a message buffer opens");
  std::fprintf(messages.stream, "Error: %s!\n", "one");
  std::fputs("Warning: two\n", messages.stream);
  Check(quilbex::CloseMessageBuffer(messages) == "Error: one!\nWarning: two\n",
        "the messages come back as written");
  Check(quilbex::UsableProcessorCount() >= 1, "at least one processor");
  // Holds only when the caller redirects standard output; started by hand in a console, this check
  // fails.
  Check(!quilbex::IsTerminal(stdout), "a redirected stream is no terminal");
}

void CheckTheRest() {
  Check(quilbex::IsPathSeparator('\\') && quilbex::IsPathSeparator('/') &&
            !quilbex::IsPathSeparator(':'),
        "both slashes separate folders");
  const size_t size = 1 << 20;
  void* buffer = quilbex::AllocateBuffer(size);
  Check(buffer != nullptr, "a buffer is allocated");
  if (buffer != nullptr) {
    // Writing to the whole megabyte shows that all of it is usable, not just the first page. The
    // same size is handed back on release.
    std::memset(buffer, 0xA5, size);
    quilbex::FreeBuffer(buffer, size);
  }
  Check(quilbex::AllocateBuffer(0) == nullptr, "an empty buffer is null");
  struct tm t;
  // 86400 * 365 seconds is midnight UTC on 1 January 1971. Time zones west of it are still in
  // 1970, so tm_year may be 70 or 71.
  Check(quilbex::LocalTime(86400 * 365, t) && t.tm_year >= 70 && t.tm_year <= 71,
        "local time breaks a time down");
}

// The run handed to the program's entry below: standard input and error
// were closed before it, so a file opened now must take neither of their
// descriptors, and both must fail as closed streams do.
int RunWithClosedStreams(int, char*[]) {
  bool created = false;
  FILE* out = quilbex::OpenOutputFile("probe-c.txt", created);
  // The C runtime hands out the lowest free descriptor, so with 0 and 2 closed a plain open would
  // land on one of them. Output meant for standard error would then end up in the file.
  Check(out != nullptr && quilbex::StreamDescriptor(out) > 2,
        "a file opened with standard input and error closed takes neither descriptor");
  FILE* in = quilbex::OpenInputFile("probe-c.txt");
  Check(in != nullptr && quilbex::StreamDescriptor(in) > 2,
        "an input file takes no standard descriptor either");
  char byte = 'x';
  Check(_write(2, &byte, 1) == -1, "the closed standard error cannot be written");
  Check(_read(0, &byte, 1) == -1, "the closed standard input cannot be read");
  if (in != nullptr) std::fclose(in);
  if (out != nullptr) std::fclose(out);
  return 0;
}

// Has to be the last check, as descriptors 0 and 2 are not opened again. Standard output stays
// open, so failures inside the run can still be printed; they are counted there, while the run
// itself returns 0.
void CheckClosedStandardStreams(char* program) {
  _close(0);
  _close(2);
  char* argv[] = {program, nullptr};
  Check(quilbex::RunProgramEntry(1, argv, RunWithClosedStreams) == 0, "the entry runs the run");
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 2) {
    std::fputs("usage: platform_probe empty-folder\n", stderr);
    // Wrong usage ends with 2, apart from the 1 that stands for failed checks.
    return 2;
  }
  CheckTemporaryFile(argv[1]);
  CheckOutputFiles();
  CheckReplacement();
  CheckTheRest();
  CheckClosedStandardStreams(argv[0]);
  std::printf("%d failed\n", failures);
  return failures == 0 ? 0 : 1;
}
