// Base-85 groups eight (AVX2) or sixteen (AVX-512) at a time. Each group
// word w is split as w = q * 85^2 + r with 32-bit arithmetic, q (below
// 594 471) as q = d0 * 85^2 + m in single-precision float, where it is
// exact, and the two remainders m and r, both below 85^2, into their two
// digits each by one 16-bit multiply-high. Byte shuffles then put the digits
// in output order. A step holding an all-zero group, which is written as z,
// goes to the scalar kernel.
#include "eps/encoder_kernels.h"

#if defined(QUILBEX_SIMD_AVX)

// GCC 12 takes the deliberately undefined inputs inside its own AVX-512
// intrinsics for uninitialised values.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

namespace quilbex {

namespace {

#define QUILBEX_AVX2 __attribute__((target("avx2")))
#define QUILBEX_AVX512 __attribute__((target("avx512f,avx512bw,avx512vbmi")))

// x / 85 for x below 85^2 is (x * 49345) >> 22: the error of the rounded-up
// reciprocal, below 7225 * 21 / 2^22, never reaches the next integer.
constexpr short DIV85_MULTIPLIER = static_cast<short>(49345);
constexpr int DIV85_SHIFT = 6;  // after the multiply-high's 16

// The digits of eight groups in one vector.
// 32-bit lanes in, bytes d3 d4 d1 d2 (digits as characters) out, and d0 as
// a character in the low byte of each lane of *lead.
QUILBEX_AVX2 inline __attribute__((always_inline)) __m256i GroupDigits8(
    __m256i w, __m256i* lead) {
  const __m256i k7225 = _mm256_set1_epi32(7225);
  // An estimate of w / 85^2 in float, off by at most one either way (w is
  // halved first, as the conversion takes signed words), then put right by
  // the exact remainder.
  __m256 estimate = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_srli_epi32(w, 1)),
                                  _mm256_set1_ps(2.0f / 7225.0f));
  __m256i q = _mm256_cvttps_epi32(estimate);
  __m256i r = _mm256_sub_epi32(w, _mm256_mullo_epi32(q, k7225));
  __m256i below = _mm256_cmpgt_epi32(_mm256_setzero_si256(), r);
  __m256i above = _mm256_cmpgt_epi32(r, _mm256_set1_epi32(7224));
  q = _mm256_sub_epi32(_mm256_add_epi32(q, below), above);
  r = _mm256_sub_epi32(_mm256_add_epi32(r, _mm256_and_si256(below, k7225)),
                       _mm256_and_si256(above, k7225));
  // q / 85^2 below 83: with half added, the rounding error of the product
  // (below 10^-5) stays far from the integers on either side.
  __m256 qf = _mm256_cvtepi32_ps(q);
  __m256 first = _mm256_floor_ps(
      _mm256_mul_ps(_mm256_add_ps(qf, _mm256_set1_ps(0.5f)),
                    _mm256_set1_ps(1.0f / 7225.0f)));
  __m256i m = _mm256_cvttps_epi32(
      _mm256_sub_ps(qf, _mm256_mul_ps(first, _mm256_set1_ps(7225.0f))));
  const __m256i bang = _mm256_set1_epi8('!');
  *lead = _mm256_add_epi8(_mm256_cvttps_epi32(first), bang);
  // m and r side by side in 16-bit halves.
  __m256i pairs = _mm256_or_si256(_mm256_slli_epi32(m, 16), r);
  __m256i high = _mm256_srli_epi16(
      _mm256_mulhi_epu16(pairs, _mm256_set1_epi16(DIV85_MULTIPLIER)),
      DIV85_SHIFT);
  // Hidden from the compiler, which would otherwise turn the multiply by 85
  // into four shifts and three additions.
  __m256i k85 = _mm256_set1_epi16(85);
  __asm__("" : "+x"(k85));
  __m256i low = _mm256_sub_epi16(pairs, _mm256_mullo_epi16(high, k85));
  return _mm256_add_epi8(_mm256_or_si256(high, _mm256_slli_epi16(low, 8)),
                         bang);
}

// Eight groups, loaded as they lie in memory, as 40 characters at out. Each
// 128-bit half gives 20 characters, stored as two overlapping 16-byte
// pieces: characters 0..15 and 4..19.
QUILBEX_AVX2 inline __attribute__((always_inline)) void Encode8(__m256i v,
                                                                 char* out) {
  const __m256i byteSwap = _mm256_setr_epi8(
      3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12,
      3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
  // Sources of characters 0..15 and 4..19 of four groups; -1 gives 0.
  const __m256i digitsHead = _mm256_setr_epi8(
      -1, 2, 3, 0, 1, -1, 6, 7, 4, 5, -1, 10, 11, 8, 9, -1,
      -1, 2, 3, 0, 1, -1, 6, 7, 4, 5, -1, 10, 11, 8, 9, -1);
  const __m256i leadHead = _mm256_setr_epi8(
      0, -1, -1, -1, -1, 4, -1, -1, -1, -1, 8, -1, -1, -1, -1, 12,
      0, -1, -1, -1, -1, 4, -1, -1, -1, -1, 8, -1, -1, -1, -1, 12);
  const __m256i digitsTail = _mm256_setr_epi8(
      1, -1, 6, 7, 4, 5, -1, 10, 11, 8, 9, -1, 14, 15, 12, 13,
      1, -1, 6, 7, 4, 5, -1, 10, 11, 8, 9, -1, 14, 15, 12, 13);
  const __m256i leadTail = _mm256_setr_epi8(
      -1, 4, -1, -1, -1, -1, 8, -1, -1, -1, -1, 12, -1, -1, -1, -1,
      -1, 4, -1, -1, -1, -1, 8, -1, -1, -1, -1, 12, -1, -1, -1, -1);
  __m256i lead;
  __m256i digits = GroupDigits8(_mm256_shuffle_epi8(v, byteSwap), &lead);
  __m256i head = _mm256_or_si256(_mm256_shuffle_epi8(digits, digitsHead),
                                 _mm256_shuffle_epi8(lead, leadHead));
  __m256i tail = _mm256_or_si256(_mm256_shuffle_epi8(digits, digitsTail),
                                 _mm256_shuffle_epi8(lead, leadTail));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                   _mm256_castsi256_si128(head));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4),
                   _mm256_castsi256_si128(tail));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 20),
                   _mm256_extracti128_si256(head, 1));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 24),
                   _mm256_extracti128_si256(tail, 1));
}

// For each of the 80 characters of sixteen groups, its byte in the digits
// vector (d3 d4 d1 d2 per group) or, from 64 on, in the lead vector (d0 in
// the low byte of each group).
struct GroupOrder {
  alignas(64) unsigned char index[128];
};
constexpr GroupOrder MakeGroupOrder() {
  GroupOrder order{};
  constexpr unsigned char place[5] = {64, 2, 3, 0, 1};
  for (int i = 0; i < 80; ++i) {
    int g = i / 5;
    order.index[i] = static_cast<unsigned char>(4 * g + place[i % 5]);
  }
  return order;
}
constexpr GroupOrder GROUP_ORDER = MakeGroupOrder();

// Sixteen groups, loaded as they lie in memory, as 80 characters at out.
QUILBEX_AVX512 inline __attribute__((always_inline)) void Encode16(
    __m512i v, char* out) {
  const __m512i byteSwap = _mm512_set_epi8(
      60, 61, 62, 63, 56, 57, 58, 59, 52, 53, 54, 55, 48, 49, 50, 51,
      44, 45, 46, 47, 40, 41, 42, 43, 36, 37, 38, 39, 32, 33, 34, 35,
      28, 29, 30, 31, 24, 25, 26, 27, 20, 21, 22, 23, 16, 17, 18, 19,
      12, 13, 14, 15, 8, 9, 10, 11, 4, 5, 6, 7, 0, 1, 2, 3);
  const __m512i k7225 = _mm512_set1_epi32(7225);
  const __m512i one = _mm512_set1_epi32(1);
  __m512i w = _mm512_permutexvar_epi8(byteSwap, v);
  // The estimate of w / 85^2 is off by at most one, as with AVX2; this
  // conversion takes unsigned words.
  __m512i q = _mm512_cvttps_epu32(
      _mm512_mul_ps(_mm512_cvtepu32_ps(w), _mm512_set1_ps(1.0f / 7225.0f)));
  __m512i r = _mm512_sub_epi32(w, _mm512_mullo_epi32(q, k7225));
  __mmask16 below = _mm512_cmplt_epi32_mask(r, _mm512_setzero_si512());
  __mmask16 above = _mm512_cmpgt_epi32_mask(r, _mm512_set1_epi32(7224));
  q = _mm512_mask_add_epi32(_mm512_mask_sub_epi32(q, below, q, one), above, q,
                            one);
  r = _mm512_mask_sub_epi32(_mm512_mask_add_epi32(r, below, r, k7225), above,
                            r, k7225);
  __m512 qf = _mm512_cvtepi32_ps(q);
  __m512i first = _mm512_cvttps_epi32(
      _mm512_mul_ps(_mm512_add_ps(qf, _mm512_set1_ps(0.5f)),
                    _mm512_set1_ps(1.0f / 7225.0f)));
  __m512i m = _mm512_cvttps_epi32(_mm512_sub_ps(
      qf, _mm512_mul_ps(_mm512_cvtepi32_ps(first), _mm512_set1_ps(7225.0f))));
  const __m512i bang = _mm512_set1_epi8('!');
  __m512i lead = _mm512_add_epi8(first, bang);
  __m512i pairs = _mm512_or_si512(_mm512_slli_epi32(m, 16), r);
  __m512i high = _mm512_srli_epi16(
      _mm512_mulhi_epu16(pairs, _mm512_set1_epi16(DIV85_MULTIPLIER)),
      DIV85_SHIFT);
  __m512i k85 = _mm512_set1_epi16(85);
  __asm__("" : "+v"(k85));
  __m512i low = _mm512_sub_epi16(pairs, _mm512_mullo_epi16(high, k85));
  __m512i digits = _mm512_add_epi8(
      _mm512_or_si512(high, _mm512_slli_epi16(low, 8)), bang);
  __m512i head = _mm512_permutex2var_epi8(
      digits, _mm512_load_si512(GROUP_ORDER.index), lead);
  __m512i tail = _mm512_permutex2var_epi8(
      digits, _mm512_load_si512(GROUP_ORDER.index + 64), lead);
  _mm512_storeu_si512(out, head);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 64),
                   _mm512_castsi512_si128(tail));
}

}  // namespace

QUILBEX_AVX2 size_t StageGroupsAvx2(const unsigned char* in, size_t groups,
                                    char* stage) {
  char* d = stage;
  const __m256i zero = _mm256_setzero_si256();
  for (; groups >= 16; groups -= 16, in += 64) {
    __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
    __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 32));
    __m256i zeros = _mm256_or_si256(_mm256_cmpeq_epi32(a, zero),
                                    _mm256_cmpeq_epi32(b, zero));
    if (!_mm256_testz_si256(zeros, zeros)) {
      d += StageGroupsScalar(in, 16, d);
      continue;
    }
    Encode8(a, d);
    Encode8(b, d + 40);
    d += 80;
  }
  d += StageGroupsScalar(in, groups, d);
  return static_cast<size_t>(d - stage);
}

QUILBEX_AVX512 size_t StageGroupsAvx512(const unsigned char* in, size_t groups,
                                        char* stage) {
  char* d = stage;
  for (; groups >= 16; groups -= 16, in += 64) {
    __m512i v = _mm512_loadu_si512(in);
    if (_mm512_test_epi32_mask(v, v) != 0xFFFF) {
      d += StageGroupsScalar(in, 16, d);
      continue;
    }
    Encode16(v, d);
    d += 80;
  }
  d += StageGroupsScalar(in, groups, d);
  return static_cast<size_t>(d - stage);
}

}  // namespace quilbex

#endif  // QUILBEX_SIMD_AVX
