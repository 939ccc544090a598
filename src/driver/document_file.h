// The files of one conversion: the JPEG input, and the named file that
// receives the document, written so that a failed run leaves that file as
// it was: the document goes into a new file beside the destination, which
// takes the destination's place only once it is complete. Where the folder
// cannot take such a file, or the destination is no regular file (a device,
// a FIFO), the document is written in place.
#ifndef QUILBEX_DRIVER_DOCUMENT_FILE_H
#define QUILBEX_DRIVER_DOCUMENT_FILE_H

#include <cstdio>

#include "common/image_info.h"
#include "io/spool.h"

namespace quilbex {

// Opens the JPEG file named name for reading, through a large buffer: the
// header scan reads it byte by byte, and a large buffer keeps the system
// calls few when much stands before the SOI marker. The name "-" stands for
// standard input. Null when it cannot be opened, when it is a folder or
// when it is an empty file; error then tells why (an errno value, or
// READ_EMPTY_FILE) for PrintReadError (io/spool.h).
FILE* OpenJpegInput(const char* name, int& error);

// The error for an output file that cannot be opened: "cannot open output
// file", and on the line after, the reason (error: an errno value), which
// names a missing folder or a folder in the file's place.
void PrintOutputOpenError(FILE* err, const char* name, int error);

// The file that receives a document.
struct DocumentFile {
  const char* name = nullptr;  // as the user gave it
  FILE* stream = nullptr;      // open for writing; null while none exists
  bool created = false;        // made by this run (removed if the run fails)
  // With no stream: the destination is taken to be missing, and the
  // document goes only where nothing stands under its name, which saves
  // asking first. taken then tells that something stood there, or that the
  // folder could not take the document beside it: nothing was written or
  // said, and the caller asks the usual way.
  bool onlyIfFree = false;
  bool taken = false;
};

// Writes the document of info.input (open and positionable) to file, and
// closes file.stream. Returns 0 on success; otherwise 1, with the reason on
// err, and the destination left as it was (removed when this run made it).
int WriteDocumentFile(ImageInfo& info, DocumentFile& file, FILE* err);

// Writes a whole document to output; returns 0 on success, otherwise 1
// with the reason on err. context is the writer's own record.
using DocumentWriter = int (*)(void* context, FILE* output, FILE* err);

// As WriteDocumentFile, for a document that write makes.
int WriteDocumentFileWith(DocumentWriter write, void* context,
                          DocumentFile& file, FILE* err);

// Ends a run that writes no document to file: closes it, and removes it
// when this run made it.
void AbandonDocumentFile(DocumentFile& file);

}  // namespace quilbex

#endif  // QUILBEX_DRIVER_DOCUMENT_FILE_H
