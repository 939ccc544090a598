// Moving the data section: the input from its current position to its end
// (or a given number of bytes), in large blocks, through a block encoder or
// unchanged, to the output. Where both streams have a descriptor the blocks
// move with one system call each; other streams (in memory, or of the
// caller's own making) go through stdio. Knows nothing of the encodings.
#ifndef QUILBEX_IO_DATA_IO_H
#define QUILBEX_IO_DATA_IO_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace quilbex {

struct TextEncoder;

enum DataResult { DATA_OK = 0, DATA_READ_ERROR = 1, DATA_WRITE_ERROR = 2 };

// Writes n bytes and reports whether all of them reached the stream. The
// error indicator is checked too: some streams report a failed write only
// there.
bool WriteAll(FILE* output, const void* data, size_t n);

// The system's reason (an errno value) for the last write, flush or close
// of this thread that failed, 0 when none failed since ClearWriteError.
int LastWriteError();
void ClearWriteError();

// Flushes and closes a stream written to; false when anything it held could
// not be written. The last act on an output: whatever still sits in the
// stream's buffer reaches the file here, so this is where a full disk may
// show.
bool CloseWritten(FILE* output);

// The buffer of an output stream that receives a document: the many small
// pieces of a document (and the pictures of small files) leave in writes of
// this size.
inline constexpr size_t OUTPUT_BLOCK_SIZE = 1 << 20;

// Gives output, a stream about to receive a document, block (of
// OUTPUT_BLOCK_SIZE bytes, in place until the stream is closed) as its
// buffer. Before anything is written to the stream. Streams without a
// descriptor and a null block keep the buffering they have; a terminal is
// the caller's to leave out, since its reader waits for each line.
void UseOutputBlock(FILE* output, char* block);

// The output block of the calling thread, made at its first call and kept
// until the thread ends: for streams closed before then. Null when no
// memory is left.
char* ThreadOutputBlock();

// Frees the working memory this thread keeps for its data sections, output
// blocks and whole files; the next use takes new memory. A worker thread
// calls it when its work ends.
void ReleaseThreadMemory();

// An output block that lasts as long as the process, for standard output,
// which the end of the process may still flush. Null when no memory is
// left.
char* ProcessOutputBlock();

// A block encoder turns n input bytes into text at out and returns its
// length; the finisher writes what is left and the end marker. bound gives
// the largest output of one call for n input bytes (and at least that of
// the finisher).
using BlockEncoder = size_t (*)(TextEncoder&, const unsigned char*, size_t,
                                char*);
using Finisher = size_t (*)(TextEncoder&, char*);
using OutputBound = size_t (*)(size_t);

// Sees each block of the input as it passes, in order, before it is
// written; context is the watcher's own record. It may shorten n to the
// bytes of the block that are to be moved, and returns false when the data
// section ends with them (the watcher has found where the data ends).
using BlockWatcher = bool (*)(void* context, const unsigned char* data,
                              size_t& n);

// A count of DataSpan: everything to the end of the input.
inline constexpr int64_t TO_THE_END = -1;

// How much of the input a data section moves, and who watches it pass.
struct DataSpan {
  // Bytes to move from the current position, or TO_THE_END. With a count,
  // an input that ends sooner is a read error, and bytes beyond it are left
  // alone.
  int64_t count = TO_THE_END;
  BlockWatcher watch = nullptr;
  void* watchContext = nullptr;
};

// Encodes the span of the input that begins at its current position;
// encoder holds the encoder's line and group state.
DataResult StreamEncoded(FILE* input, FILE* output, TextEncoder& encoder,
                         BlockEncoder encode, Finisher finish,
                         OutputBound bound, const DataSpan& span = DataSpan());

// Copies the input from its current position to its end unchanged.
DataResult CopyRaw(FILE* input, FILE* output);

// Copies the span of the input that begins at its current position
// unchanged.
DataResult CopyRawSpan(FILE* input, FILE* output, const DataSpan& span);

// The number of bytes from the current position of input to its end, or -1
// when the input cannot tell (a stream that cannot be positioned).
int64_t RemainingBytes(FILE* input);

}  // namespace quilbex

#endif  // QUILBEX_IO_DATA_IO_H
