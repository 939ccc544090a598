// The plain kernels, which every vector form must match byte for byte, and
// the choice of path.
#include "encode/encoder_kernels.h"

#include <atomic>
#include <cstring>

namespace quilbex {

namespace {

// The two base-85 digits of every value below 85^2, as characters: a group
// then needs two divisions instead of four.
struct Base85Pairs {
  char pairs[7225][2];
  Base85Pairs() {
    for (int v = 0; v < 7225; ++v) {
      pairs[v][0] = static_cast<char>('!' + v / 85);
      pairs[v][1] = static_cast<char>('!' + v % 85);
    }
  }
};
const Base85Pairs BASE85;

}  // namespace

// Unsigned 32-bit division by a constant becomes a multiplication.
void Ascii85Digits(uint32_t w, char* out) {
  uint32_t high = w / 7225u;  // digits 0..2; below 594 471
  uint32_t low = w - high * 7225u;  // digits 3 and 4
  uint32_t first = high / 7225u;  // digit 0; below 83
  uint32_t middle = high - first * 7225u;  // digits 1 and 2
  out[0] = static_cast<char>('!' + first);
  std::memcpy(out + 1, BASE85.pairs[middle], 2);
  std::memcpy(out + 3, BASE85.pairs[low], 2);
}

namespace {

// Two digits per byte, looked up at once.
struct HexTable {
  char pairs[256][2];
  HexTable() {
    const char digits[] = "0123456789ABCDEF";
    for (int b = 0; b < 256; ++b) {
      pairs[b][0] = digits[b >> 4];
      pairs[b][1] = digits[b & 0x0F];
    }
  }
};
const HexTable HEX;

using StageKernel = size_t (*)(const unsigned char*, size_t, char*);
using LinesKernel = char* (*)(const unsigned char*, size_t, char*);

// Each kernel's forms by path; null where a path has no form of its own.
constexpr StageKernel STAGE_KERNELS[PATH_COUNT] = {
    StageGroupsScalar, nullptr,
#if defined(QUILBEX_SIMD_SSSE3)
    StageGroupsSse41,
#else
    nullptr,
#endif
#if defined(QUILBEX_SIMD_AVX)
    StageGroupsAvx2, StageGroupsAvx512,
#else
    nullptr, nullptr,
#endif
};
constexpr LinesKernel HEX_KERNELS[PATH_COUNT] = {
    HexLinesScalar,
#if defined(QUILBEX_SIMD_SSSE3)
    HexLinesSsse3,
#else
    nullptr,
#endif
    nullptr,
#if defined(QUILBEX_SIMD_AVX)
    HexLinesAvx2,
#else
    nullptr,
#endif
    nullptr,
};

bool CpuRuns(KernelPath path) {
#if defined(QUILBEX_SIMD_SSSE3)
  // The library's feature record is filled by a constructor; this call
  // makes sure it is filled even if a kernel runs before that one.
  __builtin_cpu_init();
  switch (path) {
    case PATH_SCALAR:
      return true;
    case PATH_SSSE3:
      return __builtin_cpu_supports("ssse3");
    case PATH_SSE41:
      return __builtin_cpu_supports("ssse3") &&
             __builtin_cpu_supports("sse4.1");
    case PATH_AVX2:
      return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    case PATH_AVX512VBMI:
      return __builtin_cpu_supports("avx512f") &&
             __builtin_cpu_supports("avx512bw") &&
             __builtin_cpu_supports("avx512vbmi");
  }
  return false;
#else
  return path == PATH_SCALAR;
#endif
}

// The path of each kernel, chosen at the first call of a kernel; -1 until
// then. Conversions run on several threads at once: the processor's
// features are read once (a function-local constant, which C++ initialises
// under a lock), and relaxed atomics keep the choice free of data races.
std::atomic<int> activePath[2] = {{-1}, {-1}};

KernelPath Active(Kernel kernel) {
  int path = activePath[kernel].load(std::memory_order_relaxed);
  if (path < 0) {
    static const KernelPath WIDEST[2] = {WidestPath(KERNEL_BASE85),
                                         WidestPath(KERNEL_HEX)};
    path = static_cast<int>(WIDEST[kernel]);
    int unset = -1;
    // A path set meanwhile by UsePath stays.
    if (!activePath[kernel].compare_exchange_strong(
            unset, path, std::memory_order_relaxed)) {
      path = unset;
    }
  }
  return static_cast<KernelPath>(path);
}

}  // namespace

const char* PathName(KernelPath path) {
  switch (path) {
    case PATH_SCALAR:
      return "scalar";
    case PATH_SSSE3:
      return "ssse3";
    case PATH_SSE41:
      return "sse4.1";
    case PATH_AVX2:
      return "avx2";
    case PATH_AVX512VBMI:
      return "avx512vbmi";
  }
  return "?";
}

bool PathAvailable(Kernel kernel, KernelPath path) {
  int index = static_cast<int>(path);
  if (index < 0 || index >= PATH_COUNT) return false;
  bool built = kernel == KERNEL_BASE85 ? STAGE_KERNELS[path] != nullptr
                                       : HEX_KERNELS[path] != nullptr;
  return built && CpuRuns(path);
}

KernelPath WidestPath(Kernel kernel) {
  for (int p = PATH_COUNT - 1; p > PATH_SCALAR; --p) {
    if (PathAvailable(kernel, static_cast<KernelPath>(p))) {
      return static_cast<KernelPath>(p);
    }
  }
  return PATH_SCALAR;
}

KernelPath ActivePath(Kernel kernel) { return Active(kernel); }

bool UsePath(Kernel kernel, KernelPath path) {
  if (!PathAvailable(kernel, path)) return false;
  activePath[kernel].store(static_cast<int>(path), std::memory_order_relaxed);
  return true;
}

size_t StageGroups(const unsigned char* in, size_t groups, char* stage) {
  return STAGE_KERNELS[Active(KERNEL_BASE85)](in, groups, stage);
}

char* HexLines(const unsigned char* in, size_t lines, char* out) {
  return HEX_KERNELS[Active(KERNEL_HEX)](in, lines, out);
}

size_t StageGroupsScalar(const unsigned char* in, size_t groups, char* stage) {
  char* d = stage;
  for (size_t g = 0; g < groups; ++g, in += 4) {
    uint32_t w = GroupWord(in);
    Ascii85Digits(w, d);
    if (w == 0) d[0] = 'z';
    d += w == 0 ? 1 : 5;
  }
  return static_cast<size_t>(d - stage);
}

char* HexBytes(const unsigned char* in, size_t n, char* d) {
  const unsigned char* end = in + n;
  // Four bytes' digits gathered and stored as one 8-byte piece.
  for (; end - in >= 4; in += 4, d += 8) {
    char piece[8];
    std::memcpy(piece, HEX.pairs[in[0]], 2);
    std::memcpy(piece + 2, HEX.pairs[in[1]], 2);
    std::memcpy(piece + 4, HEX.pairs[in[2]], 2);
    std::memcpy(piece + 6, HEX.pairs[in[3]], 2);
    std::memcpy(d, piece, 8);
  }
  for (; in < end; ++in, d += 2) std::memcpy(d, HEX.pairs[*in], 2);
  return d;
}

char* HexLinesScalar(const unsigned char* in, size_t lines, char* out) {
  for (size_t i = 0; i < lines; ++i, in += 32) {
    out = HexBytes(in, 32, out);
    *out++ = '\n';
  }
  return out;
}

}  // namespace quilbex
