#include "driver/pages.h"

#include <string>
#include <utility>
#include <vector>

#include "document/picture.h"
#include "driver/report.h"
#include "eps/writer.h"
#include "io/input_file.h"
#include "io/spool.h"
#include "pdf/writer.h"
#include "platform/platform.h"
#include "ps/writer.h"

namespace quilbex {

namespace {

// One document of the format of options.documentFormat, begun, given its
// pages one by one and ended.
struct AnyDocument {
  int32_t format = FORMAT_PS;
  PostScriptDocument postScript;
  PdfDocument pdf;
};

bool Begin(AnyDocument& document, const ImageInfo& options, int count,
           const char* title, FILE* output, FILE* err) {
  document.format = options.documentFormat;
  if (document.format == FORMAT_PDF) {
    return BeginPdf(document.pdf, options, output, err);
  }
  return BeginPostScript(document.postScript, options, count, title, output,
                         err);
}

bool AddPage(AnyDocument& document, ImageInfo& info, FILE* err) {
  if (document.format == FORMAT_PDF) {
    return WritePdfPage(document.pdf, info, err);
  }
  return WritePostScriptPage(document.postScript, info, err);
}

bool End(AnyDocument& document, FILE* err) {
  if (document.format == FORMAT_PDF) return EndPdf(document.pdf, err);
  return EndPostScript(document.postScript, err);
}

// The status of the file that receives the document, taken once for the
// run; nothing known when there is none.
FileStatus DestinationStatus(FILE* destination) {
  FileStatus status;
  int fd = destination != nullptr ? StreamDescriptor(destination) : -1;
  if (fd < 0 || !DescribeDescriptor(fd, status)) status = FileStatus();
  return status;
}

// What the scan keeps of a picture for its page: a copy of an input that
// cannot be read twice (a pipe, a FIFO), open until the page is written, or
// where standard input began. A file is read again by name for its page:
// from the page cache that costs four system calls and a copy, where
// keeping its bytes in memory between the passes cost a page fault for
// every 4 KiB of them, which made the run 2.6 times slower.
struct KeptInput {
  size_t page = 0;
  FILE* stream = nullptr;  // the copy, or null
  int64_t start = -1;      // where standard input began, when no copy
};

void CloseKeptInputs(std::vector<KeptInput>& kept) {
  for (KeptInput& input : kept) {
    if (input.stream != nullptr) std::fclose(input.stream);
  }
  kept.clear();
}

// How the pages report: one picture's messages as they come; those of many
// pictures as a run over many files gives them.
struct Report {
  bool many = false;
  FILE* err = nullptr;
  StatusLine status;
  HintCounts hints;
  size_t written = 0;  // pages
};

void PrintMessages(Report& report, const char* name, const std::string& text) {
  if (!report.many) {
    std::fputs(text.c_str(), report.err);
    return;
  }
  bool hints[HINT_KIND_COUNT] = {};
  const std::string lines = PrefixedMessages(text, name, hints);
  CountHints(report.hints, hints);
  if (lines.empty()) return;
  ClearStatus(report.status, report.err);
  std::fputs(lines.c_str(), report.err);
}

// Opens the picture of page i and scans it as its page will be, with
// info the page's choices and the messages on err. A copy of an input that
// cannot be read twice joins kept.
bool ScanOnePage(const FileStatus& destination, size_t i, ImageInfo& info,
                 std::vector<KeptInput>& kept, FILE* err) {
  InputFile file;
  int error = 0;
  if (!OpenInput(info.fileName, file, error)) {
    PrintReadError(err, info.fileName, error);
    return false;
  }
  // Reading the document being written would destroy the input, or read
  // the growing document without end.
  if (SameInputFile(destination, file.status)) {
    std::fprintf(err, "Error: input file '%s' is also the output file!\n",
                 info.fileName);
    CloseInput(file);
    return false;
  }
  // Standard input, when it can be repositioned, is read again from here.
  const int64_t start = file.standardInput ? TellStream(file.stream) : -1;
  info.input = PositionableInput(file.stream, info.fileName, err);
  const bool ok = info.input != nullptr && ScanPage(info, err) &&
                  (info.documentFormat != FORMAT_PDF ||
                   PdfTakesColours(info, err));
  if (info.input != nullptr && info.input != file.stream) {
    if (ok) {
      KeptInput input;
      input.page = i;
      input.stream = info.input;
      kept.push_back(std::move(input));
    } else {
      std::fclose(info.input);
    }
  } else if (ok && file.standardInput) {
    KeptInput input;
    input.page = i;
    input.start = start >= 0 ? start : 0;
    kept.push_back(std::move(input));
  }
  CloseInput(file);
  return ok;
}

// Writes page i of the document: its picture read again by name (from
// offset start when that is not -1), or from copy, what the scan kept of
// it.
bool WriteOnePage(AnyDocument& document, const PageList& pages, size_t i,
                  FILE* copy, int64_t start, Report& report) {
  ImageInfo info = *pages.options;
  info.fileName = pages.words[i];
  MessageBuffer messages;
  FILE* err = report.err;
  if (report.many) {
    if (!OpenMessageBuffer(messages)) {
      ClearStatus(report.status, report.err);
      std::fputs("Error: no room for the messages!\n", report.err);
      if (copy != nullptr) std::fclose(copy);
      return false;
    }
    err = messages.stream;
  }
  InputFile file;
  file.stream = copy;
  bool ok = true;
  if (copy != nullptr) {
    ok = SeekStream(copy, 0);
    if (!ok) {
      std::fprintf(err, "Error: read error in JPEG file '%s'!\n",
                   info.fileName);
    }
  } else {
    int error = 0;
    ok = OpenInput(info.fileName, file, error);
    if (!ok) {
      PrintReadError(err, info.fileName, error);
    } else if (start >= 0) {
      ok = SeekStream(file.stream, start);
      if (!ok) {
        std::fprintf(err, "Error: read error in JPEG file '%s'!\n",
                     info.fileName);
      }
    }
  }
  if (ok) {
    info.input = PositionableInput(file.stream, info.fileName, err);
    ok = info.input != nullptr && AddPage(document, info, err);
    if (ok && report.status.terminal) {
      const int64_t size = copy == nullptr
                               ? file.status.size
                               : RegularFileSize(StreamDescriptor(copy));
      if (size > 0) report.status.bytes += size;
    }
    if (info.input != nullptr && info.input != file.stream) {
      std::fclose(info.input);
    }
  }
  CloseInput(file);
  if (report.many) {
    PrintMessages(report, info.fileName, CloseMessageBuffer(messages));
  }
  if (!ok) return false;
  ++report.written;
  ++report.status.done;
  DrawStatus(report.status, report.err, false);
  return true;
}

}  // namespace

int WriteDocument(ImageInfo& info, FILE* output, FILE* err) {
  if (info.documentFormat == FORMAT_EPS) return WriteEps(info, output, err);
  AnyDocument document;
  bool ok = Begin(document, info, 1, info.fileName, output, err) &&
            AddPage(document, info, err) && End(document, err);
  return ok ? 0 : 1;
}

int WritePages(const PageList& pages, FILE* output, FILE* err) {
  const size_t count = pages.count > 0 ? static_cast<size_t>(pages.count) : 0;
  Report report;
  report.many = count > 1;
  report.err = err;
  report.status.terminal = report.many && IsTerminal(err);
  report.status.scanning = true;
  StartStatus(report.status, count, err);

  // Every header is scanned before the document begins, so that a picture
  // that cannot become a page ends the run with nothing written.
  const FileStatus destination = DestinationStatus(pages.destination);
  std::vector<KeptInput> kept;
  size_t refused = 0;
  for (size_t i = 0; i < count; ++i) {
    MessageBuffer messages;
    if (!OpenMessageBuffer(messages)) {
      ClearStatus(report.status, err);
      std::fputs("Error: no room for the messages!\n", err);
      CloseKeptInputs(kept);
      return 1;
    }
    ImageInfo info = *pages.options;
    info.fileName = pages.words[i];
    const bool scanned =
        ScanOnePage(destination, i, info, kept, messages.stream);
    const std::string text = CloseMessageBuffer(messages);
    // The notes of a picture that passes are given once, as its page is
    // written.
    if (!scanned) {
      ++refused;
      PrintMessages(report, info.fileName, text);
    }
    ++report.status.done;
    DrawStatus(report.status, err, false);
  }
  if (refused > 0) {
    CloseKeptInputs(kept);
    ClearStatus(report.status, err);
    if (report.many) {
      std::fprintf(err, "Summary: %zu of %zu files refused - no document "
                   "written.\n", refused, count);
    }
    return 1;
  }

  report.status.scanning = false;
  report.status.done = 0;
  StartStatus(report.status, count, err);
  AnyDocument document;
  bool ok = Begin(document, *pages.options, pages.count, pages.words[0],
                  output, err);
  size_t next = 0;  // the next of kept
  for (size_t i = 0; ok && i < count; ++i) {
    FILE* copy = nullptr;
    int64_t start = -1;
    KeptInput* input = nullptr;
    if (next < kept.size() && kept[next].page == i) input = &kept[next++];
    if (input != nullptr && input->stream != nullptr) {
      copy = input->stream;
      input->stream = nullptr;  // WriteOnePage closes it
    } else if (input != nullptr) {
      start = input->start;
    }
    ok = WriteOnePage(document, pages, i, copy, start, report);
  }
  CloseKeptInputs(kept);
  ok = ok && End(document, err);
  ClearStatus(report.status, err);
  if (report.many && ok) {
    PrintHintCounts(report.hints, err);
    std::fprintf(err, "Summary: %zu pages written.\n", count);
  } else if (report.many) {
    std::fprintf(err, "Summary: stopped after %zu of %zu pages - no complete "
                 "document.\n", report.written, count);
  }
  return ok ? 0 : 1;
}

int WritePageList(void* context, FILE* output, FILE* err) {
  return WritePages(*static_cast<const PageList*>(context), output, err);
}

}  // namespace quilbex
