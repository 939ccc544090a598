#include "driver/document_file.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "eps/writer.h"
#include "io/data_io.h"
#include "platform/platform.h"

namespace quilbex {

namespace {

constexpr size_t INPUT_BUFFER_SIZE = 64 * 1024;

// After the write error, the file and the system's reason, which the
// write error itself leaves out; nothing when no write failed (the run
// ended for another reason) or the system gave no reason.
void PrintWriteReason(FILE* err, const char* name,
                      int error = LastWriteError()) {
  if (error == 0) return;
  std::fprintf(err, "Error: cannot write '%s': %s!\n", name,
               std::strerror(error));
}

// Writes into the destination itself, as the program did before documents
// went through a file beside it: from its start, and cut off after the
// document, so that a run that fails before it writes leaves the file
// unchanged.
int WriteInPlace(DocumentWriter write, void* context, DocumentFile& file,
                 FILE* err) {
  if (file.stream == nullptr) {
    file.stream = OpenOutputFile(file.name, file.created);
    if (file.stream == nullptr) {
      PrintOutputOpenError(err, file.name, errno);
      return 1;
    }
  }
  // The stream is closed below on every way out, so the thread's block
  // outlives its use; a reader on a terminal waits for each line.
  if (!IsTerminal(file.stream)) UseOutputBlock(file.stream, ThreadOutputBlock());
  ClearWriteError();
  int status = write(context, file.stream, err);
  if (status != 0) PrintWriteReason(err, file.name);
  if (status == 0) {
    errno = 0;
    bool cut = CutOutputFileHere(file.stream);
    int cutError = errno;
    bool closed = CloseWritten(file.stream);
    file.stream = nullptr;
    if (!cut || !closed) {
      std::fputs(WRITE_ERROR_MESSAGE, err);
      PrintWriteReason(err, file.name, cut ? LastWriteError() : cutError);
      status = 1;
    }
  }
  if (status != 0) AbandonDocumentFile(file);
  std::string destination = ReplaceablePath(file.name);
  KeepOnInterrupt(destination.empty() ? file.name : destination);
  return status;
}

int WriteEpsTo(void* context, FILE* output, FILE* err) {
  return WriteEps(*static_cast<ImageInfo*>(context), output, err);
}

}  // namespace

FILE* OpenJpegInput(const char* name, int& error) {
  error = 0;
  errno = 0;
  FILE* input = std::strcmp(name, "-") == 0 ? stdin : OpenInputFile(name);
  if (input == nullptr) {
    error = errno != 0 ? errno : EIO;
    return nullptr;
  }
  int fd = StreamDescriptor(input);
  if (fd >= 0 && IsFolder(fd)) {
    error = EISDIR;
  } else if (fd >= 0 && RegularFileSize(fd) == 0) {
    error = READ_EMPTY_FILE;
  }
  if (error != 0) {
    if (input != stdin) std::fclose(input);
    return nullptr;
  }
  std::setvbuf(input, nullptr, _IOFBF, INPUT_BUFFER_SIZE);
  return input;
}

void PrintOutputOpenError(FILE* err, const char* name, int error) {
  std::fprintf(err, "Error: cannot open output file %s.\n", name);
  if (error == EISDIR) {
    std::fprintf(err, "Error: cannot write '%s': it is a folder!\n", name);
  } else if (error == ENOENT) {
    // The file is made when it is missing: what is missing is a folder.
    std::string folder(name);
    while (!folder.empty() && !IsPathSeparator(folder.back())) {
      folder.pop_back();
    }
    if (folder.size() > 1) folder.pop_back();
    if (folder.empty()) {
      std::fprintf(err, "Error: cannot write '%s': %s!\n", name,
                   std::strerror(error));
    } else {
      std::fprintf(err,
                   "Error: cannot write '%s': the folder '%s' does not "
                   "exist!\n",
                   name, folder.c_str());
    }
  } else if (error != 0) {
    std::fprintf(err, "Error: cannot write '%s': %s!\n", name,
                 std::strerror(error));
  }
}

int WriteDocumentFile(ImageInfo& info, DocumentFile& file, FILE* err) {
  return WriteDocumentFileWith(WriteEpsTo, &info, file, err);
}

int WriteDocumentFileWith(DocumentWriter write, void* context,
                          DocumentFile& file, FILE* err) {
  std::string destination = file.name;
  bool regular = true;
  if (file.stream != nullptr) {
    destination = ReplaceablePath(file.name);
    int fd = StreamDescriptor(file.stream);
    regular = fd >= 0 && RegularFileSize(fd) >= 0 && !destination.empty();
  }
  std::string besideName;
  FILE* beside = regular ? CreateFileBeside(destination.c_str(), file.stream,
                                            besideName)
                         : nullptr;
  if (beside == nullptr && file.onlyIfFree) {
    file.taken = true;
    return 1;
  }
  if (beside == nullptr) return WriteInPlace(write, context, file, err);

  UseOutputBlock(beside, ThreadOutputBlock());
  ClearWriteError();
  int status = write(context, beside, err);
  if (status != 0) PrintWriteReason(err, file.name);
  if (!CloseWritten(beside) && status == 0) {
    std::fputs(WRITE_ERROR_MESSAGE, err);
    PrintWriteReason(err, file.name);
    status = 1;
  }
  // Windows replaces no file that is open.
  if (file.stream != nullptr) std::fclose(file.stream);
  file.stream = nullptr;
  errno = 0;
  const bool moved =
      status == 0 &&
      (file.onlyIfFree
           ? MoveIntoFreePlace(besideName.c_str(), destination.c_str())
           : MoveIntoPlace(besideName.c_str(), destination.c_str()));
  if (status == 0 && !moved && file.onlyIfFree) {
    RemoveFile(besideName.c_str());
    file.taken = true;
    return 1;
  }
  if (status == 0 && !moved) {
    int error = errno;
    std::fputs(WRITE_ERROR_MESSAGE, err);
    PrintWriteReason(err, file.name, error);
    status = 1;
  }
  if (status != 0) {
    RemoveFile(besideName.c_str());
    if (file.created) RemoveFile(destination.c_str());
    file.created = false;
  }
  KeepOnInterrupt(destination);
  return status;
}

void AbandonDocumentFile(DocumentFile& file) {
  if (file.stream != nullptr) std::fclose(file.stream);
  file.stream = nullptr;
  if (file.created) {
    std::string destination = ReplaceablePath(file.name);
    RemoveFile(destination.empty() ? file.name : destination.c_str());
  }
  file.created = false;
}

}  // namespace quilbex
