#include "eps/writer.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "document/image_program.h"
#include "document/text_escape.h"
#include "encode/encoders.h"
#include "jpeg/image_end.h"
#include "platform/platform.h"
#include "transcode/picture.h"

namespace quilbex {

namespace {

// More bytes than this after the end of the picture get a note pointing
// to -t; smaller padding is common and not worth one.
constexpr int64_t TRAILING_NOTE_THRESHOLD = 65536;

// Follows the data section as it passes, to find where the picture ends.
bool WatchForEnd(void* search, const unsigned char* data, size_t& n) {
  FeedEndSearch(*static_cast<EndSearch*>(search), data, n);
  return true;
}

// With -t in the text encodings: the data section ends where the picture
// does, found in the same pass that encodes it. A stream whose end cannot
// be found is carried whole.
bool CutAtEnd(void* context, const unsigned char* data, size_t& n) {
  EndSearch& search = *static_cast<EndSearch*>(context);
  const int64_t before = search.fed;
  FeedEndSearch(search, data, n);
  if (search.end < 0) return true;
  n = static_cast<size_t>(search.end - before);
  return false;
}

bool HasEightBitByte(const char* text) {
  for (const char* p = text; *p != '\0'; ++p) {
    if (static_cast<unsigned char>(*p) > 127) return true;
  }
  return false;
}

}  // namespace

std::string DocumentHeader(const ImageInfo& info, const PageLayout& layout,
                           int64_t dataLength, const std::string& creationDate,
                           FILE* err) {
  const bool binary = info.dataEncoding == ENCODING_BINARY;
  std::string h;
  h.reserve(1024);
  h += "%!PS-Adobe-3.0 EPSF-3.0\n";
  AppendFormat(h, "%%%%Creator: quilbex %s by Quendrath\n", VERSION_TEXT);
  // --title and --author as clean 7-bit text; the file name as it is.
  if (info.title != nullptr) {
    h += "%%Title: " + DscText(info.title) + "\n";
  } else {
    h += "%%Title: " + DscCommentText(info.fileName) + "\n";
  }
  if (info.author != nullptr) h += "%%For: " + DscText(info.author) + "\n";
  AppendFormat(h, "%%%%CreationDate: %s", creationDate.c_str());
  AppendFormat(h, "%%%%BoundingBox: %d %d %d %d\n", layout.llx, layout.lly,
               layout.urx, layout.ury);
  // The title keeps the name's bytes as they are; above 127 they make the
  // header 8-bit text.
  const char* data = "Clean7Bit";
  if (binary) {
    data = "Binary";
  } else if (info.title == nullptr && HasEightBitByte(info.fileName)) {
    data = "Clean8Bit";
  }
  AppendFormat(h, "%%%%DocumentData: %s\n", data);
  h += "%%LanguageLevel: 2\n"
       "%%EndComments\n"
       "%%BeginProlog\n"
       "%%EndProlog\n"
       "%%Page: 1 1\n"
       "/languagelevel where {pop languagelevel 2 lt}{true} ifelse {\n";
  AppendFormat(h, "  (JPEG file '%s' needs PostScript Level 2!",
               PostScriptStringText(info.fileName).c_str());
  h += "\\n) dup print flush\n"
       "  /Helvetica findfont 20 scalefont setfont "
       "100 100 moveto show showpage stop\n"
       "} if\n";
  h += ImageProgram(info, layout, info.dataEncoding, dataLength, err);
  return h;
}

namespace {

// The document of the picture that info describes and info.input reads.
int WriteDocument(ImageInfo& info, FILE* output, FILE* err) {
  std::fprintf(err, "Note on file '%s': %dx%d pixel, %d color component%s\n",
               info.fileName, info.width, info.height, info.components,
               info.components == 1 ? "" : "s");

  PageLayout layout;
  if (!LayoutPage(info, layout, err)) return 1;

  // The data section carries everything from the SOI marker to the end of
  // the input, or with -t to the end of the picture. Binary mode announces
  // the length before the data, so there the end is found, and the length
  // measured, before any output; the text encodings find it on the way.
  const bool binary = info.dataEncoding == ENCODING_BINARY;
  int64_t dataEnd = END_NOT_FOUND;
  if (info.trimTrailing && binary) {
    dataEnd = FindEndOfImage(info.input, info.dataStart);
    if (dataEnd == END_READ_ERROR) {
      std::fprintf(err, "Error: read error in JPEG file '%s'!\n",
                   info.fileName);
      return 1;
    }
  }
  if (!SeekStream(info.input, info.dataStart)) {
    std::fprintf(err, "Error: read error in JPEG file '%s'!\n", info.fileName);
    return 1;
  }
  int64_t dataLength = 0;
  if (binary) {
    dataLength = dataEnd >= 0 ? dataEnd - info.dataStart
                              : RemainingBytes(info.input);
    if (dataLength < 0) {
      std::fprintf(err, "Error: read error in JPEG file '%s'!\n",
                   info.fileName);
      return 1;
    }
    if (dataLength > MAX_BINARY_LENGTH) {
      std::fprintf(err,
                   "Error: JPEG data of %lld bytes is too large for binary "
                   "mode - use -h or the default encoding!\n",
                   static_cast<long long>(dataLength));
      return 1;
    }
  }

  std::string text = DocumentHeader(info, layout, dataLength,
                                    DocumentCreationDate(err), err);
  // Base-85 text starts on a line of its own (the hexadecimal encoder writes
  // its own line feed; the raw data follows the header's blank).
  if (!binary && info.dataEncoding != ENCODING_HEX) text += '\n';
  if (!WriteAll(output, text.data(), text.size())) {
    std::fputs(WRITE_ERROR_MESSAGE, err);
    return 1;
  }

  // Binary mode moves exactly the measured length: bytes that arrive
  // beyond it are left out, and an input that ends sooner is a read error.
  // With -t the text encodings stop at the end of the picture as they meet
  // it; without -t the search for that end watches the data go by, for the
  // note below.
  DataSpan span;
  if (binary) span.count = dataLength;
  EndSearch search;
  if (!info.trimTrailing) {
    span.watch = WatchForEnd;
    span.watchContext = &search;
  } else if (!binary) {
    span.watch = CutAtEnd;
    span.watchContext = &search;
  }
  DataResult result = EncodeDataSection(info.input, output, info.dataEncoding, span);
  if (result == DATA_READ_ERROR) {
    std::fprintf(err, "Error: read error in JPEG file '%s'!\n", info.fileName);
    return 1;
  }
  static const char TRAILER[] = "\n%%EOF\n";
  static const char BINARY_TRAILER[] = "\n%%EndBinary\n%%EOF\n";
  const char* trailer = binary ? BINARY_TRAILER : TRAILER;
  if (result == DATA_WRITE_ERROR ||
      !WriteAll(output, trailer, std::strlen(trailer))) {
    std::fputs(WRITE_ERROR_MESSAGE, err);
    return 1;
  }
  if (!info.trimTrailing && search.end >= 0 &&
      search.fed - search.end > TRAILING_NOTE_THRESHOLD) {
    std::fprintf(err,
                 "Note: %lld bytes after the end of the picture are carried "
                 "- use -t to leave them out.\n",
                 static_cast<long long>(search.fed - search.end));
  }
  return 0;
}

}  // namespace

int WriteEps(ImageInfo& info, FILE* output, FILE* err) {
  RewrittenPicture picture;
  if (!ReadPicture(info, picture, err)) return 1;
  const int status = WriteDocument(info, output, err);
  ReleasePicture(info, picture);
  return status;
}

}  // namespace quilbex
