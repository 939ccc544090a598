// Documents of the formats beyond EPS (-f ps, -f pdf): one picture's
// document in the format chosen, and many pictures as the pages of one
// document, in the order given.
#ifndef QUILBEX_DRIVER_PAGES_H
#define QUILBEX_DRIVER_PAGES_H

#include <cstdio>

#include "common/image_info.h"

namespace quilbex {

// The document of info.input (open and positionable) alone, in the format
// of info.documentFormat. Returns 0 on success; otherwise 1, with the
// reason on err.
int WriteDocument(ImageInfo& info, FILE* output, FILE* err);

// The pictures of one document: each word names a JPEG file that becomes
// the next page, with the choices in options.
struct PageList {
  const ImageInfo* options = nullptr;
  int count = 0;
  char** words = nullptr;
  // The file that receives the document, when it is one: no picture may
  // be read from it.
  FILE* destination = nullptr;
};

// Writes the pages of pages to output, as a document of the format of
// options->documentFormat (PostScript or PDF). Every picture's header is
// scanned first: when the scan refuses any, each such file is named with
// its reason and nothing is written. A picture that fails later ends the
// document with its message. Returns 1 after a failure; else 0. With more
// than one page the messages are those of a run over many files (see
// driver/report.h): notes left out, lines begun with the file's name, the
// hints summed up, a status line on a terminal err and a summary line.
int WritePages(const PageList& pages, FILE* output, FILE* err);

// WritePages for a DocumentWriter: context is a PageList.
int WritePageList(void* context, FILE* output, FILE* err);

}  // namespace quilbex

#endif  // QUILBEX_DRIVER_PAGES_H
