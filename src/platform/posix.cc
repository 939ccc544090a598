// POSIX systems: Linux, the BSDs, macOS.
#include <fcntl.h>
#if defined(__linux__)
#include <sched.h>
#endif
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/platform.h"

namespace quilbex {

namespace {

// Puts a placeholder on a standard descriptor the process was started
// without, so that no file the program opens can take its number: a file on
// descriptor 2 would receive the messages, and one on descriptor 1 the
// document meant for a closed standard output. The placeholder is an
// unconnected socket: reads and writes on it fail, as on the closed
// descriptor, and unlike /dev/null it cannot be opened again by name
// (/dev/stdout, /dev/fd/1), so those names still fail to open. Where no
// socket can be made, /dev/null opened the other way round serves (write
// only for input, read only for output).
void OccupyIfClosed(int fd) {
  if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) return;
  int placeholder = socket(AF_UNIX, SOCK_STREAM, 0);
  if (placeholder < 0) {
    placeholder = open("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY);
  }
  if (placeholder < 0 || placeholder == fd) return;
  dup2(placeholder, fd);
  close(placeholder);
}

}  // namespace

namespace {

// The files beside destinations that this run has made and not yet moved
// into place or removed: a fixed table, so that a signal handler can walk
// it without allocating or locking. A slot's state is FREE, FILLING while
// its name is written, or HELD while its name stands for a file. The
// states sit together, apart from the names, so that a walk over them
// touches one page of memory, not one per slot; the table starts as zeros
// (every slot FREE) in memory that nothing sets up or touches at start.
enum SlotState { SLOT_FREE, SLOT_FILLING, SLOT_HELD };
constexpr int TEMPORARY_SLOTS = 256;
constexpr size_t TEMPORARY_NAME_SIZE = 4096;
static_assert(SLOT_FREE == 0, "the table starts as zeros");
static_assert(std::atomic<int>::is_always_lock_free,
              "a signal handler reads the slots");
std::atomic<int> slotStates[TEMPORARY_SLOTS];
char slotNames[TEMPORARY_SLOTS][TEMPORARY_NAME_SIZE];

const int INTERRUPTS[] = {SIGINT, SIGTERM, SIGHUP};

// Removes this run's temporary files, then ends the process by the same
// signal with its default action (the handler was reset on entry), so that
// the exit status tells the signal. Only async-signal-safe calls.
void RemoveTemporariesAndDie(int signal) {
  for (int i = 0; i < TEMPORARY_SLOTS; ++i) {
    if (slotStates[i].load() == SLOT_HELD) unlink(slotNames[i]);
  }
  raise(signal);  // delivered once the handler returns
}

// Gives name a slot; none when the table is full (the file is then not
// removed on a signal). A name is held before its file is made and freed
// after the file is gone or renamed, so that an interrupt at any moment
// finds every file of the run: at worst it removes a name that no file has
// yet, or has no longer. No interrupt needs holding off for that.
void HoldTemporaryName(const std::string& name) {
  if (name.size() >= TEMPORARY_NAME_SIZE) return;
  for (int i = 0; i < TEMPORARY_SLOTS; ++i) {
    int expected = SLOT_FREE;
    if (slotStates[i].compare_exchange_strong(expected, SLOT_FILLING)) {
      std::memcpy(slotNames[i], name.c_str(), name.size() + 1);
      slotStates[i].store(SLOT_HELD);
      return;
    }
  }
}

// Frees the slots of name (a created -o file may be held under one name
// twice, when two -o options name it).
void ReleaseTemporaryName(const char* name) {
  for (int i = 0; i < TEMPORARY_SLOTS; ++i) {
    if (slotStates[i].load() == SLOT_HELD &&
        std::strcmp(slotNames[i], name) == 0) {
      slotStates[i].store(SLOT_FREE);
    }
  }
}

// True when a slot holds name.
bool IsHeldName(const char* name) {
  for (int i = 0; i < TEMPORARY_SLOTS; ++i) {
    if (slotStates[i].load() == SLOT_HELD &&
        std::strcmp(slotNames[i], name) == 0) {
      return true;
    }
  }
  return false;
}

void RemoveTemporariesOnInterrupts() {
  for (int signal : INTERRUPTS) {
    struct sigaction action;
    // A signal ignored when the program started (nohup) stays ignored.
    if (sigaction(signal, nullptr, &action) != 0 ||
        action.sa_handler == SIG_IGN) {
      continue;
    }
    std::memset(&action, 0, sizeof action);
    action.sa_handler = RemoveTemporariesAndDie;
    sigemptyset(&action.sa_mask);
    for (int other : INTERRUPTS) sigaddset(&action.sa_mask, other);
    action.sa_flags = SA_RESETHAND;
    sigaction(signal, &action, nullptr);
  }
}

}  // namespace

int RunProgramEntry(int argc, char* argv[], int (*run)(int, char*[])) {
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    OccupyIfClosed(fd);
  }
  RemoveTemporariesOnInterrupts();
  return run(argc, argv);
}

bool IsPathSeparator(char c) { return c == '/'; }

FILE* OpenInputFile(const char* name) { return std::fopen(name, "rb"); }

namespace {

// Moves a new descriptor above the standard ones: with a standard stream
// closed, a file would take its place, and what the program writes there
// would land in the file unnoticed. Closes fd and returns -1 on failure.
int AboveStandardDescriptors(int fd) {
  if (fd < 0 || fd > STDERR_FILENO) return fd;
  int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  int saved = errno;
  close(fd);
  errno = saved;
  return moved;
}

FILE* WritingStream(int fd) {
  if (fd < 0) return nullptr;
  FILE* stream = fdopen(fd, "wb");
  if (stream == nullptr) {
    int saved = errno;
    close(fd);
    errno = saved;
  }
  return stream;
}

// Numbers the files made beside a destination, across threads.
std::atomic<unsigned> besideSerial{0};

}  // namespace

FILE* OpenOutputFile(const char* name, bool& created) {
  created = false;
  // Opened first without O_CREAT, to learn whether this run makes the file;
  // the loop covers a file that appears or goes in between.
  for (int attempt = 0; attempt < 16; ++attempt) {
    int fd = open(name, O_WRONLY | O_CLOEXEC);
    if (fd >= 0) return WritingStream(fd);
    if (errno != ENOENT) return nullptr;
    fd = open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      created = true;
      return WritingStream(fd);
    }
    if (errno != EEXIST) return nullptr;
    struct stat st;
    if (lstat(name, &st) == 0 && S_ISLNK(st.st_mode)) {
      // A symbolic link to a missing file: the file is made at its target.
      fd = open(name, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
      if (fd < 0) return nullptr;
      created = true;
      return WritingStream(fd);
    }
  }
  return nullptr;
}

FILE* OpenExistingOutputFile(const char* name) {
  return WritingStream(
      AboveStandardDescriptors(open(name, O_WRONLY | O_CLOEXEC)));
}

bool CutOutputFileHere(FILE* stream) {
  if (std::fflush(stream) != 0) return false;
  int fd = fileno(stream);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) return false;
  if (!S_ISREG(st.st_mode)) return true;
  off_t position = lseek(fd, 0, SEEK_CUR);
  return position >= 0 && ftruncate(fd, position) == 0;
}

std::string ReplaceablePath(const char* name) {
  if (std::strncmp(name, "/dev/", 5) == 0 ||
      std::strncmp(name, "/proc/", 6) == 0) {
    return std::string();
  }
  char* resolved = realpath(name, nullptr);
  if (resolved == nullptr) return name;
  std::string path(resolved);
  std::free(resolved);
  return path;
}

FILE* CreateFileBeside(const char* destination, FILE* like,
                       std::string& name) {
  std::string folder(destination);
  size_t slash = folder.rfind('/');
  folder.erase(slash == std::string::npos ? 0 : slash + 1);
  FILE* stream = nullptr;
  for (int attempt = 0; attempt < 100 && stream == nullptr; ++attempt) {
    // The process number is asked for once: a run of many documents
    // would otherwise ask for it once for each.
    static const pid_t process = getpid();
    name = folder + ".quilbex-" + std::to_string(process) + "-" +
           std::to_string(besideSerial++);
    HoldTemporaryName(name);
    // "x" makes the file only where none is (O_EXCL), "e" closes it on
    // exec; the mode is 0666 less the umask (and a default ACL), as for
    // any new file. fopen spares the status call that fdopen makes.
    stream = std::fopen(name.c_str(), "wbxe");
    if (stream == nullptr) {
      int error = errno;
      ReleaseTemporaryName(name.c_str());
      errno = error;
      if (error != EEXIST) return nullptr;
    }
  }
  if (stream == nullptr) return nullptr;
  int fd = fileno(stream);
  if (fd <= STDERR_FILENO) {
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    std::fclose(stream);
    stream = WritingStream(moved);
    if (stream == nullptr) {
      RemoveFile(name.c_str());
      return nullptr;
    }
    fd = moved;
  }
  struct stat st;
  if (like != nullptr && fstat(fileno(like), &st) == 0) {
    // The replaced file keeps its owner where this user may give it, and
    // its mode; a change of owner clears set-id bits, so the mode comes
    // after.
    if (st.st_uid != geteuid() || st.st_gid != getegid()) {
      (void)!fchown(fd, st.st_uid, st.st_gid);
    }
    if (fchmod(fd, st.st_mode & 07777) != 0) {
      std::fclose(stream);
      RemoveFile(name.c_str());
      return nullptr;
    }
  }
  return stream;
}

bool MoveIntoPlace(const char* from, const char* to) {
  // A file under to that this run made (an -o file held for interrupts)
  // holds nothing to keep: it goes first, so that the rename replaces
  // nothing. ext4 answers a rename over a file by writing the new one out
  // to the disk before the rename returns, half a second for a document
  // of 1 GiB. Its slot is freed with it, before the document takes the
  // name, so that no interrupt removes the document.
  if (IsHeldName(to)) RemoveFile(to);
  if (rename(from, to) != 0) return false;
  ReleaseTemporaryName(from);
  ReleaseTemporaryName(to);
  return true;
}

bool MoveIntoFreePlace(const char* from, const char* to) {
#if defined(__linux__) && defined(RENAME_NOREPLACE)
  if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) != 0) {
    // A file system that cannot rename this way cannot tell either.
    if (errno == EINVAL || errno == ENOSYS) errno = ENOTSUP;
    return false;
  }
  ReleaseTemporaryName(from);
  return true;
#else
  (void)from, (void)to;
  errno = ENOTSUP;
  return false;
#endif
}

void RemoveOnInterrupt(const std::string& name) { HoldTemporaryName(name); }

void KeepOnInterrupt(const std::string& name) {
  ReleaseTemporaryName(name.c_str());
}

bool IsFolder(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
}

bool RemoveFile(const char* name) {
  int saved = errno;
  bool removed = unlink(name) == 0;
  // Once it is gone (or was never there), the name is free.
  if (removed || errno == ENOENT) ReleaseTemporaryName(name);
  if (removed) errno = saved;
  return removed;
}

bool MakeDirectories(const char* path) {
  std::string text(path);
  struct stat st;
  for (size_t i = 1; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != '/') continue;
    if (text[i - 1] == '/') continue;
    std::string prefix = text.substr(0, i);
    if (mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) {
      // A folder that exists but cannot be made (no write permission
      // above it) is fine.
      int error = errno;
      if (stat(prefix.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        errno = error;
        return false;
      }
    }
  }
  if (stat(path, &st) != 0) return false;
  if (!S_ISDIR(st.st_mode)) errno = EEXIST;
  return S_ISDIR(st.st_mode);
}

bool IsTerminal(FILE* stream) {
  int fd = fileno(stream);
  return fd >= 0 && isatty(fd) == 1;
}

int UsableProcessorCount() {
#if defined(__linux__)
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    int count = CPU_COUNT(&set);
    if (count > 0) return count;
  }
#endif
  long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<int>(online) : 1;
}

std::string FileNameKey(const std::string& path) { return path; }

bool ExpandInputWord(const char* word, std::vector<std::string>& names) {
  // The shell has expanded the wildcards already.
  names.push_back(word);
  return true;
}

bool OpenMessageBuffer(MessageBuffer& buffer) {
  buffer.text = nullptr;
  buffer.size = 0;
  buffer.stream = open_memstream(&buffer.text, &buffer.size);
  return buffer.stream != nullptr;
}

std::string CloseMessageBuffer(MessageBuffer& buffer) {
  std::string text;
  if (buffer.stream != nullptr && std::fclose(buffer.stream) == 0 &&
      buffer.text != nullptr) {
    text.assign(buffer.text, buffer.size);
  }
  std::free(buffer.text);
  buffer = MessageBuffer();
  return text;
}

FILE* OpenBytesForReading(const unsigned char* data, size_t size) {
  return fmemopen(const_cast<unsigned char*>(data), size, "rb");
}

bool EmptyOutputFile(FILE* stream) {
  int fd = fileno(stream);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) return false;
  if (!S_ISREG(st.st_mode)) return true;
  return ftruncate(fd, 0) == 0 && lseek(fd, 0, SEEK_SET) == 0;
}

bool DescribeDescriptor(int fd, FileStatus& status) {
  struct stat st;
  if (fstat(fd, &st) != 0) return false;
  status.regular = S_ISREG(st.st_mode);
  status.size = status.regular ? static_cast<int64_t>(st.st_size) : -1;
  status.identity = {static_cast<uint64_t>(st.st_dev),
                     static_cast<uint64_t>(st.st_ino)};
  status.identified = true;
  return true;
}

FILE* OpenMemoryReader(const unsigned char* data, size_t size) {
  return OpenBytesForReading(data, size);
}

bool SameRegularFile(int fdA, int fdB) {
  struct stat a, b;
  if (fstat(fdA, &a) != 0 || fstat(fdB, &b) != 0) return false;
  return S_ISREG(a.st_mode) && S_ISREG(b.st_mode) &&
         SameFileIdentity({static_cast<uint64_t>(a.st_dev),
                           static_cast<uint64_t>(a.st_ino)},
                          {static_cast<uint64_t>(b.st_dev),
                           static_cast<uint64_t>(b.st_ino)});
}

FILE* OpenUnnamedTempFile(const char** directory) {
  const char* dir = std::getenv("TMPDIR");
  if (dir == nullptr || *dir == '\0') dir = "/tmp";
  *directory = dir;
  int fd = -1;
#if defined(O_TMPFILE)
  // Never has a name at all, where the file system supports it.
  fd = open(dir, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
    return nullptr;
  }
#endif
  if (fd < 0) {
    std::string path = std::string(dir) + "/quilbex-XXXXXX";
    fd = mkstemp(&path[0]);
    if (fd < 0) return nullptr;
    unlink(path.c_str());
  }
  if (fd <= STDERR_FILENO) {
    // With a standard stream closed, the file would take its place, and
    // what the program writes there would land in the file unnoticed.
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    int saved = errno;
    close(fd);
    if (moved < 0) {
      errno = saved;
      return nullptr;
    }
    fd = moved;
  }
  FILE* stream = fdopen(fd, "w+b");
  if (stream == nullptr) {
    int saved = errno;
    close(fd);
    errno = saved;
  }
  return stream;
}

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

int64_t CopyDescriptorRange(int inFd, int64_t offset, int outFd, size_t n) {
#if defined(__linux__)
  for (;;) {
    loff_t from = static_cast<loff_t>(offset);
    ssize_t copied = copy_file_range(inFd, &from, outFd, nullptr, n, 0);
    if (copied >= 0) return copied;
    if (errno != EINTR) return -1;
  }
#else
  (void)inFd, (void)offset, (void)outFd, (void)n;
  errno = ENOSYS;
  return -1;
#endif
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
