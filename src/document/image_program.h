// The PostScript that draws one picture from the data section after it:
// the filters that decode the data, the placement on the page, the colour
// space and the image dictionary. The EPS and the multi-page PostScript
// writers share it; each adds the comments around it that its kind of
// document needs.
#ifndef QUILBEX_DOCUMENT_IMAGE_PROGRAM_H
#define QUILBEX_DOCUMENT_IMAGE_PROGRAM_H

#include <cstdint>
#include <cstdio>
#include <string>

#include "common/image_info.h"
#include "page/page_layout.h"

namespace quilbex {

// "exec " before binary data, counted in the %%BeginBinary length.
inline constexpr int64_t BINARY_EXEC_LENGTH = 5;

// The largest data length that binary mode can announce: the length is a
// PostScript integer, which has 32 bits.
inline constexpr int64_t MAX_BINARY_LENGTH = 2147483647;

// Appends printf-style text of any length to text.
void AppendFormat(std::string& text, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// From "save" to the word that runs the procedure: "} exec" for the text
// encodings (the data follows), and in binary mode "}", the
// "%%BeginBinary:" line and "exec " with its blank, dataLength being the
// number of data bytes. May print the Adobe CMYK note and the colour notes
// on err.
std::string ImageProgram(const ImageInfo& info, const PageLayout& layout,
                         int32_t encoding, int64_t dataLength, FILE* err);

}  // namespace quilbex

#endif  // QUILBEX_DOCUMENT_IMAGE_PROGRAM_H
