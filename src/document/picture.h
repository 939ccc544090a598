// What every document format does with one picture: reads its header and
// places it on its page, measures the JPEG data the document carries, and
// tells whether Adobe CMYK data is inverted. The multi-page
// PostScript and PDF writers build on these; the JPEG data is never decoded.
#ifndef QUILBEX_DOCUMENT_PICTURE_H
#define QUILBEX_DOCUMENT_PICTURE_H

#include <cstdint>
#include <cstdio>
#include <string>

#include "common/image_info.h"
#include "io/data_io.h"
#include "page/page_layout.h"
#include "transcode/picture.h"

namespace quilbex {

inline constexpr char WRITE_ERROR_TEXT[] = "quilbex: write error - exit!\n";

// Reads the picture of info.input (open at its first byte) as every
// document reads it (the header scan, --verify, the -B rewrite into
// picture), prints the picture's note and lays out its page. Returns false
// after one error line on err, with nothing left open; after true,
// ReleasePicture must follow once the page is written.
bool PreparePage(ImageInfo& info, RewrittenPicture& picture,
                 PageLayout& layout, FILE* err);

// What PreparePage finds out before any byte of the data is read: scans
// the header of info.input (open at its first byte) and lays out its page,
// with the notes and warnings of both on err. --verify and the -B rewrite,
// which read the whole picture, are left to PreparePage. Returns false
// when the picture cannot become a page, after its error line on err.
bool ScanPage(ImageInfo& info, FILE* err);

// The JPEG data a document carries: from the SOI marker to the end of the
// input, or with -t to the end of the picture. Leaves info.input at the
// SOI marker. length is the number of bytes when it can be known before
// the data is read (always with -t, else when the input can tell its
// size), TO_THE_END otherwise. Returns false after one error line on err.
bool MeasurePictureData(ImageInfo& info, int64_t& length, FILE* err);

// True for CMYK data written by Adobe applications, which store inverted
// values and are drawn with the Decode array [1 0 1 0 1 0 1 0]; prints the
// note about it on err.
bool InvertedCmyk(const ImageInfo& info, FILE* err);

// Moves the data that MeasurePictureData measured (info.input at the SOI
// marker) to output in encoding (ENCODING_BINARY: unchanged): exactly
// length bytes when known, else to the end of the input, or with -t to the
// end of the picture. watch, when given, sees every block that is moved,
// after the cut. Without -t a note on err tells of many bytes after the
// picture. A read or write error is returned without a message.
DataResult WritePictureData(const ImageInfo& info, FILE* output,
                            int32_t encoding, int64_t length,
                            BlockWatcher watch, void* watchContext, FILE* err);

}  // namespace quilbex

#endif  // QUILBEX_DOCUMENT_PICTURE_H
