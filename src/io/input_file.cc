#include "io/input_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "io/spool.h"

namespace quilbex {

namespace {

constexpr size_t SMALLEST_MEMORY = 64 * 1024;

// The memory the files of one thread's run are read into. It grows to the
// largest such file (in powers of two) and is kept until the thread ends;
// one file at a time has it, and a second file opened meanwhile is read
// through its descriptor.
struct WholeFileMemory {  // no destructor: see ReleaseInputMemory
  unsigned char* data;
  size_t capacity;
  bool taken;
};

thread_local WholeFileMemory memory = {nullptr, 0, false};

bool Reserve(WholeFileMemory& m, size_t size) {
  if (m.capacity >= size) return true;
  size_t capacity = m.capacity > SMALLEST_MEMORY ? m.capacity : SMALLEST_MEMORY;
  while (capacity < size) capacity *= 2;
  void* data = std::malloc(capacity);
  if (data == nullptr) return false;
  std::free(m.data);
  m.data = static_cast<unsigned char*>(data);
  m.capacity = capacity;
  return true;
}

// Reads the whole file of stream, which nothing has read yet, into the
// thread's memory and opens a memory stream on it; null when the file is
// not for memory or anything fails (nothing is taken then).
FILE* ReadWhole(FILE* stream, const FileStatus& status) {
  if (memory.taken || !status.regular || status.size <= 0 ||
      status.size > WHOLE_READ_LIMIT) {
    return nullptr;
  }
  const size_t size = static_cast<size_t>(status.size);
  if (!Reserve(memory, size)) return nullptr;
  const int fd = StreamDescriptor(stream);
  size_t filled = 0;
  int64_t n = 0;
  // One read, unless the file shrank meanwhile.
  while (filled < size) {
    n = ReadDescriptor(fd, memory.data + filled, size - filled);
    if (n <= 0) break;
    filled += static_cast<size_t>(n);
  }
  if (n < 0 || filled == 0) {
    // Read through the stream from the start, where a read error shows
    // again and is reported as any other.
    SeekDescriptor(fd, 0, SEEK_SET);
    return nullptr;
  }
  FILE* reader = OpenMemoryReader(memory.data, filled);
  if (reader == nullptr) {
    SeekDescriptor(fd, 0, SEEK_SET);
    return nullptr;
  }
  memory.taken = true;
  return reader;
}

}  // namespace

bool OpenInput(const char* name, InputFile& file, int& error) {
  file = InputFile();
  error = 0;
  if (std::strcmp(name, "-") == 0) {
    file.stream = stdin;
    file.standardInput = true;
    const int fd = StreamDescriptor(stdin);
    if (fd < 0 || !DescribeDescriptor(fd, file.status)) {
      file.status = FileStatus();
    }
    return true;
  }
  errno = 0;
  FILE* stream = OpenInputFile(name);
  if (stream == nullptr) {
    error = errno != 0 ? errno : EIO;
    return false;
  }
  const int fd = StreamDescriptor(stream);
  if (fd < 0 || !DescribeDescriptor(fd, file.status)) file.status = FileStatus();
  // A folder opens for reading on some systems; only what is no regular
  // file needs the second look.
  if (fd >= 0 && !file.status.regular && IsFolder(fd)) {
    error = EISDIR;
  } else if (file.status.regular && file.status.size == 0) {
    error = READ_EMPTY_FILE;
  }
  if (error != 0) {
    std::fclose(stream);
    file = InputFile();
    return false;
  }
  FILE* reader = fd >= 0 ? ReadWhole(stream, file.status) : nullptr;
  if (reader == nullptr) {
    file.stream = stream;
    return true;
  }
  std::fclose(stream);
  file.stream = reader;
  file.inMemory = true;
  return true;
}

void CloseInput(InputFile& file) {
  if (file.stream != nullptr && !file.standardInput) std::fclose(file.stream);
  file.stream = nullptr;
  if (file.inMemory) memory.taken = false;
  file.inMemory = false;
}

void ReleaseInputMemory() {
  if (memory.taken) return;
  std::free(memory.data);
  memory.data = nullptr;
  memory.capacity = 0;
}

bool SameInputFile(const FileStatus& a, const FileStatus& b) {
  return a.regular && b.regular && a.identified && b.identified &&
         SameFileIdentity(a.identity, b.identity);
}

}  // namespace quilbex
