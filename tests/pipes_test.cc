// Inputs that cannot be repositioned (a pipe through /dev/stdin or
// /dev/fd/0, a FIFO, process substitution) give exactly what the same bytes
// in a regular file give: the document, the notes and the exit status. Also
// the failures of the temporary file that holds such an input.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "io/spool.h"
#include "support.h"

namespace {

using quilbex_test::Bytes;
using quilbex_test::FaultyStream;
using quilbex_test::Jpeg;
using quilbex_test::OpenFaulty;
using quilbex_test::RunResult;
using quilbex_test::RunShell;

// A picture of 640 by 480 pixels with data well past a pipe's buffer and a
// data block, so that the input arrives in many pieces.
Bytes PhotoJpeg(size_t dataBytes) {
  Jpeg j;
  j.Soi().Jfif(1, 300).Sof(0xC0, 8, 480, 640, 3).Segment(0xDA, Bytes(10, 1));
  for (size_t i = 0; i < dataBytes; ++i) {
    j.bytes.push_back(static_cast<unsigned char>(i * 7 + i / 251));
  }
  return j.Eoi().bytes;
}

Bytes WithPrefix(size_t count, const Bytes& jpeg) {
  Bytes bytes(count, 0x41);
  bytes.insert(bytes.end(), jpeg.begin(), jpeg.end());
  return bytes;
}

// The environment of every run: a fixed creation date.
const std::vector<std::string> FIXED_DATE = {"SOURCE_DATE_EPOCH=0"};

// One way of handing in.jpg to the program through something that cannot be
// repositioned, and the same name reaching a regular file with the same bytes.
struct Way {
  const char* label;
  const char* unseekable;
  const char* regular;
};

const Way WAYS[] = {
    {"pipe to /dev/stdin", "cat in.jpg | \"$QUILBEX\" \"$@\" /dev/stdin",
     "\"$QUILBEX\" \"$@\" /dev/stdin < in.jpg"},
    {"pipe to /dev/fd/0", "cat in.jpg | \"$QUILBEX\" \"$@\" /dev/fd/0",
     "\"$QUILBEX\" \"$@\" /dev/fd/0 < in.jpg"},
    {"pipe to -", "cat in.jpg | \"$QUILBEX\" \"$@\" -", "\"$QUILBEX\" \"$@\" - < in.jpg"},
    // The FIFO and the regular file both go by the name in.jpg, in folders
    // of their own.
    {"FIFO",
     "rm -rf f && mkdir f && mkfifo f/in.jpg && { cat in.jpg > f/in.jpg & } && "
     "cd f && \"$QUILBEX\" \"$@\" in.jpg; s=$?; wait; exit $s",
     "rm -rf r && mkdir r && cp in.jpg r/in.jpg && cd r && \"$QUILBEX\" \"$@\" in.jpg"},
    // The name bash gives the substitution (/dev/fd/63 as a rule) is kept, and
    // the regular file is then opened under that very descriptor number.
    {"process substitution",
     "run() { local name=$1; shift; echo \"$name\" > name.txt; \"$QUILBEX\" \"$@\" \"$name\"; }; "
     "run <(cat in.jpg) \"$@\"",
     "name=$(cat name.txt); fd=${name##*/}; eval \"exec $fd< in.jpg\"; "
     "\"$QUILBEX\" \"$@\" \"$name\""},
};

struct Input {
  const char* label;
  Bytes bytes;
  int status;
  std::string errStart;  // how standard error begins
};

class Pipes : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(chdir(dir_.c_str()), 0);
  }
  // Everything the test makes goes in here, and goes with it.
  quilbex_test::TempFolder folder_;
  const std::string dir_ = folder_.path;
};

// Runs both scripts of a way on the same bytes and the same options, and
// checks that they agree byte for byte; returns the unseekable run.
RunResult RunBoth(const Way& way, const std::vector<std::string>& options,
                  const std::vector<std::string>& environment = FIXED_DATE) {
  RunResult piped = RunShell(way.unseekable, options, environment);
  RunResult regular = RunShell(way.regular, options, environment);
  EXPECT_EQ(piped.status, regular.status);
  EXPECT_EQ(piped.err, regular.err);
  EXPECT_EQ(piped.out, regular.out);
  return piped;
}

TEST_F(Pipes, UnseekableInputsGiveWhatTheSameRegularFileGives) {
  const Bytes photo = PhotoJpeg(600000);
  const std::vector<Input> inputs = {
      {"photo", photo, 0, "Note on file"},
      {"bytes before SOI", WithPrefix(300, photo), 0,
       "Note: skipped 300 bytes Probably Macintosh JPEG file?"},
      {"70000 bytes before SOI", WithPrefix(70000, photo), 0,
       "Note: skipped 70000 bytes Probably Macintosh JPEG file?"},
      {"progressive", Jpeg().Soi().Sof(0xC2, 8, 8, 8, 1).Eoi().bytes, 0,
       "Warning: JPEG file uses compression method C2 - proceeding anyway."},
      {"12 bits", Jpeg().Soi().Sof(0xC0, 12, 4, 4, 1).bytes, 1,
       "Error: 12 bits per color component not supported in PostScript level 2!"},
      {"text", quilbex_test::ToBytes("not a picture\n"), 1, "Error: SOI marker not found!"},
      {"empty", {}, 1, "Error: couldn't read JPEG file '"},
  };
  const std::vector<std::vector<std::string>> optionSets = {{}, {"-b"}, {"-h"}, {"-r0"}};
  for (const Input& input : inputs) {
    quilbex_test::WriteFile("in.jpg", input.bytes);
    for (const Way& way : WAYS) {
      for (const std::vector<std::string>& options : optionSets) {
        SCOPED_TRACE(std::string(input.label) + ", " + way.label + ", " +
                     (options.empty() ? "base-85" : options[0]));
        RunResult r = RunBoth(way, options);
        EXPECT_EQ(r.status, input.status);
        EXPECT_EQ(r.err.substr(0, input.errStart.size()), input.errStart);
        if (input.status != 0) {
          EXPECT_EQ(r.out, "");
          continue;
        }
        // The data section carries the input from its SOI marker on.
        int encoding = options.empty() || options[0] == "-r0" ? 1 : options[0] == "-b" ? 0 : 2;
        quilbex_test::DocumentParts parts = quilbex_test::SplitDocument(r.out, encoding);
        EXPECT_TRUE(parts.ok);
        size_t soi = 0;
        while (!(input.bytes[soi] == 0xFF && input.bytes[soi + 1] == 0xD8)) ++soi;
        EXPECT_TRUE(parts.data == Bytes(input.bytes.begin() + static_cast<long>(soi),
                                        input.bytes.end()));
      }
    }
  }
}

TEST_F(Pipes, WriterThatDiesMidwayGivesTheBytesThatArrived) {
  const Bytes photo = PhotoJpeg(300000);
  quilbex_test::WriteFile("in.jpg", photo);
  // The writer sends a part of the file and is killed; the bytes that
  // arrived are converted exactly as a file holding just them.
  const struct {
    size_t cut;
    int status;
    std::string err;
  } cases[] = {
      {10, 1, "Error: unexpected end of JPEG file!\n"},
      {29, 1, "Error: DNL marker not supported in PostScript Level 2!\n"},
      {39, 0, ""},  // just after the frame header
      {100000, 0, ""},
      {200001, 0, ""},
  };
  for (const auto& c : cases) {
    const std::string count = std::to_string(c.cut);
    const Way way = {
        "killed writer",
        "(head -c $CUT in.jpg; kill -KILL $BASHPID) | \"$QUILBEX\" \"$@\" /dev/stdin",
        "head -c $CUT in.jpg > part.jpg; \"$QUILBEX\" \"$@\" /dev/stdin < part.jpg"};
    for (const char* option : {"-b", "-h", "-r72"}) {
      SCOPED_TRACE(count + " bytes, " + option);
      std::vector<std::string> environment = FIXED_DATE;
      environment.push_back("CUT=" + count);
      RunResult r = RunBoth(way, {option}, environment);
      EXPECT_EQ(r.status, c.status);
      if (c.status == 0) {
        int encoding = std::string(option) == "-b" ? 0 : std::string(option) == "-h" ? 2 : 1;
        quilbex_test::DocumentParts parts = quilbex_test::SplitDocument(r.out, encoding);
        EXPECT_TRUE(parts.ok);
        EXPECT_TRUE(parts.data == Bytes(photo.begin(), photo.begin() + static_cast<long>(c.cut)));
      } else {
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err + "Error: '/dev/stdin' is not a proper JPEG file!\n");
      }
    }
  }
}

TEST_F(Pipes, ClosedStandardOutputIsStillAWriteError) {
  // The temporary file must not take the closed standard output's place,
  // where the document would vanish into it with status 0.
  quilbex_test::WriteFile("in.jpg", PhotoJpeg(1000));
  for (const char* option : {"-b", "-h", "-r0"}) {
    SCOPED_TRACE(option);
    // Standard input closed as well, so that the input takes descriptor 0
    // and the temporary file would be next in line for 1.
    RunResult r = RunShell("\"$QUILBEX\" \"$@\" <(cat in.jpg) <&- >&-", {option});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("quilbex: write error - exit!\n"), std::string::npos);
  }
}

// Runs the program with standard output into a pipe that this process
// reads 64 KiB at a time, stopping the program after each read and letting
// it go on once it has stopped. A write into a full pipe that has put part
// of its bytes in returns that count when a signal reaches the writer, so
// the program's large writes come back short again and again. Gives the
// exit status (128 + signal, or -1 when the run had to be killed) and the
// bytes read.
int RunWithShortWrites(const std::vector<std::string>& args, std::string& out, int& stops) {
  out.clear();
  stops = 0;
  int fds[2];
  if (pipe(fds) != 0) return -1;
  std::vector<std::string> words = {QUILBEX_BINARY};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv = quilbex_test::NullTerminated(words);
  std::vector<std::string> env = quilbex_test::ChangedEnvironment(FIXED_DATE);
  std::vector<char*> envp = quilbex_test::NullTerminated(env);
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 2);
    dup2(fds[1], 1);
    close(fds[0]);
    close(fds[1]);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    return -1;
  }
  const time_t deadline = time(nullptr) + 60;
  int status = 0;
  bool ended = false;
  std::vector<char> block(65536);
  for (;;) {
    // A run that stalls is given up at the deadline, not waited for.
    struct pollfd ready = {fds[0], POLLIN, 0};
    if (poll(&ready, 1, 1000) <= 0) {
      if (time(nullptr) > deadline) break;
      continue;
    }
    ssize_t n = read(fds[0], block.data(), block.size());
    if (n <= 0) break;
    out.append(block.data(), static_cast<size_t>(n));
    if (ended) continue;
    if (time(nullptr) > deadline) break;
    kill(pid, SIGSTOP);
    if (waitpid(pid, &status, WUNTRACED) != pid) break;
    if (WIFSTOPPED(status)) {
      ++stops;
      kill(pid, SIGCONT);
    } else {
      ended = true;
    }
  }
  close(fds[0]);
  if (!ended) {
    if (time(nullptr) > deadline) kill(pid, SIGKILL);
    kill(pid, SIGCONT);
    if (waitpid(pid, &status, 0) != pid) return -1;
  }
  if (time(nullptr) > deadline) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST_F(Pipes, ShortWritesIntoAPipeLoseNothing) {
  // Several data blocks in every encoding, a regular file as the input, so
  // that the data section moves between descriptors.
  quilbex_test::WriteFile("in.jpg", PhotoJpeg(3000000));
  for (const char* option : {"-b", "-h", "-r0"}) {
    SCOPED_TRACE(option);
    RunResult file = quilbex_test::RunProgram({option, "in.jpg"}, FIXED_DATE);
    ASSERT_EQ(file.status, 0);
    std::string out;
    int stops = 0;
    EXPECT_EQ(RunWithShortWrites({option, "in.jpg"}, out, stops), 0);
    EXPECT_GT(stops, 10);
    EXPECT_EQ(out.size(), file.out.size());
    EXPECT_TRUE(out == file.out);
  }
}

// "-" is standard input, as /dev/stdin is: a redirected file or a pipe
// gives the document, notes and status of /dev/stdin byte for byte, the
// name "-" in place of "/dev/stdin".
TEST_F(Pipes, DashIsStandardInput) {
  quilbex_test::WriteFile("in.jpg", PhotoJpeg(100));
  for (const char* option : {"-b", "-h", "-r0"}) {
    for (const std::string how : {" < in.jpg", " 5< <(cat in.jpg) <&5"}) {
      SCOPED_TRACE(option + how);
      RunResult named = RunShell("\"$QUILBEX\" \"$1\" /dev/stdin" + how, {option}, FIXED_DATE);
      RunResult dash = RunShell("\"$QUILBEX\" \"$1\" -" + how, {option}, FIXED_DATE);
      ASSERT_EQ(named.status, 0);
      EXPECT_EQ(dash.status, 0);
      std::string out = named.out, err = named.err;
      for (std::string* text : {&out, &err}) {
        for (size_t at; (at = text->find("/dev/stdin")) != std::string::npos;) {
          text->replace(at, 10, "-");
        }
      }
      EXPECT_EQ(dash.err, err);
      EXPECT_TRUE(dash.out == out);
    }
  }
  // A file named "-" is reached as ./-.
  quilbex_test::WriteFile("-", PhotoJpeg(100));
  RunResult r = RunShell("\"$QUILBEX\" -b ./- < /dev/null");
  EXPECT_EQ(r.status, 0);
}

TEST_F(Pipes, TemporaryFileThatCannotBeMadeEndsTheRunClearly) {
  quilbex_test::WriteFile("in.jpg", PhotoJpeg(100));
  quilbex_test::WriteFile("plain", {});
  quilbex_test::WriteFile("out.eps", quilbex_test::ToBytes("old"));
  const struct {
    std::string tmpdir;
    std::string reason;
  } cases[] = {
      {dir_ + "/missing", "No such file or directory"},
      {dir_ + "/plain", "Not a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tmpdir);
    RunResult r = RunShell("cat in.jpg | \"$QUILBEX\" /dev/stdin", {}, {"TMPDIR=" + c.tmpdir});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error: cannot create a temporary file in '" + c.tmpdir + "': " +
                         c.reason + "!\n");
    EXPECT_EQ(r.out, "");
    // An -o file is left as it was, as on every other failure.
    r = RunShell("\"$QUILBEX\" -o out.eps <(cat in.jpg)", {}, {"TMPDIR=" + c.tmpdir});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(quilbex_test::ToString(quilbex_test::ReadFile("out.eps")), "old");
  }
  // A file that is repositioned in place needs no temporary file.
  RunResult r = RunShell("\"$QUILBEX\" in.jpg", {}, {"TMPDIR=" + dir_ + "/missing"});
  EXPECT_EQ(r.status, 0);
}

TEST_F(Pipes, TemporaryDirectoryWithoutWritePermission) {
  quilbex_test::WriteFile("in.jpg", PhotoJpeg(100));
  ASSERT_EQ(mkdir("locked", 0555), 0);
  std::string pipeline = "cat in.jpg | \"$QUILBEX\" /dev/stdin";
  if (geteuid() == 0) {
    // Root may write anywhere: the program runs as the unprivileged user
    // nobody instead.
    if (access("/usr/bin/setpriv", X_OK) != 0) {
      GTEST_SKIP() << "running as root, and setpriv (util-linux) is missing to run as nobody";
    }
    ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
    // The whole pipeline, so that the pipe belongs to nobody too.
    const std::string asNobody = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    RunResult probe = RunShell(asNobody + "\"$QUILBEX\" </dev/null", {}, {});
    if (probe.status == 126 || probe.status == 127) {
      GTEST_SKIP() << "running as root, and nobody cannot run the program here: " << probe.err;
    }
    pipeline = asNobody + "bash -c 'cat in.jpg | \"$QUILBEX\" /dev/stdin'";
  }
  RunResult r = RunShell(pipeline, {}, {"TMPDIR=" + dir_ + "/locked"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Error: cannot create a temporary file in '" + dir_ +
                       "/locked': Permission denied!\n");
  EXPECT_EQ(r.out, "");
}

// Unbuffered, so that each failure shows at the call that meets it.
FILE* OpenFaultyUnbuffered(FaultyStream& s, const char* mode, bool seekable) {
  FILE* stream = OpenFaulty(s, mode, seekable);
  setvbuf(stream, nullptr, _IONBF, 0);
  return stream;
}

TEST(Spool, TellsWhichInputsCanBeRepositioned) {
  FaultyStream memory;
  FILE* unseekable = OpenFaultyUnbuffered(memory, "r", false);
  EXPECT_FALSE(quilbex::CanReposition(unseekable));
  std::fclose(unseekable);
  FILE* seekable = OpenFaultyUnbuffered(memory, "r", true);
  EXPECT_TRUE(quilbex::CanReposition(seekable));
  std::fclose(seekable);

  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  FILE* pipeEnd = fdopen(fds[0], "rb");
  EXPECT_FALSE(quilbex::CanReposition(pipeEnd));
  std::fclose(pipeEnd);
  close(fds[1]);
  for (const char* name : {"/dev/null", "/dev/zero", "/tmp", QUILBEX_BINARY}) {
    SCOPED_TRACE(name);
    FILE* f = std::fopen(name, "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(quilbex::CanReposition(f));
    std::fclose(f);
  }
}

TEST(Spool, CopiesEveryByteAndRewinds) {
  FaultyStream in;
  in.data = WithPrefix(5, PhotoJpeg(700000));
  FILE* input = OpenFaultyUnbuffered(in, "r", false);
  // Into a stream without a descriptor, and into a real file.
  FaultyStream sink;
  FILE* memorySpool = OpenFaultyUnbuffered(sink, "w+", true);
  quilbex_test::Capture err;
  EXPECT_TRUE(quilbex::SpoolInput(input, "in.jpg", memorySpool, "memory", err.stream));
  EXPECT_EQ(err.Text(), "");
  EXPECT_TRUE(sink.data == in.data);
  EXPECT_EQ(sink.position, 0u);
  std::fclose(memorySpool);
  std::fclose(input);

  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const Bytes small = PhotoJpeg(1000);
  ASSERT_EQ(write(fds[1], small.data(), small.size()), static_cast<ssize_t>(small.size()));
  close(fds[1]);
  FILE* pipeEnd = fdopen(fds[0], "rb");
  FILE* fileSpool = std::tmpfile();
  EXPECT_TRUE(quilbex::SpoolInput(pipeEnd, "in.jpg", fileSpool, "/tmp", err.stream));
  EXPECT_EQ(err.Text(), "");
  EXPECT_EQ(ftello(fileSpool), 0);
  Bytes copied(small.size() + 1);
  EXPECT_EQ(std::fread(copied.data(), 1, copied.size(), fileSpool), small.size());
  copied.resize(small.size());
  EXPECT_TRUE(copied == small);
  std::fclose(fileSpool);
  std::fclose(pipeEnd);
}

TEST(Spool, FailuresWhileCopyingNameTheirCause) {
  const Bytes photo = PhotoJpeg(400000);
  // The temporary file fails part way: through stdio (no descriptor), at
  // once and after some blocks, and through a descriptor (/dev/full).
  for (size_t limit : {size_t{0}, size_t{300000}}) {
    SCOPED_TRACE(limit);
    FaultyStream in;
    in.data = photo;
    FILE* input = OpenFaultyUnbuffered(in, "r", false);
    FaultyStream sink;
    sink.writeLimit = limit;
    FILE* spool = OpenFaultyUnbuffered(sink, "w+", true);
    quilbex_test::Capture err;
    EXPECT_FALSE(quilbex::SpoolInput(input, "in.jpg", spool, "/spool", err.stream));
    EXPECT_EQ(err.Text(),
              "Error: cannot write a temporary file in '/spool': No space left on device!\n");
    std::fclose(spool);
    std::fclose(input);
  }
  {
    FaultyStream in;
    in.data = photo;
    FILE* input = OpenFaultyUnbuffered(in, "r", false);
    FILE* full = std::fopen("/dev/full", "r+b");
    ASSERT_NE(full, nullptr);
    quilbex_test::Capture err;
    EXPECT_FALSE(quilbex::SpoolInput(input, "in.jpg", full, "/dev", err.stream));
    EXPECT_EQ(err.Text(),
              "Error: cannot write a temporary file in '/dev': No space left on device!\n");
    std::fclose(full);
    std::fclose(input);
  }
  // The input fails part way: the read error of the conversion.
  FaultyStream in;
  in.data = photo;
  in.readFailAt = 200000;
  FILE* input = OpenFaultyUnbuffered(in, "r", false);
  FILE* spool = std::tmpfile();
  quilbex_test::Capture err;
  EXPECT_FALSE(quilbex::SpoolInput(input, "in.jpg", spool, "/tmp", err.stream));
  EXPECT_EQ(err.Text(), "Error: read error in JPEG file 'in.jpg'!\n");
  std::fclose(spool);
  std::fclose(input);
}

TEST(Spool, TemporaryFileLeavesNothingBehind) {
  quilbex_test::TempFolder folder;
  const std::string dir = folder.path;
  const Bytes photo = PhotoJpeg(50000);
  FaultyStream in;
  in.data = photo;
  FILE* input = OpenFaultyUnbuffered(in, "r", false);
  ASSERT_EQ(setenv("TMPDIR", dir.c_str(), 1), 0);
  quilbex_test::Capture err;
  FILE* spool = quilbex::PositionableInput(input, "in.jpg", err.stream);
  unsetenv("TMPDIR");
  ASSERT_NE(spool, nullptr);
  ASSERT_NE(spool, input);
  EXPECT_EQ(err.Text(), "");
  // The copy is there to read, at its start, but has no name in the folder.
  EXPECT_EQ(rmdir(dir.c_str()), 0);
  Bytes copied(photo.size());
  EXPECT_EQ(std::fread(copied.data(), 1, copied.size(), spool), photo.size());
  EXPECT_TRUE(copied == photo);
  std::fclose(spool);
  std::fclose(input);

  // An input that can be repositioned is used as it is.
  FILE* file = quilbex_test::MemoryInput(photo);
  EXPECT_EQ(quilbex::PositionableInput(file, "in.jpg", err.stream), file);
  std::fclose(file);

  ASSERT_EQ(setenv("TMPDIR", (dir + "/gone").c_str(), 1), 0);
  FaultyStream again;
  again.data = photo;
  input = OpenFaultyUnbuffered(again, "r", false);
  EXPECT_EQ(quilbex::PositionableInput(input, "in.jpg", err.stream), nullptr);
  unsetenv("TMPDIR");
  EXPECT_EQ(err.Text(), "Error: cannot create a temporary file in '" + dir +
                            "/gone': No such file or directory!\n");
  std::fclose(input);
}

}  // namespace
