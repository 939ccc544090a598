// Inputs that cannot be repositioned (a pipe, a FIFO, a terminal) are
// copied into an unnamed temporary file first, so that the header scan and
// the data section read them like any file: the same bytes from offset 0
// give the same document, the same notes and the same status.
#ifndef QUILBEX_IO_SPOOL_H
#define QUILBEX_IO_SPOOL_H

#include <cstdio>

namespace quilbex {

// True when input can be repositioned as the header scan needs: a regular
// file, or a device or stream that can seek.
bool CanReposition(FILE* input);

// Copies input, from which nothing has been read yet, to its end into spool
// and rewinds spool to its start. On failure prints one error line on err
// and returns false: a read error names fileName; a failing spool names
// directory, where it lives, and the system's reason.
bool SpoolInput(FILE* input, const char* fileName, FILE* spool,
                const char* directory, FILE* err);

// The stream to convert: input itself when it can be repositioned, else an
// unnamed temporary copy of all of it, at its start. Null after one error
// line on err, or after the error of PrintReadError for a copy that holds
// nothing (as an empty file is refused when it is opened).
FILE* PositionableInput(FILE* input, const char* fileName, FILE* err);

// The reason for PrintReadError when the input holds no bytes.
inline constexpr int READ_EMPTY_FILE = -1;

// The error for an input that cannot be read: "couldn't read JPEG file",
// and on the line after the reason, an errno value or READ_EMPTY_FILE.
void PrintReadError(FILE* err, const char* name, int error);

}  // namespace quilbex

#endif  // QUILBEX_IO_SPOOL_H
