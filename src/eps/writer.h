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
#include "page/page_layout.h"

namespace quilbex {

inline constexpr char WRITE_ERROR_MESSAGE[] = "quilbex: write error - exit!\n";

// The 24-character creation time, "Mon Mar  2 09:05:07 2015", in English
// whatever the locale; utc selects UTC instead of local time. Returns false
// when the time cannot be broken down or has no four-digit year.
bool FormatCreationDate(time_t when, bool utc, char text[25]);

// The creation date text for the document: the time in SOURCE_DATE_EPOCH,
// as UTC, when it holds a valid number of seconds; the clock's local time
// otherwise (with a warning on err when the variable is set but not valid).
std::string DocumentCreationDate(FILE* err);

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
