#include "eps/encoders.h"
#include "eps/encoder_kernels.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace quilbex {

namespace {

// Large blocks keep the system calls few; a multiple of 4 and of 32 so that
// whole base-85 groups and whole hexadecimal lines fit a block.
constexpr size_t BLOCK_SIZE = 256 * 1024;
constexpr off_t PAGE_ALIGNMENT = 4096;

// Base-85 groups are encoded into a staging area without line breaks first,
// then copied out a line at a time: no test per character.
constexpr size_t STAGE_GROUPS = 1024;

// Appends text to out in lines of LINE_WIDTH characters, continuing the
// current line; returns the new end of out.
char* AppendLines(TextEncoder& encoder, const char* text, size_t n, char* out) {
  size_t room = static_cast<size_t>(LINE_WIDTH - encoder.column);
  if (n < room) {
    std::memcpy(out, text, n);
    encoder.column += static_cast<int>(n);
    return out + n;
  }
  std::memcpy(out, text, room);
  out[room] = '\n';
  out += room + 1;
  text += room;
  n -= room;
  for (; n >= LINE_WIDTH; n -= LINE_WIDTH, text += LINE_WIDTH) {
    std::memcpy(out, text, LINE_WIDTH);
    out[LINE_WIDTH] = '\n';
    out += LINE_WIDTH + 1;
  }
  std::memcpy(out, text, n);
  encoder.column = static_cast<int>(n);
  return out + n;
}

using BlockEncoder = size_t (*)(TextEncoder&, const unsigned char*, size_t,
                                char*);
using Finisher = size_t (*)(TextEncoder&, char*);

// The two ends of the data section. Where both streams have a descriptor the
// data moves with read and write on them, one system call per block; other
// streams (in memory, or of the caller's own making) go through stdio.
struct Channel {
  FILE* input;
  FILE* output;
  int inFd = -1;
  int outFd = -1;
};

bool OpenChannel(Channel& channel) {
  int inFd = fileno(channel.input);
  int outFd = fileno(channel.output);
  if (inFd < 0 || outFd < 0) return true;
  // The descriptor takes over from where the stream stands; what the stream
  // buffered for output goes first.
  off_t position = ftello(channel.input);
  if (position < 0 || lseek(inFd, position, SEEK_SET) < 0) return true;
  if (std::fflush(channel.output) != 0) return false;
  channel.inFd = inFd;
  channel.outFd = outFd;
  return true;
}

// Fills buffer as far as the input allows; returns the count, or -1 on a
// read error.
long ReadBlock(Channel& channel, unsigned char* buffer, size_t size) {
  if (channel.inFd < 0) {
    size_t n = std::fread(buffer, 1, size, channel.input);
    return std::ferror(channel.input) ? -1 : static_cast<long>(n);
  }
  size_t filled = 0;
  while (filled < size) {
    ssize_t n = read(channel.inFd, buffer + filled, size - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    filled += static_cast<size_t>(n);
  }
  return static_cast<long>(filled);
}

bool WriteBlock(Channel& channel, const void* data, size_t n) {
  if (channel.outFd < 0) return WriteAll(channel.output, data, n);
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    ssize_t written = write(channel.outFd, p, n);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    p += written;
    n -= static_cast<size_t>(written);
  }
  return true;
}

// Working memory for the data section, mapped with all its pages present:
// touching fresh pages one at a time costs more than encoding a megabyte.
class Buffer {
 public:
  explicit Buffer(size_t size) : size_(size) {
    if (size == 0) return;
#if defined(MAP_POPULATE)
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (p != MAP_FAILED) {
      data_ = static_cast<char*>(p);
      mapped_ = true;
      return;
    }
#endif
    data_ = new char[size];
  }
  ~Buffer() {
    if (mapped_) {
      munmap(data_, size_);
    } else {
      delete[] data_;
    }
  }
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  char* data() { return data_; }
  unsigned char* bytes() { return reinterpret_cast<unsigned char*>(data_); }

 private:
  char* data_ = nullptr;
  size_t size_;
  bool mapped_ = false;
};

// The block size for this input: BLOCK_SIZE, or less when the rest of a
// regular file is shorter, so that a small file gets small buffers.
size_t BlockSizeFor(const Channel& channel) {
  struct stat st;
  if (channel.inFd < 0 || fstat(channel.inFd, &st) != 0 || !S_ISREG(st.st_mode)) {
    return BLOCK_SIZE;
  }
  off_t position = lseek(channel.inFd, 0, SEEK_CUR);
  if (position < 0 || st.st_size <= position) return PAGE_ALIGNMENT;
  off_t rest = st.st_size - position;
  if (rest >= static_cast<off_t>(BLOCK_SIZE)) return BLOCK_SIZE;
  // Whole pages, and a multiple of 4 and of 32 like BLOCK_SIZE.
  return static_cast<size_t>((rest + PAGE_ALIGNMENT - 1) / PAGE_ALIGNMENT *
                             PAGE_ALIGNMENT);
}

// Reads the input block by block to its end, encodes each block (or passes
// it on unchanged when encode is null) and finishes the text.
DataResult StreamBlocks(FILE* input, FILE* output, BlockEncoder encode,
                        Finisher finish, size_t (*outputBound)(size_t)) {
  Channel channel{input, output};
  if (!OpenChannel(channel)) return DATA_WRITE_ERROR;
  const size_t fullBlock = BlockSizeFor(channel);
  Buffer in(fullBlock);
  Buffer out(outputBound != nullptr ? outputBound(fullBlock) : 0);
  TextEncoder encoder;
  // A raw copy into a file fills whole pages of it with each write after
  // the first, which the system handles much faster than writes that
  // straddle pages: the first block is cut short to end on a page boundary.
  size_t blockSize = fullBlock;
  if (encode == nullptr && channel.outFd >= 0 && fullBlock > PAGE_ALIGNMENT) {
    off_t position = lseek(channel.outFd, 0, SEEK_CUR);
    if (position > 0) blockSize -= static_cast<size_t>(position % PAGE_ALIGNMENT);
  }
  for (;;) {
    long n = ReadBlock(channel, in.bytes(), blockSize);
    blockSize = fullBlock;
    if (n < 0) return DATA_READ_ERROR;
    if (n == 0) break;
    size_t count = static_cast<size_t>(n);
    bool written =
        encode == nullptr
            ? WriteBlock(channel, in.bytes(), count)
            : WriteBlock(channel, out.data(),
                         encode(encoder, in.bytes(), count, out.data()));
    if (!written) return DATA_WRITE_ERROR;
  }
  if (finish != nullptr &&
      !WriteBlock(channel, out.data(), finish(encoder, out.data()))) {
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
  // The end marker is not counted in the column and never breaks a line.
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

DataResult ASCII85Encode(FILE* input, FILE* output) {
  return StreamBlocks(input, output, ASCII85EncodeBlock, ASCII85Finish,
                      ASCII85BlockBound);
}

DataResult HexEncode(FILE* input, FILE* output) {
  if (!WriteAll(output, "\n", 1)) return DATA_WRITE_ERROR;
  return StreamBlocks(input, output, HexEncodeBlock, HexFinish,
                      HexBlockBound);
}

DataResult CopyRaw(FILE* input, FILE* output) {
  return StreamBlocks(input, output, nullptr, nullptr, nullptr);
}

}  // namespace quilbex
