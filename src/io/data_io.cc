#include "io/data_io.h"

#include "io/input_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include "platform/platform.h"

namespace quilbex {

namespace {

// The system's reason for the last failed write of this thread.
thread_local int lastWriteError = 0;

// Large blocks keep the system calls few; a multiple of 4 and of 32 so that
// whole base-85 groups and whole hexadecimal lines fit a block.
constexpr size_t BLOCK_SIZE = 256 * 1024;
constexpr int64_t PAGE_ALIGNMENT = 4096;

// No limit on the number of bytes moved: up to the end of the input.

// The two ends of the data section.
struct Channel {
  FILE* input;
  FILE* output;
  int inFd = -1;
  int outFd = -1;
  int64_t inPosition = 0;   // of the input's next block, with descriptors
  bool copyInside = true;   // until the system refuses these two files
  bool copyTried = false;
  // Input bytes already watched that the system is still to copy.
  int64_t pendingStart = 0;
  int64_t pendingLength = 0;
};

bool OpenChannel(Channel& channel) {
  int inFd = StreamDescriptor(channel.input);
  int outFd = StreamDescriptor(channel.output);
  if (inFd < 0 || outFd < 0) return true;
  // The descriptor takes over from where the stream stands; what the stream
  // buffered for output goes first. A stream that cannot tell where it
  // stands (a pipe) stays with stdio.
  int64_t position = TellStream(channel.input);
  if (position < 0 || SeekDescriptor(inFd, position, SEEK_SET) < 0) {
    return true;
  }
  if (std::fflush(channel.output) != 0) {
    lastWriteError = errno;
    return false;
  }
  channel.inFd = inFd;
  channel.outFd = outFd;
  channel.inPosition = position;
  return true;
}

// Fills buffer as far as the input allows; returns the count, or -1 on a
// read error.
int64_t ReadBlock(Channel& channel, unsigned char* buffer, size_t size) {
  if (channel.inFd < 0) {
    size_t n = std::fread(buffer, 1, size, channel.input);
    return std::ferror(channel.input) ? -1 : static_cast<int64_t>(n);
  }
  size_t filled = 0;
  while (filled < size) {
    int64_t n = ReadDescriptor(channel.inFd, buffer + filled, size - filled);
    if (n < 0) return -1;
    if (n == 0) break;
    filled += static_cast<size_t>(n);
  }
  return static_cast<int64_t>(filled);
}

bool WriteBlock(Channel& channel, const void* data, size_t n) {
  if (channel.outFd < 0) return WriteAll(channel.output, data, n);
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    int64_t written = WriteDescriptor(channel.outFd, p, n);
    if (written <= 0) {
      lastWriteError = errno;
      return false;
    }
    p += written;
    n -= static_cast<size_t>(written);
  }
  return true;
}

// Ranges up to this size wait to be copied by the system in one call.
constexpr int64_t COPY_RANGE = 64 << 20;

// The system's ways of saying that it cannot copy between these two
// files itself (a pipe, another file system, an output opened for
// appending, an older system).
bool CannotCopyInside(int error) {
  return error == ENOSYS || error == EXDEV || error == EINVAL ||
         error == EOPNOTSUPP || error == EBADF || error == ETXTBSY ||
         error == EPERM;
}

// Has the system copy the range that MoveRawBlock put off. Its bytes were
// read once already: an input that ends before them now has changed under
// the program, a read error.
DataResult CopyPending(Channel& channel) {
  while (channel.pendingLength > 0) {
    int64_t copied = CopyDescriptorRange(
        channel.inFd, channel.pendingStart, channel.outFd,
        static_cast<size_t>(channel.pendingLength));
    if (copied == 0) return DATA_READ_ERROR;
    if (copied < 0) {
      lastWriteError = errno;
      return DATA_WRITE_ERROR;
    }
    channel.pendingStart += copied;
    channel.pendingLength -= copied;
  }
  return DATA_OK;
}

// A raw block of n bytes, read from the input at start to be watched, on
// its way to the output. Where both files allow it the system copies the
// bytes itself, once, from the input's pages into the output's, which for
// a large picture costs far less than writing them back from the
// program's memory. The first block tells whether the system can; after
// it, blocks wait until their range is large (or the section ends), since
// the system copies one long range faster than many short ones.
DataResult MoveRawBlock(Channel& channel, int64_t start,
                        const unsigned char* data, size_t n) {
  if (channel.copyInside && !channel.copyTried) {
    channel.copyTried = true;
    int64_t copied = CopyDescriptorRange(channel.inFd, start, channel.outFd, n);
    if (copied < 0 && !CannotCopyInside(errno)) {
      lastWriteError = errno;
      return DATA_WRITE_ERROR;
    }
    if (copied <= 0) {
      channel.copyInside = false;
    } else {
      channel.pendingStart = start + copied;
      channel.pendingLength = static_cast<int64_t>(n) - copied;
      return CopyPending(channel);
    }
  }
  if (!channel.copyInside) {
    return WriteBlock(channel, data, n) ? DATA_OK : DATA_WRITE_ERROR;
  }
  if (channel.pendingLength == 0) channel.pendingStart = start;
  channel.pendingLength += static_cast<int64_t>(n);
  return channel.pendingLength < COPY_RANGE ? DATA_OK : CopyPending(channel);
}

// Working memory of the data sections, kept by each thread for its later
// sections: a run of many pictures maps it once, not once per picture. The
// first section gets what it asks for; later growth at least doubles it (up
// to BLOCK_SIZE), so that pictures of slowly rising sizes map it seldom. It
// is returned by ReleaseThreadMemory when the thread's work ends. The
// thread-local records have no destructor: the MinGW runtime does not run
// destructors of thread-local objects safely when a worker thread ends.
struct BlockMemory {
  void* data;
  size_t size;
};

thread_local BlockMemory inMemory = {nullptr, 0};
thread_local BlockMemory outMemory = {nullptr, 0};
thread_local char* outputBlock = nullptr;

// At least size bytes of memory, or null when none is left.
void* Reserve(BlockMemory& memory, size_t size) {
  if (memory.size >= size) return memory.data;
  const size_t page = static_cast<size_t>(PAGE_ALIGNMENT);
  size_t grown = (size + page - 1) / page * page;
  const size_t doubled = std::min(2 * memory.size, BLOCK_SIZE);
  if (memory.size > 0 && doubled > grown) grown = doubled;
  FreeBuffer(memory.data, memory.size);
  memory.data = AllocateBuffer(grown);
  memory.size = memory.data != nullptr ? grown : 0;
  return memory.data;
}

// The block size for this input: BLOCK_SIZE, or less when the rest of a
// regular file (or of the count to move) is shorter, so that a small file
// gets small buffers.
size_t BlockSizeFor(const Channel& channel, int64_t limit) {
  int64_t rest = limit;
  if (channel.inFd >= 0) {
    int64_t size = RegularFileSize(channel.inFd);
    int64_t position = SeekDescriptor(channel.inFd, 0, SEEK_CUR);
    if (size >= 0 && position >= 0) {
      int64_t fileRest = size > position ? size - position : 0;
      if (rest == TO_THE_END || fileRest < rest) rest = fileRest;
    }
  }
  if (rest == TO_THE_END || rest >= static_cast<int64_t>(BLOCK_SIZE)) {
    return BLOCK_SIZE;
  }
  if (rest <= 0) return static_cast<size_t>(PAGE_ALIGNMENT);
  // Whole pages, and a multiple of 4 and of 32 like BLOCK_SIZE.
  return static_cast<size_t>((rest + PAGE_ALIGNMENT - 1) / PAGE_ALIGNMENT *
                             PAGE_ALIGNMENT);
}

// Reads the input block by block to its end, or until limit bytes have been
// read, or until the span's watcher ends it; shows each block to the
// watcher, encodes it (or passes it on unchanged when encode is null) and
// finishes the text. With a limit, an input that ends early is a read
// error.
DataResult StreamBlocks(FILE* input, FILE* output, TextEncoder* encoder,
                        BlockEncoder encode, Finisher finish, OutputBound bound,
                        const DataSpan& span) {
  const int64_t limit = span.count;
  Channel channel{input, output};
  if (!OpenChannel(channel)) return DATA_WRITE_ERROR;
  const size_t fullBlock = BlockSizeFor(channel, limit);
  unsigned char* in = static_cast<unsigned char*>(Reserve(inMemory, fullBlock));
  char* out = bound != nullptr
                  ? static_cast<char*>(Reserve(outMemory, bound(fullBlock)))
                  : nullptr;
  if (in == nullptr || (bound != nullptr && out == nullptr)) {
    return DATA_WRITE_ERROR;
  }
  // A raw copy into a file fills whole pages of it with each write after
  // the first, which the system handles much faster than writes that
  // straddle pages: the first block is cut short to end on a page boundary.
  size_t blockSize = fullBlock;
  if (encode == nullptr && channel.outFd >= 0 &&
      fullBlock > static_cast<size_t>(PAGE_ALIGNMENT)) {
    int64_t position = SeekDescriptor(channel.outFd, 0, SEEK_CUR);
    if (position > 0) blockSize -= static_cast<size_t>(position % PAGE_ALIGNMENT);
  }
  int64_t left = limit;
  while (left != 0) {
    size_t want = blockSize;
    if (left > 0 && static_cast<int64_t>(want) > left) {
      want = static_cast<size_t>(left);
    }
    const int64_t start = channel.inPosition;
    int64_t n = ReadBlock(channel, in, want);
    blockSize = fullBlock;
    if (n < 0) return DATA_READ_ERROR;
    if (n == 0) break;
    channel.inPosition += n;
    if (left > 0) left -= n;
    size_t count = static_cast<size_t>(n);
    bool goOn = true;
    if (span.watch != nullptr) {
      size_t shown = count;
      goOn = span.watch(span.watchContext, in, count);
      if (count > shown) count = shown;
    }
    if (encode == nullptr && channel.inFd >= 0) {
      DataResult moved = MoveRawBlock(channel, start, in, count);
      if (moved != DATA_OK) return moved;
    } else if (!(encode == nullptr
                     ? WriteBlock(channel, in, count)
                     : WriteBlock(channel, out,
                                  encode(*encoder, in, count, out)))) {
      return DATA_WRITE_ERROR;
    }
    if (!goOn) {
      left = 0;  // the watcher ended the span here
      break;
    }
  }
  if (left > 0) return DATA_READ_ERROR;
  if (channel.pendingLength > 0) {
    DataResult copied = CopyPending(channel);
    if (copied != DATA_OK) return copied;
  }
  if (finish != nullptr &&
      !WriteBlock(channel, out, finish(*encoder, out))) {
    return DATA_WRITE_ERROR;
  }
  return DATA_OK;
}

}  // namespace

bool WriteAll(FILE* output, const void* data, size_t n) {
  if (std::fwrite(data, 1, n, output) == n && !std::ferror(output)) {
    return true;
  }
  lastWriteError = errno;
  return false;
}

bool CloseWritten(FILE* output) {
  bool ok = std::fflush(output) == 0 && !std::ferror(output);
  if (!ok) lastWriteError = errno;
  if (std::fclose(output) == 0) return ok;
  if (ok) lastWriteError = errno;
  return false;
}

void UseOutputBlock(FILE* output, char* block) {
  if (block == nullptr || StreamDescriptor(output) < 0) return;
  std::setvbuf(output, block, _IOFBF, OUTPUT_BLOCK_SIZE);
}

char* ThreadOutputBlock() {
  if (outputBlock == nullptr) {
    outputBlock = new (std::nothrow) char[OUTPUT_BLOCK_SIZE];
  }
  return outputBlock;
}

void ReleaseThreadMemory() {
  for (BlockMemory* memory : {&inMemory, &outMemory}) {
    FreeBuffer(memory->data, memory->size);
    memory->data = nullptr;
    memory->size = 0;
  }
  delete[] outputBlock;
  outputBlock = nullptr;
  ReleaseInputMemory();
}

char* ProcessOutputBlock() {
  // Never freed: the process's last flush of standard output comes after
  // every destructor.
  static char* const block = new (std::nothrow) char[OUTPUT_BLOCK_SIZE];
  return block;
}

int LastWriteError() { return lastWriteError; }

void ClearWriteError() { lastWriteError = 0; }

DataResult StreamEncoded(FILE* input, FILE* output, TextEncoder& encoder,
                         BlockEncoder encode, Finisher finish,
                         OutputBound bound, const DataSpan& span) {
  return StreamBlocks(input, output, &encoder, encode, finish, bound, span);
}

DataResult CopyRaw(FILE* input, FILE* output) {
  return CopyRawSpan(input, output, DataSpan());
}

DataResult CopyRawSpan(FILE* input, FILE* output, const DataSpan& span) {
  return StreamBlocks(input, output, nullptr, nullptr, nullptr, nullptr, span);
}

int64_t RemainingBytes(FILE* input) {
  int64_t position = TellStream(input);
  if (position < 0) return -1;
  int fd = StreamDescriptor(input);
  if (fd >= 0) {
    int64_t size = RegularFileSize(fd);
    if (size >= 0) return size > position ? size - position : 0;
  }
  // A stream without a descriptor, or not a regular file: measure by
  // seeking to its end and back.
  if (std::fseek(input, 0, SEEK_END) != 0) return -1;
  int64_t end = TellStream(input);
  if (!SeekStream(input, position) || end < 0) return -1;
  return end > position ? end - position : 0;
}

}  // namespace quilbex
