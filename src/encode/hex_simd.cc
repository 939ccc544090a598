// Hexadecimal lines with byte shuffles: each half of a byte picks its digit
// from a 16-entry table, and the high and low digits are interleaved. One
// line is 32 bytes, two 16-byte steps (SSSE3) or one 32-byte step (AVX2).
#include "encode/encoder_kernels.h"

#if defined(QUILBEX_SIMD_SSSE3)

#include <immintrin.h>

namespace quilbex {

__attribute__((target("ssse3"))) char* HexLinesSsse3(const unsigned char* in,
                                                       size_t lines, char* out) {
  const __m128i digits = _mm_setr_epi8('0', '1', '2', '3', '4', '5', '6', '7',
                                       '8', '9', 'A', 'B', 'C', 'D', 'E', 'F');
  const __m128i nibble = _mm_set1_epi8(0x0F);
  for (; lines > 0; --lines, in += 32, out += 65) {
    for (int half = 0; half < 32; half += 16) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + half));
      __m128i high =
          _mm_shuffle_epi8(digits, _mm_and_si128(_mm_srli_epi16(v, 4), nibble));
      __m128i low = _mm_shuffle_epi8(digits, _mm_and_si128(v, nibble));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * half),
                       _mm_unpacklo_epi8(high, low));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * half + 16),
                       _mm_unpackhi_epi8(high, low));
    }
    out[64] = '\n';
  }
  return out;
}

#if defined(QUILBEX_SIMD_AVX)

__attribute__((target("avx2"))) char* HexLinesAvx2(const unsigned char* in,
                                                     size_t lines, char* out) {
  const __m256i digits = _mm256_setr_epi8(
      '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'A', 'B', 'C', 'D', 'E',
      'F', '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'A', 'B', 'C', 'D',
      'E', 'F');
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  for (; lines > 0; --lines, in += 32, out += 65) {
    // The interleaving works within 128-bit halves: with the 8-byte quarters
    // in the order 0 2 1 3, the low interleave gives digits 0..31 and the
    // high one digits 32..63.
    __m256i v = _mm256_permute4x64_epi64(
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in)), 0xD8);
    __m256i high = _mm256_shuffle_epi8(
        digits, _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble));
    __m256i low = _mm256_shuffle_epi8(digits, _mm256_and_si256(v, nibble));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                        _mm256_unpacklo_epi8(high, low));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32),
                        _mm256_unpackhi_epi8(high, low));
    out[64] = '\n';
  }
  return out;
}

#endif  // QUILBEX_SIMD_AVX

}  // namespace quilbex

#endif  // QUILBEX_SIMD_SSSE3
