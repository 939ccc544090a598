// The JPEG library's work on a whole picture, behind the project's terms:
// JPEG bytes in, JPEG bytes out, or the text of what went wrong. Rewrites a
// picture as baseline without changing a decoded sample, and decodes one
// whole to see that it is sound. Neither ever ends the process: every error
// and warning of the library comes back as a text (bytes the decoder skips
// come back as their number).
#ifndef QUILBEX_TRANSCODE_JPEG_CODEC_H
#define QUILBEX_TRANSCODE_JPEG_CODEC_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace quilbex {

// The most memory the coefficients of a whole picture may take while they
// are held for a rewrite (or for checking a progressive picture): 1 GiB.
inline constexpr uint64_t MAX_COEFFICIENT_BYTES = uint64_t{1} << 30;

// Reads the JPEG picture that begins at the current position of input (its
// SOI marker) up to its EOI marker, and writes the same DCT coefficients as
// a baseline sequential picture with Huffman tables made for it into out,
// with every APPn and COM segment of the input in its order. bytesAfterEnd
// receives the number of input bytes after the EOI marker, which are left
// out. False with error set (a sentence without a final stop) when the
// picture is damaged (a warning of the decoder counts, but for skipped
// bytes), cannot be read or needs more than MAX_COEFFICIENT_BYTES.
//
// Skipped bytes are bytes between the end of a segment, or of the data of
// a restart interval, and the next marker: the decoder skips them unread
// (the library's warning of "extraneous bytes before marker"), as every
// decoder does, so the samples are the same with them or without. They are
// no damage; skippedBytes receives their number, and the rewrite leaves
// them out.
bool RewriteAsBaseline(FILE* input, std::vector<unsigned char>& out,
                       int64_t& bytesAfterEnd, int64_t& skippedBytes,
                       std::string& error);

// Decodes the whole picture that begins at the current position of input,
// discarding the samples. False with error set when the decoder finds
// anything wrong (a premature end, corrupt data, a missing table: a
// warning counts as much as an error, but for skipped bytes, whose number
// skippedBytes receives) or the picture would need more than
// MAX_COEFFICIENT_BYTES.
bool CheckWholePicture(FILE* input, int64_t& skippedBytes,
                       std::string& error);

}  // namespace quilbex

#endif  // QUILBEX_TRANSCODE_JPEG_CODEC_H
