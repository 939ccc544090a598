// The input files of a run of many pictures, at the fewest system calls
// per file: each is opened, described with one status call, and, when it
// is a small regular file, read whole with one read into memory that the
// thread keeps for every later file of its run, then closed; the stream
// handed out reads from that memory, so that the header scan's reads and
// seeks and the data section cost no further system calls. Larger files,
// and every file where the platform has no memory streams, are read
// through their descriptor as before.
#ifndef QUILBEX_IO_INPUT_FILE_H
#define QUILBEX_IO_INPUT_FILE_H

#include <cstddef>
#include <cstdio>

#include "platform/platform.h"

namespace quilbex {

// Files up to this size are read whole into the thread's memory; larger
// ones would only add a copy to their data section.
inline constexpr int64_t WHOLE_READ_LIMIT = 1 << 20;

// One open input.
struct InputFile {
  FILE* stream = nullptr;  // positionable when status.regular
  FileStatus status;       // as the file was opened
  bool inMemory = false;   // stream reads the thread's memory
  bool standardInput = false;  // the name "-": stdin, never closed here
};

// Opens the file named name for reading as above; "-" names standard
// input. False when it cannot be read, with error set to the system's
// reason (an errno value) or READ_EMPTY_FILE for an empty file, as
// PrintReadError takes it; a read error of a file meant for memory also
// leaves it to be read through its descriptor, where the error shows again
// and is reported as any read error.
bool OpenInput(const char* name, InputFile& file, int& error);

// Closes the stream, and gives the thread's memory back for the next file.
void CloseInput(InputFile& file);

// Frees the thread's memory for whole files, unless a file holds it; the
// next file takes new memory. Called when a thread's work ends.
void ReleaseInputMemory();

// True when both statuses are of one regular file.
bool SameInputFile(const FileStatus& a, const FileStatus& b);

}  // namespace quilbex

#endif  // QUILBEX_IO_INPUT_FILE_H
