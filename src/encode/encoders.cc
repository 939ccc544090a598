#include "encode/encoders.h"

#include "common/image_info.h"
#include "encode/encoder_kernels.h"

#include <cstdint>
#include <cstring>

namespace quilbex {

namespace {

// Base-85 groups are encoded into a staging area without line breaks first,
// then copied out a line at a time: no test per character.
constexpr size_t STAGE_GROUPS = 1024;

// Appends text to out in lines of LINE_WIDTH characters, continuing the
// current line; returns the new end of out. A full line ends just before the
// next character, unless that character is '%': a line that began with '%'
// could be taken for a comment (a "%%" or "%!" line is dropped by programs
// that strip comments from PostScript), so a '%' (or a run of them) stays at
// the end of the full line instead. encoder.column stops counting at
// LINE_WIDTH: "full" is all that matters once a line is that long.
char* AppendLines(TextEncoder& encoder, const char* text, size_t n, char* out) {
  const char* end = text + n;
  size_t column = static_cast<size_t>(encoder.column);
  if (column < LINE_WIDTH) {
    size_t room = LINE_WIDTH - column;
    size_t take = n < room ? n : room;
    std::memcpy(out, text, take);
    out += take;
    text += take;
    column += take;
  }
  // From here on the current line is full.
  while (text != end) {
    if (*text == '%') {
      *out++ = *text++;
      continue;
    }
    *out++ = '\n';
    size_t rest = static_cast<size_t>(end - text);
    if (rest >= LINE_WIDTH) {
      std::memcpy(out, text, LINE_WIDTH);  // a fixed size: plain vector moves
      out += LINE_WIDTH;
      text += LINE_WIDTH;
    } else {
      std::memcpy(out, text, rest);
      out += rest;
      text += rest;
      column = rest;
    }
  }
  encoder.column = static_cast<int>(column);
  return out;
}

}  // namespace

size_t ASCII85BlockBound(size_t n) {
  // A block may complete a carried group; each group gives at most five
  // characters. A line feed is written only before a character that then
  // begins a line of its own, and such a line takes 64 characters before the
  // next line feed can come (lines made longer by a run of '%' only make
  // line feeds rarer): at most one line feed per 64 characters, plus one.
  size_t characters = (n / 4 + 1) * 5;
  return characters + characters / LINE_WIDTH + 2;
}

size_t HexBlockBound(size_t n) {
  return 2 * n + 2 * n / LINE_WIDTH + 2;
}

size_t ASCII85EncodeBlock(TextEncoder& encoder, const unsigned char* in,
                          size_t n, char* out) {
  char* d = out;
  if (encoder.groupCount > 0) {
    while (encoder.groupCount < 4 && n > 0) {
      encoder.group[encoder.groupCount++] = *in++;
      --n;
    }
    if (encoder.groupCount < 4) return 0;
    char text[5];
    d = AppendLines(encoder, text, StageGroups(encoder.group, 1, text), d);
    encoder.groupCount = 0;
  }
  char stage[STAGE_GROUPS * 5];
  while (n >= 4) {
    size_t groups = n / 4 < STAGE_GROUPS ? n / 4 : STAGE_GROUPS;
    d = AppendLines(encoder, stage, StageGroups(in, groups, stage), d);
    in += groups * 4;
    n -= groups * 4;
  }
  for (; n > 0; --n) encoder.group[encoder.groupCount++] = *in++;
  return static_cast<size_t>(d - out);
}

size_t ASCII85Finish(TextEncoder& encoder, char* out) {
  char* d = out;
  int count = encoder.groupCount;
  if (count > 0) {
    // The missing low bytes count as zero, and only count + 1 digits are
    // written; a short group is never z.
    unsigned char padded[4] = {};
    std::memcpy(padded, encoder.group, static_cast<size_t>(count));
    char digits[5];
    Ascii85Digits(GroupWord(padded), digits);
    d = AppendLines(encoder, digits, static_cast<size_t>(count) + 1, d);
    encoder.groupCount = 0;
  }
  // The end marker follows the last character, or begins a line of its own
  // when the last line is full.
  if (encoder.column >= LINE_WIDTH) {
    *d++ = '\n';
    encoder.column = 0;
  }
  *d++ = '~';
  *d++ = '>';
  return static_cast<size_t>(d - out);
}

size_t HexEncodeBlock(TextEncoder& encoder, const unsigned char* in, size_t n,
                      char* out) {
  constexpr size_t LINE_BYTES = LINE_WIDTH / 2;
  char* d = out;
  // Finish the current line, then whole lines, then the start of the next.
  if (encoder.column > 0) {
    size_t room = static_cast<size_t>(LINE_WIDTH - encoder.column) / 2;
    size_t take = n < room ? n : room;
    d = HexBytes(in, take, d);
    in += take;
    n -= take;
    encoder.column += static_cast<int>(2 * take);
    if (encoder.column < LINE_WIDTH) return static_cast<size_t>(d - out);
    *d++ = '\n';
    encoder.column = 0;
  }
  size_t lines = n / LINE_BYTES;
  d = HexLines(in, lines, d);
  in += lines * LINE_BYTES;
  n -= lines * LINE_BYTES;
  d = HexBytes(in, n, d);
  encoder.column = static_cast<int>(2 * n);
  return static_cast<size_t>(d - out);
}

size_t HexFinish(TextEncoder& /*encoder*/, char* out) {
  out[0] = '>';
  return 1;
}

DataResult ASCII85Encode(FILE* input, FILE* output, const DataSpan& span) {
  TextEncoder encoder;
  return StreamEncoded(input, output, encoder, ASCII85EncodeBlock,
                       ASCII85Finish, ASCII85BlockBound, span);
}

DataResult HexEncode(FILE* input, FILE* output, const DataSpan& span) {
  if (!WriteAll(output, "\n", 1)) return DATA_WRITE_ERROR;
  TextEncoder encoder;
  return StreamEncoded(input, output, encoder, HexEncodeBlock, HexFinish,
                       HexBlockBound, span);
}

DataResult EncodeDataSection(FILE* input, FILE* output, int32_t encoding,
                             const DataSpan& span) {
  switch (encoding) {
    case ENCODING_BINARY:
      return CopyRawSpan(input, output, span);
    case ENCODING_HEX:
      return HexEncode(input, output, span);
    default:
      return ASCII85Encode(input, output, span);
  }
}

}  // namespace quilbex
