#include "jpeg/scan.h"

#include <cinttypes>
#include <cstring>
#include <vector>

#include "jpeg/exif.h"
#include "jpeg/icc_profile.h"
#include "platform/platform.h"

namespace quilbex {

namespace {

// Marker codes, as named in the JPEG standard.
enum : int {
  SOF0 = 0xC0, SOF1 = 0xC1, SOF2 = 0xC2, SOF3 = 0xC3,
  SOF5 = 0xC5, SOF6 = 0xC6, SOF7 = 0xC7,
  SOF9 = 0xC9, SOF10 = 0xCA, SOF11 = 0xCB,
  SOF13 = 0xCD, SOF14 = 0xCE, SOF15 = 0xCF,
  RST0 = 0xD0, RST7 = 0xD7, SOI = 0xD8, EOI = 0xD9,
  APP0 = 0xE0, APP1 = 0xE1, APP2 = 0xE2, APP14 = 0xEE, TEM = 0x01,
};

constexpr int SEGMENT_BUFFER_SIZE = 256;

int ReadByte(FILE* input) { return ReadByteUnlocked(input); }

// A 16-bit big-endian field. A byte read past the end counts as -1, so a
// field cut off by the end of the input comes out negative or wrong; the
// final checks of the scan catch what matters.
int Read2Bytes(FILE* input) {
  int high = ReadByte(input);
  int low = ReadByte(input);
  return high * 256 + low;
}

// Reads a segment's declared length and its body, keeping the first
// SEGMENT_BUFFER_SIZE - 1 body bytes in buffer (a byte read past the end is
// kept as 0xFF). A length below 2 swallows the rest of the input. Returns
// the declared length.
int ReadSegment(FILE* input, unsigned char* buffer) {
  int length = Read2Bytes(input);
  if (length < 2) {
    // Too short to hold an identifier: the length tests of the callers
    // reject it, so the bytes need not be kept.
    while (ReadByte(input) != EOF) {
    }
    return length;
  }
  for (int i = 0; i < length - 2; ++i) {
    int c = ReadByte(input);
    if (i < SEGMENT_BUFFER_SIZE - 1) buffer[i] = static_cast<unsigned char>(c);
  }
  return length;
}

void SkipSegment(FILE* input, int& segmentLength) {
  segmentLength = Read2Bytes(input);
  if (segmentLength < 2) {
    while (ReadByte(input) != EOF) {
    }
    return;
  }
  for (int i = 0; i < segmentLength - 2; ++i) ReadByte(input);
}

// Reads a segment as SkipSegment passes over it, keeping its body in body:
// the bytes read before the input ended, at most 65533 (a segment's largest
// body). An EXIF block may hold a thumbnail with markers of its own, and a
// part of an ICC profile any bytes at all; the declared length covers them.
void ReadWholeSegment(FILE* input, int& segmentLength,
                     std::vector<unsigned char>& body) {
  body.clear();
  segmentLength = Read2Bytes(input);
  if (segmentLength < 2) {
    while (ReadByte(input) != EOF) {
    }
    return;
  }
  body.reserve(static_cast<size_t>(segmentLength - 2));
  bool ended = false;
  for (int i = 0; i < segmentLength - 2; ++i) {
    int c = ReadByte(input);
    if (c == EOF) ended = true;
    if (!ended) body.push_back(static_cast<unsigned char>(c));
  }
}

// A JFIF APP0 segment gives the resolution, but only when the user asked for
// the file's own (RES_FROM_FILE) and no earlier segment has settled it.
void TakeJfifResolution(ImageInfo& info, int segmentLength,
                        const unsigned char* body, FILE* err) {
  if (info.resolution != RES_FROM_FILE || segmentLength < 14 ||
      std::memcmp(body, "JFIF", 4) != 0) {
    return;
  }
  int unit = body[7];
  int density = body[8] * 256 + body[9];
  info.resolution = static_cast<float>(density);
  if (density == 0) {
    info.resolution = RES_FROM_FILE;
    return;
  }
  switch (unit) {
    case 0:  // aspect ratio only
      info.resolution = RES_FROM_FILE;
      break;
    case 1:  // dots per inch
      break;
    case 2:  // dots per centimetre
      info.resolution = static_cast<float>(density * 2.54);
      break;
    default:
      std::fputs(
          "Warning: JPEG file contains unknown JFIF resolution unit - "
          "ignored!\n",
          err);
      info.resolution = RES_FIT_PAGE;
      break;
  }
}

// Finds the first 0xD8 directly after a 0xFF and leaves input at its 0xFF.
int FindStartOfImage(ImageInfo& info, FILE* err) {
  FILE* input = info.input;
  bool found = false;
  for (;;) {
    int c;
    do {
      c = ReadByte(input);
    } while (c != 0xFF && c != EOF);
    while (c == 0xFF) c = ReadByte(input);

    int64_t position = TellStream(input);
    if (position < 0) {
      std::fputs("Error: internal error in ftell()!\n", err);
      return 0;
    }
    info.dataStart = static_cast<int64_t>(position) - 2;
    if (c == SOI) {
      SeekStream(input, info.dataStart);
      found = true;
      break;
    }
    if (c == EOF) break;
  }
  if (!found) {
    std::fputs("Error: SOI marker not found!\n", err);
    return 0;
  }
  if (info.dataStart > 0) {
    std::fprintf(err, "Note: skipped %" PRId64 " bytes ", info.dataStart);
    std::fputs("Probably Macintosh JPEG file?\n", err);
  }
  return 1;
}

// Reads the identifiers of the frame's 3 components (each followed by two
// bytes of sampling and table numbers) and goes back to where it began, so
// that the scan still ends right after the component count. True for R, G
// and B in that order.
int HasRgbComponentIds(FILE* input) {
  const int64_t position = TellStream(input);
  if (position < 0) return 0;
  unsigned char ids[3];
  bool complete = true;
  for (unsigned char& id : ids) {
    int c = ReadByte(input);
    if (ReadByte(input) == EOF || ReadByte(input) == EOF) complete = false;
    if (c == EOF) complete = false;
    id = static_cast<unsigned char>(c);
  }
  std::clearerr(input);
  if (!SeekStream(input, position)) return 0;
  return complete && ids[0] == 'R' && ids[1] == 'G' && ids[2] == 'B';
}

}  // namespace

int ReadNextMarker(FILE* input) {
  if (std::feof(input)) return MARKER_END_OF_DATA;
  int c;
  do {
    do {
      c = ReadByte(input);
      if (c == EOF) return MARKER_END_OF_DATA;
    } while (c != 0xFF);
    do {
      c = ReadByte(input);
      if (c == EOF) return MARKER_END_OF_DATA;
    } while (c == 0xFF);
  } while (c == 0x00);  // a stuffed zero after a data byte 0xFF
  return c;
}

bool IsRewritableFrame(int frameMarker) {
  return frameMarker == SOF2 || frameMarker == SOF9 || frameMarker == SOF10;
}

bool IsArithmeticFrame(int frameMarker) {
  return frameMarker == SOF9 || frameMarker == SOF10;
}

bool IsMadeBaseline(const ImageInfo& info, int frameMarker) {
  if (info.documentFormat == FORMAT_PDF && IsArithmeticFrame(frameMarker)) {
    return true;
  }
  return info.makeBaseline && IsRewritableFrame(frameMarker);
}

namespace {

// The language of the document being made, as the messages name it: the
// one that would have to decode the picture.
const char* DocumentLanguage(const ImageInfo& info) {
  return info.documentFormat == FORMAT_PDF ? "PDF" : "PostScript";
}

}  // namespace

int ScanJpegHeader(ImageInfo& info, FILE* err) {
  info.iccProfile.clear();
  if (!FindStartOfImage(info, err)) return 0;

  FILE* input = info.input;
  unsigned char segmentBuffer[SEGMENT_BUFFER_SIZE] = {};
  int segmentLength = 0;
  bool sofSeen = false;
  bool exifSeen = false;  // only the first EXIF APP1 segment counts
  bool jfifSeen = false;
  std::vector<unsigned char> segmentBody;  // of an APP1 or APP2 segment
  std::vector<IccPart> iccParts;

  while (!sofSeen) {
    int c = ReadNextMarker(input);
    if (c == EOI) break;
    switch (c) {
      case SOF3: case SOF7: case SOF11: case SOF15:
        // Lossless coding is no DCT: no DCTDecode filter can draw it.
        std::fprintf(err,
                     "Error: JPEG file uses lossless compression (method %X) "
                     "- %s cannot decode it!\n",
                     static_cast<unsigned>(c), DocumentLanguage(info));
        return SCAN_UNPRINTABLE;
      case SOF2: case SOF5: case SOF6:
      case SOF9: case SOF10: case SOF13: case SOF14:
        // Not when the picture is to be made baseline: the document then
        // holds one that every interpreter decodes.
        if (!IsMadeBaseline(info, c)) {
          std::fprintf(err,
                       "Warning: JPEG file uses compression method %X - "
                       "proceeding anyway.\n",
                       static_cast<unsigned>(c));
          std::fputs(info.documentFormat == FORMAT_PDF
                         ? "PDF output does not work in all PDF readers!\n"
                         : "PostScript output does not work on all PS "
                           "interpreters!\n",
                     err);
        }
        [[fallthrough]];
      case SOF0:
      case SOF1:
        info.frameMarker = c;
        segmentLength = Read2Bytes(input);
        info.bitsPerComponent = ReadByte(input);
        info.height = Read2Bytes(input);
        info.width = Read2Bytes(input);
        info.components = ReadByte(input);
        if (info.components == 3 && !jfifSeen) {
          info.rgbComponentIds = HasRgbComponentIds(input);
        }
        sofSeen = true;
        break;
      case APP0:
        segmentLength = ReadSegment(input, segmentBuffer);
        if (segmentLength >= 16 && std::memcmp(segmentBuffer, "JFIF", 5) == 0) {
          jfifSeen = true;
        }
        TakeJfifResolution(info, segmentLength, segmentBuffer, err);
        break;
      case APP1:
        if (exifSeen) {
          SkipSegment(input, segmentLength);
          break;
        }
        ReadWholeSegment(input, segmentLength, segmentBody);
        if (IsExifBody(segmentBody.data(), segmentBody.size())) {
          exifSeen = true;
          info.orientation = ReadExifOrientation(segmentBody.data(), segmentBody.size());
        }
        break;
      case APP2:
        ReadWholeSegment(input, segmentLength, segmentBody);
        if (IsIccBody(segmentBody.data(), segmentBody.size()) &&
            iccParts.size() <= MAX_ICC_PARTS) {
          iccParts.push_back(ReadIccPart(
              segmentBody.data(), segmentBody.size(),
              static_cast<size_t>(segmentLength < 2 ? 0 : segmentLength - 2)));
        }
        break;
      case APP14:
        segmentLength = ReadSegment(input, segmentBuffer);
        if (segmentLength >= 12 && std::memcmp(segmentBuffer, "Adobe", 5) == 0) {
          info.adobeMarker = 1;
        }
        break;
      case TEM: case SOI:
      case RST0: case RST0 + 1: case RST0 + 2: case RST0 + 3:
      case RST0 + 4: case RST0 + 5: case RST0 + 6: case RST7:
        break;  // standalone markers: no length follows
      case MARKER_END_OF_DATA:
        std::fputs("Error: unexpected end of JPEG file!\n", err);
        return 0;
      default:
        SkipSegment(input, segmentLength);
        break;
    }
  }

  if (!iccParts.empty()) {
    std::string reason;
    if (!JoinIccParts(iccParts, info.iccProfile, reason) && info.useIcc) {
      std::fprintf(err, "Note: ICC profile ignored - %s.\n", reason.c_str());
    }
  }

  // A zero number of lines announces a DNL segment after the first scan.
  if (info.height < 1 || info.width < 1 || info.components < 1) {
    std::fprintf(err, "Error: DNL marker not supported in %s!\n",
                 info.documentFormat == FORMAT_PDF ? "PDF"
                                                   : "PostScript Level 2");
    return 0;
  }
  if (segmentLength != 8 + 3 * info.components) {
    std::fputs("Warning: SOF marker has incorrect length - ignored!\n", err);
  }
  if (info.bitsPerComponent != 8) {
    std::fprintf(err, "Error: %d bits per color component ",
                 info.bitsPerComponent);
    std::fprintf(err, "not supported in %s!\n",
                 info.documentFormat == FORMAT_PDF ? "PDF"
                                                   : "PostScript level 2");
    return 0;
  }
  if (info.components == 1 || info.components == 3 || info.components == 4) {
    return 1;
  }
  std::fprintf(err, "Error: unknown color space (%d components)!\n",
               info.components);
  return 0;
}

}  // namespace quilbex
