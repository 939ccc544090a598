#include "eps/encoders.h"

#include <cstdint>
#include <cstring>
#include <memory>

namespace quilbex {

namespace {

// Large blocks keep the system calls few; a multiple of 4 and of 32 so that
// whole base-85 groups and whole hexadecimal lines fit a block.
constexpr size_t BLOCK_SIZE = 128 * 1024;

// After a piece of text has raised the column to LINE_WIDTH or past it, put
// the line feed right after the LINE_WIDTH-th character: the characters past
// it move up by one. end points behind the piece; returns the new end.
inline char* BreakLine(TextEncoder& encoder, char* end) {
  int over = encoder.column - LINE_WIDTH;
  std::memmove(end - over + 1, end - over, static_cast<size_t>(over));
  end[-over] = '\n';
  encoder.column = over;
  return end + 1;
}

// The five base-85 digits of w, most significant first, each offset by '!'.
// Unsigned 32-bit division by the constant 85 becomes a multiplication.
inline void Ascii85Digits(uint32_t w, char* out) {
  for (int k = 4; k >= 0; --k) {
    out[k] = static_cast<char>('!' + w % 85);
    w /= 85;
  }
}

inline uint32_t GroupWord(const unsigned char* b) {
  return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) |
         (uint32_t{b[2]} << 8) | uint32_t{b[3]};
}

// Encodes one full group; an all-zero group is the single character z.
inline char* PutGroup(TextEncoder& encoder, uint32_t w, char* d) {
  if (w == 0) {
    *d++ = 'z';
    encoder.column += 1;
  } else {
    Ascii85Digits(w, d);
    d += 5;
    encoder.column += 5;
  }
  if (encoder.column >= LINE_WIDTH) d = BreakLine(encoder, d);
  return d;
}

const char HEX_DIGITS[] = "0123456789ABCDEF";

using BlockEncoder = size_t (*)(TextEncoder&, const unsigned char*, size_t,
                                char*);
using Finisher = size_t (*)(TextEncoder&, char*);

// Reads the input block by block to its end, encodes each block (or passes
// it on unchanged when encode is null) and finishes the text.
DataResult StreamBlocks(FILE* input, FILE* output, BlockEncoder encode,
                        Finisher finish, size_t outputBound) {
  std::unique_ptr<unsigned char[]> in(new unsigned char[BLOCK_SIZE]);
  std::unique_ptr<char[]> out(new char[outputBound]);
  TextEncoder encoder;
  for (;;) {
    size_t n = std::fread(in.get(), 1, BLOCK_SIZE, input);
    if (std::ferror(input)) return DATA_READ_ERROR;
    if (n == 0) break;
    bool written = encode == nullptr
                       ? WriteAll(output, in.get(), n)
                       : WriteAll(output, out.get(),
                                  encode(encoder, in.get(), n, out.get()));
    if (!written) return DATA_WRITE_ERROR;
  }
  if (finish != nullptr &&
      !WriteAll(output, out.get(), finish(encoder, out.get()))) {
    return DATA_WRITE_ERROR;
  }
  return DATA_OK;
}

}  // namespace

bool WriteAll(FILE* output, const void* data, size_t n) {
  return std::fwrite(data, 1, n, output) == n && !std::ferror(output);
}

size_t ASCII85BlockBound(size_t n) {
  // A block may complete a carried group; each group gives at most five
  // characters, and each line of 64 one line feed.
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
    d = PutGroup(encoder, GroupWord(encoder.group), d);
    encoder.groupCount = 0;
  }
  for (; n >= 4; in += 4, n -= 4) d = PutGroup(encoder, GroupWord(in), d);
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
    Ascii85Digits(GroupWord(padded), d);
    d += count + 1;
    encoder.column += count + 1;
    if (encoder.column >= LINE_WIDTH) d = BreakLine(encoder, d);
    encoder.groupCount = 0;
  }
  // The end marker is not counted in the column and never breaks a line.
  *d++ = '~';
  *d++ = '>';
  return static_cast<size_t>(d - out);
}

size_t HexEncodeBlock(TextEncoder& encoder, const unsigned char* in, size_t n,
                      char* out) {
  char* d = out;
  while (n > 0) {
    size_t room = static_cast<size_t>(LINE_WIDTH - encoder.column) / 2;
    size_t take = n < room ? n : room;
    for (size_t i = 0; i < take; ++i) {
      d[2 * i] = HEX_DIGITS[in[i] >> 4];
      d[2 * i + 1] = HEX_DIGITS[in[i] & 0x0F];
    }
    d += 2 * take;
    in += take;
    n -= take;
    encoder.column += static_cast<int>(2 * take);
    if (encoder.column == LINE_WIDTH) {
      *d++ = '\n';
      encoder.column = 0;
    }
  }
  return static_cast<size_t>(d - out);
}

size_t HexFinish(TextEncoder& /*encoder*/, char* out) {
  out[0] = '>';
  return 1;
}

DataResult ASCII85Encode(FILE* input, FILE* output) {
  return StreamBlocks(input, output, ASCII85EncodeBlock, ASCII85Finish,
                      ASCII85BlockBound(BLOCK_SIZE));
}

DataResult HexEncode(FILE* input, FILE* output) {
  if (!WriteAll(output, "\n", 1)) return DATA_WRITE_ERROR;
  return StreamBlocks(input, output, HexEncodeBlock, HexFinish,
                      HexBlockBound(BLOCK_SIZE));
}

DataResult CopyRaw(FILE* input, FILE* output) {
  return StreamBlocks(input, output, nullptr, nullptr, FINISH_BOUND);
}

}  // namespace quilbex
