#include "driver/run.h"

#include <cerrno>
#include <cstdio>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "common/image_info.h"
#include "colour/icc.h"
#include "driver/batch.h"
#include "driver/document_file.h"
#include "driver/file_list.h"
#include "driver/getopt.h"
#include "driver/options.h"
#include "driver/pages.h"
#include "driver/resolution.h"
#include "eps/writer.h"
#include "io/data_io.h"
#include "io/spool.h"
#include "platform/platform.h"

namespace quilbex {

namespace {

constexpr int EXIT_OUTPUT_UNOPENABLE = 255;

// The base letters, and those of the options beyond them.
constexpr char OPTION_STRING[] = "aBbcd:F:f:hij:m:o:p:qr:tu";

// The codes of the options that have no letter.
enum NamedOnly {
  OPTION_HELP = 256,
  OPTION_VERSION,
  OPTION_VERIFY,
  OPTION_NO_ORIENT,
  // Archival PDF, document metadata and the outline.
  OPTION_PDFA,
  OPTION_OUTPUT_INTENT,
  OPTION_TITLE,
  OPTION_AUTHOR,
  OPTION_SUBJECT,
  OPTION_KEYWORDS,
  OPTION_OUTLINE,
  OPTION_FILES_FROM,
  OPTION_NULL,
};

// Every option by its long name; one line each.
constexpr LongOption LONG_OPTIONS[] = {
    {"binary", false, 'b'},
    {"hex", false, 'h'},
    {"output", true, 'o'},
    {"resolution", true, 'r'},
    {"upright", false, 'a'},
    {"no-turn", false, 'u'},
    {"paper", true, 'p'},
    {"margin", true, 'm'},
    {"centre", false, 'c'},
    {"center", false, 'c'},
    {"output-dir", true, 'd'},
    {"jobs", true, 'j'},
    {"trim", false, 't'},
    {"format", true, 'f'},
    {"fit", true, 'F'},
    {"icc", false, 'i'},
    {"baseline", false, 'B'},
    {"quiet", false, 'q'},
    {"verify", false, OPTION_VERIFY},
    {"help", false, OPTION_HELP},
    {"version", false, OPTION_VERSION},
    {"no-orient", false, OPTION_NO_ORIENT},
    {"pdfa", false, OPTION_PDFA, true},
    {"output-intent", true, OPTION_OUTPUT_INTENT},
    {"title", true, OPTION_TITLE},
    {"author", true, OPTION_AUTHOR},
    {"subject", true, OPTION_SUBJECT},
    {"keywords", true, OPTION_KEYWORDS},
    {"outline", false, OPTION_OUTLINE},
    {"files-from", true, OPTION_FILES_FROM},
    {"null", false, OPTION_NULL},
    // Shortened names that stood for one option alone before --files-from
    // and --null came keep their meaning.
    {"fi", true, 'F'},
    {"n", false, 'u'},
};
constexpr int LONG_OPTION_COUNT = sizeof LONG_OPTIONS / sizeof LONG_OPTIONS[0];

int NextOption(int argc, char* argv[]) {
  return getopt_long(argc, argv, OPTION_STRING, LONG_OPTIONS,
                     LONG_OPTION_COUNT);
}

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

// True when the two streams reach the same regular file. Two streams on one
// descriptor are not counted: that happens only when a standard stream was
// closed and a file took its descriptor, and the program's writes there
// fail as they would on the closed stream.
bool IsSameFile(FILE* a, FILE* b) {
  int fdA = StreamDescriptor(a);
  int fdB = StreamDescriptor(b);
  return fdA >= 0 && fdB >= 0 && fdA != fdB && SameRegularFile(fdA, fdB);
}

// A file named by -o. Each stays open to the end of the run; only the last
// one is the output and receives the document.
struct OutputFile {
  FILE* stream;
  const char* name;
  bool created;  // made by this run
};

// Empties every -o file met so far before the output, except one that is
// the input itself (input null: none is) and one that is the output file
// under another -o, before the run writes or ends: as if each had been
// emptied when its option was met. includeLast empties the last one too:
// for an -o whose successor could not be opened. False after the
// cannot-open message for a file that cannot be emptied.
bool EmptyEarlierOutputFiles(const std::vector<OutputFile>& files, FILE* input,
                             bool includeLast = false) {
  size_t earlier = files.size() - (files.empty() || includeLast ? 0 : 1);
  for (size_t i = 0; i < earlier; ++i) {
    const OutputFile& file = files[i];
    if (input != nullptr && IsSameFile(file.stream, input)) continue;
    if (!includeLast && IsSameFile(file.stream, files.back().stream)) continue;
    if (!EmptyOutputFile(file.stream)) {
      std::fprintf(stderr, "Error: cannot open output file %s.\n", file.name);
      return false;
    }
  }
  return true;
}

// The output file of the run: the last -o file. It counts as made by this
// run when an earlier -o of the same file made it.
DocumentFile OutputDocumentFile(const std::vector<OutputFile>& files) {
  DocumentFile document;
  if (files.empty()) return document;
  const OutputFile& last = files.back();
  document.name = last.name;
  document.stream = last.stream;
  document.created = last.created;
  for (const OutputFile& file : files) {
    if (file.created && IsSameFile(file.stream, last.stream)) {
      document.created = true;
    }
  }
  return document;
}

// Ends a run that failed before the conversion with status, once the
// earlier -o files are emptied; the output file is left as it was (removed
// when this run made it).
int EndBeforeConversion(const std::vector<OutputFile>& files, int status) {
  bool emptied = EmptyEarlierOutputFiles(files, nullptr);
  DocumentFile output = OutputDocumentFile(files);
  AbandonDocumentFile(output);
  return emptied ? status : EXIT_OUTPUT_UNOPENABLE;
}

enum LongOption { LONG_NONE, LONG_HELP, LONG_VERSION };

// What must be known before any option acts, so that the run opens or
// empties no file when it turns out to do nothing else.
struct LookAhead {
  LongOption longOption = LONG_NONE;
  bool directoryAndOutput = false;  // -d and -o together
  bool jobsWithoutDirectory = false;  // -j without -d
  bool nullWithoutList = false;  // --null without --files-from
  bool optionError = false;  // a word the scan refuses (reported later)
  bool directory = false;    // -d
  int32_t format = FORMAT_EPS;  // -f, or as the last -o name implies
  int firstOperand = 0;      // where the options end
  bool optionsEnded = false;  // by "--": every later word is a file
};

// True for a name that ends in ".pdf", in any letter case.
bool NamesPdf(const char* name) {
  size_t length = std::strlen(name);
  if (length < 4) return false;
  const char* end = name + length - 4;
  for (int i = 0; i < 4; ++i) {
    char c = end[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != ".pdf"[i]) return false;
  }
  return true;
}

// Scans the options without acting on them. --help or --version where an
// option may stand ends the options.
LookAhead LookAheadAtOptions(int argc, char* argv[]) {
  ResetGetopt();
  opterr = 0;
  LookAhead ahead;
  bool directory = false, output = false, jobs = false, formatGiven = false;
  const char* lastOutput = nullptr;
  bool list = false, nulls = false;
  for (;;) {
    int before = optind;
    int c = NextOption(argc, argv);
    if (c == 'd') directory = true;
    if (c == 'o') output = true, lastOutput = optarg;
    if (c == 'j') jobs = true;
    if (c == OPTION_FILES_FROM) list = true;
    if (c == OPTION_NULL) nulls = true;
    if (c == 'f' && ReadDocumentFormat(optarg, ahead.format)) {
      formatGiven = true;
    }
    if (c == '?') ahead.optionError = true;
    if (c == OPTION_HELP) ahead.longOption = LONG_HELP;
    if (c == OPTION_VERSION) ahead.longOption = LONG_VERSION;
    if (c == -1) {
      ahead.optionsEnded = optind == before + 1 &&
                           std::strcmp(argv[before], "--") == 0;
    }
    if (c == -1 || ahead.longOption != LONG_NONE) break;
  }
  ahead.firstOperand = optind;
  ResetGetopt();
  ahead.directoryAndOutput = directory && output;
  ahead.jobsWithoutDirectory = jobs && !directory;
  ahead.nullWithoutList = nulls && !list;
  ahead.directory = directory;
  if (!formatGiven && lastOutput != nullptr && NamesPdf(lastOutput)) {
    ahead.format = FORMAT_PDF;
  }
  return ahead;
}

// What the input words of a run may be.
enum InputWords {
  ONE_FILE,      // one EPS document: one file
  PAGES,         // one document of pages (-f ps, -f pdf): any number
  EACH_ITS_OWN,  // -d: any number, each with a name for its document
};

// The usage error for an input word that cannot stand where it stands:
// the program's name, the message, and the usage text.
bool RefuseInputWord(const char* program, const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", program, message.c_str());
  PrintUsage();
  return false;
}

// Checks the input words of a run (those after the options, or those of a
// list of names): nothing the user gave may be dropped in silence. A word
// that looks like an option stands after a file, where no option is read,
// unless optionsEnded ("--" came before the words); a one-file run takes
// one file; "-" (standard input) can be read once, and never with -d,
// which names each document after its file. True when the words are fine;
// otherwise false after a usage error that names the word.
bool CheckInputWords(const char* program, int count, char* const words[],
                     bool optionsEnded, InputWords kind) {
  bool standardInput = false;
  for (int i = 0; i < count; ++i) {
    const std::string word = words[i];
    const std::string after =
        "'" + word + "' stands after the file '" + words[0] + "' - ";
    if (!optionsEnded && i > 0 && word.size() > 1 && word[0] == '-') {
      return RefuseInputWord(program, after + "options go before the files");
    }
    if (kind == ONE_FILE && i > 0) {
      return RefuseInputWord(
          program, after +
                       "an EPS document holds one picture (-d DIR makes one "
                       "for each file, -f pdf or -f ps one document of "
                       "pages); options go before the files");
    }
    if (word != "-") continue;
    if (kind == EACH_ITS_OWN) {
      return RefuseInputWord(
          program, "'-' (standard input) has no name for its document in -d "
                   "DIR");
    }
    if (standardInput) {
      return RefuseInputWord(program, "'-' (standard input) is given twice");
    }
    standardInput = true;
  }
  return true;
}

// Binary data is not for a terminal, whose state it could upset: a PDF
// document, or the data of -b. True after the error when output is one.
bool RefuseTerminal(const ImageInfo& options,
                    const std::vector<OutputFile>& outputFiles, FILE* output) {
  if (!outputFiles.empty() || !IsTerminal(output)) return false;
  if (options.documentFormat == FORMAT_PDF) {
    std::fputs("Error: a PDF document is binary data, not for a terminal - "
               "give -o FILE or redirect the output!\n",
               stderr);
    return true;
  }
  if (options.dataEncoding == ENCODING_BINARY) {
    std::fputs("Error: -b gives binary data, not for a terminal - give -o "
               "FILE or redirect the output!\n",
               stderr);
    return true;
  }
  return false;
}

// -f ps and -f pdf: every word after the options a page of one document,
// written to the -o file or to standard output. A word with wildcards is
// the files it matches where the shell leaves them to the program.
int WriteOneDocumentOfPages(const ImageInfo& options,
                            const std::vector<OutputFile>& outputFiles,
                            FILE* output, int count, char* words[],
                            FILE* err) {
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) {
    if (!ExpandInputWord(words[i], names)) {
      std::fprintf(stderr, "Error: no file matches '%s'!\n", words[i]);
      return EndBeforeConversion(outputFiles, 1);
    }
  }
  std::vector<char*> pageWords;
  for (std::string& name : names) pageWords.push_back(&name[0]);
  DocumentFile outputFile = OutputDocumentFile(outputFiles);
  if (!EmptyEarlierOutputFiles(outputFiles, nullptr)) {
    AbandonDocumentFile(outputFile);
    return EXIT_OUTPUT_UNOPENABLE;
  }
  PageList pages;
  pages.options = &options;
  pages.count = static_cast<int>(pageWords.size());
  pages.words = pageWords.data();
  pages.destination = outputFile.stream != nullptr ? outputFile.stream : output;
  if (outputFile.stream != nullptr) {
    return WriteDocumentFileWith(WritePageList, &pages, outputFile, err);
  }
  if (!IsTerminal(output)) UseOutputBlock(output, ProcessOutputBlock());
  int status = WritePages(pages, output, err);
  if (status == 0 && !CloseWritten(output)) {
    std::fputs(WRITE_ERROR_MESSAGE, err);
    status = 1;
  }
  return status;
}

// The EPS document of the one file named fileName, written to the -o file
// or to standard output.
int WriteEpsDocument(ImageInfo& info,
                     const std::vector<OutputFile>& outputFiles, FILE* output,
                     const char* fileName, FILE* err) {
  info.fileName = fileName;
  int error = 0;
  info.input = OpenJpegInput(info.fileName, error);
  if (info.input == nullptr) {
    int status = EndBeforeConversion(outputFiles, 1);
    if (status != 1) return status;
    PrintReadError(err, info.fileName, error);
    return 1;
  }
  // Writing the document into its own input would destroy the input, or,
  // appending, read the growing document without end.
  DocumentFile outputFile = OutputDocumentFile(outputFiles);
  if (!EmptyEarlierOutputFiles(outputFiles, info.input)) {
    AbandonDocumentFile(outputFile);
    return EXIT_OUTPUT_UNOPENABLE;
  }
  if (IsSameFile(output, info.input)) {
    std::fprintf(err, "Error: input file '%s' is also the output file!\n",
                 info.fileName);
    return 1;
  }

  info.input = PositionableInput(info.input, info.fileName, err);
  if (info.input == nullptr) {
    AbandonDocumentFile(outputFile);
    return 1;
  }

  if (outputFile.stream != nullptr) {
    return WriteDocumentFile(info, outputFile, err);
  }
  int status = WriteEps(info, output, err);
  if (status == 0 && !CloseWritten(output)) {
    std::fputs(WRITE_ERROR_MESSAGE, err);
    status = 1;
  }
  return status;
}

// The messages of the conversion: on standard error, or with -q gathered
// so that the notes can be left out.
struct Messages {
  MessageBuffer buffer;
  FILE* err = stderr;
};

void OpenMessages(Messages& messages, bool quiet) {
  if (quiet && OpenMessageBuffer(messages.buffer)) {
    messages.err = messages.buffer.stream;
  }
}

// Prints the gathered messages without the notes (the lines that begin
// with "Note").
void CloseMessages(Messages& messages) {
  if (messages.err == stderr) return;
  std::string text = CloseMessageBuffer(messages.buffer);
  messages.err = stderr;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    end = end == std::string::npos ? text.size() : end + 1;
    if (text.compare(start, 4, "Note") != 0) {
      std::fwrite(text.data() + start, 1, end - start, stderr);
    }
    start = end;
  }
}

// The PDF/A part that --pdfa's value names: none for PDF/A-1b, "1b" or
// "2b" in any case. 0 for any other value.
int32_t ReadPdfaPart(const char* value) {
  if (value == nullptr) return 1;
  const char* const NAMES[2] = {"1b", "2b"};
  for (int32_t part = 1; part <= 2; ++part) {
    const char* name = NAMES[part - 1];
    if (value[0] == name[0] && (value[1] == 'b' || value[1] == 'B') &&
        value[2] == '\0') {
      return part;
    }
  }
  return 0;
}

// The output intent of --pdfa: the profile of the file that
// --output-intent names, else sRGB made by the colour library as ICC
// version 2. False after the error on stderr.
bool PrepareOutputIntent(const char* name, int32_t part, OutputIntent& intent) {
  if (name == nullptr) {
    intent.profile = SrgbProfileVersion2();
    intent.components = 3;
    intent.description = "sRGB IEC61966-2.1";
    if (intent.profile.empty()) {
      std::fputs("Error: the colour library cannot make the sRGB profile of "
                 "the output intent!\n",
                 stderr);
      return false;
    }
    return true;
  }
  FILE* file = OpenInputFile(name);
  bool read = file != nullptr;
  if (read) {
    unsigned char block[65536];
    size_t n;
    while ((n = std::fread(block, 1, sizeof block, file)) > 0) {
      intent.profile.insert(intent.profile.end(), block, block + n);
    }
    read = std::ferror(file) == 0;
    std::fclose(file);
  }
  if (!read) {
    std::fprintf(stderr, "Error: cannot read output intent profile '%s'!\n",
                 name);
    return false;
  }
  int components = 0;
  std::string reason;
  if (!ReadOutputIntentProfile(intent.profile, part >= 2, components,
                               intent.description, reason)) {
    std::fprintf(stderr,
                 "Error: output intent profile '%s' cannot be used - %s!\n",
                 name, reason.c_str());
    return false;
  }
  intent.components = components;
  return true;
}

}  // namespace

int RunQuilbex(int argc, char* argv[]) {
  const LookAhead ahead = LookAheadAtOptions(argc, argv);
  switch (ahead.longOption) {
    case LONG_HELP:
      PrintHelp(stdout);
      return CloseWritten(stdout) ? 0 : 1;
    case LONG_VERSION:
      PrintVersion(stdout);
      return CloseWritten(stdout) ? 0 : 1;
    case LONG_NONE:
      break;
  }

  if (ahead.directoryAndOutput) {
    std::fputs("Error: -d and -o cannot be given together - -d names the "
               "documents itself!\n",
               stderr);
    return 1;
  }
  if (ahead.jobsWithoutDirectory) {
    std::fputs("Error: -j works only with -d - it is the number of files "
               "converted at once!\n",
               stderr);
    return 1;
  }
  if (ahead.nullWithoutList) {
    std::fputs("Error: --null works only with --files-from - it says how the "
               "names in the list end!\n",
               stderr);
    return 1;
  }
  // The input words are checked before any option acts. A refused option
  // is reported as the option scan meets it, with the usage text.
  if (!ahead.optionError && ahead.firstOperand < argc &&
      !CheckInputWords(ProgramName(argv[0]), argc - ahead.firstOperand,
                       argv + ahead.firstOperand, ahead.optionsEnded,
                       ahead.directory ? EACH_ITS_OWN
                       : ahead.format == FORMAT_EPS ? ONE_FILE
                                                    : PAGES)) {
    return 1;
  }

  ImageInfo info;
  const char* outputDirectory = nullptr;  // -d
  int jobs = 0;                           // -j; 0: the processors available
  FILE* output = stdout;
  // Every -o file is created when its option is met. The last one is the
  // output: a failed run leaves it as it was. Earlier ones are emptied only
  // once the input is known, so that an -o naming the input never destroys
  // it.
  std::vector<OutputFile> outputFiles;
  bool resolutionGiven = false;  // -r
  bool marginGiven = false;      // -m
  char encodingLetter = 0;       // the last -b or -h
  const char* outputIntentName = nullptr;  // --output-intent
  OutputIntent outputIntent;               // of --pdfa, for the whole run
  const char* listName = nullptr;  // --files-from
  bool nulEnded = false;           // --null

  int c;
  while ((c = NextOption(argc, argv)) != -1) {
    switch (c) {
      case 'a':
        info.applyOrientation = 1;
        info.keepStoredOrientation = 0;
        break;
      case OPTION_NO_ORIENT:
        info.applyOrientation = 0;
        info.keepStoredOrientation = 1;
        break;
      case 'B':
        info.makeBaseline = 1;
        break;
      case OPTION_VERIFY:
        info.verify = 1;
        break;
      case OPTION_PDFA:
        info.pdfaPart = ReadPdfaPart(optarg);
        if (info.pdfaPart == 0) {
          std::fprintf(stderr,
                       "Error: unknown PDF/A level '%s' - give --pdfa for "
                       "PDF/A-1b or --pdfa=2b!\n",
                       optarg);
          return EndBeforeConversion(outputFiles, 1);
        }
        break;
      case OPTION_OUTPUT_INTENT:
        outputIntentName = optarg;
        break;
      case OPTION_TITLE:
        info.title = optarg;
        break;
      case OPTION_AUTHOR:
        info.author = optarg;
        break;
      case OPTION_SUBJECT:
        info.subject = optarg;
        break;
      case OPTION_KEYWORDS:
        info.keywords = optarg;
        break;
      case OPTION_OUTLINE:
        info.outline = 1;
        break;
      case OPTION_FILES_FROM:
        listName = optarg;
        break;
      case OPTION_NULL:
        nulEnded = true;
        break;
      case 'c':
        info.centre = 1;
        break;
      case 't':
        info.trimTrailing = 1;
        break;
      case 'i':
        info.useIcc = 1;
        break;
      case 'q':
        info.quiet = 1;
        break;
      case 'u':
        info.keepUpright = 1;
        break;
      case 'p':
        if (!ReadPaper(optarg, info.pageWidth, info.pageHeight)) {
          std::fprintf(stderr,
                       "Error: unknown paper '%s' - give a name (letter, "
                       "legal, tabloid, ledger, executive, statement, a3, a4, "
                       "a5, a6, b4, b5) or WIDTHxHEIGHT in pt, in, mm or "
                       "cm!\n",
                       optarg);
          return EndBeforeConversion(outputFiles, 1);
        }
        break;
      case 'm':
        if (!ReadMargin(optarg, info.margin)) {
          std::fprintf(stderr,
                       "Error: bad margin '%s' - give a length of 0 or more "
                       "in pt, in, mm or cm!\n",
                       optarg);
          return EndBeforeConversion(outputFiles, 1);
        }
        marginGiven = true;
        break;
      case 'd':
        outputDirectory = optarg;
        break;
      case 'j':
        if (!ReadJobCount(optarg, jobs)) {
          std::fprintf(stderr,
                       "Error: bad number of jobs '%s' - give a whole number "
                       "of 1 or more!\n",
                       optarg);
          return EndBeforeConversion(outputFiles, 1);
        }
        break;
      case 'b':
        info.dataEncoding = ENCODING_BINARY;
        encodingLetter = 'b';
        break;
      case 'h':
        info.dataEncoding = ENCODING_HEX;
        encodingLetter = 'h';
        break;
      case 'o': {
        // An earlier -o file stays open and empty.
        bool created = false;
        errno = 0;
        output = OpenOutputFile(optarg, created);
        if (output == nullptr) {
          int error = errno;
          if (!EmptyEarlierOutputFiles(outputFiles, nullptr, true)) {
            return EXIT_OUTPUT_UNOPENABLE;
          }
          PrintOutputOpenError(stderr, optarg, error);
          return EXIT_OUTPUT_UNOPENABLE;
        }
        // A file this run made goes again when an interrupt ends the run
        // before the document is in place.
        if (created) RemoveOnInterrupt(ReplaceablePath(optarg));
        outputFiles.push_back({output, optarg, created});
        break;
      }
      case 'r': {
        const char* end = optarg;
        float resolution = static_cast<float>(ReadResolution(optarg, &end));
        // Zero, negative zero and values that narrow to zero select the
        // file's own resolution; a value that cannot place an image is
        // refused, and so is a word that is not wholly a number.
        const char* reason =
            ResolutionFault(resolution, end != optarg && *end == '\0');
        if (reason != nullptr) {
          if (EndBeforeConversion(outputFiles, 1) != 1) {
            return EXIT_OUTPUT_UNOPENABLE;
          }
          std::fprintf(stderr, "Error: bad resolution value %f !\n",
                       static_cast<double>(resolution));
          if (*reason != '\0') {
            std::fprintf(stderr, "Error: '%s' %s!\n", optarg, reason);
          }
          return 1;
        }
        info.resolution = resolution;
        resolutionGiven = true;
        break;
      }
      case 'f':
        if (!ReadDocumentFormat(optarg, info.documentFormat)) {
          std::fprintf(stderr,
                       "Error: unknown format '%s' - give eps, ps or pdf!\n",
                       optarg);
          return EndBeforeConversion(outputFiles, 1);
        }
        break;
      case 'F':
        if (!ReadFitMode(optarg, info.fitMode)) {
          std::fprintf(stderr,
                       "Error: unknown fit mode '%s' - give into, shrink, "
                       "fill, exact or page!\n",
                       optarg);
          return EndBeforeConversion(outputFiles, 1);
        }
        break;
      default:
        return EndBeforeConversion(outputFiles, PrintUsage());
    }
  }
  if (listName != nullptr && optind < argc) {
    std::fputs("Error: --files-from gives the input files - no file name may "
               "follow the options!\n",
               stderr);
    return EndBeforeConversion(outputFiles, 1);
  }
  if (listName == nullptr && optind >= argc) {
    return EndBeforeConversion(outputFiles, PrintUsage());
  }
  // An -o name that ends in .pdf gives PDF unless -f says otherwise.
  info.documentFormat = ahead.format;
  ApplyPagedDefaults(info, marginGiven);
  if (2 * info.margin >= info.pageWidth || 2 * info.margin >= info.pageHeight) {
    std::fprintf(stderr,
                 "Error: a margin of %d pt leaves no room on a page of %dx%d "
                 "pt!\n",
                 info.margin, info.pageWidth, info.pageHeight);
    return EndBeforeConversion(outputFiles, 1);
  }
  if (info.pdfaPart != 0 && info.documentFormat != FORMAT_PDF) {
    std::fputs("Error: --pdfa works only with -f pdf - PDF/A is a kind of "
               "PDF!\n",
               stderr);
    return EndBeforeConversion(outputFiles, 1);
  }
  if (outputIntentName != nullptr && info.pdfaPart == 0) {
    std::fputs("Error: --output-intent works only with --pdfa!\n", stderr);
    return EndBeforeConversion(outputFiles, 1);
  }
  if (info.outline != 0 && info.documentFormat == FORMAT_EPS) {
    std::fputs("Error: --outline works only with -f pdf or -f ps - an EPS "
               "document has no pages to list!\n",
               stderr);
    return EndBeforeConversion(outputFiles, 1);
  }
  if (info.pdfaPart != 0) {
    if (!PrepareOutputIntent(outputIntentName, info.pdfaPart, outputIntent)) {
      return EndBeforeConversion(outputFiles, 1);
    }
    info.outputIntent = &outputIntent;
  }
  // Shrink and page place a picture at its own resolution, from JFIF unless
  // -r gives one.
  if (!resolutionGiven &&
      (info.fitMode == FIT_SHRINK || info.fitMode == FIT_PAGE)) {
    info.resolution = RES_FROM_FILE;
  }
  // The inputs: the words after the options, or the names of the list.
  int inputCount = argc - optind;
  char** inputs = argv + optind;
  FileList listed;
  if (listName != nullptr) {
    if (outputDirectory == nullptr && info.documentFormat == FORMAT_EPS) {
      std::fputs("Error: --files-from works only with -d or -f ps/pdf - an "
                 "EPS document holds one picture!\n",
                 stderr);
      return EndBeforeConversion(outputFiles, 1);
    }
    if (!ReadFileList(listName, nulEnded, listed, stderr)) {
      return EndBeforeConversion(outputFiles, 1);
    }
    if (listed.words.size() > static_cast<size_t>(INT_MAX)) {
      std::fprintf(stderr, "Error: the list of files names more than %d "
                   "files!\n", INT_MAX);
      return EndBeforeConversion(outputFiles, 1);
    }
    inputCount = static_cast<int>(listed.words.size());
    inputs = listed.words.data();
  }
  if (info.documentFormat == FORMAT_PDF && encodingLetter != 0) {
    std::fprintf(stderr,
                 "Error: -%c does not apply to PDF - a PDF document carries "
                 "the picture as binary data!\n",
                 encodingLetter);
    return EndBeforeConversion(outputFiles, 1);
  }
  if (outputDirectory != nullptr) {
    return ConvertIntoDirectory(info, outputDirectory, jobs, inputCount,
                                inputs, listName == nullptr);
  }
  if (RefuseTerminal(info, outputFiles, output)) {
    return EndBeforeConversion(outputFiles, 1);
  }
  Messages messages;
  OpenMessages(messages, info.quiet != 0);
  int status = info.documentFormat != FORMAT_EPS
                   ? WriteOneDocumentOfPages(info, outputFiles, output,
                                             inputCount, inputs, messages.err)
                   : WriteEpsDocument(info, outputFiles, output, inputs[0],
                                      messages.err);
  CloseMessages(messages);
  return status;
}

}  // namespace quilbex
