#include "driver/batch.h"

#include <atomic>
#include <cerrno>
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
#include "driver/report.h"
#include "io/data_io.h"
#include "io/input_file.h"
#include "io/spool.h"
#include "platform/platform.h"

namespace quilbex {

namespace {

// One input of the run.
struct Job {
  std::string input;
  std::string document;
  std::string messages;  // ready to print, each line begun with the input
  int64_t bytes = 0;     // the input's size, for the status line
  bool refused = false;  // failed before any conversion (messages set)
  bool failed = false;
  bool done = false;
  bool hints[HINT_KIND_COUNT] = {};  // the kinds of hint it met
};

// What the workers share; everything but next under lock.
struct Run {
  const ImageInfo* options = nullptr;
  std::vector<Job> jobs;
  std::atomic<size_t> next{0};
  std::mutex lock;
  size_t printed = 0;  // jobs whose messages are out, in input order
  size_t failed = 0;
  StatusLine status;  // its count of files done is the run's
  HintCounts hints;
  // Set once a document's place was found taken: from then on each
  // destination is looked at before its document is written.
  std::atomic<bool> placesTaken{false};
};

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
// messages gathered into err. With guessFree, the document's place is
// taken to be free and not looked at first: taken then tells that it was
// not, and that nothing was done.
bool Convert(const ImageInfo& options, Job& job, FILE* err, bool guessFree,
             bool& taken) {
  ImageInfo info = options;
  info.fileName = job.input.c_str();
  InputFile input;
  int error = 0;
  if (!OpenInput(info.fileName, input, error)) {
    PrintReadError(err, info.fileName, error);
    return false;
  }
  job.bytes = input.status.size >= 0 ? input.status.size : 0;
  // Only a regular file can be read again when the guess fails.
  guessFree = guessFree && input.status.regular;

  DocumentFile file;
  file.name = job.document.c_str();
  file.onlyIfFree = guessFree;
  file.stream = guessFree ? nullptr : OpenExistingOutputFile(file.name);
  bool ok = true;
  FileStatus existing;
  if (!guessFree && file.stream == nullptr && errno != ENOENT) {
    PrintOutputOpenError(err, file.name, errno);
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
  taken = file.taken;
  return ok;
}

// Converts a job. A run of new documents, the usual case, spares the look
// at each destination before its document: the document takes its place
// only where nothing stands. Where something does, that attempt is
// dropped with what it said, and the job done again the usual way, as is
// every later one of the run.
void ConvertJob(Run& run, Job& job) {
  bool guessFree = !run.placesTaken.load(std::memory_order_relaxed);
  for (;;) {
    MessageBuffer buffer;
    if (!OpenMessageBuffer(buffer)) {
      job.messages = job.input + ": Error: no room for the messages!\n";
      job.failed = true;
      return;
    }
    bool taken = false;
    job.failed = !Convert(*run.options, job, buffer.stream, guessFree, taken);
    std::string messages = CloseMessageBuffer(buffer);
    if (!taken) {
      job.messages = PrefixedMessages(messages, job.input, job.hints);
      return;
    }
    run.placesTaken.store(true, std::memory_order_relaxed);
    guessFree = false;
  }
}

// Records a finished job, prints the messages that are due in input order,
// and updates the status line.
void Finish(Run& run, size_t index) {
  std::lock_guard<std::mutex> hold(run.lock);
  Job& job = run.jobs[index];
  job.done = true;
  ++run.status.done;
  if (job.failed) ++run.failed;
  run.status.bytes += job.bytes;
  CountHints(run.hints, job.hints);
  bool cleared = false;
  while (run.printed < run.jobs.size() && run.jobs[run.printed].done) {
    Job& ready = run.jobs[run.printed++];
    if (ready.messages.empty()) continue;
    if (!cleared) ClearStatus(run.status, stderr);
    cleared = true;
    std::fputs(ready.messages.c_str(), stderr);
    std::string().swap(ready.messages);
  }
  DrawStatus(run.status, stderr, cleared);
}

void Work(Run* run) {
  for (;;) {
    size_t index = run->next++;
    if (index >= run->jobs.size()) {
      ReleaseThreadMemory();
      return;
    }
    Job& job = run->jobs[index];
    if (!job.refused) ConvertJob(*run, job);
    Finish(*run, index);
  }
}

// Adds the jobs of the input words; documents that an earlier input makes
// already are refused.
void PlanJobs(Run& run, const char* directory, int count, char* words[],
              bool expand) {
  const int32_t format = run.options->documentFormat;
  const char* extension = format == FORMAT_PDF  ? ".pdf"
                          : format == FORMAT_PS ? ".ps"
                                                : ".eps";
  for (int i = 0; i < count; ++i) {
    std::vector<std::string> names;
    if (!expand) {
      names.push_back(words[i]);
    } else if (!ExpandInputWord(words[i], names)) {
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
                         int jobs, int count, char* words[], bool expand) {
  Run run;
  run.options = &options;
  PlanJobs(run, directory, count, words, expand);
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
  run.status.terminal = IsTerminal(stderr);
  {
    std::lock_guard<std::mutex> hold(run.lock);
    StartStatus(run.status, run.jobs.size(), stderr);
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

  ClearStatus(run.status, stderr);
  if (!options.quiet) PrintHintCounts(run.hints, stderr);
  std::fprintf(stderr, "Summary: %zu converted, %zu failed.\n",
               run.status.done - run.failed, run.failed);
  return run.failed > 0 ? 1 : 0;
}

}  // namespace quilbex
