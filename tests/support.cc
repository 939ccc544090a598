/*
 * Builds test input, runs the program on it and takes its output apart again. The Jpeg methods
 * append to one byte vector and return the object, so calls chain in file order; the streams feed
 * such bytes to code under test, with read or write failures where wanted. RunProgram and RunShell
 * both go through Spawn, which collects output in unlinked temporary files and bounds the run by
 * time and file size. SplitDocument then checks the frame of a document and decodes its data,
 * while the plain reference encoders give the text to compare with.
 */
#include "support.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>

// An array of "NAME=value" strings ended by a null pointer; ChangedEnvironment copies it and
// leaves it as it is.
extern char** environ;

namespace quilbex_test {

Bytes ToBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

std::string ToString(const Bytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// Turns each four bytes, high byte first, into five base-85 digits counted from '!'. Empty data
// gives just the end marker.
std::string ReferenceASCII85(const Bytes& data) {
  std::string out;
  int column = 0;
  // A full line ends before the next character, unless that is '%'.
  auto put = [&](char c) {
    // The break waits for the next character, because that character decides whether it is due. A
    // '%' at column 64 stays on the line and makes the column 65, hence >= and not ==.
    if (column >= 64 && c != '%') {
      out += '\n';
      column = 0;
    }
    out += c;
    ++column;
  };
  size_t i = 0;
  for (; i + 4 <= data.size(); i += 4) {
    uint32_t w = (uint32_t(data[i]) << 24) | (uint32_t(data[i + 1]) << 16) |
                 (uint32_t(data[i + 2]) << 8) | uint32_t(data[i + 3]);
    // The short form is for full groups. A zero tail of two bytes is written below as "!!!", since
    // a z there would decode to four bytes.
    if (w == 0) {
      put('z');
      continue;
    }
    // Dividing by falling powers of 85 gives the most significant digit first: the bytes 0 0 0 1
    // become "!!!!" and then '"'.
    uint32_t power = 52200625;  // 85^4
    for (int k = 4; k >= 0; --k) {
      put(char(w / power + 33));
      w %= power;
      power /= 85;
    }
  }
  size_t n = data.size() - i;
  if (n > 0) {
    // One to three bytes are left over; zeros fill the low end of the word.
    uint32_t w = 0;
    for (size_t k = 0; k < 4; ++k) {
      w = (w << 8) | (k < n ? data[i + k] : 0);
    }
    uint32_t power = 52200625;
    // n bytes need n + 1 digits. The single byte 0x41 gives the word 0x41000000, whose first two
    // digits are 20 and 75, written "5l".
    for (size_t k = 0; k <= n; ++k) {
      put(char(w / power + 33));
      w %= power;
      power /= 85;
    }
  }
  // put delays its line break, so a full last line is still open here.
  if (column >= 64) out += '\n';
  return out + "~>";
}

std::string ReferenceHex(const Bytes& data) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out = "\n";
  int column = 0;
  for (unsigned char b : data) {
    out += digits[b >> 4];
    out += digits[b & 15];
    column += 2;
    // Two digits are added at a time, so the column meets 64 exactly. The break comes at once,
    // unlike in base-85: 32 bytes give a full line, a line feed and then '>' on its own line.
    if (column == 64) {
      out += '\n';
      column = 0;
    }
  }
  return out + ">";
}

// Collects five digits in w, then emits four bytes. On malformed text ok is cleared and the bytes
// decoded so far are still returned.
Bytes DecodeASCII85(const std::string& text, bool& ok) {
  ok = true;
  Bytes out;
  uint64_t w = 0;
  int count = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == ' ' || c == '\n' || c == '\r' || c == '\t') continue;
    if (c == '~') {
      // A lone digit in the last group holds less than a byte, so no encoder output ends that way.
      if (i + 1 >= text.size() || text[i + 1] != '>' || count == 1) ok = false;
      if (count > 1) {
        // Missing digits are filled with 84, the highest, to make up for the low digits the
        // encoder dropped. "5l" filled this way has the top byte 0x41 again; filled with zeros it
        // would give 0x40.
        for (int k = count; k < 5; ++k) w = w * 85 + 84;
        for (int k = 0; k < count - 1; ++k) out.push_back((w >> (24 - 8 * k)) & 0xFF);
      }
      return out;
    }
    // Inside a group a z is not taken here and fails the range check below, because it lies above
    // 'u'.
    if (c == 'z' && count == 0) {
      out.insert(out.end(), 4, 0);
      continue;
    }
    if (c < '!' || c > 'u') {
      ok = false;
      return out;
    }
    // Five digits can reach 85^5 - 1 = 4437053124, more than 32 bits hold, so w has 64 bits to let
    // the check below see the excess.
    w = w * 85 + uint64_t(c - '!');
    if (++count == 5) {
      if (w > 0xFFFFFFFFu) ok = false;
      for (int k = 0; k < 4; ++k) out.push_back((w >> (24 - 8 * k)) & 0xFF);
      w = 0;
      count = 0;
    }
  }
  ok = false;  // no end marker
  return out;
}

Bytes DecodeHex(const std::string& text, bool& ok) {
  ok = true;
  Bytes out;
  // The first digit of a pair waits here; -1 means that none is waiting.
  int high = -1;
  for (char c : text) {
    if (c == ' ' || c == '\n' || c == '\r' || c == '\t') continue;
    if (c == '>') {
      // An odd last digit counts as if a 0 followed, so "7>" gives the byte 0x70.
      if (high >= 0) out.push_back(static_cast<unsigned char>(high << 4));
      return out;
    }
    int v = c >= '0' && c <= '9'   ? c - '0'
            : c >= 'A' && c <= 'F' ? c - 'A' + 10
            : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                   : -1;
    if (v < 0) {
      ok = false;
      return out;
    }
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<unsigned char>(high << 4 | v));
      high = -1;
    }
  }
  // The text ran out before a '>' was met.
  ok = false;
  return out;
}

// Appends the bytes unchanged, with no marker or length, so a test can also place garbage or scan
// data between segments.
Jpeg& Jpeg::Raw(const Bytes& b) {
  bytes.insert(bytes.end(), b.begin(), b.end());
  return *this;
}

Jpeg& Jpeg::Marker(int code) {
  bytes.push_back(0xFF);
  bytes.push_back(static_cast<unsigned char>(code));
  return *this;
}

// Writes the length as given and does not compare it with the body, which lets a test build
// segments whose length is wrong.
Jpeg& Jpeg::SegmentWithLength(int code, int length, const Bytes& body) {
  Marker(code);
  bytes.push_back(static_cast<unsigned char>(length >> 8));
  bytes.push_back(static_cast<unsigned char>(length & 0xFF));
  return Raw(body);
}

Jpeg& Jpeg::Segment(int code, const Bytes& body) {
  // The length field counts its own two bytes: a body of 14 bytes is announced as 16. It has 16
  // bits, so a body may hold at most 65533 bytes.
  return SegmentWithLength(code, int(body.size()) + 2, body);
}

// The same density is used across and down. The full body has 14 bytes, which matches the default
// length of 16.
Jpeg& Jpeg::Jfif(int unit, int density, int length) {
  Bytes body = {'J', 'F', 'I', 'F', 0, 1, 2, static_cast<unsigned char>(unit),
                static_cast<unsigned char>(density >> 8),
                static_cast<unsigned char>(density & 0xFF),
                static_cast<unsigned char>(density >> 8),
                static_cast<unsigned char>(density & 0xFF), 0, 0};
  // Cuts or zero-fills the body to fit length, so the segment stays consistent. A length of 0 or 1
  // leaves no body, and the field still says 0 or 1.
  body.resize(length >= 2 ? size_t(length - 2) : 0, 0);
  return SegmentWithLength(0xE0, length, body);
}

Jpeg& Jpeg::Exif(int orientation, bool bigEndian) {
  return Segment(0xE1, ExifBody(orientation, bigEndian));
}

// Offsets inside the block count from the byte order mark, which stands 6 bytes into b, after
// "Exif" and two zeros. The entries must be written in exactly this order, because the offsets are
// fixed numbers.
Bytes ExifBody(int orientation, bool bigEndian) {
  Bytes b = {'E', 'x', 'i', 'f', 0, 0};
  auto put16 = [&](unsigned v) {
    unsigned char hi = static_cast<unsigned char>(v >> 8), lo = static_cast<unsigned char>(v);
    b.push_back(bigEndian ? hi : lo);
    b.push_back(bigEndian ? lo : hi);
  };
  auto put32 = [&](unsigned v) {
    if (bigEndian) {
      put16(v >> 16);
      put16(v & 0xFFFF);
    } else {
      put16(v & 0xFFFF);
      put16(v >> 16);
    }
  };
  // 17 bytes with a frame header of 8 by 8 pixels and one component. Code that searched for
  // markers inside the APP1 body instead of skipping it would find this frame first.
  const Bytes thumbnail = {0xFF, 0xD8, 0xFF, 0xC0, 0, 11, 8, 0, 8, 0, 8, 1, 1, 0x11, 0,
                           0xFF, 0xD9};
  b.push_back(bigEndian ? 'M' : 'I');
  b.push_back(bigEndian ? 'M' : 'I');
  put16(42);
  put32(8);  // IFD0, right after the header
  put16(1);
  put16(0x0112);  // Orientation, SHORT, 1 value
  put16(3);
  put32(1);
  // A SHORT sits in the first two bytes of the four-byte value field in either byte order, so it
  // takes two put16 calls; put32 would put a big-endian value in the wrong half.
  put16(static_cast<unsigned>(orientation));
  put16(0);
  // IFD0 starts at 8 and takes 2 bytes for the count, 12 for its entry and 4 for this link: 8 + 18
  // = 26.
  put32(26);  // IFD1
  put16(2);
  put16(0x0201);  // the thumbnail's offset and length, LONG
  put16(4);
  put32(1);
  // IFD1 starts at 26 and takes 2 + 2 * 12 + 4 = 30 bytes, so the thumbnail begins at 56. Adding
  // an entry to either directory moves this number.
  put32(56);
  put16(0x0202);
  put16(4);
  put32(1);
  put32(static_cast<unsigned>(thumbnail.size()));
  // No further directory follows; this ends IFD1 at offset 56.
  put32(0);
  b.insert(b.end(), thumbnail.begin(), thumbnail.end());
  return b;
}

// The input must start with its two-byte SOI, which is replaced by the one written here. As in
// Segment, the length includes its own two bytes.
Bytes WithApp1(const Bytes& jpeg, const Bytes& body) {
  Bytes out = {0xFF, 0xD8, 0xFF, 0xE1, static_cast<unsigned char>((body.size() + 2) >> 8),
               static_cast<unsigned char>((body.size() + 2) & 0xFF)};
  out.insert(out.end(), body.begin(), body.end());
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}

// The transform is the last of the 12 body bytes, so a length of 13 cuts off just that byte, and a
// length above 14 adds zeros after it.
Jpeg& Jpeg::Adobe(int transform, int length) {
  Bytes body = {'A', 'd', 'o', 'b', 'e', 0, 100, 0, 0, 0, 0,
                static_cast<unsigned char>(transform)};
  body.resize(length >= 2 ? size_t(length - 2) : 0, 0);
  return SegmentWithLength(0xEE, length, body);
}

// A length passed in changes the length field alone and the body stays complete, unlike in Jfif
// and Adobe, which resize the body to match.
Jpeg& Jpeg::Sof(int code, int precision, int height, int width,
                int components, int length) {
  Bytes body = {static_cast<unsigned char>(precision),
                static_cast<unsigned char>(height >> 8),
                static_cast<unsigned char>(height & 0xFF),
                static_cast<unsigned char>(width >> 8),
                static_cast<unsigned char>(width & 0xFF),
                static_cast<unsigned char>(components)};
  // Components are numbered from 1, each with sampling 1 by 1 and quantization table 0.
  for (int i = 0; i < components; ++i) {
    body.push_back(static_cast<unsigned char>(i + 1));
    body.push_back(0x11);
    body.push_back(0);
  }
  // Two length bytes and six fixed ones make the 8; three components give 17.
  if (length < 0) length = 8 + 3 * components;
  return SegmentWithLength(code, length, body);
}

FILE* MemoryInput(const Bytes& data) {
  // tmpfile rather than fmemopen: a real file position, seekable, and a
  // zero-length input is allowed.
  FILE* f = std::tmpfile();
  if (f == nullptr) return nullptr;
  if (!data.empty()) std::fwrite(data.data(), 1, data.size(), f);
  // Puts the position back to the start; C also requires a repositioning between writing to such a
  // stream and reading from it.
  std::rewind(f);
  return f;
}

namespace {

ssize_t FaultyRead(void* cookie, char* buffer, size_t size) {
  auto* s = static_cast<FaultyStream*>(cookie);
  // The failure depends on the position, so seeking back before readFailAt makes reads work again.
  if (s->position >= s->readFailAt) {
    errno = EIO;
    return -1;
  }
  // A seek may have put the position beyond the data; the inner min keeps the unsigned subtraction
  // from wrapping, and the read then returns 0, the end of the file.
  size_t n = std::min(size, s->data.size() - std::min(s->position, s->data.size()));
  // Bytes before the failing point are still delivered. With 10 bytes and readFailAt 4, the first
  // read gives 4 bytes and the next one fails.
  n = std::min(n, s->readFailAt - s->position);
  std::memcpy(buffer, s->data.data() + s->position, n);
  s->position += n;
  return static_cast<ssize_t>(n);
}

ssize_t FaultyWrite(void* cookie, const char* buffer, size_t size) {
  auto* s = static_cast<FaultyStream*>(cookie);
  // A block that would cross the limit is refused whole: with a limit of 10 and 8 bytes written, a
  // block of 4 adds nothing to data.
  if (s->written + size > s->writeLimit) {
    errno = ENOSPC;
    return -1;
  }
  s->data.insert(s->data.end(), buffer, buffer + size);
  s->written += size;
  return static_cast<ssize_t>(size);
}

int FaultySeek(void* cookie, off64_t* offset, int whence) {
  auto* s = static_cast<FaultyStream*>(cookie);
  // A seek from the end uses reportedSize when it is set, so a test can make the measured size
  // differ from what the reads deliver.
  off64_t base = whence == SEEK_SET ? 0
                 : whence == SEEK_CUR ? static_cast<off64_t>(s->position)
                 : s->reportedSize != SIZE_MAX ? static_cast<off64_t>(s->reportedSize)
                                               : static_cast<off64_t>(s->data.size());
  // A target before the start is refused and leaves the position alone; one past the end is
  // accepted.
  if (base + *offset < 0) return -1;
  s->position = static_cast<size_t>(base + *offset);
  *offset = static_cast<off64_t>(s->position);
  return 0;
}

}  // namespace

// The stream keeps a pointer to s, so s must outlive it. With no close function set, s is still
// there to inspect after fclose.
FILE* OpenFaulty(FaultyStream& s, const char* mode, bool seekable) {
  cookie_io_functions_t io = {FaultyRead, FaultyWrite, seekable ? FaultySeek : nullptr,
                              nullptr};
  return fopencookie(&s, mode, io);
}

// The changes apply in order, so the last one for a name wins.
std::vector<std::string> ChangedEnvironment(const std::vector<std::string>& changes) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  for (const std::string& change : changes) {
    std::string name = change[0] == '-' ? change.substr(1)
                                        : change.substr(0, change.find('='));
    for (auto it = env.begin(); it != env.end();) {
      // The "=" is part of the comparison, so changing HOME leaves HOMEPAGE in place. The loop
      // goes through the whole list and thus also drops repeated entries.
      it = it->compare(0, name.size() + 1, name + "=") == 0 ? env.erase(it)
                                                            : it + 1;
    }
    if (change[0] != '-') env.push_back(change);
  }
  return env;
}

// The pointers lead into words, which must stay alive and unchanged while they are in use.
std::vector<char*> NullTerminated(std::vector<std::string>& words) {
  std::vector<char*> pointers;
  for (std::string& w : words) pointers.push_back(&w[0]);
  pointers.push_back(nullptr);
  return pointers;
}

// open_memstream owns the updating of buffer and size, and brings them up to date when the stream
// is flushed or closed.
Capture::Capture() { stream = open_memstream(&buffer, &size); }

Capture::~Capture() {
  // The stream has to be closed before its buffer is freed, because closing may still write to it.
  if (stream != nullptr) std::fclose(stream);
  std::free(buffer);
}

std::string Capture::Text() {
  std::fflush(stream);
  // Built with the size, so zero bytes in the output are kept.
  return std::string(buffer, size);
}

namespace {

std::string ReadAll(int fd) {
  std::string text;
  char block[65536];
  // The child wrote through a duplicate of this descriptor, which shares its file position, so
  // that position now stands at the end of the output.
  lseek(fd, 0, SEEK_SET);
  ssize_t n;
  while ((n = read(fd, block, sizeof block)) > 0) text.append(block, size_t(n));
  return text;
}

int TempFd() {
  char name[] = "/tmp/quilbex-test-XXXXXX";
  int fd = mkstemp(name);
  // The file has no name from here on and vanishes when its last descriptor closes, even if the
  // test crashes.
  if (fd >= 0) unlink(name);
  return fd;
}

// Waits for the child pid up to seconds, then kills its process group;
// returns the raw wait status, or -1 when the wait fails. The first checks
// come quickly, so a short run costs no waiting.
int WaitWithin(pid_t pid, int seconds, bool& killed) {
  killed = false;
  long waitedUs = 0;
  // The pause doubles from 200 microseconds up to 20 milliseconds.
  long stepUs = 200;
  for (;;) {
    int status = 0;
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) return status;
    if (done < 0 && errno != EINTR) return -1;
    // Tested after the wait, so a child that ended during the last pause is still reported as
    // finished, not killed.
    if (waitedUs >= seconds * 1000000L) break;
    usleep(static_cast<useconds_t>(stepUs));
    waitedUs += stepUs;
    stepUs = std::min(stepUs * 2, 20000L);
  }
  killed = true;
  // The negative number addresses the whole process group, which includes what the child started,
  // as long as it stayed in the group.
  kill(-pid, SIGKILL);
  int status = 0;
  // Collects the killed child, so that no zombie is left behind.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return status;
}

// Runs words[0] with the given arguments and environment changes, in a
// process group of its own under the file-size limit; see RunProgram.
RunResult Spawn(const std::vector<std::string>& arguments,
                const std::vector<std::string>& environment,
                const char* stdoutPath, const RunLimits& limits) {
  RunResult result;
  // Everything that allocates memory is prepared before the fork, since allocating in the child is
  // not allowed for if another thread held a lock.
  std::vector<std::string> env = ChangedEnvironment(environment);
  std::vector<char*> envp = NullTerminated(env);
  std::vector<std::string> words = arguments;
  std::vector<char*> argv = NullTerminated(words);

  int pipeFds[2] = {-1, -1};
  // Files rather than pipes take the output, so a child that writes a lot cannot block while the
  // parent is waiting for it to end.
  int outFd = TempFd();
  int errFd = TempFd();
  enum { CAPTURED, CLOSED, GONE_READER, NAMED } outKind =
      stdoutPath == nullptr              ? CAPTURED
      : *stdoutPath == '\0'              ? CLOSED
      : std::strcmp(stdoutPath, "|") == 0 ? GONE_READER
                                         : NAMED;
  if (outKind == GONE_READER && pipe(pipeFds) == 0) {
    // With the reading end closed before the fork, neither process holds it, and a write by the
    // child meets a broken pipe.
    close(pipeFds[0]);
    pipeFds[0] = -1;
  }
  pid_t pid = fork();
  if (pid == 0) {
    // Only calls that are safe between fork and exec from here on.
    setpgid(0, 0);
    struct rlimit size = {static_cast<rlim_t>(limits.fileBytes),
                          static_cast<rlim_t>(limits.fileBytes)};
    // The limit survives execve and is inherited by the processes the program starts.
    setrlimit(RLIMIT_FSIZE, &size);
    int in = open("/dev/null", O_RDONLY);
    // If descriptor 0 was free, open returned it directly, and closing it would undo the
    // redirection.
    if (in >= 0 && in != 0) {
      dup2(in, 0);
      close(in);
    }
    if (outKind == CAPTURED) {
      dup2(outFd, 1);
    } else if (outKind == CLOSED) {
      close(1);
    } else if (outKind == GONE_READER) {
      dup2(pipeFds[1], 1);
    } else {
      int fd = open(stdoutPath, O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd >= 0 && fd != 1) {
        dup2(fd, 1);
        close(fd);
      }
    }
    dup2(errFd, 2);
    for (int fd : {outFd, errFd, pipeFds[1]}) {
      // The copies on 1 and 2 are enough for the program. The test also skips the -1 of an unused
      // pipe.
      if (fd > 2) close(fd);
    }
    // There is no search through PATH, so the first word must be a path. execve returns just when
    // it fails.
    execve(argv[0], argv.data(), envp.data());
    // _exit leaves out the parent's exit handlers and its copied stdio buffers, which exit would
    // run and flush a second time. 127 is what shells report for a command that cannot be run.
    _exit(127);
  }
  if (pid > 0) {
    setpgid(pid, pid);  // also here, so that a kill never misses the group
    bool killed = false;
    int status = WaitWithin(pid, limits.seconds, killed);
    // Follows the shell's convention: a run ended by SIGKILL, signal 9, gives 137.
    result.status = status < 0            ? -1
                    : WIFEXITED(status) ? WEXITSTATUS(status)
                                        : 128 + WTERMSIG(status);
    if (killed) {
      result.err += "[killed after " + std::to_string(limits.seconds) + " s]\n";
    }
  }
  if (pipeFds[1] >= 0) close(pipeFds[1]);
  // Puts the captured text before the note about a kill, so the note stays at the end.
  result.err = ReadAll(errFd) + result.err;
  result.out = ReadAll(outFd);
  close(outFd);
  close(errFd);
  return result;
}

}  // namespace

bool UnderValgrind() {
  const char* valgrind = std::getenv("QUILBEX_VALGRIND");
  return valgrind != nullptr && std::strcmp(valgrind, "1") == 0;
}

RunResult RunProgram(const std::vector<std::string>& args,
                     const std::vector<std::string>& environment,
                     const char* stdoutPath, const RunLimits& limits) {
  std::vector<std::string> words;
  if (UnderValgrind()) {
    // These words must come before the program's path, or they would be taken as its arguments.
    // Just memory that is definitely lost counts as an error.
    words = {"/usr/bin/valgrind", "-q", "--error-exitcode=99", "--leak-check=full",
             "--errors-for-leak-kinds=definite"};
  }
  words.push_back(QUILBEX_BINARY);
  words.insert(words.end(), args.begin(), args.end());
  return Spawn(words, environment, stdoutPath, limits);
}

RunResult RunShell(const std::string& script, const std::vector<std::string>& args,
                   const std::vector<std::string>& environment, const RunLimits& limits) {
  // The last "bash" becomes $0, so that the first of args is $1 and "$@" holds them all.
  std::vector<std::string> words = {"/bin/bash", "-c", script, "bash"};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<std::string> env = environment;
  // Added last, so it replaces a QUILBEX entry in the caller's changes.
  env.push_back(std::string("QUILBEX=") + QUILBEX_BINARY);
  return Spawn(words, env, nullptr, limits);
}

TempFolder::TempFolder() {
  // Where TMPDIR pointed when the first folder was made: some tests change
  // it for a moment.
  static const std::string base = [] {
    const char* tmpdir = std::getenv("TMPDIR");
    return std::string(tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp");
  }();
  std::string name = base + "/quilbex-dir-XXXXXX";
  // mkdtemp writes the real name over the X letters. On failure path stays empty, which tells the
  // destructor to do nothing.
  if (mkdtemp(&name[0]) != nullptr) {
    path = name;
  } else {
    std::fprintf(stderr, "cannot make a folder in %s: %s\n", base.c_str(),
                 std::strerror(errno));
  }
}

TempFolder::~TempFolder() {
  if (path.empty()) return;
  // The calls that take this object report errors through it instead of throwing, which would end
  // the process from within a destructor.
  std::error_code error;
  const std::filesystem::path here = std::filesystem::current_path(error);
  if (!error && here.string().compare(0, path.size(), path) == 0) {
    std::filesystem::current_path("/", error);
  }
  // Folders a test made unwritable would keep their entries.
  for (auto it = std::filesystem::recursive_directory_iterator(path, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    // is_directory follows links, so the second test is needed to avoid changing the permissions
    // of a folder outside this one. Rights are added before the iterator steps into the folder,
    // which lets it open one that was unreadable.
    if (it->is_directory(error) && !it->is_symlink(error)) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, error);
    }
  }
  std::filesystem::remove_all(path, error);
  if (error) {
    std::fprintf(stderr, "cannot remove %s: %s\n", path.c_str(), error.message().c_str());
  }
}

void WriteFile(const std::string& path, const Bytes& data) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(data.data()),
          static_cast<std::streamsize>(data.size()));
}

Bytes ReadFile(const std::string& path) {
  // A file that cannot be opened reads as empty, so callers cannot tell the two apart.
  std::ifstream f(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f),
               std::istreambuf_iterator<char>());
}

bool MaskCreationDate(std::string& document) {
  // Compiled once, as building a regex is slow. The day is padded with a blank, as in " 7", so
  // "07" does not match.
  static const std::regex line(
      "%%CreationDate: (Sun|Mon|Tue|Wed|Thu|Fri|Sat) "
      "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
      "( [1-9]|[12][0-9]|3[01]) ([01][0-9]|2[0-3]):[0-5][0-9]:[0-6][0-9] "
      "[0-9]{4}\n");
  std::smatch m;
  // On a mismatch the document is left untouched.
  if (!std::regex_search(document, m, line)) return false;
  document.replace(size_t(m.position(0)), size_t(m.length(0)),
                   "%%CreationDate: DATE\n");
  return true;
}

namespace {

// Binary mode: "}", "%%BeginBinary: M", "exec " and M - 5 raw bytes, then
// "%%EndBinary" and "%%EOF"; the filter line names the same length.
DocumentParts SplitBinaryDocument(const std::string& document) {
  DocumentParts parts;
  const std::string begin = "}\n%%BeginBinary: ";
  const std::string trailer = "\n%%EndBinary\n%%EOF\n";
  size_t at = document.find(begin);
  if (at == std::string::npos) return parts;
  size_t digits = at + begin.size();
  size_t lineEnd = document.find('\n', digits);
  // At most 19 digits are let through, since any such number fits in 64 bits and stoull cannot
  // overflow.
  if (lineEnd == std::string::npos || lineEnd == digits || lineEnd - digits > 19 ||
      document.find_first_not_of("0123456789", digits) != lineEnd ||
      document.compare(lineEnd, 6, "\nexec ") != 0) {
    return parts;
  }
  unsigned long long announced = std::stoull(document.substr(digits, lineEnd - digits));
  size_t dataStart = lineEnd + 6;
  // The announced length covers the 5 bytes of "exec " and the data, so 105 stands for 100 data
  // bytes. The sizes are compared before they are subtracted, because the unsigned difference
  // would wrap. The data is measured by length, not searched for its end, as raw bytes may contain
  // the trailer text.
  if (announced < 5 || document.size() < dataStart + trailer.size() ||
      document.size() - dataStart - trailer.size() != announced - 5 ||
      document.compare(document.size() - trailer.size(), trailer.size(), trailer) != 0) {
    return parts;
  }
  parts.header = document.substr(0, dataStart);
  parts.data = ToBytes(document.substr(dataStart, announced - 5));
  parts.trailer = trailer;
  const std::string filter = "\n/RawData currentfile " + std::to_string(announced - 5) +
                             " () /SubFileDecode filter def\n";
  // When just this line disagrees, the parts are still filled in, but ok stays false.
  parts.ok = parts.header.find(filter) != std::string::npos;
  return parts;
}

}  // namespace

DocumentParts SplitDocument(const std::string& document, int encoding) {
  if (encoding == 0) return SplitBinaryDocument(document);
  DocumentParts parts;
  const std::string exec = "} exec";
  size_t end = document.find(exec);
  const std::string trailer = "\n%%EOF\n";
  // The extra 1 guarantees that the body between header and trailer has at least one character,
  // which the checks of its first and last character below rely on.
  if (end == std::string::npos || document.size() < end + exec.size() + 1 + trailer.size() ||
      document.compare(document.size() - trailer.size(), trailer.size(), trailer) != 0) {
    return parts;
  }
  parts.header = document.substr(0, end + exec.size());
  parts.trailer = trailer;
  size_t begin = end + exec.size();
  std::string body = document.substr(begin, document.size() - trailer.size() - begin);
  if (encoding == 1) {
    // substr(1) steps over the line feed after "} exec", which the next statement checks. The
    // decoder stops at the first end marker, so the body's last two characters are checked
    // separately.
    parts.data = DecodeASCII85(body.substr(1), parts.ok);
    parts.ok = parts.ok && body[0] == '\n' && body.size() >= 3 &&
               body.compare(body.size() - 2, 2, "~>") == 0;
  } else {
    // Same layout as for base-85, with the single character '>' as the end marker.
    parts.data = DecodeHex(body.substr(1), parts.ok);
    parts.ok = parts.ok && body[0] == '\n' && body.back() == '>';
  }
  return parts;
}

// The photo is wider than high, so it is turned by 90 degrees. The origin moves to x 592, y 20,
// from where the 564 points of height reach left to 28 and the 752 points of width reach up to
// 772, as the bounding box says. 752 to 564 is the same ratio as 640 to 480.
std::string PhotoDocumentHeader(const std::string& creationDate) {
  return
      "%!PS-Adobe-3.0 EPSF-3.0\n"
      "%%Creator: quilbex V1.5 by Quendrath\n"
      "%%Title: photo.jpg\n"
      "%%CreationDate: " + creationDate + "\n"
      "%%BoundingBox: 28 20 592 772\n"
      "%%DocumentData: Clean7Bit\n"
      "%%LanguageLevel: 2\n"
      "%%EndComments\n"
      "%%BeginProlog\n"
      "%%EndProlog\n"
      "%%Page: 1 1\n"
      "/languagelevel where {pop languagelevel 2 lt}{true} ifelse {\n"
      "  (JPEG file 'photo.jpg' needs PostScript Level 2!\\n) dup print flush\n"
      "  /Helvetica findfont 20 scalefont setfont 100 100 moveto show showpage stop\n"
      "} if\n"
      "save\n"
      "/RawData currentfile /ASCII85Decode filter def\n"
      "/Data RawData << >> /DCTDecode filter def\n"
      "592 20 translate\n"
      "90 rotate\n"
      "752.00 564.00 scale\n"
      "/DeviceRGB setcolorspace\n"
      "{ << /ImageType 1\n"
      "     /Width 640\n"
      "     /Height 480\n"
      "     /ImageMatrix [ 640 0 0 -480 0 480 ]\n"
      "     /DataSource Data\n"
      "     /BitsPerComponent 8\n"
      "     /Decode [0 1 0 1 0 1]\n"
      "  >> image\n"
      "  Data closefile\n"
      "  RawData flushfile\n"
      "  showpage\n"
      "  restore\n"
      "} exec\n";
}

std::string CorpusDir() {
  struct stat st;
  std::string dir = QUILBEX_CORPUS_DIR;
  // The manifest decides: a folder without MANIFEST.tsv counts as absent.
  if (stat((dir + "/MANIFEST.tsv").c_str(), &st) == 0) return dir;
  return "";
}

}  // namespace quilbex_test
