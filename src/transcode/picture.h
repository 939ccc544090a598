// The picture a document is written from: the JPEG input as it is, or, with
// -B, the same picture rewritten as baseline and held in memory. One call
// reads the header, checks the whole picture with --verify and makes the
// rewrite, so that every document writer reads its picture the same way.
#ifndef QUILBEX_TRANSCODE_PICTURE_H
#define QUILBEX_TRANSCODE_PICTURE_H

#include <cstdio>
#include <vector>

#include "common/image_info.h"

namespace quilbex {

// A rewritten picture, kept while the document is written from it.
struct RewrittenPicture {
  std::vector<unsigned char> bytes;
  FILE* stream = nullptr;    // reads bytes; info.input while it is open
  FILE* original = nullptr;  // the input it replaces
};

// Scans the header of info.input (open at its first byte) into info, as
// ReadPicture does first, with its notes and warnings on err. False when
// the scan refuses the picture, with the reason on err: then no document
// can be made of it.
bool ScanPictureHeader(ImageInfo& info, FILE* err);

// Reads the header of info.input (open at its first byte) into info, with
// its notes and warnings on err. With info.verify the whole picture is
// decoded first; with info.makeBaseline a progressive or arithmetic-coded
// picture, and in a PDF document an arithmetic-coded one always, is
// rewritten into picture, info.input then reads the rewritten bytes and
// info describes them. Returns true when the document can be
// written from info.input at info.dataStart; otherwise false, the reason
// printed on err and nothing left open. ReleasePicture must follow a true
// result once the document is written.
bool ReadPicture(ImageInfo& info, RewrittenPicture& picture, FILE* err);

// Gives info its own input back and frees a rewritten picture.
void ReleasePicture(ImageInfo& info, RewrittenPicture& picture);

}  // namespace quilbex

#endif  // QUILBEX_TRANSCODE_PICTURE_H
