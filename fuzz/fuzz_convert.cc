// A whole conversion on arbitrary bytes, in all three encodings (and as
// pages of a PDF and of a PostScript document), fitted to
// the page and at the file's own resolution, with and without -a, -c and
// -u, and with -t. Checks that an accepted input's data section decodes
// back to the input from its SOI marker to its end, or with -t to the end
// of the picture as a plain byte-at-a-time walk finds it (a prefix that
// ends with an EOI marker; the whole rest when the walk finds none), and
// that the same input always gives the same document: the second
// conversion runs the text encoders on a narrower kernel path than the first
// (scalar, SSSE3 or AVX2, chosen by the input), so the vector paths are
// compared with each other and with the scalar one on every input.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "encode/encoder_kernels.h"
#include "eps/writer.h"
#include "jpeg_end.h"
#include "pdf/writer.h"
#include "ps/writer.h"
#include "support.h"

namespace {

// A memory file with a descriptor, so that the conversion takes the same
// descriptor path as with real files.
FILE* MemoryFile(const uint8_t* data, size_t size, const char* mode) {
  int fd = memfd_create("quilbex-fuzz", 0);
  if (fd < 0) return nullptr;
  if (size > 0 && write(fd, data, size) != static_cast<ssize_t>(size)) {
    close(fd);
    return nullptr;
  }
  lseek(fd, 0, SEEK_SET);
  return fdopen(fd, mode);
}

std::string ReadBack(FILE* f) {
  std::fflush(f);
  int fd = fileno(f);
  std::string text;
  char block[65536];
  ssize_t n;
  lseek(fd, 0, SEEK_SET);
  while ((n = read(fd, block, sizeof block)) > 0) text.append(block, static_cast<size_t>(n));
  return text;
}

struct Result {
  int status;
  long long dataStart;
  std::string document;
};

Result Convert(const uint8_t* data, size_t size, int encoding, float resolution,
               bool trim = false) {
  static FILE* sink = std::fopen("/dev/null", "w");
  Result r{-1, 0, ""};
  FILE* input = MemoryFile(data, size, "rb");
  FILE* output = MemoryFile(nullptr, 0, "w+b");
  if (input == nullptr || output == nullptr) std::abort();
  quilbex::ImageInfo info;
  info.input = input;
  info.fileName = "fuzz (input).jpg";
  info.dataEncoding = encoding;
  info.resolution = resolution;
  // The text encodings also draw the EXIF orientation, one of them centred
  // and the other never turned, so that every layout meets every header.
  info.applyOrientation = encoding != quilbex::ENCODING_BINARY;
  info.centre = encoding == quilbex::ENCODING_ASCII85;
  info.keepUpright = encoding == quilbex::ENCODING_HEX;
  info.trimTrailing = trim ? 1 : 0;
  r.status = quilbex::WriteEps(info, output, sink);
  r.dataStart = info.dataStart;
  r.document = ReadBack(output);
  std::fclose(input);
  std::fclose(output);
  return r;
}

// The input as the two pages of a PDF and of a PostScript document, in a
// fit mode picked by the input's size. An accepted input gives a PDF that
// carries its data from the SOI marker verbatim, with startxref pointing at
// the cross-reference table, and a PostScript document whose data section
// decodes back to it; a refused one gives status 1 either way.
void CheckPages(const uint8_t* data, size_t size, int expectedStatus) {
  static FILE* sink = std::fopen("/dev/null", "w");
  for (int format = 0; format < 2; ++format) {
    FILE* output = MemoryFile(nullptr, 0, "w+b");
    if (output == nullptr) std::abort();
    quilbex::ImageInfo options;
    options.fileName = "fuzz (input).jpg";
    options.fitMode = static_cast<int32_t>(size % 5);
    options.applyOrientation = 1;
    options.resolution = size % 2 == 0 ? quilbex::RES_FROM_FILE : quilbex::RES_FIT_PAGE;
    options.dataEncoding = static_cast<int32_t>(size % 3);
    // The outline and the metadata in a quarter of the runs.
    if (size % 4 == 0) {
      options.outline = 1;
      options.title = "fuzz (title) \xC3\xA9\xFF";
      options.author = "\\ %%";
    }
    quilbex::PdfDocument pdf;
    quilbex::PostScriptDocument ps;
    bool ok = format == 0 ? quilbex::BeginPdf(pdf, options, output, sink)
                          : quilbex::BeginPostScript(ps, options, 2, "fuzz", output, sink);
    int64_t dataStart = 0;
    for (int page = 0; ok && page < 2; ++page) {
      quilbex::ImageInfo info = options;
      info.input = MemoryFile(data, size, "rb");
      if (info.input == nullptr) std::abort();
      ok = format == 0 ? quilbex::WritePdfPage(pdf, info, sink)
                       : quilbex::WritePostScriptPage(ps, info, sink);
      dataStart = info.dataStart;
      std::fclose(info.input);
    }
    if (ok) ok = format == 0 ? quilbex::EndPdf(pdf, sink) : quilbex::EndPostScript(ps, sink);
    if (ok != (expectedStatus == 0)) std::abort();
    std::string document = ReadBack(output);
    std::fclose(output);
    if (!ok) continue;
    const std::string carried(reinterpret_cast<const char*>(data) + dataStart,
                              size - static_cast<size_t>(dataStart));
    if (format == 0) {
      if (document.find("stream\n" + carried + "\nendstream") == std::string::npos) std::abort();
      size_t at = document.rfind("startxref\n");
      if (at == std::string::npos) std::abort();
      size_t xref = std::strtoull(document.c_str() + at + 10, nullptr, 10);
      if (document.compare(xref, 5, "xref\n") != 0) std::abort();
    } else {
      const size_t page1 = document.find("%%Page: 1 1\n");
      if (page1 == std::string::npos) std::abort();
      // Binary data may hold any bytes, comment lines too: the next page is
      // looked for after the count of bytes that %%BeginBinary announces.
      size_t after = page1;
      if (options.dataEncoding == quilbex::ENCODING_BINARY) {
        const size_t begin = document.find("%%BeginBinary: ", page1);
        if (begin == std::string::npos) std::abort();
        const size_t line = document.find('\n', begin);
        if (line == std::string::npos) std::abort();
        after = line + 1 + std::strtoull(document.c_str() + begin + 15, nullptr, 10);
      }
      size_t page2 = document.find("%%Page: 2 2\n", after);
      if (page2 == std::string::npos) std::abort();
      quilbex_test::DocumentParts parts = quilbex_test::SplitDocument(
          // A page ends as an EPS document's data section does, less its
          // %%EOF.
          document.substr(page1, page2 - page1) + "%%EOF\n", options.dataEncoding);
      if (!parts.ok || parts.data != quilbex_test::Bytes(carried.begin(), carried.end())) {
        std::abort();
      }
    }
  }
}

// Makes each kernel that has more than one path run on one narrower than
// the widest, picked by seed.
void UseNarrowerPaths(size_t seed) {
  for (quilbex::Kernel kernel : {quilbex::KERNEL_BASE85, quilbex::KERNEL_HEX}) {
    quilbex::KernelPath narrower[quilbex::PATH_COUNT];
    int count = 0;
    for (int p = 0; p < quilbex::WidestPath(kernel); ++p) {
      auto path = static_cast<quilbex::KernelPath>(p);
      if (quilbex::PathAvailable(kernel, path)) narrower[count++] = path;
    }
    if (count == 0) continue;
    if (!quilbex::UsePath(kernel, narrower[seed % static_cast<size_t>(count)])) std::abort();
  }
}

void UseWidestPaths() {
  for (quilbex::Kernel kernel : {quilbex::KERNEL_BASE85, quilbex::KERNEL_HEX}) {
    if (!quilbex::UsePath(kernel, quilbex::WidestPath(kernel))) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("SOURCE_DATE_EPOCH", "1425287107", 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (int encoding = 0; encoding < 3; ++encoding) {
    for (float resolution : {quilbex::RES_FIT_PAGE, quilbex::RES_FROM_FILE}) {
      Result r = Convert(data, size, encoding, resolution);
      if (r.status != 0) {
        if (r.status != 1 || !r.document.empty()) std::abort();
        continue;
      }
      quilbex_test::DocumentParts parts = quilbex_test::SplitDocument(r.document, encoding);
      quilbex_test::Bytes expected(data + r.dataStart, data + size);
      if (!parts.ok || parts.data != expected) std::abort();
      UseNarrowerPaths(size + (size > 0 ? data[size - 1] : 0));
      bool same = Convert(data, size, encoding, resolution).document == r.document;
      UseWidestPaths();
      if (!same) std::abort();
    }

    if (encoding == 0) {
      CheckPages(data, size, Convert(data, size, encoding, quilbex::RES_FIT_PAGE).status);
    }
    Result trimmed = Convert(data, size, encoding, quilbex::RES_FIT_PAGE, true);
    Result whole = Convert(data, size, encoding, quilbex::RES_FIT_PAGE);
    if (trimmed.status != whole.status || trimmed.dataStart != whole.dataStart) std::abort();
    if (trimmed.status != 0) continue;
    quilbex_test::Bytes input(data, data + size);
    int64_t end = quilbex_test::ReferenceImageEnd(input, static_cast<size_t>(trimmed.dataStart));
    quilbex_test::DocumentParts parts = quilbex_test::SplitDocument(trimmed.document, encoding);
    quilbex_test::Bytes expected(data + trimmed.dataStart, data + (end >= 0 ? end : size));
    if (!parts.ok || parts.data != expected) std::abort();
    if (end >= 0 && (expected.size() < 4 || expected[expected.size() - 2] != 0xFF ||
                     expected.back() != 0xD9)) {
      std::abort();
    }
  }
  return 0;
}
