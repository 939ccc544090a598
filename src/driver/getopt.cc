#include "driver/getopt.h"

#include <cstdio>
#include <cstring>

#include "platform/platform.h"

namespace quilbex {

int optind = 1;
char* optarg = nullptr;
int opterr = 1;
int optopt = 0;

namespace {

// Next character to examine in the current word; empty when a new word is due.
const char* scanPosition = "";

}  // namespace

void ResetGetopt() {
  optind = 1;
  optarg = nullptr;
  opterr = 1;
  optopt = 0;
  scanPosition = "";
}

const char* ProgramName(const char* argv0) {
  if (argv0 == nullptr) return "quilbex";
  const char* name = argv0;
  for (const char* p = argv0; *p != '\0'; ++p) {
    if (IsPathSeparator(*p)) name = p + 1;
  }
  return name;
}

int getopt(int argc, char* const argv[], const char* optstring) {
  if (*scanPosition == '\0') {
    if (optind >= argc || argv[optind][0] != '-') {
      scanPosition = "";
      return -1;
    }
    scanPosition = argv[optind];
    if (scanPosition[1] != '\0') {
      ++scanPosition;
      // A word that begins with two dashes ends the options and is consumed.
      if (*scanPosition == '-') {
        ++optind;
        scanPosition = "";
        return -1;
      }
    }
    // A lone "-" keeps the position on its dash: it is the file name.
  }

  optopt = static_cast<unsigned char>(*scanPosition++);
  const char* letter =
      optopt == ':' ? nullptr : std::strchr(optstring, optopt);
  if (letter == nullptr) {
    // A dash inside a group, or a lone "-": the options end, and the word
    // that holds it is the operand.
    if (optopt == '-') return -1;
    if (*scanPosition == '\0') ++optind;
    if (opterr != 0) {
      std::fprintf(stderr, "%s: illegal option -- %c\n", ProgramName(argv[0]),
                   optopt);
    }
    return '?';
  }

  if (letter[1] != ':') {
    optarg = nullptr;
    if (*scanPosition == '\0') ++optind;
    return optopt;
  }

  if (*scanPosition != '\0') {
    optarg = const_cast<char*>(scanPosition);
  } else {
    ++optind;
    if (optind >= argc) {
      scanPosition = "";
      if (opterr != 0) {
        std::fprintf(stderr, "%s: option requires an argument -- %c\n",
                     ProgramName(argv[0]), optopt);
      }
      return '?';
    }
    optarg = argv[optind];
  }
  scanPosition = "";
  ++optind;
  return optopt;
}

}  // namespace quilbex
