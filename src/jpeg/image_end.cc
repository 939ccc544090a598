#include "jpeg/image_end.h"

#include <cstring>

#include "platform/platform.h"

// SSE2 is part of every x86-64 processor: no choice at run time is needed.
#if defined(__SSE2__) && !defined(QUILBEX_NO_SIMD)
#define QUILBEX_END_SEARCH_SSE2 1
#include <emmintrin.h>
#endif

namespace quilbex {

namespace {

// Marker codes, as named in the JPEG standard.
enum : int {
  TEM = 0x01, RST0 = 0xD0, RST7 = 0xD7, SOI = 0xD8, EOI = 0xD9,
};

// Where the search stands between two bytes. Entropy-coded data and the
// bytes between segments follow one rule: a 0xFF followed by a stuffed
// zero or a restart marker is data, further 0xFF bytes are fill, and any
// other code is a marker; so the walk needs no state for which it is in.
enum : int {
  START_FF,      // before the 0xFF of the SOI marker
  START_SOI,     // before its code
  SCAN,          // looking for the next 0xFF
  AFTER_FF,      // after a 0xFF
  LENGTH_HIGH,   // before the first byte of a segment's length
  LENGTH_LOW,
  SEGMENT_BODY,  // passing over segmentLeft bytes
};

// Blocks read by FindEndOfImage.
constexpr size_t READ_BLOCK_SIZE = 64 * 1024;

// A byte after 0xFF that belongs to the data: a stuffed zero or the code
// of a restart marker.
inline bool IsDataAfterFF(int c) {
  return c == 0x00 || (c >= RST0 && c <= RST7);
}

// The first 0xFF at or after p that the byte after it, within the block,
// does not show to be data (a stuffed zero or a restart marker); last when
// there is none. This is the hot loop of the entropy-coded data, where a
// 0xFF comes about every 256 bytes and is nearly always stuffing.
const unsigned char* NextMarkerCandidate(const unsigned char* p,
                                         const unsigned char* last) {
#if QUILBEX_END_SEARCH_SSE2
  // 64 bytes a step, each byte compared with 0xFF and the byte after it
  // with zero, so that stuffing costs no branch: a step without any other
  // 0xFF takes one test.
  const __m128i allOnes = _mm_set1_epi8(-1);
  const __m128i zero = _mm_setzero_si128();
  auto candidates = [&](const unsigned char* at) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 1));
    return _mm_andnot_si128(_mm_cmpeq_epi8(next, zero),
                            _mm_cmpeq_epi8(bytes, allOnes));
  };
  while (last - p > 64) {
    __m128i any = _mm_or_si128(_mm_or_si128(candidates(p), candidates(p + 16)),
                               _mm_or_si128(candidates(p + 32), candidates(p + 48)));
    if (_mm_movemask_epi8(any) != 0) {
      for (int k = 0; k < 64; k += 16) {
        unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(candidates(p + k)));
        for (; mask != 0; mask &= mask - 1) {
          const unsigned char* ff = p + k + __builtin_ctz(mask);
          if (!IsDataAfterFF(ff[1])) return ff;
        }
      }
    }
    p += 64;
  }
#endif
  for (;;) {
    const void* found = std::memchr(p, 0xFF, static_cast<size_t>(last - p));
    if (found == nullptr) return last;
    const unsigned char* ff = static_cast<const unsigned char*>(found);
    if (ff + 1 == last || !IsDataAfterFF(ff[1])) return ff;
    p = ff + 2;
  }
}

// A marker with code c has been read; after is the offset just past it.
void TakeMarker(EndSearch& search, int c, int64_t after) {
  if (c == EOI) {
    search.end = after;
    search.over = true;
  } else if (c == SOI) {
    // A picture has one SOI marker; another outside a segment means the
    // stream is not one picture, and decoders stop there with an error.
    search.over = true;
  } else if (c == TEM || (c >= RST0 && c <= RST7)) {
    search.state = SCAN;  // standalone: no length follows
  } else {
    // Every other marker begins a segment with a length, SOS too: its
    // entropy-coded data follows the header the length covers.
    search.state = LENGTH_HIGH;
  }
}

}  // namespace

bool FeedEndSearch(EndSearch& search, const unsigned char* data, size_t n) {
  const unsigned char* p = data;
  const unsigned char* const last = data + n;
  while (p < last && !search.over) {
    switch (search.state) {
      case SCAN: {
        const unsigned char* ff = NextMarkerCandidate(p, last);
        if (ff == last) {
          p = last;
        } else {
          p = ff + 1;
          search.state = AFTER_FF;
        }
        break;
      }
      case AFTER_FF: {
        int c = *p++;
        if (c == 0x00) {
          search.state = SCAN;  // a stuffed data byte 0xFF
        } else if (c != 0xFF) {
          TakeMarker(search, c, search.fed + (p - data));
        }
        break;
      }
      case START_FF:
        search.over = *p++ != 0xFF;
        search.state = START_SOI;
        break;
      case START_SOI:
        search.over = *p++ != SOI;
        search.state = SCAN;
        break;
      case LENGTH_HIGH:
        search.segmentLeft = *p++ << 8;
        search.state = LENGTH_LOW;
        break;
      case LENGTH_LOW:
        search.segmentLeft |= *p++;
        // The length counts its own two bytes.
        search.over = search.segmentLeft < 2;
        search.segmentLeft -= 2;
        search.state = search.segmentLeft > 0 ? SEGMENT_BODY : SCAN;
        break;
      case SEGMENT_BODY: {
        int64_t rest = last - p;
        if (rest >= search.segmentLeft) {
          p += search.segmentLeft;
          search.segmentLeft = 0;
          search.state = SCAN;
        } else {
          p = last;
          search.segmentLeft -= static_cast<int32_t>(rest);
        }
        break;
      }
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
