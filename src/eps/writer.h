// Writes one whole Encapsulated PostScript document: header comments, a
// Level 2 program that feeds the JPEG data to DCTDecode, the data section and
// the trailer. The JPEG data is never decoded.
#ifndef QUILBEX_EPS_WRITER_H
#define QUILBEX_EPS_WRITER_H

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

#include "common/image_info.h"
#include "document/creation_date.h"
#include "page/page_layout.h"

namespace quilbex {

inline constexpr char WRITE_ERROR_MESSAGE[] = "quilbex: write error - exit!\n";

// Everything before the data section: up to "} exec" for the text
// encodings; in binary mode up to "}", the "%%BeginBinary:" line and
// "exec " with its blank. dataLength, the number of data bytes, is written
// into the binary mode's filter line and %%BeginBinary comment (the text
// encodings do not use it). May print the Adobe CMYK note on err.
std::string DocumentHeader(const ImageInfo& info, const PageLayout& layout,
                           int64_t dataLength, const std::string& creationDate,
                           FILE* err);

// Runs one conversion of info.input (open at its first byte) to output.
// Returns 0 on success; otherwise 1, with the reason printed on err.
int WriteEps(ImageInfo& info, FILE* output, FILE* err);

}  // namespace quilbex

#endif  // QUILBEX_EPS_WRITER_H
