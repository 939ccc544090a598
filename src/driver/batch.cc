#include "driver/batch.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "driver/document_file.h"
#include "driver/pages.h"
#include "io/input_file.h"
#include "io/spool.h"
#include "platform/platform.h"

namespace quilbex {

namespace {

// The status line is drawn at most this often.
constexpr auto STATUS_INTERVAL = std::chrono::milliseconds(100);

// The notes that a run over many files would drop although they point to
// an option: each kind is found by a text that only its note holds, and
// summed up, with the number of files, before the summary line. One line
// each.
struct HiddenNote {
  const char* marker;   // in the note of one file
  const char* summary;  // with the number of files and "" or "s"
};
const HiddenNote HIDDEN_NOTES[] = {
    {"not applied - use -a to draw the picture upright",
     "Note: an EXIF orientation was not applied in %zu file%s - use -a to "
     "draw the pictures upright.\n"},
    {"after the end of the picture are carried - use -t",
     "Note: data after the end of the picture was carried in %zu file%s - "
     "use -t to leave it out.\n"},
    {"is not sRGB - use -i",
     "Note: an ICC profile other than sRGB was not used in %zu file%s - use "
     "-i to print the pictures' colours.\n"},
    {"Note: -B makes the picture baseline",
     "Note: a progressive or arithmetic-coded picture was kept in %zu "
     "file%s - use -B to make the pictures baseline.\n"},
};
constexpr size_t HIDDEN_NOTE_COUNT = sizeof HIDDEN_NOTES / sizeof HIDDEN_NOTES[0];

// One input of the run.
struct Job {
  std::string input;
  std::string document;
  std::string messages;  // ready to print, each line begun with the input
  int64_t bytes = 0;     // the input's size, for the status line
  bool refused = false;  // failed before any conversion (messages set)
  bool failed = false;
  bool done = false;
  bool hints[HIDDEN_NOTE_COUNT] = {};  // the hidden notes it met
};

// What the workers share; everything but next under lock.
struct Run {
  const ImageInfo* options = nullptr;
  std::vector<Job> jobs;
  std::atomic<size_t> next{0};
  std::mutex lock;
  size_t printed = 0;  // jobs whose messages are out, in input order
  size_t done = 0;
  size_t failed = 0;
  int64_t bytes = 0;
  bool terminal = false;
  std::chrono::steady_clock::time_point start;
  std::chrono::steady_clock::time_point drawn;
  size_t statusWidth = 0;  // characters of the status line on the screen
  size_t hintFiles[HIDDEN_NOTE_COUNT] = {};  // files per hidden note
};

// The messages of one file as printed: notes left out (those of hints
// marked in hints), every other line begun with the input's name.
std::string PrefixedMessages(const std::string& text, const std::string& input,
                             bool (&hints)[HIDDEN_NOTE_COUNT]) {
  std::string out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (line.compare(0, 4, "Note") == 0) {
      for (size_t i = 0; i < HIDDEN_NOTE_COUNT; ++i) {
        if (line.find(HIDDEN_NOTES[i].marker) != std::string::npos) {
          hints[i] = true;
        }
      }
      continue;
    }
    out += input + ": " + line + "\n";
  }
  return out;
}

std::string Format(const char* format, const char* a, const char* b) {
  std::string text(std::strlen(format) + std::strlen(a) + std::strlen(b), ' ');
  int n = std::snprintf(&text[0], text.size(), format, a, b);
  text.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return text;
}

int WriteOneDocument(void* context, FILE* output, FILE* err) {
  return WriteDocument(*static_cast<ImageInfo*>(context), output, err);
}

// Converts one input as a single run with -o DOCUMENT would, with its
// messages gathered into err.
bool Convert(const ImageInfo& options, Job& job, FILE* err) {
  ImageInfo info = options;
  info.fileName = job.input.c_str();
  InputFile input;
  if (!OpenInput(info.fileName, input)) {
    std::fprintf(err, "Error: couldn't read JPEG file '%s'!\n", info.fileName);
    return false;
  }
  job.bytes = input.status.size >= 0 ? input.status.size : 0;

  DocumentFile file;
  file.name = job.document.c_str();
  file.stream = OpenExistingOutputFile(file.name);
  bool ok = true;
  FileStatus existing;
  if (file.stream == nullptr && errno != ENOENT) {
    std::fprintf(err, "Error: cannot open output file %s.\n", file.name);
    ok = false;
  } else if (file.stream != nullptr &&
             DescribeDescriptor(StreamDescriptor(file.stream), existing) &&
             SameInputFile(existing, input.status)) {
    std::fprintf(err,
                 "Error: input file '%s' is also the output file '%s'!\n",
                 info.fileName, file.name);
    ok = false;
  }
  if (ok) {
    info.input = PositionableInput(input.stream, info.fileName, err);
    ok = info.input != nullptr &&
         (info.documentFormat == FORMAT_EPS
              ? WriteDocumentFile(info, file, err)
              : WriteDocumentFileWith(WriteOneDocument, &info, file, err)) ==
             0;
    if (info.input != nullptr && info.input != input.stream) {
      std::fclose(info.input);
    }
  }
  if (file.stream != nullptr) std::fclose(file.stream);
  CloseInput(input);
  return ok;
}

void ConvertJob(const ImageInfo& options, Job& job) {
  MessageBuffer buffer;
  if (!OpenMessageBuffer(buffer)) {
    job.messages = job.input + ": Error: no room for the messages!\n";
    job.failed = true;
    return;
  }
  job.failed = !Convert(options, job, buffer.stream);
  job.messages =
      PrefixedMessages(CloseMessageBuffer(buffer), job.input, job.hints);
}

void ClearStatus(Run& run) {
  if (run.statusWidth == 0) return;
  std::fprintf(stderr, "\r%*s\r", static_cast<int>(run.statusWidth), "");
  run.statusWidth = 0;
}

void DrawStatus(Run& run) {
  auto now = std::chrono::steady_clock::now();
  double elapsed = std::chrono::duration<double>(now - run.start).count();
  size_t total = run.jobs.size();
  char left[48] = "";
  if (run.done > 0 && run.done < total) {
    double seconds = elapsed / run.done * (total - run.done);
    std::snprintf(left, sizeof left, ", about %.0f s left", seconds + 0.5);
  }
  char line[160];
  int n = std::snprintf(line, sizeof line, "%zu/%zu files, %.1f MB%s",
                        run.done, total, run.bytes / 1e6, left);
  if (n <= 0) return;
  size_t width = static_cast<size_t>(n) < sizeof line ? n : sizeof line - 1;
  // Blanks cover what a longer line before left on the screen.
  int pad = run.statusWidth > width ? static_cast<int>(run.statusWidth - width)
                                    : 0;
  std::fprintf(stderr, "\r%s%*s", line, pad, "");
  if (pad > 0) std::fprintf(stderr, "\r%s", line);
  std::fflush(stderr);
  run.statusWidth = width;
  run.drawn = now;
}

// Records a finished job, prints the messages that are due in input order,
// and updates the status line.
void Finish(Run& run, size_t index) {
  std::lock_guard<std::mutex> hold(run.lock);
  Job& job = run.jobs[index];
  job.done = true;
  ++run.done;
  if (job.failed) ++run.failed;
  run.bytes += job.bytes;
  for (size_t i = 0; i < HIDDEN_NOTE_COUNT; ++i) {
    if (job.hints[i]) ++run.hintFiles[i];
  }
  bool cleared = false;
  while (run.printed < run.jobs.size() && run.jobs[run.printed].done) {
    Job& ready = run.jobs[run.printed++];
    if (ready.messages.empty()) continue;
    if (!cleared) ClearStatus(run);
    cleared = true;
    std::fputs(ready.messages.c_str(), stderr);
    std::string().swap(ready.messages);
  }
  if (run.terminal &&
      (cleared || std::chrono::steady_clock::now() - run.drawn >=
                      STATUS_INTERVAL)) {
    DrawStatus(run);
  }
}

void Work(Run* run) {
  for (;;) {
    size_t index = run->next++;
    if (index >= run->jobs.size()) return;
    Job& job = run->jobs[index];
    if (!job.refused) ConvertJob(*run->options, job);
    Finish(*run, index);
  }
}

// Adds the jobs of the input words; documents that an earlier input makes
// already are refused.
void PlanJobs(Run& run, const char* directory, int count, char* words[]) {
  const int32_t format = run.options->documentFormat;
  const char* extension = format == FORMAT_PDF  ? ".pdf"
                          : format == FORMAT_PS ? ".ps"
                                                : ".eps";
  for (int i = 0; i < count; ++i) {
    std::vector<std::string> names;
    if (!ExpandInputWord(words[i], names)) {
      Job job;
      job.input = words[i];
      job.refused = job.failed = true;
      job.messages = job.input + ": Error: no file matches '" + job.input +
                     "'!\n";
      run.jobs.push_back(job);
      continue;
    }
    for (std::string& name : names) {
      Job job;
      job.input = name;
      job.document = DocumentPath(directory, name.c_str(), extension);
      run.jobs.push_back(job);
    }
  }
  std::map<std::string, size_t> makers;
  for (size_t i = 0; i < run.jobs.size(); ++i) {
    Job& job = run.jobs[i];
    if (job.refused) continue;
    auto found = makers.emplace(FileNameKey(job.document), i);
    if (found.second) continue;
    const Job& first = run.jobs[found.first->second];
    job.refused = job.failed = true;
    job.messages = job.input + ": " +
                   Format("Error: '%s' is made from '%s' already - skipped!\n",
                          job.document.c_str(), first.input.c_str());
  }
}

}  // namespace

std::string DocumentPath(const char* directory, const char* input,
                         const char* extension) {
  const char* leaf = input;
  for (const char* p = input; *p != '\0'; ++p) {
    if (IsPathSeparator(*p)) leaf = p + 1;
  }
  std::string name(leaf);
  // A leading dot begins a name (".hidden"), not an extension.
  size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  std::string path(directory);
  if (!path.empty() && !IsPathSeparator(path.back())) path += '/';
  return path + name + extension;
}

int ConvertIntoDirectory(const ImageInfo& options, const char* directory,
                         int jobs, int count, char* words[]) {
  Run run;
  run.options = &options;
  PlanJobs(run, directory, count, words);
  if (!MakeDirectories(directory)) {
    std::fprintf(stderr, "Error: cannot create folder '%s': %s!\n", directory,
                 std::strerror(errno));
    std::fprintf(stderr, "Summary: 0 converted, %zu failed.\n",
                 run.jobs.size());
    return 1;
  }

  size_t workers = jobs > 0 ? static_cast<size_t>(jobs)
                            : static_cast<size_t>(UsableProcessorCount());
  if (workers > run.jobs.size()) workers = run.jobs.size();
  if (workers < 1) workers = 1;
  run.terminal = IsTerminal(stderr);
  run.start = run.drawn = std::chrono::steady_clock::now();
  if (run.terminal) {
    std::lock_guard<std::mutex> hold(run.lock);
    DrawStatus(run);
  }

  std::vector<std::thread> threads;
  for (size_t i = 1; i < workers; ++i) {
    try {
      threads.emplace_back(Work, &run);
    } catch (const std::system_error&) {
      break;  // fewer workers: the files are converted all the same
    }
  }
  Work(&run);
  for (std::thread& thread : threads) thread.join();

  ClearStatus(run);
  for (size_t i = 0; i < HIDDEN_NOTE_COUNT; ++i) {
    size_t files = run.hintFiles[i];
    if (files > 0) {
      std::fprintf(stderr, HIDDEN_NOTES[i].summary, files, files == 1 ? "" : "s");
    }
  }
  std::fprintf(stderr, "Summary: %zu converted, %zu failed.\n",
               run.done - run.failed, run.failed);
  return run.failed > 0 ? 1 : 0;
}

}  // namespace quilbex
