#include "eps/encoders.h"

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
  while (n > 0) {
    if (encoder.column >= LINE_WIDTH) {
      while (n > 0 && *text == '%') {
        *out++ = *text++;
        --n;
      }
      if (n == 0) break;
      *out++ = '\n';
      encoder.column = 0;
    }
    size_t room = static_cast<size_t>(LINE_WIDTH - encoder.column);
    size_t take = n < room ? n : room;
    std::memcpy(out, text, take);
    out += take;
    text += take;
    n -= take;
    encoder.column += static_cast<int>(take);
  }
  return out;
}

inline uint32_t GroupWord(const unsigned char* b) {
  return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) |
         (uint32_t{b[2]} << 8) | uint32_t{b[3]};
}

// The two base-85 digits of every value below 85^2, as characters: a group
// then needs two divisions instead of four.
struct Base85Pairs {
  char pairs[7225][2];
  Base85Pairs() {
    for (int v = 0; v < 7225; ++v) {
      pairs[v][0] = static_cast<char>('!' + v / 85);
      pairs[v][1] = static_cast<char>('!' + v % 85);
    }
  }
};
const Base85Pairs BASE85;

// The five base-85 digits of w, most significant first, as characters.
// Unsigned 32-bit division by a constant becomes a multiplication.
inline void Ascii85Digits(uint32_t w, char* out) {
  uint32_t high = w / 7225u;  // digits 0..2; below 594 471
  uint32_t low = w - high * 7225u;  // digits 3 and 4
  uint32_t first = high / 7225u;  // digit 0; below 83
  uint32_t middle = high - first * 7225u;  // digits 1 and 2
  out[0] = static_cast<char>('!' + first);
  std::memcpy(out + 1, BASE85.pairs[middle], 2);
  std::memcpy(out + 3, BASE85.pairs[low], 2);
}

// Encodes full groups into stage, without line breaks; an all-zero group is
// the single character z. Returns the number of characters.
size_t StageGroups(const unsigned char* in, size_t groups, char* stage) {
  char* d = stage;
  for (size_t g = 0; g < groups; ++g, in += 4) {
    uint32_t w = GroupWord(in);
    Ascii85Digits(w, d);
    if (w == 0) d[0] = 'z';
    d += w == 0 ? 1 : 5;
  }
  return static_cast<size_t>(d - stage);
}

// Two digits per byte, looked up at once.
struct HexTable {
  char pairs[256][2];
  HexTable() {
    const char digits[] = "0123456789ABCDEF";
    for (int b = 0; b < 256; ++b) {
      pairs[b][0] = digits[b >> 4];
      pairs[b][1] = digits[b & 0x0F];
    }
  }
};
const HexTable HEX;

inline char* HexBytes(const unsigned char* in, size_t n, char* d) {
  const unsigned char* end = in + n;
  // Four bytes' digits gathered and stored as one 8-byte piece.
  for (; end - in >= 4; in += 4, d += 8) {
    char piece[8];
    std::memcpy(piece, HEX.pairs[in[0]], 2);
    std::memcpy(piece + 2, HEX.pairs[in[1]], 2);
    std::memcpy(piece + 4, HEX.pairs[in[2]], 2);
    std::memcpy(piece + 6, HEX.pairs[in[3]], 2);
    std::memcpy(d, piece, 8);
  }
  for (; in < end; ++in, d += 2) std::memcpy(d, HEX.pairs[*in], 2);
  return d;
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
  for (; n >= LINE_BYTES; n -= LINE_BYTES, in += LINE_BYTES) {
    d = HexBytes(in, LINE_BYTES, d);
    *d++ = '\n';
  }
  d = HexBytes(in, n, d);
  encoder.column = static_cast<int>(2 * n);
  return static_cast<size_t>(d - out);
}

size_t HexFinish(TextEncoder& /*encoder*/, char* out) {
  out[0] = '>';
  return 1;
}

DataResult ASCII85Encode(FILE* input, FILE* output) {
  TextEncoder encoder;
  return StreamEncoded(input, output, encoder, ASCII85EncodeBlock,
                       ASCII85Finish, ASCII85BlockBound);
}

DataResult HexEncode(FILE* input, FILE* output) {
  if (!WriteAll(output, "\n", 1)) return DATA_WRITE_ERROR;
  TextEncoder encoder;
  return StreamEncoded(input, output, encoder, HexEncodeBlock, HexFinish,
                       HexBlockBound);
}

}  // namespace quilbex
