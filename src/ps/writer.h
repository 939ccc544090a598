// Writes a PostScript document of many pages (DSC 3.0), one picture on
// each: header comments, then page by page a page setup that asks for the
// page size, a Level 2 program that feeds the JPEG data to DCTDecode and
// the data section, then the trailer. The data sections follow the same
// rules as in EPS documents, so that page tools and host documents pass
// them through intact. The pictures are written as they come: nothing of a
// page is kept once it is written.
#ifndef QUILBEX_PS_WRITER_H
#define QUILBEX_PS_WRITER_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "common/image_info.h"

namespace quilbex {

struct PostScriptDocument {
  FILE* output = nullptr;
  int32_t encoding = ENCODING_ASCII85;
  int pageCount = 0;  // announced in %%Pages
  int pagesWritten = 0;
  // With -F page each page has a size of its own; the sizes met are listed
  // in the trailer.
  bool pageSizes = false;
  std::vector<std::pair<int32_t, int32_t>> sizes;
  // The union of the pages' bounding boxes, for the trailer.
  int32_t llx = 0, lly = 0, urx = 0, ury = 0;
  // --outline: each page names its picture in a pdfmark outline entry.
  bool outline = false;
};

// Writes the document's header comments and prolog for pageCount pages
// with the choices in options; title names the document. False after the
// write error message on err.
bool BeginPostScript(PostScriptDocument& document, const ImageInfo& options,
                     int pageCount, const char* title, FILE* output,
                     FILE* err);

// Writes the next page: the picture of info.input (open at its first byte
// and positionable). False after one error line on err.
bool WritePostScriptPage(PostScriptDocument& document, ImageInfo& info,
                         FILE* err);

// Writes the trailer. False after the write error message on err.
bool EndPostScript(PostScriptDocument& document, FILE* err);

}  // namespace quilbex

#endif  // QUILBEX_PS_WRITER_H
