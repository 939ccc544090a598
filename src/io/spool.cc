#include "io/spool.h"

#include <cerrno>
#include <cstring>

#include "io/data_io.h"
#include "platform/platform.h"

namespace quilbex {

namespace {

void ReportSpoolError(const char* action, const char* directory, int error,
                      FILE* err) {
  // A stream that fails without saying why still gets a reason.
  if (error == 0) error = EIO;
  std::fprintf(err, "Error: cannot %s a temporary file in '%s': %s!\n", action,
               directory, std::strerror(error));
}

}  // namespace

bool CanReposition(FILE* input) {
  int fd = StreamDescriptor(input);
  if (fd < 0) return TellStream(input) >= 0;
  return RegularFileSize(fd) >= 0 || SeekDescriptor(fd, 0, SEEK_CUR) >= 0;
}

bool SpoolInput(FILE* input, const char* fileName, FILE* spool,
                const char* directory, FILE* err) {
  errno = 0;
  DataResult result = CopyRaw(input, spool);
  if (result == DATA_READ_ERROR) {
    std::fprintf(err, "Error: read error in JPEG file '%s'!\n", fileName);
    return false;
  }
  // What stdio still holds for the spool must reach it before the rewind.
  if (result == DATA_WRITE_ERROR || std::fflush(spool) != 0 ||
      std::ferror(spool) || !SeekStream(spool, 0)) {
    ReportSpoolError("write", directory, errno, err);
    return false;
  }
  return true;
}

FILE* PositionableInput(FILE* input, const char* fileName, FILE* err) {
  if (CanReposition(input)) {
    // A device that gives no byte at all (/dev/null, NUL) is empty as an
    // empty file or pipe is; a regular file was measured when opened.
    int fd = StreamDescriptor(input);
    if (fd >= 0 && RegularFileSize(fd) < 0) {
      int c = std::getc(input);
      if (c == EOF && !std::ferror(input)) {
        PrintReadError(err, fileName, READ_EMPTY_FILE);
        return nullptr;
      }
      if (c != EOF) std::ungetc(c, input);
      std::clearerr(input);
    }
    return input;
  }
  const char* directory = "";
  FILE* spool = OpenUnnamedTempFile(&directory);
  if (spool == nullptr) {
    ReportSpoolError("create", directory, errno, err);
    return nullptr;
  }
  if (!SpoolInput(input, fileName, spool, directory, err)) {
    std::fclose(spool);
    return nullptr;
  }
  if (RegularFileSize(StreamDescriptor(spool)) == 0) {
    PrintReadError(err, fileName, READ_EMPTY_FILE);
    std::fclose(spool);
    return nullptr;
  }
  return spool;
}

void PrintReadError(FILE* err, const char* name, int error) {
  std::fprintf(err, "Error: couldn't read JPEG file '%s'!\n", name);
  if (error == READ_EMPTY_FILE) {
    std::fprintf(err, "Error: cannot read '%s': the file is empty!\n", name);
  } else if (error != 0) {
    std::fprintf(err, "Error: cannot read '%s': %s!\n", name,
                 std::strerror(error));
  }
}

}  // namespace quilbex
