// POSIX systems: Linux, the BSDs, macOS.
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/platform.h"

namespace quilbex {

int StreamDescriptor(FILE* stream) { return fileno(stream); }

int64_t ReadDescriptor(int fd, void* buffer, size_t n) {
  for (;;) {
    ssize_t got = read(fd, buffer, n);
    if (got >= 0) return got;
    if (errno != EINTR) return -1;
  }
}

int64_t WriteDescriptor(int fd, const void* data, size_t n) {
  for (;;) {
    ssize_t written = write(fd, data, n);
    if (written > 0) return written;
    if (written < 0 && errno == EINTR) continue;
    return -1;
  }
}

int64_t SeekDescriptor(int fd, int64_t offset, int whence) {
  off_t position = lseek(fd, static_cast<off_t>(offset), whence);
  return position < 0 ? -1 : static_cast<int64_t>(position);
}

int64_t RegularFileSize(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<int64_t>(st.st_size);
}

int64_t TellStream(FILE* stream) {
  off_t position = ftello(stream);
  return position < 0 ? -1 : static_cast<int64_t>(position);
}

bool SeekStream(FILE* stream, int64_t offset) {
  return fseeko(stream, static_cast<off_t>(offset), SEEK_SET) == 0;
}

int ReadByteUnlocked(FILE* stream) { return getc_unlocked(stream); }

void* AllocateBuffer(size_t size) {
  if (size == 0) return nullptr;
#if defined(MAP_POPULATE)
  void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
  return p == MAP_FAILED ? nullptr : p;
#else
  return std::malloc(size);
#endif
}

void FreeBuffer(void* buffer, size_t size) {
  if (buffer == nullptr) return;
#if defined(MAP_POPULATE)
  munmap(buffer, size);
#else
  (void)size;
  std::free(buffer);
#endif
}

bool LocalTime(time_t when, struct tm& out) {
  return localtime_r(&when, &out) != nullptr;
}

}  // namespace quilbex
