#include "pdf/writer.h"

#include <algorithm>
#include <cstring>

#include "colour/colour_space.h"
#include "common/dct_parameters.h"
#include "document/creation_date.h"
#include "document/image_program.h"
#include "document/picture.h"
#include "io/data_io.h"
#include "page/page_layout.h"

namespace quilbex {

namespace {

// The catalog and the page tree come first in number and last in the file,
// once every page is known.
constexpr int32_t CATALOG_OBJECT = 1;
constexpr int32_t PAGES_OBJECT = 2;

// The largest offset the cross-reference table's ten digits can give.
constexpr int64_t MAX_XREF_OFFSET = 9999999999LL;

constexpr size_t HASH_WORD = 32;
constexpr int HASH_LANES = 4;

uint64_t TurnLeft(uint64_t x, int n) { return (x << n) | (x >> (64 - n)); }

void MixWords(uint64_t lanes[HASH_LANES], const unsigned char* data,
              size_t words) {
  uint64_t h0 = lanes[0], h1 = lanes[1], h2 = lanes[2], h3 = lanes[3];
  for (size_t i = 0; i < words; ++i, data += HASH_WORD) {
    uint64_t w[HASH_LANES];
    std::memcpy(w, data, sizeof w);
    h0 = TurnLeft(h0 + w[0], 29);
    h1 = TurnLeft(h1 + w[1], 31);
    h2 = TurnLeft(h2 + w[2], 37);
    h3 = TurnLeft(h3 + w[3], 41);
  }
  lanes[0] = h0, lanes[1] = h1, lanes[2] = h2, lanes[3] = h3;
}

// The finisher of a 64-bit mixer: every bit of x reaches every bit out.
uint64_t Mix64(uint64_t x) {
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
  return x ^ (x >> 31);
}

void Hash(PdfDocument& document, const unsigned char* data, size_t n) {
  if (document.wordCount > 0) {
    const size_t take =
        std::min(n, HASH_WORD - static_cast<size_t>(document.wordCount));
    std::memcpy(document.word + document.wordCount, data, take);
    document.wordCount += static_cast<int>(take);
    data += take;
    n -= take;
    if (document.wordCount < static_cast<int>(HASH_WORD)) return;
    MixWords(document.hash, document.word, 1);
    document.wordCount = 0;
  }
  MixWords(document.hash, data, n / HASH_WORD);
  const size_t rest = n % HASH_WORD;
  std::memcpy(document.word, data + (n - rest), rest);
  document.wordCount = static_cast<int>(rest);
}

// Counts and hashes the data as it passes on its way to the output.
bool FollowData(void* context, const unsigned char* data, size_t& n) {
  PdfDocument& document = *static_cast<PdfDocument*>(context);
  Hash(document, data, n);
  document.offset += static_cast<int64_t>(n);
  return true;
}

bool Put(PdfDocument& document, const std::string& text, FILE* err) {
  Hash(document, reinterpret_cast<const unsigned char*>(text.data()),
       text.size());
  document.offset += static_cast<int64_t>(text.size());
  if (WriteAll(document.output, text.data(), text.size())) return true;
  std::fputs(WRITE_ERROR_TEXT, err);
  return false;
}

// Numbers the next object and remembers where it begins.
int32_t StartObject(PdfDocument& document) {
  document.offsets.push_back(document.offset);
  return static_cast<int32_t>(document.offsets.size());
}

// The /ColorSpace of the picture's image, and with a profile the /Intent
// entry that draws it as the PostScript documents do. The device spaces
// need no object of their own; a profile that the colour module takes is
// written here as a stream of its own, before the image that names it as
// [/ICCBased N 0 R]. PDF takes ICC profiles as they are.
bool ImageColorSpace(PdfDocument& document, const ImageInfo& info,
                     std::string& space, std::string& intent, FILE* err) {
  space = std::string("/") + DeviceSpaceName(info.components);
  intent.clear();
  const ColourChoice choice = ChooseColours(info, err);
  if (!choice.fromProfile) return true;
  const int32_t profile = StartObject(document);
  std::string h;
  AppendFormat(h, "%d 0 obj\n<< /N %d /Length %llu >>\nstream\n", profile,
               info.components,
               static_cast<unsigned long long>(info.iccProfile.size()));
  if (!Put(document, h, err)) return false;
  const std::string bytes(info.iccProfile.begin(), info.iccProfile.end());
  if (!Put(document, bytes, err)) return false;
  if (!Put(document, "\nendstream\nendobj\n", err)) return false;
  space.clear();
  AppendFormat(space, "[/ICCBased %d 0 R]", profile);
  intent = std::string(" /Intent /") + IntentName(choice.intent);
  return true;
}

// PostScript's a b c d e f: x' = a x + c y + e, y' = b x + d y + f.
void Compose(const int32_t outer[6], const int32_t inner[6],
             int32_t result[6]) {
  result[0] = outer[0] * inner[0] + outer[2] * inner[1];
  result[1] = outer[1] * inner[0] + outer[3] * inner[1];
  result[2] = outer[0] * inner[2] + outer[2] * inner[3];
  result[3] = outer[1] * inner[2] + outer[3] * inner[3];
  result[4] = outer[0] * inner[4] + outer[2] * inner[5] + outer[4];
  result[5] = outer[1] * inner[4] + outer[3] * inner[5] + outer[5];
}

bool IsPrintableAscii(unsigned char c) { return c >= 0x20 && c < 0x7F; }

// The code points of text when it is well-formed UTF-8 (no surrogates, no
// overlong forms); false otherwise.
bool DecodeUtf8(const char* text, std::vector<uint32_t>& points) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  while (*p != 0) {
    uint32_t c = *p++;
    int more = 0;
    uint32_t least = 0;
    if (c < 0x80) {
    } else if ((c & 0xE0) == 0xC0) {
      c &= 0x1F, more = 1, least = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      c &= 0x0F, more = 2, least = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      c &= 0x07, more = 3, least = 0x10000;
    } else {
      return false;
    }
    for (int i = 0; i < more; ++i) {
      if ((*p & 0xC0) != 0x80) return false;
      c = (c << 6) | (*p++ & 0x3F);
    }
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
      return false;
    }
    points.push_back(c);
  }
  return true;
}

}  // namespace

std::string PdfTextString(const char* text) {
  bool ascii = true;
  for (const char* p = text; *p != '\0'; ++p) {
    if (static_cast<unsigned char>(*p) >= 0x80) ascii = false;
  }
  std::vector<uint32_t> points;
  if (!ascii && DecodeUtf8(text, points)) {
    std::string s = "<FEFF";
    for (uint32_t c : points) {
      if (c >= 0x10000) {
        c -= 0x10000;
        AppendFormat(s, "%04X%04X", 0xD800 + (c >> 10), 0xDC00 + (c & 0x3FF));
      } else {
        AppendFormat(s, "%04X", c);
      }
    }
    return s + ">";
  }
  std::string s = "(";
  for (const char* p = text; *p != '\0'; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c == '\\' || c == '(' || c == ')') {
      s += '\\';
      s += static_cast<char>(c);
    } else if (IsPrintableAscii(c)) {
      s += static_cast<char>(c);
    } else {
      AppendFormat(s, "\\%03o", static_cast<unsigned>(c));
    }
  }
  return s + ")";
}

void PdfOrientationMatrix(int orientation, int32_t matrix[6]) {
  // PDF draws an image's sample (column, row) of a w by h picture at
  // (column / w, 1 - row / h) of the unit square; PostScript's image matrix
  // for the orientation maps the square onto the samples. Following the
  // one and then the inverse of the other gives the turn or mirror of the
  // square itself, the same for any size: worked out on a 1 by 1 picture.
  int32_t m[6];
  OrientationImageMatrix(orientation, 1, 1, m);
  // m is a turn or mirror, so its determinant is 1 or -1, its own inverse
  // factor.
  const int32_t det = m[0] * m[3] - m[1] * m[2];
  int32_t inverse[6] = {m[3] * det, -m[1] * det, -m[2] * det, m[0] * det, 0, 0};
  inverse[4] = -(inverse[0] * m[4] + inverse[2] * m[5]);
  inverse[5] = -(inverse[1] * m[4] + inverse[3] * m[5]);
  const int32_t pdfImage[6] = {1, 0, 0, -1, 0, 1};
  Compose(inverse, pdfImage, matrix);
}

bool BeginPdf(PdfDocument& document, FILE* output, FILE* err) {
  document.output = output;
  document.offsets.assign(2, 0);  // the catalog and the page tree
  // The comment of bytes above 127 marks the file as binary for programs
  // that guess.
  return Put(document, "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n", err);
}

namespace {

bool WritePreparedPage(PdfDocument& document, ImageInfo& info,
                       const PageLayout& layout, FILE* err) {
  int64_t length = 0;
  if (!MeasurePictureData(info, length, err)) return false;
  if (document.pages.empty()) document.title = info.fileName;

  std::string colorSpace, intent;
  if (!ImageColorSpace(document, info, colorSpace, intent, err)) return false;
  const int32_t image = StartObject(document);
  std::string h;
  AppendFormat(h,
               "%d 0 obj\n<< /Type /XObject /Subtype /Image /Width %d "
               "/Height %d\n   /ColorSpace %s%s /BitsPerComponent %d\n"
               "   /Filter /DCTDecode",
               image, info.width, info.height, colorSpace.c_str(),
               intent.c_str(), info.bitsPerComponent);
  if (NeedsNoColorTransform(info)) h += " /DecodeParms << /ColorTransform 0 >>";
  // Adobe applications write CMYK JPEG data inverted.
  if (InvertedCmyk(info, err)) h += "\n   /Decode [1 0 1 0 1 0 1 0]";
  // A stream's length is written before it when the input tells its size;
  // otherwise into an object of its own after the stream.
  int32_t lengthObject = 0;
  if (length == TO_THE_END) {
    lengthObject = image + 1;
    AppendFormat(h, "\n   /Length %d 0 R >>\nstream\n", lengthObject);
  } else {
    AppendFormat(h, "\n   /Length %lld >>\nstream\n",
                 static_cast<long long>(length));
  }
  if (!Put(document, h, err)) return false;
  const int64_t streamStart = document.offset;
  DataResult result =
      WritePictureData(info, document.output, ENCODING_BINARY, length,
                       FollowData, &document, err);
  if (result == DATA_READ_ERROR) {
    std::fprintf(err, "Error: read error in JPEG file '%s'!\n", info.fileName);
    return false;
  }
  if (result == DATA_WRITE_ERROR) {
    std::fputs(WRITE_ERROR_TEXT, err);
    return false;
  }
  const int64_t streamLength = document.offset - streamStart;
  if (!Put(document, "\nendstream\nendobj\n", err)) return false;
  if (lengthObject != 0) {
    StartObject(document);
    std::string l;
    AppendFormat(l, "%d 0 obj\n%lld\nendobj\n", lengthObject,
                 static_cast<long long>(streamLength));
    if (!Put(document, l, err)) return false;
  }

  // The page's drawing: the same placement as in PostScript, then the turn
  // or mirror of the orientation inside the picture's square.
  std::string c = "q\n";
  if (layout.clipped) {
    AppendFormat(c, "%d %d %d %d re W n\n", layout.llx, layout.lly,
                 layout.urx - layout.llx, layout.ury - layout.lly);
  }
  AppendFormat(c, "1 0 0 1 %d %d cm\n", layout.tx, layout.ty);
  if (info.landscape) c += "0 1 -1 0 0 0 cm\n";
  AppendFormat(c, "%.4f 0 0 %.4f 0 0 cm\n", layout.placedWidth,
               layout.placedHeight);
  int32_t o[6];
  PdfOrientationMatrix(layout.orientation, o);
  AppendFormat(c, "%d %d %d %d %d %d cm\n", o[0], o[1], o[2], o[3], o[4],
               o[5]);
  c += "/Im1 Do\nQ\n";
  const int32_t contents = StartObject(document);
  std::string t;
  AppendFormat(t, "%d 0 obj\n<< /Length %llu >>\nstream\n", contents,
               static_cast<unsigned long long>(c.size()));
  t += c;
  t += "endstream\nendobj\n";
  if (!Put(document, t, err)) return false;
  t.clear();
  const int32_t page = StartObject(document);
  AppendFormat(t,
               "%d 0 obj\n<< /Type /Page /Parent %d 0 R /MediaBox [0 0 %d %d]"
               "\n   /Resources << /XObject << /Im1 %d 0 R >> >>"
               "\n   /Contents %d 0 R >>\nendobj\n",
               page, PAGES_OBJECT, layout.pageWidth, layout.pageHeight, image,
               contents);
  document.pages.push_back(page);
  return Put(document, t, err);
}

}  // namespace

bool WritePdfPage(PdfDocument& document, ImageInfo& info, FILE* err) {
  PageLayout layout;
  RewrittenPicture picture;
  if (!PreparePage(info, picture, layout, err)) return false;
  const bool written = WritePreparedPage(document, info, layout, err);
  ReleasePicture(info, picture);
  return written;
}

bool EndPdf(PdfDocument& document, FILE* err) {
  std::string t;
  document.offsets[PAGES_OBJECT - 1] = document.offset;
  AppendFormat(t, "%d 0 obj\n<< /Type /Pages /Count %llu /Kids [",
               PAGES_OBJECT,
               static_cast<unsigned long long>(document.pages.size()));
  for (size_t i = 0; i < document.pages.size(); ++i) {
    // Ten references a line keep the lines short.
    AppendFormat(t, "%s%d 0 R", i == 0 ? "" : i % 10 == 0 ? "\n" : " ",
                 document.pages[i]);
  }
  t += "] >>\nendobj\n";
  if (!Put(document, t, err)) return false;

  t.clear();
  document.offsets[CATALOG_OBJECT - 1] = document.offset;
  AppendFormat(t, "%d 0 obj\n<< /Type /Catalog /Pages %d 0 R >>\nendobj\n",
               CATALOG_OBJECT, PAGES_OBJECT);
  const int32_t information =
      static_cast<int32_t>(document.offsets.size()) + 1;
  document.offsets.push_back(document.offset + static_cast<int64_t>(t.size()));
  AppendFormat(t, "%d 0 obj\n<< /Producer (quilbex %s)\n   /CreationDate (%s)",
               information, VERSION_TEXT, PdfCreationDate(err).c_str());
  t += "\n   /Title " + PdfTextString(document.title.c_str()) + " >>\nendobj\n";
  if (!Put(document, t, err)) return false;

  // The identifier is the hash of everything before it, so the same
  // pictures and choices give the same bytes.
  // The unfinished word, padded with zeros, and the length close the hash;
  // the lanes are mixed into 16 bytes.
  unsigned char last[HASH_WORD] = {};
  std::memcpy(last, document.word, static_cast<size_t>(document.wordCount));
  const uint64_t length = static_cast<uint64_t>(document.offset);
  std::memcpy(last + HASH_WORD - sizeof length, &length, sizeof length);
  MixWords(document.hash, last, 1);
  MixWords(document.hash, last, 1);
  const uint64_t* h = document.hash;
  const uint64_t high = Mix64(h[0] ^ Mix64(h[1] ^ Mix64(h[2] ^ Mix64(h[3]))));
  const uint64_t low = Mix64(h[3] ^ Mix64(h[2] ^ Mix64(h[1] ^ Mix64(h[0]))));
  char id[40];
  std::snprintf(id, sizeof id, "%016llX%016llX",
                static_cast<unsigned long long>(high),
                static_cast<unsigned long long>(low));

  // The cross-reference table gives each offset in ten digits.
  if (document.offset > MAX_XREF_OFFSET) {
    std::fputs("Error: the PDF document would be larger than 9999999999 "
               "bytes, more than its cross-reference table can address!\n",
               err);
    return false;
  }
  const int64_t xref = document.offset;
  std::string x;
  x.reserve(64 + 20 * document.offsets.size());
  AppendFormat(x, "xref\n0 %llu\n0000000000 65535 f \n",
               static_cast<unsigned long long>(document.offsets.size() + 1));
  for (int64_t offset : document.offsets) {
    AppendFormat(x, "%010lld 00000 n \n", static_cast<long long>(offset));
  }
  AppendFormat(x,
               "trailer\n<< /Size %llu /Root %d 0 R /Info %d 0 R\n"
               "   /ID [<%s> <%s>] >>\nstartxref\n%lld\n%%%%EOF\n",
               static_cast<unsigned long long>(document.offsets.size() + 1),
               CATALOG_OBJECT, information, id,
               id, static_cast<long long>(xref));
  return Put(document, x, err);
}

}  // namespace quilbex
