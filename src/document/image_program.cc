#include "document/image_program.h"

#include <cstdarg>

#include "colour/colour_space.h"
#include "common/dct_parameters.h"
#include "document/picture.h"

namespace quilbex {

void AppendFormat(std::string& text, const char* format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  if (n < 0) return;
  if (static_cast<size_t>(n) < sizeof line) {
    text.append(line, static_cast<size_t>(n));
    return;
  }
  std::string longer(static_cast<size_t>(n) + 1, '\0');
  va_start(args, format);
  std::vsnprintf(&longer[0], longer.size(), format, args);
  va_end(args);
  text.append(longer, 0, static_cast<size_t>(n));
}

std::string ImageProgram(const ImageInfo& info, const PageLayout& layout,
                         int32_t encoding, int64_t dataLength, FILE* err) {
  const bool binary = encoding == ENCODING_BINARY;
  std::string h = "save\n/RawData currentfile ";
  if (encoding == ENCODING_HEX) {
    h += "/ASCIIHexDecode filter ";
  } else if (binary) {
    // The raw data is read through a filter that ends after exactly its
    // length, so that "RawData flushfile" stops at the end of the data and
    // never reads on into the next page or the document that holds this one.
    AppendFormat(h, "%lld () /SubFileDecode filter ",
                 static_cast<long long>(dataLength));
  } else {
    h += "/ASCII85Decode filter ";
  }
  h += "def\n/Data RawData " + DctDecodeParameters(info) +
       " /DCTDecode filter def\n";
  if (layout.clipped) {
    AppendFormat(h, "%d %d %d %d rectclip\n", layout.llx, layout.lly,
                 layout.urx - layout.llx, layout.ury - layout.lly);
  }
  AppendFormat(h, "%d %d translate\n", layout.tx, layout.ty);
  if (info.landscape) h += "90 rotate\n";
  AppendFormat(h, "%.2f %.2f scale\n", layout.placedWidth,
               layout.placedHeight);
  h += ColourSpaceSetup(info, err);
  h += "{ << /ImageType 1\n";
  AppendFormat(h, "     /Width %d\n", info.width);
  AppendFormat(h, "     /Height %d\n", info.height);
  // The image is stored top row first; the matrix draws it as the
  // orientation says it is meant to be seen.
  int32_t m[6];
  OrientationImageMatrix(layout.orientation, info.width, info.height, m);
  AppendFormat(h, "     /ImageMatrix [ %d %d %d %d %d %d ]\n", m[0], m[1], m[2],
               m[3], m[4], m[5]);
  h += "     /DataSource Data\n";
  AppendFormat(h, "     /BitsPerComponent %d\n", info.bitsPerComponent);
  if (InvertedCmyk(info, err)) {
    h += "     /Decode [1 0 1 0 1 0 1 0]\n";
  } else {
    h += "     /Decode [0 1";
    for (int i = 1; i < info.components; ++i) h += " 0 1";
    h += "]\n";
  }
  h += "  >> image\n"
       "  Data closefile\n"
       "  RawData flushfile\n"
       "  showpage\n"
       "  restore\n";
  if (binary) {
    // The data is announced with its length (the "exec " before it
    // included), so that programs that copy this document into another pass
    // it through byte for byte; a blank ends the "exec" token.
    AppendFormat(h, "}\n%%%%BeginBinary: %lld\nexec ",
                 static_cast<long long>(dataLength) + BINARY_EXEC_LENGTH);
  } else {
    h += "} exec";
  }
  return h;
}

}  // namespace quilbex
