// -B and --verify on arbitrary bytes: the JPEG library's errors and
// warnings must come back as a failed run (status 1, nothing written),
// never as an exit or a crash. Checks what an accepted run promises:
// --verify leaves the document as it is without it; -B leaves a picture it
// does not rewrite alone, and rewrites the others into a baseline picture
// that decodes without a warning, describes the same frame, and that a
// second rewrite gives again byte for byte.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "eps/writer.h"
#include "jpeg/scan.h"
#include "support.h"
#include "transcode/jpeg_codec.h"

namespace {

struct Result {
  int status = -1;
  std::string document;
  quilbex::ImageInfo info;
};

Result Convert(const uint8_t* data, size_t size, bool makeBaseline, bool verify) {
  static FILE* sink = std::fopen("/dev/null", "w");
  Result r;
  FILE* input = fmemopen(const_cast<uint8_t*>(data), size, "rb");
  quilbex_test::Capture output;
  if (input == nullptr) std::abort();
  quilbex::ImageInfo info;
  info.input = input;
  info.fileName = "fuzz.jpg";
  info.dataEncoding = quilbex::ENCODING_BINARY;
  info.makeBaseline = makeBaseline;
  info.verify = verify;
  r.status = quilbex::WriteEps(info, output.stream, sink);
  if (info.input != input) std::abort();  // the input is given back
  r.document = output.Text();
  r.info = info;
  std::fclose(input);
  return r;
}

constexpr int64_t MAX_FUZZ_PIXELS = 4 << 20;

FILE* Over(const std::vector<unsigned char>& bytes) {
  return fmemopen(const_cast<unsigned char*>(bytes.data()), bytes.size(), "rb");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("SOURCE_DATE_EPOCH", "1425287107", 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;  // an empty stream cannot be opened in memory
  const Result plain = Convert(data, size, false, false);
  // A few bytes may declare a picture of hundreds of megapixels, which the
  // library then decodes (or holds, for -B) in full: seconds of work that
  // teach the fuzzer nothing. Such pictures are left to the tests.
  if (int64_t{plain.info.width} * plain.info.height > MAX_FUZZ_PIXELS) return 0;
  const Result verified = Convert(data, size, false, true);
  const Result baseline = Convert(data, size, true, false);
  for (const Result* r : {&plain, &verified, &baseline}) {
    if (r->status != 0 && (r->status != 1 || !r->document.empty())) std::abort();
  }
  // --verify only ever refuses; what it lets through is the plain document.
  if (verified.status == 0 && (plain.status != 0 || verified.document != plain.document)) {
    std::abort();
  }
  if (baseline.status != 0) return 0;
  if (!quilbex::IsRewritableFrame(plain.info.frameMarker)) {
    if (baseline.document != plain.document) std::abort();
    return 0;
  }
  quilbex_test::DocumentParts parts = quilbex_test::SplitDocument(baseline.document, 0);
  if (!parts.ok || parts.data.size() < 4) std::abort();
  // The rewritten picture: baseline, sound, the same frame.
  FILE* rewritten = Over(parts.data);
  quilbex::ImageInfo info;
  info.input = rewritten;
  static FILE* sink = std::fopen("/dev/null", "w");
  if (quilbex::ScanJpegHeader(info, sink) != 1 || info.frameMarker != 0xC0 ||
      info.width != plain.info.width || info.height != plain.info.height ||
      info.components != plain.info.components) {
    std::abort();
  }
  std::string error;
  std::rewind(rewritten);
  // The rewrite leaves no byte for a decoder to skip.
  int64_t skipped = 0;
  if (!quilbex::CheckWholePicture(rewritten, skipped, error) || skipped != 0) std::abort();
  // Rewriting it again gives the same bytes.
  std::rewind(rewritten);
  std::vector<unsigned char> again;
  int64_t after = 0;
  if (!quilbex::RewriteAsBaseline(rewritten, again, after, skipped, error) ||
      again != parts.data || after != 0 || skipped != 0) {
    std::abort();
  }
  std::fclose(rewritten);
  return 0;
}
