// Windows, built with MinGW-w64 GCC against the system C runtime.
//
// Two things differ from POSIX systems in ways the user would see:
// - The C runtime opens the standard streams in text mode, which turns each
//   line feed into CR LF and would corrupt every document written to
//   standard output (the raw JPEG bytes of -b most of all). Standard input
//   and output are switched to binary before the run; standard error stays
//   in text mode, so messages end their lines the Windows way.
// - The runtime's argument vector and its narrow file functions use the
//   ANSI code page, which cannot hold every file name. The words come from
//   the wide command line instead and are handed to the run as UTF-8, and
//   files are opened by their wide names, so a name reaches the document
//   exactly as it does on other systems.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <shellapi.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace quilbex {

namespace {

// The largest count handed to _read or _write at once: they take an
// unsigned count but return an int.
constexpr size_t MAX_TRANSFER = 0x7FFFF000;

std::wstring Widen(const char* utf8) {
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
  if (n <= 0) return std::wstring();
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8, -1, &wide[0], n);
  wide.resize(static_cast<size_t>(n - 1));
  return wide;
}

std::string Narrow(const wchar_t* wide) {
  int n = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr,
                              nullptr);
  if (n <= 0) return std::string();
  std::string utf8(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, -1, &utf8[0], n, nullptr, nullptr);
  utf8.resize(static_cast<size_t>(n - 1));
  return utf8;
}

// The system handle beneath a descriptor, or null.
HANDLE OsHandle(int fd) {
  if (fd < 0) return nullptr;
  intptr_t h = _get_osfhandle(fd);
  if (h == -1 || h == -2) return nullptr;
  return reinterpret_cast<HANDLE>(h);
}

// True when the descriptor is open on a disk file, the only kind that can
// be positioned: the runtime's seek on a pipe or a device does not fail
// reliably, so the others are refused here.
bool IsDiskFile(int fd) {
  HANDLE h = OsHandle(fd);
  return h != nullptr && GetFileType(h) == FILE_TYPE_DISK;
}

// An errno value for the last system error, for callers that report one.
int ErrnoFromLastError() {
  switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_DRIVE:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EACCES;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_WRITE_PROTECT:
      return EROFS;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    default:
      return EIO;
  }
}

// The files beside destinations that this run has made and not yet moved
// into place or removed: a fixed table, walked by the console handler
// (which runs on a thread of its own) when Ctrl-C or Ctrl-Break ends the
// run. A slot's state is FREE, FILLING while its name is written, or HELD
// while its name stands for a file. The states sit together, apart from
// the names, so that a walk over them touches one page of memory; the
// table starts as zeros (every slot FREE) that nothing sets up at start.
enum SlotState { SLOT_FREE, SLOT_FILLING, SLOT_HELD };
constexpr int TEMPORARY_SLOTS = 256;
constexpr size_t TEMPORARY_NAME_SIZE = 4096;  // wide characters
static_assert(SLOT_FREE == 0, "the table starts as zeros");
std::atomic<int> slotStates[TEMPORARY_SLOTS];
wchar_t slotNames[TEMPORARY_SLOTS][TEMPORARY_NAME_SIZE];

void HoldTemporaryName(const std::wstring& name) {
  if (name.size() >= TEMPORARY_NAME_SIZE) return;
  for (int i = 0; i < TEMPORARY_SLOTS; ++i) {
    int expected = SLOT_FREE;
    if (slotStates[i].compare_exchange_strong(expected, SLOT_FILLING)) {
      std::copy(name.c_str(), name.c_str() + name.size() + 1, slotNames[i]);
      slotStates[i].store(SLOT_HELD);
      return;
    }
  }
}

// Frees the slots of name (a created -o file may be held under one name
// twice, when two -o options name it).
void ReleaseTemporaryName(const std::wstring& name) {
  for (int i = 0; i < TEMPORARY_SLOTS; ++i) {
    if (slotStates[i].load() == SLOT_HELD && name == slotNames[i]) {
      slotStates[i].store(SLOT_FREE);
    }
  }
}

// Removes this run's temporary files, then lets the next handler (the
// system's, which ends the process) act.
BOOL WINAPI RemoveTemporariesOnBreak(DWORD event) {
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ||
      event == CTRL_CLOSE_EVENT) {
    for (int i = 0; i < TEMPORARY_SLOTS; ++i) {
      if (slotStates[i].load() == SLOT_HELD) DeleteFileW(slotNames[i]);
    }
  }
  return FALSE;
}

}  // namespace

int RunProgramEntry(int argc, char* argv[], int (*run)(int, char*[])) {
  SetConsoleCtrlHandler(RemoveTemporariesOnBreak, TRUE);
  // The runtime keeps the descriptor of a missing standard handle in use
  // (with no handle beneath it), but should one be free all the same, a
  // file opened later would take its number: NUL takes it instead, opened
  // the other way round (write only for input, read only for output) so
  // that using it fails as on the missing stream.
  for (int fd = 0; fd <= 2; ++fd) {
    if (_get_osfhandle(fd) != -1) continue;
    int placeholder = _open("NUL", fd == 0 ? _O_WRONLY : _O_RDONLY);
    if (placeholder >= 0 && placeholder != fd) {
      _dup2(placeholder, fd);
      _close(placeholder);
    }
  }
  // A stream the process was started without has no descriptor to set.
  for (FILE* stream : {stdin, stdout}) {
    int fd = _fileno(stream);
    if (fd >= 0) _setmode(fd, _O_BINARY);
  }

  int wideCount = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &wideCount);
  if (wide == nullptr) return run(argc, argv);
  std::vector<std::string> words;
  for (int i = 0; i < wideCount; ++i) words.push_back(Narrow(wide[i]));
  LocalFree(wide);
  std::vector<char*> utf8Argv;
  for (std::string& word : words) utf8Argv.push_back(&word[0]);
  utf8Argv.push_back(nullptr);
  return run(wideCount, utf8Argv.data());
}

bool IsPathSeparator(char c) { return c == '/' || c == '\\'; }

FILE* OpenInputFile(const char* name) {
  return _wfopen(Widen(name).c_str(), L"rb");
}

namespace {

FILE* WritingStream(int fd) {
  if (fd < 0) return nullptr;
  FILE* stream = _fdopen(fd, "wb");
  if (stream == nullptr) _close(fd);
  return stream;
}

// Numbers the files made beside a destination, across threads.
std::atomic<unsigned> besideSerial{0};

bool HasWildcard(const std::string& text, size_t from) {
  return text.find_first_of("*?", from) != std::string::npos;
}

}  // namespace

FILE* OpenOutputFile(const char* name, bool& created) {
  created = false;
  std::wstring wide = Widen(name);
  // Opened first without creating, to learn whether this run makes the
  // file; the loop covers a file that appears or goes in between.
  for (int attempt = 0; attempt < 16; ++attempt) {
    int fd = _wopen(wide.c_str(), _O_WRONLY | _O_BINARY | _O_NOINHERIT);
    if (fd >= 0) return WritingStream(fd);
    if (errno != ENOENT) return nullptr;
    fd = _wopen(wide.c_str(),
                _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                _S_IREAD | _S_IWRITE);
    if (fd >= 0) {
      created = true;
      return WritingStream(fd);
    }
    if (errno != EEXIST) return nullptr;
  }
  return nullptr;
}

FILE* OpenExistingOutputFile(const char* name) {
  return WritingStream(_wopen(Widen(name).c_str(),
                              _O_WRONLY | _O_BINARY | _O_NOINHERIT));
}

bool CutOutputFileHere(FILE* stream) {
  if (std::fflush(stream) != 0) return false;
  int fd = _fileno(stream);
  if (fd < 0) return false;
  struct _stati64 st;
  if (_fstati64(fd, &st) != 0) return false;
  if (!IsDiskFile(fd) || (st.st_mode & _S_IFMT) != _S_IFREG) return true;
  __int64 position = _lseeki64(fd, 0, SEEK_CUR);
  return position >= 0 && _chsize_s(fd, position) == 0;
}

// Symbolic links are rare on Windows and need privileges to make: the name
// is taken as it is.
// Devices are found by the stream's type instead.
std::string ReplaceablePath(const char* name) { return name; }

// Files have no modes to copy here: a new file gets the folder's inherited
// permissions, as any file made in place would.
FILE* CreateFileBeside(const char* destination, FILE* like,
                       std::string& name) {
  (void)like;
  std::string folder(destination);
  size_t separator = folder.find_last_of("/\\");
  folder.erase(separator == std::string::npos ? 0 : separator + 1);
  if (folder.empty() && destination[0] != '\0' && destination[1] == ':') {
    folder.assign(destination, 2);  // "C:name" is relative to C:'s folder
  }
  HANDLE h = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < 100 && h == INVALID_HANDLE_VALUE;
       ++attempt) {
    name = folder + ".quilbex-" + std::to_string(GetCurrentProcessId()) + "-" +
           std::to_string(besideSerial++);
    h = CreateFileW(Widen(name.c_str()).c_str(), GENERIC_WRITE, 0, nullptr,
                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) HoldTemporaryName(Widen(name.c_str()));
    if (h == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS &&
        GetLastError() != ERROR_ALREADY_EXISTS) {
      return nullptr;
    }
  }
  if (h == INVALID_HANDLE_VALUE) return nullptr;
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h),
                           _O_WRONLY | _O_BINARY);
  if (fd < 0) {
    CloseHandle(h);
    RemoveFile(name.c_str());
    return nullptr;
  }
  FILE* stream = WritingStream(fd);
  if (stream == nullptr) RemoveFile(name.c_str());
  return stream;
}

bool MoveIntoPlace(const char* from, const char* to) {
  std::wstring wideFrom = Widen(from);
  if (MoveFileExW(wideFrom.c_str(), Widen(to).c_str(),
                  MOVEFILE_REPLACE_EXISTING) == 0) {
    return false;
  }
  ReleaseTemporaryName(wideFrom);
  // The document is in place: a made -o file of that name is no longer to
  // be removed.
  ReleaseTemporaryName(Widen(to));
  return true;
}

bool MoveIntoFreePlace(const char* from, const char* to) {
  std::wstring wideFrom = Widen(from);
  // Without MOVEFILE_REPLACE_EXISTING, a name that is taken stops the move.
  if (MoveFileExW(wideFrom.c_str(), Widen(to).c_str(), 0) == 0) {
    DWORD error = GetLastError();
    errno = error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ||
                    error == ERROR_ACCESS_DENIED
                ? EEXIST
                : ErrnoFromLastError();
    return false;
  }
  ReleaseTemporaryName(wideFrom);
  return true;
}

void RemoveOnInterrupt(const std::string& name) {
  HoldTemporaryName(Widen(name.c_str()));
}

void KeepOnInterrupt(const std::string& name) {
  ReleaseTemporaryName(Widen(name.c_str()));
}

bool IsFolder(int fd) {
  HANDLE h = OsHandle(fd);
  BY_HANDLE_FILE_INFORMATION information;
  return h != nullptr && GetFileInformationByHandle(h, &information) != 0 &&
         (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool RemoveFile(const char* name) {
  std::wstring wide = Widen(name);
  bool removed = DeleteFileW(wide.c_str()) != 0;
  if (removed || GetLastError() == ERROR_FILE_NOT_FOUND) {
    ReleaseTemporaryName(wide);
  }
  return removed;
}

bool MakeDirectories(const char* path) {
  std::wstring text = Widen(path);
  errno = 0;
  for (size_t i = 1; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != L'/' && text[i] != L'\\') continue;
    wchar_t last = text[i - 1];
    // Separators in a row, and a drive such as "C:", are not folders to
    // make.
    if (last == L'/' || last == L'\\' || last == L':') continue;
    std::wstring prefix = text.substr(0, i);
    if (CreateDirectoryW(prefix.c_str(), nullptr) == 0 &&
        GetLastError() == ERROR_ACCESS_DENIED) {
      errno = EACCES;
    }
  }
  DWORD attributes = GetFileAttributesW(text.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    if (errno != EACCES) errno = ENOENT;
    return false;
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    errno = EEXIST;
    return false;
  }
  return true;
}

bool IsTerminal(FILE* stream) {
  // _isatty is true for the NUL device too: only a console counts.
  HANDLE h = OsHandle(_fileno(stream));
  DWORD mode;
  return h != nullptr && GetFileType(h) == FILE_TYPE_CHAR &&
         GetConsoleMode(h, &mode) != 0;
}

int UsableProcessorCount() {
  DWORD_PTR process = 0, system = 0;
  int count = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) {
    for (; process != 0; process &= process - 1) ++count;
  }
  if (count > 0) return count;
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwNumberOfProcessors > 0
             ? static_cast<int>(info.dwNumberOfProcessors)
             : 1;
}

std::string FileNameKey(const std::string& path) {
  std::wstring wide = Widen(path.c_str());
  if (!wide.empty()) {
    CharUpperBuffW(&wide[0], static_cast<DWORD>(wide.size()));
  }
  return Narrow(wide.c_str());
}

bool ExpandInputWord(const char* word, std::vector<std::string>& names) {
  std::string text(word);
  size_t separator = text.find_last_of("/\\:");
  size_t leafStart = separator == std::string::npos ? 0 : separator + 1;
  if (!HasWildcard(text, leafStart)) {
    names.push_back(text);
    return true;
  }
  std::string folder = text.substr(0, leafStart);
  std::vector<std::string> found;
  WIN32_FIND_DATAW entry;
  HANDLE search = FindFirstFileW(Widen(word).c_str(), &entry);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      // Folders are never inputs; "." and ".." are among them.
      if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
      found.push_back(folder + Narrow(entry.cFileName));
    } while (FindNextFileW(search, &entry));
    FindClose(search);
  }
  if (found.empty()) return false;
  std::sort(found.begin(), found.end());
  names.insert(names.end(), found.begin(), found.end());
  return true;
}

// The C runtime has no memory streams: the messages go through an unnamed
// temporary file.
bool OpenMessageBuffer(MessageBuffer& buffer) {
  const char* directory = "";
  buffer = MessageBuffer();
  buffer.stream = OpenUnnamedTempFile(&directory);
  return buffer.stream != nullptr;
}

std::string CloseMessageBuffer(MessageBuffer& buffer) {
  std::string text;
  if (buffer.stream != nullptr) {
    if (std::fflush(buffer.stream) == 0 &&
        _fseeki64(buffer.stream, 0, SEEK_SET) == 0) {
      char piece[4096];
      size_t n;
      while ((n = std::fread(piece, 1, sizeof piece, buffer.stream)) > 0) {
        text.append(piece, n);
      }
    }
    std::fclose(buffer.stream);
  }
  buffer = MessageBuffer();
  return text;
}

FILE* OpenBytesForReading(const unsigned char* data, size_t size) {
  const char* directory;
  FILE* stream = OpenUnnamedTempFile(&directory);
  if (stream == nullptr) return nullptr;
  if (std::fwrite(data, 1, size, stream) != size || std::fflush(stream) != 0 ||
      _fseeki64(stream, 0, SEEK_SET) != 0) {
    std::fclose(stream);
    return nullptr;
  }
  return stream;
}

bool EmptyOutputFile(FILE* stream) {
  int fd = _fileno(stream);
  if (fd < 0) return false;
  struct _stati64 st;
  if (_fstati64(fd, &st) != 0) return false;
  if (!IsDiskFile(fd) || (st.st_mode & _S_IFMT) != _S_IFREG) return true;
  return _chsize_s(fd, 0) == 0 && _lseeki64(fd, 0, SEEK_SET) == 0;
}

bool DescribeDescriptor(int fd, FileStatus& status) {
  struct _stati64 st;
  if (_fstati64(fd, &st) != 0) return false;
  status.regular = IsDiskFile(fd) && (st.st_mode & _S_IFMT) == _S_IFREG;
  status.size = status.regular ? static_cast<int64_t>(st.st_size) : -1;
  status.identity = {};
  status.identified = false;
  BY_HANDLE_FILE_INFORMATION info;
  if (status.regular && GetFileInformationByHandle(OsHandle(fd), &info)) {
    status.identity = {info.dwVolumeSerialNumber,
                       (static_cast<uint64_t>(info.nFileIndexHigh) << 32) |
                           info.nFileIndexLow};
    status.identified = true;
  }
  return true;
}

// The C runtime has no memory streams; a temporary file would cost more
// than reading the picture's file itself.
FILE* OpenMemoryReader(const unsigned char*, size_t) { return nullptr; }

bool SameRegularFile(int fdA, int fdB) {
  if (!IsDiskFile(fdA) || !IsDiskFile(fdB)) return false;
  BY_HANDLE_FILE_INFORMATION a, b;
  if (!GetFileInformationByHandle(OsHandle(fdA), &a) ||
      !GetFileInformationByHandle(OsHandle(fdB), &b)) {
    return false;
  }
  if ((a.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
      (b.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return false;
  }
  auto identity = [](const BY_HANDLE_FILE_INFORMATION& info) {
    return FileIdentity{info.dwVolumeSerialNumber,
                        (static_cast<uint64_t>(info.nFileIndexHigh) << 32) |
                            info.nFileIndexLow};
  };
  return SameFileIdentity(identity(a), identity(b));
}

// Windows cannot take a name away from an open file, so the file gets a
// fresh name and is marked for deletion when its last handle closes, which
// the system does however the process ends. No other process may open it
// meanwhile.
FILE* OpenUnnamedTempFile(const char** directory) {
  // UTF-8, lives on for the messages; one per thread, since conversions
  // run on several at once.
  static thread_local std::string directoryText;
  std::wstring dir;
  const wchar_t* fromEnvironment = _wgetenv(L"TMPDIR");
  if (fromEnvironment != nullptr && *fromEnvironment != L'\0') {
    dir = fromEnvironment;
  } else {
    wchar_t path[MAX_PATH + 1];
    DWORD n = GetTempPathW(MAX_PATH + 1, path);
    if (n > 0 && n <= MAX_PATH) dir.assign(path, n);
    // The usual form ends in a separator; messages name the folder alone.
    if (dir.size() > 3 && (dir.back() == L'\\' || dir.back() == L'/')) {
      dir.pop_back();
    }
  }
  directoryText = Narrow(dir.c_str());
  *directory = directoryText.c_str();
  if (dir.empty()) {
    errno = ENOENT;
    return nullptr;
  }

  static std::atomic<unsigned> serial{0};
  HANDLE h = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < 100 && h == INVALID_HANDLE_VALUE;
       ++attempt) {
    wchar_t leaf[64];
    swprintf(leaf, sizeof leaf / sizeof leaf[0], L"\\quilbex-%lx-%lx-%x.tmp",
             static_cast<unsigned long>(GetCurrentProcessId()),
             static_cast<unsigned long>(GetTickCount()), serial++);
    std::wstring path = dir + leaf;
    h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                    CREATE_NEW,
                    FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE,
                    nullptr);
    if (h == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS &&
        GetLastError() != ERROR_ALREADY_EXISTS) {
      errno = ErrnoFromLastError();
      return nullptr;
    }
  }
  if (h == INVALID_HANDLE_VALUE) {
    errno = EEXIST;
    return nullptr;
  }
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDWR | _O_BINARY);
  if (fd < 0) {
    int saved = errno;
    CloseHandle(h);
    errno = saved;
    return nullptr;
  }
  // Never one of the standard descriptors, which a process started without
  // them leaves free: the document would go into the temporary file.
  int standard[3];
  int taken = 0;
  while (fd >= 0 && fd <= 2) {
    standard[taken++] = fd;
    fd = _dup(fd);
  }
  for (int i = 0; i < taken; ++i) _close(standard[i]);
  if (fd < 0) return nullptr;
  FILE* stream = _fdopen(fd, "w+b");
  if (stream == nullptr) {
    int saved = errno;
    _close(fd);
    errno = saved;
  }
  return stream;
}

int StreamDescriptor(FILE* stream) {
  int fd = _fileno(stream);
  return fd < 0 ? -1 : fd;
}

int64_t ReadDescriptor(int fd, void* buffer, size_t n) {
  unsigned count = static_cast<unsigned>(n < MAX_TRANSFER ? n : MAX_TRANSFER);
  int got = _read(fd, buffer, count);
  return got < 0 ? -1 : got;
}

int64_t WriteDescriptor(int fd, const void* data, size_t n) {
  unsigned count = static_cast<unsigned>(n < MAX_TRANSFER ? n : MAX_TRANSFER);
  int written = _write(fd, data, count);
  return written > 0 ? written : -1;
}

int64_t CopyDescriptorRange(int, int64_t, int, size_t) {
  errno = ENOSYS;
  return -1;
}

int64_t SeekDescriptor(int fd, int64_t offset, int whence) {
  if (!IsDiskFile(fd)) {
    errno = ESPIPE;
    return -1;
  }
  __int64 position = _lseeki64(fd, offset, whence);
  return position < 0 ? -1 : static_cast<int64_t>(position);
}

int64_t RegularFileSize(int fd) {
  if (!IsDiskFile(fd)) return -1;
  struct _stati64 st;
  if (_fstati64(fd, &st) != 0 || (st.st_mode & _S_IFMT) != _S_IFREG) {
    return -1;
  }
  return static_cast<int64_t>(st.st_size);
}

int64_t TellStream(FILE* stream) {
  int fd = _fileno(stream);
  if (fd >= 0 && !IsDiskFile(fd)) return -1;
  __int64 position = _ftelli64(stream);
  return position < 0 ? -1 : static_cast<int64_t>(position);
}

bool SeekStream(FILE* stream, int64_t offset) {
  int fd = _fileno(stream);
  if (fd >= 0 && !IsDiskFile(fd)) return false;
  return _fseeki64(stream, offset, SEEK_SET) == 0;
}

void* AllocateBuffer(size_t size) {
  if (size == 0) return nullptr;
  return VirtualAlloc(nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
}

void FreeBuffer(void* buffer, size_t size) {
  (void)size;
  if (buffer != nullptr) VirtualFree(buffer, 0, MEM_RELEASE);
}

bool LocalTime(time_t when, struct tm& out) {
  return localtime_s(&out, &when) == 0;
}

}  // namespace quilbex
