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
  // The choices of the options that reach the end of the document.
  int32_t pdfaPart = 0;  // 1 or 2 for PDF/A-1b or PDF/A-2b; 0 plain PDF
  const OutputIntent* outputIntent = nullptr;  // with pdfaPart
  const char* givenTitle = nullptr;  // --title etc., the command-line words
  const char* author = nullptr;
  const char* subject = nullptr;
  const char* keywords = nullptr;
  bool outline = false;
  // With outline only: each page's name without its folder, each ended by
  // a zero byte, so that a run of many pages keeps no more than that.
  std::string outlineTitles;
  bool iccVersion4 = false;  // a version-4 profile was embedded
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

// Begins a document with the choices in options. The header is written
// with the first page, once its picture is known to fit the document, so
// that a run refused at its first picture writes nothing. Returns true.
bool BeginPdf(PdfDocument& document, const ImageInfo& options, FILE* output,
              FILE* err);

// True when the colours of the picture scanned into info (its header only)
// may go into a document of info's choices; false after one error line on
// err. Lets a run refuse a picture that PDF/A cannot take before its
// document begins.
bool PdfTakesColours(const ImageInfo& info, FILE* err);

// Writes the next page: the picture of info.input (open at its first byte
// and positionable), with its image, its contents and the page object.
// False after one error line on err.
bool WritePdfPage(PdfDocument& document, ImageInfo& info, FILE* err);

// Writes the page tree; for PDF/A the output intent's profile and the XMP
// metadata, with --outline the outline; then the catalog, the information
// dictionary, the cross-reference table and the trailer. False after the
// write error message on err.
bool EndPdf(PdfDocument& document, FILE* err);

// The /ImageMatrix-free form of an EXIF orientation for PDF: the matrix that
// maps the unit square onto itself so that an image, which PDF draws with
// its first row at the top of the square, shows as the orientation says.
void PdfOrientationMatrix(int orientation, int32_t matrix[6]);

}  // namespace quilbex

#endif  // QUILBEX_PDF_WRITER_H
