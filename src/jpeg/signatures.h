// Other image and document formats, known by the signature their files
// begin with, so that such a file is named for what it is instead of being
// searched for a JPEG start-of-image marker it does not have.
#ifndef QUILBEX_JPEG_SIGNATURES_H
#define QUILBEX_JPEG_SIGNATURES_H

#include <cstddef>
#include <cstdio>

namespace quilbex {

// Enough of the start of a file to tell every format below.
inline constexpr size_t SIGNATURE_BYTES = 64;

// The format whose signature begins the n bytes at start, with its article
// ("a PNG image", "an AVIF image", "a PDF document"), or null for JPEG data
// and anything unknown.
const char* FormatOfSignature(const unsigned char* start, size_t n);

// FormatOfSignature of the first bytes of input, which stands at its first
// byte; input is put back there. Null as well when input cannot be put back
// (the header scan then reports what it finds).
const char* OtherFormatName(FILE* input);

}  // namespace quilbex

#endif  // QUILBEX_JPEG_SIGNATURES_H
