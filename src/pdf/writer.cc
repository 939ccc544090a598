#include "pdf/writer.h"

#include <algorithm>
#include <cstring>

#include "colour/colour_space.h"
#include "colour/icc.h"
#include "common/dct_parameters.h"
#include "document/creation_date.h"
#include "document/image_program.h"
#include "document/picture.h"
#include "document/text_escape.h"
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

// The size of the pieces in which long texts are put.
constexpr size_t PUT_BLOCK = 64 * 1024;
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

// Puts text and empties it once it holds a block: the page tree and the
// cross-reference table of many pages go out in pieces, so that the
// memory they take does not grow with the pages.
bool PutFull(PdfDocument& document, std::string& text, FILE* err) {
  if (text.size() < PUT_BLOCK) return true;
  if (!Put(document, text, err)) return false;
  text.clear();
  return true;
}

// Numbers the next object and remembers where it begins.
int32_t StartObject(PdfDocument& document) {
  document.offsets.push_back(document.offset);
  return static_cast<int32_t>(document.offsets.size());
}

// The header, written with the first page once its picture has passed the
// checks that could refuse it.
bool BeginOnce(PdfDocument& document, FILE* err) {
  if (document.offset != 0) return true;
  // The comment of bytes above 127 marks the file as binary for programs
  // that guess.
  return Put(document, "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n", err);
}

const char* ComponentsName(int components) {
  return components == 1 ? "gray" : components == 4 ? "CMYK" : "RGB";
}

const char* ComponentsArticle(int components) {
  return components == 3 ? "an" : "a";
}

// The rules of PDF/A for the colours of a picture, on top of the choice of
// -i (embed: the picture's own profile is to be embedded). Each image must
// be drawn in the device space of the output intent's components, in
// DeviceGray, which any intent takes, or in an ICC-based space whose
// profile the part takes (PDF/A-1: version 2 only). A picture of other
// components takes its own profile when that will do, as -i would;
// otherwise the run is refused, naming the way out. False after the error
// on err.
bool ArchivalColourSpace(const PdfDocument& document, const ImageInfo& info,
                         bool& embed, FILE* err) {
  const int version = IccMajorVersion(info.iccProfile);
  const bool versionTaken = version == 2 || (document.pdfaPart >= 2 && version == 4);
  if (embed) {
    if (versionTaken) return true;
    const IccSummary summary =
        SummariseIccProfile(info.iccProfile, info.components);
    const std::string name = summary.description.empty()
                                 ? std::string("its ICC profile")
                                 : "its ICC profile '" + summary.description + "'";
    std::fprintf(err,
                 "Error: JPEG file '%s': %s is of ICC version %d, which "
                 "PDF/A-%d cannot hold - %sleave out -i!\n",
                 info.fileName, name.c_str(), version, document.pdfaPart,
                 document.pdfaPart == 1 ? "use --pdfa=2b, or " : "");
    return false;
  }
  const int intent = document.outputIntent->components;
  if (info.components == 1 || info.components == intent) return true;
  if (!info.iccProfile.empty() && versionTaken) {
    const IccSummary summary =
        SummariseIccProfile(info.iccProfile, info.components);
    if (summary.readable && summary.fits) {
      embed = true;
      return true;
    }
  }
  std::fprintf(err,
               "Error: JPEG file '%s' is %s and has no usable ICC profile%s, "
               "which PDF/A needs under %s %s output intent - give "
               "--output-intent with %s %s profile!\n",
               info.fileName, ComponentsName(info.components),
               document.pdfaPart == 1 ? " of version 2" : "",
               ComponentsArticle(intent), ComponentsName(intent),
               ComponentsArticle(info.components),
               ComponentsName(info.components));
  return false;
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
  bool embed = choice.fromProfile;
  if (document.pdfaPart != 0 && !ArchivalColourSpace(document, info, embed, err)) {
    return false;
  }
  if (!BeginOnce(document, err)) return false;
  if (!embed) return true;
  if (IccMajorVersion(info.iccProfile) >= 4) document.iccVersion4 = true;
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
  intent = std::string(" /Intent /") + IntentName(IccSpaceIntent(info.iccProfile));
  return true;
}

}  // namespace

bool PdfTakesColours(const ImageInfo& info, FILE* err) {
  if (info.pdfaPart == 0 || info.outputIntent == nullptr) return true;
  PdfDocument document;
  document.pdfaPart = info.pdfaPart;
  document.outputIntent = info.outputIntent;
  bool embed = ChooseColours(info, err).fromProfile;
  return ArchivalColourSpace(document, info, embed, err);
}

namespace {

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

}  // namespace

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

bool BeginPdf(PdfDocument& document, const ImageInfo& options, FILE* output,
              FILE*) {
  document.output = output;
  document.offsets.assign(2, 0);  // the catalog and the page tree
  document.pdfaPart = options.pdfaPart;
  document.outputIntent = options.outputIntent;
  document.givenTitle = options.title;
  document.author = options.author;
  document.subject = options.subject;
  document.keywords = options.keywords;
  document.outline = options.outline != 0;
  return true;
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
  // PDF/A counts the line end before endstream outside the stream.
  if (document.pdfaPart != 0) t += '\n';
  t += "endstream\nendobj\n";
  if (!Put(document, t, err)) return false;
  t.clear();
  const int32_t page = StartObject(document);
  // A picture turned to landscape has its top toward the left edge of the
  // paper. /Rotate 90 turns the page a quarter clockwise as a viewer shows
  // it, so that the picture stands upright on the screen, while the page
  // and the drawing stay as they are: it prints on the same paper as before
  // (a printer fits a turned page to the paper).
  AppendFormat(t,
               "%d 0 obj\n<< /Type /Page /Parent %d 0 R /MediaBox [0 0 %d %d]%s"
               "\n   /Resources << /XObject << /Im1 %d 0 R >> >>"
               "\n   /Contents %d 0 R >>\nendobj\n",
               page, PAGES_OBJECT, layout.pageWidth, layout.pageHeight,
               info.landscape ? " /Rotate 90" : "", image, contents);
  document.pages.push_back(page);
  if (document.outline) {
    document.outlineTitles += BaseName(info.fileName);
    document.outlineTitles += '\0';
  }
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

namespace {

// The document's texts as the information dictionary and XMP give them:
// the title given, else the first picture's name; under PDF/A made clean
// UTF-8, so that both places read the same.
struct ArchivalText {
  std::string title, author, subject, keywords;
};

ArchivalText DocumentText(const PdfDocument& document) {
  ArchivalText text;
  const char* title = document.givenTitle != nullptr ? document.givenTitle
                                                     : document.title.c_str();
  const char* given[4] = {title, document.author, document.subject,
                          document.keywords};
  std::string* fields[4] = {&text.title, &text.author, &text.subject,
                            &text.keywords};
  for (int i = 0; i < 4; ++i) {
    if (given[i] == nullptr) continue;
    *fields[i] = document.pdfaPart != 0 ? CleanUtf8(given[i]) : given[i];
  }
  return text;
}

// A stream object of the given bytes, uncompressed; dictionary holds the
// entries before /Length.
bool PutStream(PdfDocument& document, const std::string& dictionary,
               const std::string& bytes, int32_t& object, FILE* err) {
  object = StartObject(document);
  std::string h;
  AppendFormat(h, "%d 0 obj\n<< %s /Length %llu >>\nstream\n", object,
               dictionary.c_str(), static_cast<unsigned long long>(bytes.size()));
  return Put(document, h, err) && Put(document, bytes, err) &&
         Put(document, "\nendstream\nendobj\n", err);
}

bool WriteOutputIntentProfile(PdfDocument& document, int32_t& object,
                              FILE* err) {
  const OutputIntent& intent = *document.outputIntent;
  std::string dictionary;
  AppendFormat(dictionary, "/N %d", intent.components);
  return PutStream(document, dictionary,
                   std::string(intent.profile.begin(), intent.profile.end()),
                   object, err);
}

// The XMP packet of the document: its PDF/A part and level, and the same
// title, author, subject, keywords, producer, creator tool and dates as the
// information dictionary, in UTF-8 and uncompressed, so that a program that
// knows no PDF can find it.
bool WriteMetadata(PdfDocument& document, const ArchivalText& text,
                   const std::string& date, int32_t& object, FILE* err) {
  std::string x =
      "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
      " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
      "  <rdf:Description rdf:about=\"\"\n"
      "    xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\">\n";
  AppendFormat(x,
               "   <pdfaid:part>%d</pdfaid:part>\n"
               "   <pdfaid:conformance>B</pdfaid:conformance>\n"
               "  </rdf:Description>\n",
               document.pdfaPart);
  x += "  <rdf:Description rdf:about=\"\"\n"
       "    xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n"
       "   <dc:format>application/pdf</dc:format>\n"
       "   <dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">" +
       XmlText(text.title.c_str()) + "</rdf:li></rdf:Alt></dc:title>\n";
  if (document.author != nullptr) {
    x += "   <dc:creator><rdf:Seq><rdf:li>" + XmlText(text.author.c_str()) +
         "</rdf:li></rdf:Seq></dc:creator>\n";
  }
  if (document.subject != nullptr) {
    x += "   <dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">" +
         XmlText(text.subject.c_str()) +
         "</rdf:li></rdf:Alt></dc:description>\n";
  }
  x += "  </rdf:Description>\n"
       "  <rdf:Description rdf:about=\"\"\n"
       "    xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\">\n";
  AppendFormat(x, "   <pdf:Producer>quilbex %s</pdf:Producer>\n", VERSION_TEXT);
  if (document.keywords != nullptr) {
    x += "   <pdf:Keywords>" + XmlText(text.keywords.c_str()) +
         "</pdf:Keywords>\n";
  }
  x += "  </rdf:Description>\n"
       "  <rdf:Description rdf:about=\"\"\n"
       "    xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\">\n";
  AppendFormat(x,
               "   <xmp:CreatorTool>quilbex %s</xmp:CreatorTool>\n"
               "   <xmp:CreateDate>%s</xmp:CreateDate>\n"
               "   <xmp:ModifyDate>%s</xmp:ModifyDate>\n"
               "   <xmp:MetadataDate>%s</xmp:MetadataDate>\n",
               VERSION_TEXT, date.c_str(), date.c_str(), date.c_str());
  x += "  </rdf:Description>\n"
       " </rdf:RDF>\n"
       "</x:xmpmeta>\n"
       "<?xpacket end=\"w\"?>";
  return PutStream(document, "/Type /Metadata /Subtype /XML", x, object, err);
}

// The outline: a bookmark per page, named after its picture's file without
// its folder, in the order of the pages, each showing its whole page. The
// objects go out in blocks, so that many pages need no large text.
bool WriteOutline(PdfDocument& document, int32_t& root, FILE* err) {
  const size_t count = document.pages.size();
  std::string t;
  root = StartObject(document);
  AppendFormat(t, "%d 0 obj\n<< /Type /Outlines", root);
  if (count > 0) {
    AppendFormat(t, " /First %d 0 R /Last %d 0 R /Count %llu", root + 1,
                 root + static_cast<int32_t>(count),
                 static_cast<unsigned long long>(count));
  }
  t += " >>\nendobj\n";
  const char* name = document.outlineTitles.c_str();
  for (size_t i = 0; i < count; ++i) {
    const int32_t item = root + 1 + static_cast<int32_t>(i);
    document.offsets.push_back(document.offset + static_cast<int64_t>(t.size()));
    AppendFormat(t, "%d 0 obj\n<< /Title %s /Parent %d 0 R", item,
                 PdfTextString(name).c_str(), root);
    if (i > 0) AppendFormat(t, " /Prev %d 0 R", item - 1);
    if (i + 1 < count) AppendFormat(t, " /Next %d 0 R", item + 1);
    AppendFormat(t, "\n   /Dest [%d 0 R /Fit] >>\nendobj\n", document.pages[i]);
    name += std::strlen(name) + 1;
    if (t.size() >= 65536) {
      if (!Put(document, t, err)) return false;
      t.clear();
    }
  }
  return Put(document, t, err);
}

}  // namespace

bool EndPdf(PdfDocument& document, FILE* err) {
  // A document whose pages all failed has no header yet.
  if (!BeginOnce(document, err)) return false;
  std::string t;
  document.offsets[PAGES_OBJECT - 1] = document.offset;
  AppendFormat(t, "%d 0 obj\n<< /Type /Pages /Count %llu /Kids [",
               PAGES_OBJECT,
               static_cast<unsigned long long>(document.pages.size()));
  for (size_t i = 0; i < document.pages.size(); ++i) {
    // Ten references a line keep the lines short.
    AppendFormat(t, "%s%d 0 R", i == 0 ? "" : i % 10 == 0 ? "\n" : " ",
                 document.pages[i]);
    if (!PutFull(document, t, err)) return false;
  }
  t += "] >>\nendobj\n";
  if (!Put(document, t, err)) return false;

  const ArchivalText text = DocumentText(document);
  std::string dates[2];  // the information dictionary's and XMP's
  if (document.pdfaPart != 0) {
    const ZonedDates zoned = ZonedCreationDates(err);
    dates[0] = zoned.pdf;
    dates[1] = zoned.xmp;
  } else {
    dates[0] = PdfCreationDate(err);
  }
  std::string catalogEntries;
  if (document.pdfaPart != 0) {
    int32_t profile = 0, metadata = 0;
    if (!WriteOutputIntentProfile(document, profile, err) ||
        !WriteMetadata(document, text, dates[1], metadata, err)) {
      return false;
    }
    const OutputIntent& intent = *document.outputIntent;
    const std::string condition =
        PdfTextString(intent.description.empty() ? "Custom"
                                                 : intent.description.c_str());
    AppendFormat(catalogEntries,
                 "\n   /Metadata %d 0 R\n   /OutputIntents [<< /Type "
                 "/OutputIntent /S /GTS_PDFA1\n      "
                 "/OutputConditionIdentifier %s /Info %s\n      "
                 "/DestOutputProfile %d 0 R >>]",
                 metadata, condition.c_str(), condition.c_str(), profile);
    // ICC profiles of version 4 came into PDF after its version 1.4.
    if (document.iccVersion4) catalogEntries += "\n   /Version /1.7";
  }
  if (document.outline) {
    int32_t outlines = 0;
    if (!WriteOutline(document, outlines, err)) return false;
    AppendFormat(catalogEntries, "\n   /Outlines %d 0 R /PageMode /UseOutlines",
                 outlines);
  }

  t.clear();
  document.offsets[CATALOG_OBJECT - 1] = document.offset;
  AppendFormat(t, "%d 0 obj\n<< /Type /Catalog /Pages %d 0 R%s >>\nendobj\n",
               CATALOG_OBJECT, PAGES_OBJECT, catalogEntries.c_str());
  const int32_t information =
      static_cast<int32_t>(document.offsets.size()) + 1;
  document.offsets.push_back(document.offset + static_cast<int64_t>(t.size()));
  AppendFormat(t, "%d 0 obj\n<< /Producer (quilbex %s)", information,
               VERSION_TEXT);
  if (document.pdfaPart != 0) {
    AppendFormat(t, "\n   /Creator (quilbex %s)", VERSION_TEXT);
  }
  AppendFormat(t, "\n   /CreationDate (%s)", dates[0].c_str());
  if (document.pdfaPart != 0) {
    AppendFormat(t, "\n   /ModDate (%s)", dates[0].c_str());
  }
  t += "\n   /Title " + PdfTextString(text.title.c_str());
  if (document.author != nullptr) {
    t += "\n   /Author " + PdfTextString(text.author.c_str());
  }
  if (document.subject != nullptr) {
    t += "\n   /Subject " + PdfTextString(text.subject.c_str());
  }
  if (document.keywords != nullptr) {
    t += "\n   /Keywords " + PdfTextString(text.keywords.c_str());
  }
  t += " >>\nendobj\n";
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
  AppendFormat(x, "xref\n0 %llu\n0000000000 65535 f \n",
               static_cast<unsigned long long>(document.offsets.size() + 1));
  for (int64_t offset : document.offsets) {
    AppendFormat(x, "%010lld 00000 n \n", static_cast<long long>(offset));
    if (!PutFull(document, x, err)) return false;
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
