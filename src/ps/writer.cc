#include "ps/writer.h"

#include <cstring>

#include "document/creation_date.h"
#include "document/image_program.h"
#include "document/picture.h"
#include "document/text_escape.h"
#include "io/data_io.h"
#include "page/page_layout.h"

namespace quilbex {

namespace {

bool Write(PostScriptDocument& document, const std::string& text, FILE* err) {
  if (WriteAll(document.output, text.data(), text.size())) return true;
  std::fputs(WRITE_ERROR_TEXT, err);
  return false;
}

}  // namespace

bool BeginPostScript(PostScriptDocument& document, const ImageInfo& options,
                     int pageCount, const char* title, FILE* output,
                     FILE* err) {
  document.output = output;
  document.encoding = options.dataEncoding;
  document.pageCount = pageCount;
  document.pageSizes = options.fitMode == FIT_PAGE;
  document.outline = options.outline != 0;
  std::string h;
  h += "%!PS-Adobe-3.0\n";
  AppendFormat(h, "%%%%Creator: quilbex %s by Quendrath\n", VERSION_TEXT);
  // --title and --author as clean 7-bit text; the file name as it is.
  if (options.title != nullptr) {
    h += "%%Title: " + DscText(options.title) + "\n";
  } else {
    h += "%%Title: " + DscCommentText(title) + "\n";
  }
  if (options.author != nullptr) h += "%%For: " + DscText(options.author) + "\n";
  h += "%%CreationDate: " + DocumentCreationDate(err);
  h += "%%BoundingBox: (atend)\n";
  AppendFormat(h, "%%%%DocumentData: %s\n",
               options.dataEncoding == ENCODING_BINARY ? "Binary"
                                                       : "Clean7Bit");
  if (document.pageSizes) {
    h += "%%DocumentMedia: (atend)\n";
  } else {
    AppendFormat(h, "%%%%DocumentMedia: Plain %d %d 0 () ()\n",
                 options.pageWidth, options.pageHeight);
  }
  AppendFormat(h, "%%%%Pages: %d\n", pageCount);
  h += "%%PageOrder: Ascend\n"
       "%%LanguageLevel: 2\n"
       "%%EndComments\n"
       "%%BeginProlog\n"
       "/languagelevel where {pop languagelevel 2 lt}{true} ifelse {\n"
       "  (This document needs PostScript Level 2!\\n) dup print flush\n"
       "  /Helvetica findfont 20 scalefont setfont "
       "100 100 moveto show showpage stop\n"
       "} if\n";
  // Interpreters without pdfmark take the outline entries for nothing.
  if (document.outline) {
    h += "/pdfmark where {pop} {userdict /pdfmark /cleartomark load put} "
         "ifelse\n";
  }
  h += "%%EndProlog\n";
  return Write(document, h, err);
}

namespace {

bool WritePreparedPage(PostScriptDocument& document, ImageInfo& info,
                       const PageLayout& layout, FILE* err) {
  int64_t length = 0;
  if (!MeasurePictureData(info, length, err)) return false;
  const bool binary = document.encoding == ENCODING_BINARY;
  if (binary && length == TO_THE_END) {
    std::fprintf(err, "Error: read error in JPEG file '%s'!\n", info.fileName);
    return false;
  }
  if (binary && length > MAX_BINARY_LENGTH) {
    std::fprintf(err,
                 "Error: JPEG data of %lld bytes is too large for binary "
                 "mode - use -h or the default encoding!\n",
                 static_cast<long long>(length));
    return false;
  }

  const int page = ++document.pagesWritten;
  std::string h;
  AppendFormat(h, "%%%%Page: %d %d\n", page, page);
  AppendFormat(h, "%%%%PageBoundingBox: %d %d %d %d\n", layout.llx,
               layout.lly, layout.urx, layout.ury);
  // A picture turned to landscape has its top toward the left edge of the
  // paper. The comment tells viewers to show the page turned a quarter
  // clockwise, so that the picture stands upright on the screen
  // (Ghostscript's PDF writer gives such a page /Rotate 90, as the PDF
  // writer here does). The page setup below still asks for the paper
  // upright and the drawing is unchanged, so the page prints on the same
  // paper as before; a printer ignores the comment.
  if (info.landscape) h += "%%PageOrientation: Landscape\n";
  // The page size is asked for in the page setup, so that a printer picks
  // the paper, and page tools that place pages themselves can leave it out.
  AppendFormat(h,
               "%%%%BeginPageSetup\n"
               "/setpagedevice where {pop << /PageSize [%d %d] >> "
               "setpagedevice} if\n"
               "%%%%EndPageSetup\n",
               layout.pageWidth, layout.pageHeight);
  // A bookmark named after the picture's file, for PostScript-to-PDF
  // converters.
  if (document.outline) {
    AppendFormat(h, "[/Title %s /Page %d /View [/Fit] /OUT pdfmark\n",
                 PdfTextString(BaseName(info.fileName)).c_str(), page);
  }
  h += ImageProgram(info, layout, document.encoding, length, err);
  // Base-85 text starts on a line of its own; the hexadecimal encoder
  // writes its own line feed.
  if (document.encoding == ENCODING_ASCII85) h += '\n';
  if (!Write(document, h, err)) return false;
  DataResult result = WritePictureData(info, document.output,
                                       document.encoding, length, nullptr,
                                       nullptr, err);
  if (result == DATA_READ_ERROR) {
    std::fprintf(err, "Error: read error in JPEG file '%s'!\n", info.fileName);
    return false;
  }
  if (result == DATA_WRITE_ERROR ||
      !Write(document, binary ? "\n%%EndBinary\n" : "\n", err)) {
    if (result == DATA_WRITE_ERROR) std::fputs(WRITE_ERROR_TEXT, err);
    return false;
  }

  if (page == 1) {
    document.llx = layout.llx;
    document.lly = layout.lly;
    document.urx = layout.urx;
    document.ury = layout.ury;
  } else {
    if (layout.llx < document.llx) document.llx = layout.llx;
    if (layout.lly < document.lly) document.lly = layout.lly;
    if (layout.urx > document.urx) document.urx = layout.urx;
    if (layout.ury > document.ury) document.ury = layout.ury;
  }
  if (document.pageSizes) {
    const std::pair<int32_t, int32_t> size(layout.pageWidth,
                                           layout.pageHeight);
    bool known = false;
    for (const auto& s : document.sizes) known = known || s == size;
    if (!known) document.sizes.push_back(size);
  }
  return true;
}

}  // namespace

bool WritePostScriptPage(PostScriptDocument& document, ImageInfo& info, FILE* err) {
  PageLayout layout;
  RewrittenPicture picture;
  if (!PreparePage(info, picture, layout, err)) return false;
  const bool written = WritePreparedPage(document, info, layout, err);
  ReleasePicture(info, picture);
  return written;
}

bool EndPostScript(PostScriptDocument& document, FILE* err) {
  std::string t = "%%Trailer\n";
  AppendFormat(t, "%%%%BoundingBox: %d %d %d %d\n", document.llx,
               document.lly, document.urx, document.ury);
  if (document.pageSizes) {
    for (size_t i = 0; i < document.sizes.size(); ++i) {
      AppendFormat(t, "%s Page%llu %d %d 0 () ()\n",
                   i == 0 ? "%%DocumentMedia:" : "%%+",
                   static_cast<unsigned long long>(i + 1),
                   document.sizes[i].first, document.sizes[i].second);
    }
  }
  t += "%%EOF\n";
  return Write(document, t, err);
}

}  // namespace quilbex
