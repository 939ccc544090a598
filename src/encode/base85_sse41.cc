// Base-85 groups four at a time in 128-bit vectors (SSE4.1): the vector
// path of builds without the 256- and 512-bit kernels (Windows), and a
// 128-bit form to measure against them. The arithmetic is that of the AVX2 kernel (base85_simd.cc)
// without fused multiply-add: w = q * 85^2 + r with q estimated in float and
// put right by its exact remainder, q = d0 * 85^2 + m in float, then the two
// digits of m and of r each through one 16-bit multiply-high. The separate
// multiply and add round once more than the fused form; the estimate's
// quarter of margin and the half added to the second quotient stay far
// larger than that error. A step holding an all-zero group, which is
// written as z, goes to the scalar kernel.
#include "encode/encoder_kernels.h"

#if defined(QUILBEX_SIMD_SSSE3)

#include <immintrin.h>

namespace quilbex {

namespace {

#define QUILBEX_SSE41 __attribute__((target("sse4.1")))

// x / 85 for x below 85^2 is (x * 49345) >> 22.
constexpr short DIV85_MULTIPLIER = static_cast<short>(49345);
constexpr int DIV85_SHIFT = 6;  // after the multiply-high's 16

// The digits of four groups (32-bit words in), as 20 characters at out.
QUILBEX_SSE41 inline __attribute__((always_inline)) void Encode4(__m128i v,
                                                                 char* out) {
  const __m128i byteSwap =
      _mm_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
  const __m128i k7225 = _mm_set1_epi32(7225);
  const __m128i bang = _mm_set1_epi8('!');
  __m128i w = _mm_shuffle_epi8(v, byteSwap);
  // w is halved first, as the conversion takes signed words.
  __m128i q = _mm_cvttps_epi32(
      _mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(_mm_srli_epi32(w, 1)),
                            _mm_set1_ps(2.0f / 7225.0f)),
                 _mm_set1_ps(-0.25f)));
  __m128i r = _mm_sub_epi32(w, _mm_mullo_epi32(q, k7225));
  // The estimate is the quotient or one less: one compare puts it right.
  __m128i over = _mm_cmpgt_epi32(r, _mm_set1_epi32(7224));
  q = _mm_sub_epi32(q, over);
  r = _mm_sub_epi32(r, _mm_and_si128(over, k7225));
  __m128i first = _mm_cvttps_epi32(
      _mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(q), _mm_set1_ps(1.0f / 7225.0f)),
                 _mm_set1_ps(0.5f / 7225.0f)));
  __m128i m = _mm_sub_epi32(q, _mm_mullo_epi32(first, k7225));
  __m128i lead = _mm_add_epi8(first, bang);
  // m in the high half of each word, r in the low one: d1 d2 and d3 d4.
  __m128i pairs = _mm_or_si128(_mm_slli_epi32(m, 16), r);
  __m128i high = _mm_srli_epi16(
      _mm_mulhi_epu16(pairs, _mm_set1_epi16(DIV85_MULTIPLIER)), DIV85_SHIFT);
  __m128i low = _mm_sub_epi16(pairs, _mm_mullo_epi16(high, _mm_set1_epi16(85)));
  // Per group, bytes d3 d4 d1 d2.
  __m128i digits =
      _mm_add_epi8(_mm_or_si128(high, _mm_slli_epi16(low, 8)), bang);
  // Characters 0..15 and 4..19 of the four groups; 0x80 gives 0.
  const char Z = static_cast<char>(0x80);
  __m128i head = _mm_or_si128(
      _mm_shuffle_epi8(digits, _mm_setr_epi8(Z, 2, 3, 0, 1, Z, 6, 7, 4, 5, Z,
                                             10, 11, 8, 9, Z)),
      _mm_shuffle_epi8(lead, _mm_setr_epi8(0, Z, Z, Z, Z, 4, Z, Z, Z, Z, 8, Z,
                                           Z, Z, Z, 12)));
  __m128i tail = _mm_or_si128(
      _mm_shuffle_epi8(digits, _mm_setr_epi8(1, Z, 6, 7, 4, 5, Z, 10, 11, 8, 9,
                                             Z, 14, 15, 12, 13)),
      _mm_shuffle_epi8(lead, _mm_setr_epi8(Z, 4, Z, Z, Z, Z, 8, Z, Z, Z, Z, 12,
                                           Z, Z, Z, Z)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), head);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4), tail);
}

// Encodes steps of 16 groups until fewer remain or a step holds a zero
// group; advances in, groups and d past what it encoded.
QUILBEX_SSE41 void StepsSse41(const unsigned char*& inRef, size_t& groupsRef,
                              char*& dRef) {
  const unsigned char* in = inRef;
  size_t groups = groupsRef;
  char* d = dRef;
  const __m128i zero = _mm_setzero_si128();
  for (; groups >= 16; groups -= 16, in += 64, d += 80) {
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16));
    __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 32));
    __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 48));
    __m128i zeros = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi32(a, zero), _mm_cmpeq_epi32(b, zero)),
        _mm_or_si128(_mm_cmpeq_epi32(c, zero), _mm_cmpeq_epi32(e, zero)));
    if (!_mm_testz_si128(zeros, zeros)) break;
    Encode4(a, d);
    Encode4(b, d + 20);
    Encode4(c, d + 40);
    Encode4(e, d + 60);
  }
  inRef = in;
  groupsRef = groups;
  dRef = d;
}

}  // namespace

size_t StageGroupsSse41(const unsigned char* in, size_t groups, char* stage) {
  char* d = stage;
  for (;;) {
    StepsSse41(in, groups, d);
    if (groups < 16) break;
    d += StageGroupsScalar(in, 16, d);
    in += 64;
    groups -= 16;
  }
  d += StageGroupsScalar(in, groups, d);
  return static_cast<size_t>(d - stage);
}

}  // namespace quilbex

#endif  // QUILBEX_SIMD_SSSE3
