// The inner loops of the two text encoders, in a plain form and in vector
// forms for x86 processors, and the choice between them. The choice is made
// once, from the features the processor reports, the first time a kernel
// runs; every form gives the same bytes. Internal to the encoders, and to the
// tests and benchmarks that compare the forms.
#ifndef QUILBEX_ENCODE_ENCODER_KERNELS_H
#define QUILBEX_ENCODE_ENCODER_KERNELS_H

#include <cstddef>
#include <cstdint>

// Vector kernels are built for x86 only, and not at all with the build
// option QUILBEX_SIMD=OFF. The 256- and 512-bit ones are left out on
// Windows, where GCC does not align the stack for spilled 32- and 64-byte
// vectors.
#if !defined(QUILBEX_NO_SIMD) && (defined(__x86_64__) || defined(__i386__))
#define QUILBEX_SIMD_SSSE3 1
#if !defined(_WIN32)
#define QUILBEX_SIMD_AVX 1
#endif
#endif

namespace quilbex {

// The forms of a kernel, narrowest first.
enum KernelPath {
  PATH_SCALAR = 0,
  PATH_SSSE3 = 1,
  PATH_SSE41 = 2,
  PATH_AVX2 = 3,        // AVX2 and FMA
  PATH_AVX512VBMI = 4,  // AVX-512 F, BW and VBMI
};
inline constexpr int PATH_COUNT = 5;

enum Kernel { KERNEL_BASE85 = 0, KERNEL_HEX = 1 };

// "scalar", "ssse3", "sse4.1", "avx2" or "avx512vbmi".
const char* PathName(KernelPath path);
// Whether this build has the path for the kernel and the processor runs it.
bool PathAvailable(Kernel kernel, KernelPath path);
// The widest available path: the one the encoders take unless told otherwise.
KernelPath WidestPath(Kernel kernel);
// The path the kernel runs on now.
KernelPath ActivePath(Kernel kernel);
// Makes the kernel run on path from now on; false, and nothing changed, when
// the path is not available.
bool UsePath(Kernel kernel, KernelPath path);

inline uint32_t GroupWord(const unsigned char* b) {
  return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) |
         (uint32_t{b[2]} << 8) | uint32_t{b[3]};
}

// The five base-85 digits of w, most significant first, as characters.
void Ascii85Digits(uint32_t w, char* out);

// Encodes full base-85 groups into stage, without line breaks; an all-zero
// group is the single character z. Returns the number of characters. Runs
// on the active path.
size_t StageGroups(const unsigned char* in, size_t groups, char* stage);

// The two hexadecimal digits of each of n bytes; returns the new end of out.
char* HexBytes(const unsigned char* in, size_t n, char* out);

// Encodes whole hexadecimal lines: the 64 digits of each 32 bytes and a line
// feed. Returns the new end of out. Runs on the active path.
char* HexLines(const unsigned char* in, size_t lines, char* out);

// The forms themselves, for the dispatch. The vector forms take the scalar
// form for what does not fill a whole vector step.
size_t StageGroupsScalar(const unsigned char* in, size_t groups, char* stage);
char* HexLinesScalar(const unsigned char* in, size_t lines, char* out);
#if defined(QUILBEX_SIMD_SSSE3)
char* HexLinesSsse3(const unsigned char* in, size_t lines, char* out);
size_t StageGroupsSse41(const unsigned char* in, size_t groups, char* stage);
#endif
#if defined(QUILBEX_SIMD_AVX)
size_t StageGroupsAvx2(const unsigned char* in, size_t groups, char* stage);
size_t StageGroupsAvx512(const unsigned char* in, size_t groups, char* stage);
char* HexLinesAvx2(const unsigned char* in, size_t lines, char* out);
#endif

}  // namespace quilbex

#endif  // QUILBEX_ENCODE_ENCODER_KERNELS_H
