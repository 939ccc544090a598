// The text forms of the data section: the JPEG bytes as ASCII base-85 or as
// hexadecimal text. The block encoders do no I/O and keep their line and
// group state in a TextEncoder, so input may arrive in blocks of any size;
// the stream functions hand them to the data section's I/O.
#ifndef QUILBEX_ENCODE_ENCODERS_H
#define QUILBEX_ENCODE_ENCODERS_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "io/data_io.h"

namespace quilbex {

inline constexpr int LINE_WIDTH = 64;  // characters of encoded text per line

struct TextEncoder {
  int column = 0;               // characters already on the current line
  unsigned char group[4] = {};  // base-85: bytes of an unfinished group
  int groupCount = 0;
};

// Largest output of one ASCII85EncodeBlock or HexEncodeBlock call for n input
// bytes, and of a Finish call.
size_t ASCII85BlockBound(size_t n);
size_t HexBlockBound(size_t n);
inline constexpr size_t FINISH_BOUND = 16;

// Each returns the number of characters written to out.
size_t ASCII85EncodeBlock(TextEncoder& encoder, const unsigned char* in,
                          size_t n, char* out);
// The short final group, if any, then the end-of-data marker "~>".
size_t ASCII85Finish(TextEncoder& encoder, char* out);
size_t HexEncodeBlock(TextEncoder& encoder, const unsigned char* in, size_t n,
                      char* out);
// The end-of-data marker ">".
size_t HexFinish(TextEncoder& encoder, char* out);

// Each reads the span of input that begins at its current position (by
// default all of it, to its end) and writes the encoded form to output, end
// marker included. HexEncode begins with its own line feed; ASCII85Encode
// expects its caller to have written one.
DataResult ASCII85Encode(FILE* input, FILE* output,
                         const DataSpan& span = DataSpan());
DataResult HexEncode(FILE* input, FILE* output,
                     const DataSpan& span = DataSpan());

// The data section in one of the document encodings (ENCODING_BINARY:
// copied unchanged, ENCODING_HEX, else ASCII base-85).
DataResult EncodeDataSection(FILE* input, FILE* output, int32_t encoding,
                             const DataSpan& span);

}  // namespace quilbex

#endif  // QUILBEX_ENCODE_ENCODERS_H
