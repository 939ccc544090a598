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

namespace {

// True when entry i of options is the start of a longer name of the same
// option, kept so that a shortened word still means it.
bool ShortensAnother(const LongOption* options, int count, int i) {
  const size_t length = std::strlen(options[i].name);
  for (int j = 0; j < count; ++j) {
    if (j != i && options[j].code == options[i].code &&
        std::strlen(options[j].name) > length &&
        std::strncmp(options[j].name, options[i].name, length) == 0) {
      return true;
    }
  }
  return false;
}

// The long option word argv[optind], after its two dashes: its entry, its
// value, and optind past what it used.
int ScanLongOption(int argc, char* const argv[], const LongOption* options,
                   int count) {
  const char* program = ProgramName(argv[0]);
  const char* word = argv[optind++] + 2;
  const char* equals = std::strchr(word, '=');
  size_t length = equals != nullptr ? static_cast<size_t>(equals - word)
                                    : std::strlen(word);
  const LongOption* found = nullptr;
  bool ambiguous = false;
  for (int i = 0; i < count; ++i) {
    const LongOption& option = options[i];
    if (std::strncmp(option.name, word, length) != 0) continue;
    if (option.name[length] == '\0') {  // the whole name
      found = &option;
      ambiguous = false;
      break;
    }
    if (found == nullptr) {
      found = &option;
    } else if (found->code != option.code ||
               found->takesValue != option.takesValue) {
      ambiguous = true;
    }
  }
  optopt = 0;
  optarg = nullptr;
  int nameLength = static_cast<int>(length);
  if (found == nullptr || ambiguous) {
    if (opterr == 0) return '?';
    if (!ambiguous) {
      std::fprintf(stderr, "%s: unrecognized option '--%.*s'\n", program,
                   nameLength, word);
      return '?';
    }
    // The names it may stand for, in the order of the table; an entry that
    // only shortens the name of its own option is not one of them.
    std::fprintf(stderr, "%s: option '--%.*s' is ambiguous; possibilities:",
                 program, nameLength, word);
    for (int i = 0; i < count; ++i) {
      if (std::strncmp(options[i].name, word, length) == 0 &&
          !ShortensAnother(options, count, i)) {
        std::fprintf(stderr, " '--%s'", options[i].name);
      }
    }
    std::fputc('\n', stderr);
    return '?';
  }
  optopt = found->code;
  if (!found->takesValue) {
    if (equals == nullptr) return found->code;
    if (found->optionalValue) {
      optarg = const_cast<char*>(equals + 1);
      return found->code;
    }
    if (opterr != 0) {
      std::fprintf(stderr, "%s: option '--%s' doesn't allow an argument\n",
                   program, found->name);
    }
    return '?';
  }
  if (equals != nullptr) {
    optarg = const_cast<char*>(equals + 1);
  } else if (optind < argc) {
    optarg = argv[optind++];
  } else {
    if (opterr != 0) {
      std::fprintf(stderr, "%s: option '--%s' requires an argument\n",
                   program, found->name);
    }
    return '?';
  }
  return found->code;
}

}  // namespace

int getopt(int argc, char* const argv[], const char* optstring) {
  return getopt_long(argc, argv, optstring, nullptr, 0);
}

int getopt_long(int argc, char* const argv[], const char* optstring,
                const LongOption* longOptions, int longOptionCount) {
  if (*scanPosition == '\0') {
    if (optind >= argc || argv[optind][0] != '-') {
      scanPosition = "";
      return -1;
    }
    scanPosition = argv[optind];
    if (longOptions != nullptr && scanPosition[1] == '-' &&
        scanPosition[2] != '\0') {
      scanPosition = "";
      return ScanLongOption(argc, argv, longOptions, longOptionCount);
    }
    if (scanPosition[1] != '\0') {
      ++scanPosition;
      // Without long options, a word that begins with two dashes ends the
      // options and is consumed; with them, only "--" does.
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
