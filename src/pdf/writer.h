// Writes a PDF document (version 1.4) of many pages, one picture on each,
// in one pass: the objects in order, each one's offset remembered as it is
// written, the cross-reference table and the trailer at the end. Each
// picture is an image object whose stream is the JPEG data itself, read
// by the DCTDecode filter; nothing of a page is kept once it is written
// but the numbers of its objects and their offsets.
#ifndef QUILBEX_PDF_WRITER_H
#define QUILBEX_PDF_WRITER_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "common/image_info.h"

namespace quilbex {

struct PdfDocument {
  FILE* output = nullptr;
  int64_t offset = 0;            // bytes written so far
  std::vector<int64_t> offsets;  // of object n at n - 1
  std::vector<int32_t> pages;    // the page objects' numbers
  std::string title;             // the first picture's name
  // A running hash of every byte written, for the document's /ID: four
  // 64-bit lanes over 32-byte words, each word added and turned (a few
  // cycles per word, so that a picture of a gigabyte costs little; the
  // lanes are mixed well at the end), the bytes of an unfinished word
  // kept, so that the result does not depend on how the bytes arrive.
  uint64_t hash[4] = {0x6A09E667F3BCC908ULL, 0xBB67AE8584CAA73BULL,
                      0x3C6EF372FE94F82BULL, 0xA54FF53A5F1D36F1ULL};
  unsigned char word[32] = {};
  int wordCount = 0;
};

// Writes the PDF header. False after the write error message on err.
bool BeginPdf(PdfDocument& document, FILE* output, FILE* err);

// Writes the next page: the picture of info.input (open at its first byte
// and positionable), with its image, its contents and the page object.
// False after one error line on err.
bool WritePdfPage(PdfDocument& document, ImageInfo& info, FILE* err);

// Writes the page tree, the catalog, the information dictionary, the
// cross-reference table and the trailer. False after the write error
// message on err.
bool EndPdf(PdfDocument& document, FILE* err);

// A PDF text string for text: a literal string with (, ) and \ escaped when
// text is printable ASCII; otherwise, when it is UTF-8, its UTF-16BE form
// with a byte order mark in hexadecimal; otherwise each byte outside
// printable ASCII as an octal escape.
std::string PdfTextString(const char* text);

// The /ImageMatrix-free form of an EXIF orientation for PDF: the matrix that
// maps the unit square onto itself so that an image, which PDF draws with
// its first row at the top of the square, shows as the orientation says.
void PdfOrientationMatrix(int orientation, int32_t matrix[6]);

}  // namespace quilbex

#endif  // QUILBEX_PDF_WRITER_H
