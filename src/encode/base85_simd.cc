// Base-85 groups eight (AVX2) or sixteen (AVX-512) at a time. Each group
// word w is split as w = q * 85^2 + r, with q estimated in single-precision
// float and put right by its exact 32-bit remainder; q (below 594 471, exact
// in float) is split again as q = d0 * 85^2 + m in float; the remainders m
// and r, both below 85^2, give their two digits each through one 16-bit
// multiply-high. Byte shuffles then put the digits in output order. A step
// holding an all-zero group, which is written as z, goes to the scalar
// kernel.
#include "encode/encoder_kernels.h"

#if defined(QUILBEX_SIMD_AVX)

// GCC 12 takes the deliberately undefined inputs inside its own AVX-512
// intrinsics for uninitialised values.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

namespace quilbex {

namespace {

#define QUILBEX_AVX2 __attribute__((target("avx2,fma")))
#define QUILBEX_AVX512 __attribute__((target("avx512f,avx512bw,avx512vbmi")))

// x / 85 for x below 85^2 is (x * 49345) >> 22: the error of the rounded-up
// reciprocal, below 7225 * 21 / 2^22, never reaches the next integer.
constexpr short DIV85_MULTIPLIER = static_cast<short>(49345);
constexpr int DIV85_SHIFT = 6;  // after the multiply-high's 16

// The constants of the AVX2 kernel. They are read from memory as operands:
// held in registers, as the compiler would hold the same values made with
// _mm256_set1, they crowd the working values out of the 16 registers, and
// the compiler then builds them again in every step.
struct Avx2Constants {
  alignas(32) unsigned char byteSwap[32];  // each word's bytes reversed
  // Sources of characters 0..15 and 4..19 of the four groups in each
  // 128-bit half; 0x80 gives 0.
  alignas(32) unsigned char digitsHead[32];
  alignas(32) unsigned char leadHead[32];
  alignas(32) unsigned char digitsTail[32];
  alignas(32) unsigned char leadTail[32];
  alignas(32) unsigned char bang[32];
  alignas(32) int32_t k7225[8];
  alignas(32) int32_t k7224[8];
  alignas(32) int32_t k58311[8];     // 2^16 - 85^2
  alignas(32) int32_t k7225High[8];  // 85^2 * 2^16
  alignas(32) float estimateScale[8];
  alignas(32) float estimateBias[8];
  alignas(32) float firstScale[8];
  alignas(32) float firstBias[8];
  alignas(32) uint16_t div85[16];
};

constexpr Avx2Constants MakeAvx2Constants() {
  Avx2Constants c{};
  constexpr unsigned char Z = 0x80;
  constexpr unsigned char digitsHead[16] = {Z, 2, 3, 0, 1, Z, 6, 7, 4, 5, Z, 10, 11, 8, 9, Z};
  constexpr unsigned char leadHead[16] = {0, Z, Z, Z, Z, 4, Z, Z, Z, Z, 8, Z, Z, Z, Z, 12};
  constexpr unsigned char digitsTail[16] = {1, Z, 6, 7, 4, 5, Z, 10, 11, 8, 9, Z, 14, 15, 12, 13};
  constexpr unsigned char leadTail[16] = {Z, 4, Z, Z, Z, Z, 8, Z, Z, Z, Z, 12, Z, Z, Z, Z};
  for (int i = 0; i < 32; ++i) {
    c.byteSwap[i] = static_cast<unsigned char>((i & 12) + 3 - (i & 3));
    c.digitsHead[i] = digitsHead[i % 16];
    c.leadHead[i] = leadHead[i % 16];
    c.digitsTail[i] = digitsTail[i % 16];
    c.leadTail[i] = leadTail[i % 16];
    c.bang[i] = '!';
  }
  for (int i = 0; i < 8; ++i) {
    c.k7225[i] = 7225;
    c.k7224[i] = 7224;
    c.k58311[i] = 65536 - 7225;
    c.k7225High[i] = 7225 * 65536;
    c.estimateScale[i] = 2.0f / 7225.0f;
    c.estimateBias[i] = -0.25f;
    c.firstScale[i] = 1.0f / 7225.0f;
    c.firstBias[i] = 0.5f / 7225.0f;
  }
  for (int i = 0; i < 16; ++i) c.div85[i] = 49345;
  return c;
}
const Avx2Constants AVX2 = MakeAvx2Constants();

QUILBEX_AVX2 inline __attribute__((always_inline)) __m256i Load(const void* p) {
  return _mm256_load_si256(static_cast<const __m256i*>(p));
}
QUILBEX_AVX2 inline __attribute__((always_inline)) __m256 LoadFloats(const float* p) {
  return _mm256_load_ps(p);
}

// The digits of eight groups in one vector: 32-bit words in; bytes d3 d4
// d1 d2 (digits as characters) out, and d0 as a character in the low byte of
// each word of *lead. k21759 is 85 * 256 - 1.
QUILBEX_AVX2 inline __attribute__((always_inline)) __m256i GroupDigits8(
    const Avx2Constants& c, __m256i w, __m256i k21759, __m256i* lead) {
  // An estimate of w / 85^2 in float, within 0.11 of the true quotient (w is
  // halved first, as the conversion takes signed words), lowered by a
  // quarter: it is the quotient or one less, never more, so the remainder
  // it leaves is below 2 * 85^2 and one compare puts it right.
  __m256i q = _mm256_cvttps_epi32(
      _mm256_fmadd_ps(_mm256_cvtepi32_ps(_mm256_srli_epi32(w, 1)),
                      LoadFloats(c.estimateScale), LoadFloats(c.estimateBias)));
  __m256i r = _mm256_sub_epi32(w, _mm256_mullo_epi32(q, Load(c.k7225)));
  q = _mm256_sub_epi32(q, _mm256_cmpgt_epi32(r, Load(c.k7224)));
  // q / 85^2 is below 83; half added keeps the rounding error of the
  // product (below 10^-5) far from the integers on either side.
  __m256i first = _mm256_cvttps_epi32(
      _mm256_fmadd_ps(_mm256_cvtepi32_ps(q), LoadFloats(c.firstScale),
                      LoadFloats(c.firstBias)));
  *lead = _mm256_add_epi8(first, Load(c.bang));
  // m = q - d0 * 85^2 and r = w - q * 85^2 side by side in 16-bit halves,
  // modulo 2^32: w + q * (2^16 - 85^2) - d0 * 85^2 * 2^16.
  __m256i pairs = _mm256_sub_epi32(
      _mm256_add_epi32(w, _mm256_mullo_epi32(q, Load(c.k58311))),
      _mm256_mullo_epi32(first, Load(c.k7225High)));
  __m256i high = _mm256_srli_epi16(_mm256_mulhi_epu16(pairs, Load(c.div85)),
                                   DIV85_SHIFT);
  __m256i digits = _mm256_sub_epi16(_mm256_slli_epi16(pairs, 8),
                                    _mm256_mullo_epi16(high, k21759));
  return _mm256_add_epi8(digits, Load(c.bang));
}

// Eight groups, loaded as they lie in memory, as 40 characters at out. Each
// 128-bit half gives 20 characters, stored as two overlapping 16-byte
// pieces: characters 0..15 and 4..19.
QUILBEX_AVX2 inline __attribute__((always_inline)) void Encode8(
    const Avx2Constants& c, __m256i v, __m256i k21759, char* out) {
  __m256i lead;
  __m256i digits =
      GroupDigits8(c, _mm256_shuffle_epi8(v, Load(c.byteSwap)), k21759, &lead);
  __m256i head = _mm256_or_si256(_mm256_shuffle_epi8(digits, Load(c.digitsHead)),
                                 _mm256_shuffle_epi8(lead, Load(c.leadHead)));
  __m256i tail = _mm256_or_si256(_mm256_shuffle_epi8(digits, Load(c.digitsTail)),
                                 _mm256_shuffle_epi8(lead, Load(c.leadTail)));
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
  __m512i w = _mm512_permutexvar_epi8(byteSwap, v);
  // The estimate of w / 85^2 and its correction as with AVX2; this
  // conversion takes unsigned words.
  __m512i q = _mm512_cvttps_epi32(
      _mm512_fmadd_ps(_mm512_cvtepu32_ps(w), _mm512_set1_ps(1.0f / 7225.0f),
                      _mm512_set1_ps(-0.25f)));
  __m512i r = _mm512_sub_epi32(w, _mm512_mullo_epi32(q, k7225));
  __mmask16 over = _mm512_cmpgt_epi32_mask(r, _mm512_set1_epi32(7224));
  q = _mm512_mask_add_epi32(q, over, q, _mm512_set1_epi32(1));
  r = _mm512_mask_sub_epi32(r, over, r, k7225);
  __m512i first = _mm512_cvttps_epi32(
      _mm512_fmadd_ps(_mm512_cvtepi32_ps(q), _mm512_set1_ps(1.0f / 7225.0f),
                      _mm512_set1_ps(0.5f / 7225.0f)));
  __m512i m = _mm512_sub_epi32(q, _mm512_mullo_epi32(first, k7225));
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

// Encodes steps of 16 groups until fewer remain or a step holds a zero
// group; advances in, groups and d past what it encoded. The scalar kernel
// is not called in here, so that the constants stay in registers.
QUILBEX_AVX2 void StepsAvx2(const unsigned char*& inRef, size_t& groupsRef,
                            char*& dRef) {
  // Copies, which the compiler need not reload after each store of text.
  const unsigned char* in = inRef;
  size_t groups = groupsRef;
  char* d = dRef;
  // Hidden from the compiler, which would otherwise turn the multiply into
  // shifts and additions.
  __m256i k21759 = _mm256_set1_epi16(85 * 256 - 1);
  __asm__("" : "+x"(k21759));
  // The constants through a pointer the compiler cannot see through, so
  // that it reads them rather than building them from immediates.
  const Avx2Constants* c = &AVX2;
  __asm__("" : "+r"(c));
  const __m256i zero = _mm256_setzero_si256();
  for (; groups >= 16; groups -= 16, in += 64, d += 80) {
    __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
    __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 32));
    __m256i zeros = _mm256_or_si256(_mm256_cmpeq_epi32(a, zero),
                                    _mm256_cmpeq_epi32(b, zero));
    if (!_mm256_testz_si256(zeros, zeros)) break;
    Encode8(*c, a, k21759, d);
    Encode8(*c, b, k21759, d + 40);
  }
  inRef = in;
  groupsRef = groups;
  dRef = d;
}

QUILBEX_AVX512 void StepsAvx512(const unsigned char*& in, size_t& groups,
                                char*& d) {
  for (; groups >= 16; groups -= 16, in += 64, d += 80) {
    __m512i v = _mm512_loadu_si512(in);
    if (_mm512_test_epi32_mask(v, v) != 0xFFFF) return;
    Encode16(v, d);
  }
}

// The vector steps, with the scalar kernel for steps that hold a zero group
// and for the groups after the last whole step.
size_t StageGroupsWith(void (*steps)(const unsigned char*&, size_t&, char*&),
                       const unsigned char* in, size_t groups, char* stage) {
  char* d = stage;
  for (;;) {
    steps(in, groups, d);
    if (groups < 16) break;
    d += StageGroupsScalar(in, 16, d);
    in += 64;
    groups -= 16;
  }
  d += StageGroupsScalar(in, groups, d);
  return static_cast<size_t>(d - stage);
}

}  // namespace

size_t StageGroupsAvx2(const unsigned char* in, size_t groups, char* stage) {
  return StageGroupsWith(StepsAvx2, in, groups, stage);
}

size_t StageGroupsAvx512(const unsigned char* in, size_t groups, char* stage) {
  return StageGroupsWith(StepsAvx512, in, groups, stage);
}

}  // namespace quilbex

#endif  // QUILBEX_SIMD_AVX
