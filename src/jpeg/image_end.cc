#include "jpeg/image_end.h"

#include <cstring>

#include "platform/platform.h"

namespace quilbex {

namespace {

// Marker codes, as named in the JPEG standard.
enum : int {
  TEM = 0x01, RST0 = 0xD0, RST7 = 0xD7, SOI = 0xD8, EOI = 0xD9, SOS = 0xDA,
};

// Where the search stands between two bytes.
enum : int {
  START_FF,       // before the 0xFF of the SOI marker
  START_SOI,      // before its code
  MARKER_PREFIX,  // between segments: the next 0xFF begins a marker
  MARKER_CODE,    // after a 0xFF between segments
  LENGTH_HIGH,    // before the first byte of a segment's length
  LENGTH_LOW,
  SEGMENT_BODY,   // passing over segmentLeft bytes
  ENTROPY,        // in the entropy-coded data of a scan
  ENTROPY_FF,     // after a 0xFF there
};

// Blocks read by FindEndOfImage.
constexpr size_t READ_BLOCK_SIZE = 64 * 1024;

void GiveUp(EndSearch& search) { search.over = true; }

// A marker with code c has been read; after is the offset just past it.
void TakeMarker(EndSearch& search, int c, int64_t after) {
  if (c == EOI) {
    search.end = after;
    search.over = true;
  } else if (c == SOI) {
    // A picture has one SOI marker; another outside a segment means the
    // stream is not one picture, and decoders stop there with an error.
    GiveUp(search);
  } else if (c == TEM || (c >= RST0 && c <= RST7)) {
    search.state = MARKER_PREFIX;  // standalone: no length follows
  } else {
    search.marker = c;
    search.state = LENGTH_HIGH;
  }
}

}  // namespace

bool FeedEndSearch(EndSearch& search, const unsigned char* data, size_t n) {
  const unsigned char* p = data;
  const unsigned char* const last = data + n;
  while (p < last && !search.over) {
    switch (search.state) {
      case ENTROPY: {
        const void* ff = std::memchr(p, 0xFF, static_cast<size_t>(last - p));
        if (ff == nullptr) {
          p = last;
        } else {
          p = static_cast<const unsigned char*>(ff) + 1;
          search.state = ENTROPY_FF;
        }
        break;
      }
      case ENTROPY_FF: {
        int c = *p++;
        if (c == 0x00 || (c >= RST0 && c <= RST7)) {
          search.state = ENTROPY;  // a stuffed data byte, or a restart
        } else if (c != 0xFF) {    // 0xFF: a fill byte before a marker
          TakeMarker(search, c, search.fed + (p - data));
        }
        break;
      }
      case START_FF:
        if (*p++ != 0xFF) GiveUp(search);
        search.state = START_SOI;
        break;
      case START_SOI:
        if (*p++ != SOI) GiveUp(search);
        search.state = MARKER_PREFIX;
        break;
      case MARKER_PREFIX: {
        // Bytes before a marker that belong to no segment are passed over,
        // as decoders pass over them.
        const void* ff = std::memchr(p, 0xFF, static_cast<size_t>(last - p));
        if (ff == nullptr) {
          p = last;
        } else {
          p = static_cast<const unsigned char*>(ff) + 1;
          search.state = MARKER_CODE;
        }
        break;
      }
      case MARKER_CODE: {
        int c = *p++;
        if (c == 0x00) {
          search.state = MARKER_PREFIX;  // a stuffed zero is no marker
        } else if (c != 0xFF) {
          TakeMarker(search, c, search.fed + (p - data));
        }
        break;
      }
      case LENGTH_HIGH:
        search.segmentLeft = *p++ << 8;
        search.state = LENGTH_LOW;
        break;
      case LENGTH_LOW:
        search.segmentLeft |= *p++;
        // The length counts its own two bytes.
        if (search.segmentLeft < 2) {
          GiveUp(search);
          break;
        }
        search.segmentLeft -= 2;
        search.state = SEGMENT_BODY;
        break;
      case SEGMENT_BODY: {
        size_t rest = static_cast<size_t>(last - p);
        size_t take = rest < static_cast<size_t>(search.segmentLeft)
                          ? rest
                          : static_cast<size_t>(search.segmentLeft);
        p += take;
        search.segmentLeft -= static_cast<int32_t>(take);
        break;
      }
    }
    // A segment read to its end hands over to what follows it: the
    // entropy-coded data after an SOS header, else the next marker.
    if (search.state == SEGMENT_BODY && search.segmentLeft == 0) {
      search.state = search.marker == SOS ? ENTROPY : MARKER_PREFIX;
    }
  }
  search.fed += static_cast<int64_t>(n);
  return search.over;
}

int64_t FindEndOfImage(FILE* input, int64_t soiOffset) {
  if (!SeekStream(input, soiOffset)) return END_READ_ERROR;
  EndSearch search;
  unsigned char block[READ_BLOCK_SIZE];
  for (;;) {
    size_t n = std::fread(block, 1, sizeof block, input);
    if (n > 0 && FeedEndSearch(search, block, n)) break;
    if (n < sizeof block) {
      if (std::ferror(input)) return END_READ_ERROR;
      break;
    }
  }
  return search.end >= 0 ? soiOffset + search.end : END_NOT_FOUND;
}

}  // namespace quilbex
