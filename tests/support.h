// Helpers shared by the tests: reference encoders and decoders written
// plainly (the oracles for the fast encoders), a builder for JPEG headers
// byte by byte, in-memory streams, and a runner for the built program.
#ifndef QUILBEX_TESTS_SUPPORT_H
#define QUILBEX_TESTS_SUPPORT_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace quilbex_test {

using Bytes = std::vector<unsigned char>;

Bytes ToBytes(const std::string& text);
std::string ToString(const Bytes& bytes);

// One character at a time, exactly as the document format describes it:
// z for a full zero group; lines of 64 characters, where a full line ends
// just before the next character unless that character is '%' (which stays
// on the line, so that no line begins with '%'); ~> begins a line of its own
// when the last line holds 64 characters or more.
std::string ReferenceASCII85(const Bytes& data);
// A line feed, lines of 64 upper-case digits, then >.
std::string ReferenceHex(const Bytes& data);

// Decode the text forms back to bytes; white space is ignored. Decoding
// stops at the end marker; ok is cleared on any malformed text.
Bytes DecodeASCII85(const std::string& text, bool& ok);
Bytes DecodeHex(const std::string& text, bool& ok);

// JPEG marker segments, byte by byte.
struct Jpeg {
  Bytes bytes;
  Jpeg& Raw(const Bytes& b);
  Jpeg& Marker(int code);                        // FF code
  Jpeg& Segment(int code, const Bytes& body);    // FF code, length, body
  Jpeg& SegmentWithLength(int code, int length, const Bytes& body);
  Jpeg& Jfif(int unit, int density, int length = 16);
  Jpeg& Adobe(int transform, int length = 14);
  // SOF with the given code; length -1 gives the correct 8 + 3 * components.
  Jpeg& Sof(int code, int precision, int height, int width, int components,
            int length = -1);
  // An APP1 segment with an EXIF block: IFD0 holding the Orientation tag.
  Jpeg& Exif(int orientation, bool bigEndian = false);
  Jpeg& Soi() { return Marker(0xD8); }
  Jpeg& Eoi() { return Marker(0xD9); }
};

// The body of an EXIF APP1 segment, "Exif\0\0" and a TIFF structure in the
// given byte order whose IFD0 holds one entry, Orientation (0x0112) as a
// SHORT with the given value, and links to an IFD1 that points at a
// thumbnail: a small JPEG stream with its own SOI, SOF0 and EOI markers.
Bytes ExifBody(int orientation, bool bigEndian);

// The JPEG file with an APP1 segment of the given body put right after its
// SOI marker.
Bytes WithApp1(const Bytes& jpeg, const Bytes& body);

// A read-only stream over a copy of data; fclose frees it.
FILE* MemoryInput(const Bytes& data);

// A stream over bytes that fails on purpose: reads fail with EIO from
// readFailAt on, writes fail with ENOSPC once writeLimit bytes have been
// accepted (the accepted bytes are appended to data).
struct FaultyStream {
  Bytes data;
  size_t position = 0;
  size_t readFailAt = SIZE_MAX;
  size_t writeLimit = SIZE_MAX;
  size_t written = 0;
  // Where a seek to the end lands: the size of the input when it was
  // measured, which may differ from what the reads later deliver.
  size_t reportedSize = SIZE_MAX;
};

// A stdio stream over s. Without a seek operation (seekable false) the
// stream, like a pipe, cannot be repositioned.
FILE* OpenFaulty(FaultyStream& s, const char* mode, bool seekable = true);

// A stream opened for writing whose contents can be read back.
struct Capture {
  char* buffer = nullptr;
  size_t size = 0;
  FILE* stream = nullptr;
  Capture();
  ~Capture();
  std::string Text();  // flushes, then the text written so far
};

struct RunResult {
  int status = -1;  // exit status, or 128 + signal
  std::string out;
  std::string err;
};

// Bounds on one spawned run, so that a run that goes astray (a document
// appended to its own input, a loop on input) fails in seconds instead of
// filling the disk or hanging: no file the run writes may grow beyond
// fileBytes (the system ends it with SIGXFSZ, status 128 + 25), and after
// seconds the run and every process it started are killed (status 128 + 9,
// and a line saying so at the end of err).
struct RunLimits {
  long long fileBytes = 64LL * 1024 * 1024;
  int seconds = 30;
};

// True when QUILBEX_VALGRIND=1 in the environment of the tests: the
// program then runs under valgrind, which keeps memory of its own.
bool UnderValgrind();

// Runs the built program with the given arguments (without argv[0]) and extra
// environment entries "NAME=value"; an entry "-NAME" removes NAME. Standard
// input is /dev/null. With QUILBEX_VALGRIND=1 in the environment of the
// tests, the program runs under valgrind's memcheck, and any error it finds
// ends the run with status 99.
// stdoutPath, when given, replaces the captured standard output: a file to
// open for writing (such as /dev/full), "" for a closed standard output, or
// "|" for a pipe whose reader has already gone. The run is bounded by
// limits.
RunResult RunProgram(const std::vector<std::string>& args,
                     const std::vector<std::string>& environment = {},
                     const char* stdoutPath = nullptr, const RunLimits& limits = {});

// Runs script with bash, the program's path in $QUILBEX and args as "$@",
// standard input /dev/null, and the environment changed as for RunProgram;
// the result is the shell's (the status of its last command). The shell and
// everything it starts are bounded by limits.
RunResult RunShell(const std::string& script, const std::vector<std::string>& args = {},
                   const std::vector<std::string>& environment = {},
                   const RunLimits& limits = {});

// Splits a document into the text before the data section, the data section
// decoded back to bytes, and what follows it; ok is cleared when the document
// does not have the shape of the given encoding (0 binary, 1 base-85, 2 hex).
// The text encodings' header ends with "} exec"; the binary header ends with
// "exec " and its blank, after the %%BeginBinary line, whose length and the
// filter line's must match the data.
struct DocumentParts {
  std::string header;
  Bytes data;
  std::string trailer;
  bool ok = false;
};
DocumentParts SplitDocument(const std::string& document, int encoding);

// This process's environment with changes applied: "NAME=value" sets NAME,
// "-NAME" removes it.
std::vector<std::string> ChangedEnvironment(const std::vector<std::string>& changes);

// The words as a null-terminated array of pointers into them, as exec and
// posix_spawn take argument and environment vectors.
std::vector<char*> NullTerminated(std::vector<std::string>& words);

// A fresh empty directory in TMPDIR (else /tmp) for a test's files, removed with
// everything in it when the object goes (leaving it first when it is the
// working directory). Tests and fixtures hold one for all they make.
struct TempFolder {
  std::string path;
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
};
void WriteFile(const std::string& path, const Bytes& data);
Bytes ReadFile(const std::string& path);

// Replaces the creation date line after checking its layout; returns false
// when the layout is wrong.
bool MaskCreationDate(std::string& document);

// The document header, up to "} exec" and its line feed, for a file named
// photo.jpg of 640 by 480 pixels in 3 components, fitted to the page in the
// default encoding, with the given creation date text.
std::string PhotoDocumentHeader(const std::string& creationDate);

// The corpus of real JPEG files beside the repository, or "" when absent.
std::string CorpusDir();

// The usage text, and the notes of the 640x480 photo.jpg that the
// command-line tests convert.
inline const std::string USAGE_TEXT =
    "quilbex V1.5: convert JPEG files to PostScript Level 2. "
    "usage: quilbex [-b] [-h] [-r] jpegfile > epsfile\n"
    "-b       binary mode: output 8 bit data (default: 7 bit with ASCII85)\n"
    "-h       hex mode: output 7 bit data in ASCIIHex encoding\n"
    "-r <dpi> resolution value (dots per inch)\n"
    "         0 means use value given in file (if any)\n";
inline const std::string PHOTO_NOTES_TEXT =
    "Note on file 'photo.jpg': 640x480 pixel, 3 color components\n"
    "Note: image width exceeds height - producing landscape output!\n";

}  // namespace quilbex_test

#endif  // QUILBEX_TESTS_SUPPORT_H
