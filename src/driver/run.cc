#include "driver/run.h"

#include <cmath>
#include <cstdio>

#include "driver/getopt.h"
#include "common/image_info.h"
#include "driver/resolution.h"
#include "eps/writer.h"
#include "platform/platform.h"

namespace quilbex {

namespace {

constexpr int EXIT_OUTPUT_UNOPENABLE = 255;

int PrintUsage() {
  std::fprintf(stderr,
               "quilbex %s: convert JPEG files to PostScript Level 2. ",
               VERSION_TEXT);
  std::fputs("usage: quilbex [-b] [-h] [-r] jpegfile > epsfile\n", stderr);
  std::fputs(
      "-b       binary mode: output 8 bit data (default: 7 bit with ASCII85)\n",
      stderr);
  std::fputs("-h       hex mode: output 7 bit data in ASCIIHex encoding\n",
             stderr);
  std::fputs("-r <dpi> resolution value (dots per inch)\n", stderr);
  std::fputs("         0 means use value given in file (if any)\n", stderr);
  return 1;
}

// The last act of a successful run: whatever still sits in the stream's
// buffer reaches the file here, so this is where a full disk may show.
bool CloseOutput(FILE* output) {
  bool ok = std::fflush(output) == 0 && !std::ferror(output);
  return std::fclose(output) == 0 && ok;
}

}  // namespace

int RunQuilbex(int argc, char* argv[]) {
  ImageInfo info;
  FILE* output = stdout;

  int c;
  while ((c = getopt(argc, argv, "bho:r:")) != -1) {
    switch (c) {
      case 'b':
        info.dataEncoding = ENCODING_BINARY;
        break;
      case 'h':
        info.dataEncoding = ENCODING_HEX;
        break;
      case 'o':
        // An earlier -o file stays open and empty.
        output = OpenOutputFile(optarg);
        if (output == nullptr || !EmptyOutputFile(output)) {
          std::fprintf(stderr, "Error: cannot open output file %s.\n", optarg);
          return EXIT_OUTPUT_UNOPENABLE;
        }
        break;
      case 'r': {
        float resolution = static_cast<float>(ReadResolution(optarg));
        // Zero, negative zero and values that narrow to zero select the
        // file's own resolution; a value that cannot place an image is
        // refused.
        if (resolution < 0.0f || std::isnan(resolution) ||
            std::isinf(resolution)) {
          std::fprintf(stderr, "Error: bad resolution value %f !\n",
                       static_cast<double>(resolution));
          return 1;
        }
        info.resolution = resolution;
        break;
      }
      default:
        return PrintUsage();
    }
  }
  if (optind >= argc) return PrintUsage();

  info.fileName = argv[optind];
  info.input = OpenInputFile(info.fileName);
  if (info.input == nullptr) {
    std::fprintf(stderr, "Error: couldn't read JPEG file '%s'!\n",
                 info.fileName);
    return 1;
  }

  int status = WriteEps(info, output, stderr);
  if (status == 0 && !CloseOutput(output)) {
    std::fputs(WRITE_ERROR_MESSAGE, stderr);
    status = 1;
  }
  return status;
}

}  // namespace quilbex
