// The few operating-system services the converter needs beyond standard C++:
// descriptor I/O on the streams, file sizes and positions beyond 2 GiB,
// working memory for the data section, unlocked byte reads and the local
// time. One implementation per platform family (posix.cc, windows.cc); no
// other source file knows which platform it runs on.
#ifndef QUILBEX_PLATFORM_PLATFORM_H
#define QUILBEX_PLATFORM_PLATFORM_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

namespace quilbex {

// Runs the program's entry point with the command line as UTF-8 words, and
// with standard input and output as untranslated byte streams (where the
// platform translates line ends by default). A standard descriptor the
// process was started without is first taken by a placeholder that can be
// neither read nor written, so that no file the program opens gets its
// number. An interrupt (SIGINT, SIGTERM or SIGHUP; on Windows Ctrl-C,
// Ctrl-Break or a closed console) removes the files that CreateFileBeside
// made and that are not yet moved into place or removed, and then ends the
// process as the interrupt would have (a signal ignored at the start stays
// ignored). Returns run's status.
int RunProgramEntry(int argc, char* argv[], int (*run)(int, char*[]));

// True for a character that separates the folders of a path, in the
// invocation name the messages are cut from: '/' everywhere, and '\\' as
// well on Windows. On other systems a backslash is an ordinary character of
// a file name.
bool IsPathSeparator(char c);

// Opens a file named in UTF-8 for reading, in binary; null on failure.
FILE* OpenInputFile(const char* name);

// Opens a file named in UTF-8 for writing, in binary, creating it when it is
// missing but leaving its contents in place (EmptyOutputFile empties it);
// null on failure. created tells whether this call made the file.
FILE* OpenOutputFile(const char* name, bool& created);

// Opens an existing file for writing as OpenOutputFile does, but never
// creates one: null with errno ENOENT when there is none.
FILE* OpenExistingOutputFile(const char* name);

// Flushes a stream open on a file written in place and cuts the file off at
// the stream's position, so that nothing of an older, longer content stays
// after the document. Does nothing to what is not a regular file. False on
// failure.
bool CutOutputFileHere(FILE* stream);

// The name under which the regular file that name leads to can be replaced:
// through symbolic links, so that their target is replaced and not the
// link; name itself where there is no such file or the platform cannot
// tell. Empty for a name that stands for a stream or a device whatever it
// leads to (/dev/stdout, /proc/self/fd/1), which is written in place.
std::string ReplaceablePath(const char* name);

// A new file for writing, in binary, under a fresh name in the folder of
// destination (".quilbex-" and a unique part), so that a rename can put it
// in destination's place. Its mode is that of the regular file open on
// like, or, with like null, the usual mode of a new file (0666 less the
// umask where files have modes). Null when the folder cannot take it.
FILE* CreateFileBeside(const char* destination, FILE* like, std::string& name);

// Puts the file named from in the place of to, replacing any file there in
// one step; a file there that this run made for -o (RemoveOnInterrupt),
// which holds nothing to keep, may be removed first instead. False on
// failure.
bool MoveIntoPlace(const char* from, const char* to);

// Puts the file named from in the place of to only where nothing stands
// under to, in one step that never replaces. False on failure, with errno
// EEXIST when something is there (a file, a folder, a link even to nothing),
// and ENOTSUP where the system or the file system cannot move that way.
bool MoveIntoFreePlace(const char* from, const char* to);

// Removes a file (not a folder). False on failure.
bool RemoveFile(const char* name);

// Creates a folder and every missing folder above it; true when it exists
// as a folder afterwards. On failure errno tells why (EEXIST: a file that
// is no folder stands in the way).
bool MakeDirectories(const char* path);

// True when the descriptor is open on a folder (which some systems let
// open for reading).
bool IsFolder(int fd);

// The file of the -o option that this run has made: removed, as the files
// beside destinations are, when an interrupt ends the run before the
// document is in place. name is as ReplaceablePath gives it. MoveIntoPlace
// onto that name and KeepOnInterrupt end this.
void RemoveOnInterrupt(const std::string& name);
void KeepOnInterrupt(const std::string& name);

// True when the stream is an interactive terminal (a console on Windows).
bool IsTerminal(FILE* stream);

// The number of processors this process may run on (at least 1).
int UsableProcessorCount();

// The input names that a command-line word stands for: the word itself,
// except on Windows, whose shells leave wildcards to the program, where a
// word with '*' or '?' in its last part gives the files it matches, sorted
// by name. False when such a pattern matches nothing.
bool ExpandInputWord(const char* word, std::vector<std::string>& names);

// A path as the file system compares names: unchanged where letter case
// matters (POSIX), in upper case on Windows, whose file systems take "A.eps"
// and "a.eps" for one file. Two paths with equal keys name the same file.
std::string FileNameKey(const std::string& path);

// A stream that gathers the messages of one conversion in memory (or in an
// unnamed temporary file where the platform has no memory streams), so that
// they can be printed together.
struct MessageBuffer {
  FILE* stream = nullptr;
  char* text = nullptr;  // for the memory stream
  size_t size = 0;
};
// False when no stream can be made.
bool OpenMessageBuffer(MessageBuffer& buffer);
// Closes the stream and returns what was written to it.
std::string CloseMessageBuffer(MessageBuffer& buffer);

// A read-only stream over size bytes at data (size at least 1), which must
// stay in place until the stream is closed: a memory stream, or, where the
// platform has none, an unnamed temporary file holding a copy. Positionable.
// Null on failure.
FILE* OpenBytesForReading(const unsigned char* data, size_t size);

// Empties a file opened by OpenOutputFile, when it is a regular file (a
// device or pipe has nothing to empty). False on failure.
bool EmptyOutputFile(FILE* stream);

// True when both descriptors are open on the same regular file (the same
// file on the same device, under whatever name or link).
bool SameRegularFile(int fdA, int fdB);

// Where a file lives: its device (volume), and its number on that device.
struct FileIdentity {
  uint64_t device;
  uint64_t number;
};

// True when two identities name one file. Numbers repeat from one device to
// the next, so both parts must agree.
inline bool SameFileIdentity(FileIdentity a, FileIdentity b) {
  return a.device == b.device && a.number == b.number;
}

// What one status call tells of an open file: whether it is a regular
// file, its size then, and where it lives.
struct FileStatus {
  bool regular = false;
  int64_t size = -1;  // of a regular file, -1 for anything else
  bool identified = false;  // identity holds the file's identity
  FileIdentity identity{};
};

// The status of the file open on fd, with one system call; false when the
// system cannot tell.
bool DescribeDescriptor(int fd, FileStatus& status);

// A read-only stream over size bytes at data (size at least 1) that reads
// them where they are, with no copy and no system call; the bytes must stay
// in place until the stream is closed. Null where the platform has no such
// streams (Windows), or on failure.
FILE* OpenMemoryReader(const unsigned char* data, size_t size);

// An unnamed temporary file for reading and writing, in binary, in the
// directory named by TMPDIR (else the platform's usual place), removed from
// its directory at once so that nothing is left behind however the run
// ends. Null on failure, with errno set. directory receives the directory
// tried, for messages; the text lasts until the calling thread's next call.
FILE* OpenUnnamedTempFile(const char** directory);

// The descriptor beneath a stream, or -1 for a stream that has none (such as
// an in-memory stream).
int StreamDescriptor(FILE* stream);

// Reads up to n bytes; returns the count, 0 at the end of the input, or -1
// on an error. Interrupted calls are retried.
int64_t ReadDescriptor(int fd, void* buffer, size_t n);

// Writes up to n bytes; returns the count written (at least 1), or -1 on an
// error. Interrupted calls are retried.
int64_t WriteDescriptor(int fd, const void* data, size_t n);

// Copies up to n bytes of the file open on inFd, from offset on, to outFd
// at its position, inside the system, without passing them through the
// program's memory; inFd's own position stays. Returns the count (0 at the
// end of the input), or -1 with errno set: ENOSYS where the platform has no
// such copy, EXDEV, EINVAL or EOPNOTSUPP where these two files do not allow
// it (a pipe, another file system). Interrupted calls are retried.
int64_t CopyDescriptorRange(int inFd, int64_t offset, int outFd, size_t n);

// Moves the descriptor's offset (whence as for fseek); returns the new
// offset, or -1 when the descriptor cannot be repositioned.
int64_t SeekDescriptor(int fd, int64_t offset, int whence);

// The size of the regular file open on fd, or -1 when fd is something else
// (a pipe, a device, a terminal).
int64_t RegularFileSize(int fd);

// Stream positions with 64-bit offsets; TellStream gives -1 and SeekStream
// false when the stream cannot be positioned.
int64_t TellStream(FILE* stream);
bool SeekStream(FILE* stream, int64_t offset);

// One byte from a stream that only this thread uses, without taking the
// stream's lock each time: 0..255, or EOF. Inline, since the header scan
// calls it for every byte it passes over.
inline int ReadByteUnlocked(FILE* stream) {
#if defined(_WIN32)
  return _getc_nolock(stream);
#else
  return getc_unlocked(stream);
#endif
}

// Working memory for the data section, with its pages present so that the
// first pass over it does not fault page by page; null when none is left.
// FreeBuffer takes the size given to AllocateBuffer.
void* AllocateBuffer(size_t size);
void FreeBuffer(void* buffer, size_t size);

// Breaks a time down in the platform's local time zone; false when the
// platform cannot.
bool LocalTime(time_t when, struct tm& out);

}  // namespace quilbex

#endif  // QUILBEX_PLATFORM_PLATFORM_H
