#include "driver/pages.h"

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

}  // namespace

int WriteDocument(ImageInfo& info, FILE* output, FILE* err) {
  if (info.documentFormat == FORMAT_EPS) return WriteEps(info, output, err);
  AnyDocument document;
  bool ok = Begin(document, info, 1, info.fileName, output, err) &&
            AddPage(document, info, err) && End(document, err);
  return ok ? 0 : 1;
}

int WritePages(const PageList& pages, FILE* output, FILE* err) {
  AnyDocument document;
  if (!Begin(document, *pages.options, pages.count, pages.words[0], output,
             err)) {
    return 1;
  }
  const FileStatus destination = DestinationStatus(pages.destination);
  for (int i = 0; i < pages.count; ++i) {
    ImageInfo info = *pages.options;
    info.fileName = pages.words[i];
    InputFile file;
    if (!OpenInput(info.fileName, file)) {
      std::fprintf(err, "Error: couldn't read JPEG file '%s'!\n",
                   info.fileName);
      return 1;
    }
    // Reading the document being written would destroy the input, or read
    // the growing document without end.
    if (SameInputFile(destination, file.status)) {
      std::fprintf(err, "Error: input file '%s' is also the output file!\n",
                   info.fileName);
      CloseInput(file);
      return 1;
    }
    info.input = PositionableInput(file.stream, info.fileName, err);
    bool ok = info.input != nullptr && AddPage(document, info, err);
    if (info.input != nullptr && info.input != file.stream) {
      std::fclose(info.input);
    }
    CloseInput(file);
    if (!ok) return 1;
  }
  return End(document, err) ? 0 : 1;
}

int WritePageList(void* context, FILE* output, FILE* err) {
  return WritePages(*static_cast<const PageList*>(context), output, err);
}

}  // namespace quilbex
