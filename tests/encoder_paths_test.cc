// Every kernel path the processor runs against the plain reference encoders,
// and the choice of path against the processor's own feature flags.
#include <cstring>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "encode/encoder_kernels.h"
#include "encode/encoders.h"
#include "support.h"

namespace {

using quilbex::KernelPath;
using quilbex_test::Bytes;

std::vector<KernelPath> AvailablePaths(quilbex::Kernel kernel) {
  std::vector<KernelPath> paths;
  for (int p = 0; p < quilbex::PATH_COUNT; ++p) {
    if (quilbex::PathAvailable(kernel, static_cast<KernelPath>(p))) {
      paths.push_back(static_cast<KernelPath>(p));
    }
  }
  return paths;
}

// Each test may switch paths; the next one starts from the default again.
class EncoderPaths : public ::testing::Test {
 protected:
  void TearDown() override {
    quilbex::UsePath(quilbex::KERNEL_BASE85, quilbex::WidestPath(quilbex::KERNEL_BASE85));
    quilbex::UsePath(quilbex::KERNEL_HEX, quilbex::WidestPath(quilbex::KERNEL_HEX));
  }
};

// The whole text of data, handed to the block encoder in the given pieces
// (the rest in one piece), with the end marker.
std::string Encode(quilbex::Kernel kernel, const Bytes& data,
                   const std::vector<size_t>& pieces = {}) {
  const bool hex = kernel == quilbex::KERNEL_HEX;
  quilbex::TextEncoder encoder;
  std::string out = hex ? "\n" : "";
  size_t at = 0;
  for (size_t i = 0; at < data.size() || i == 0; ++i) {
    size_t n = i < pieces.size() ? std::min(pieces[i], data.size() - at) : data.size() - at;
    size_t bound = hex ? quilbex::HexBlockBound(n) : quilbex::ASCII85BlockBound(n);
    // Guard bytes past the bound catch any write beyond it.
    std::string buffer(bound + 64, '#');
    size_t written =
        hex ? quilbex::HexEncodeBlock(encoder, data.data() + at, n, &buffer[0])
            : quilbex::ASCII85EncodeBlock(encoder, data.data() + at, n, &buffer[0]);
    EXPECT_LE(written, bound);
    EXPECT_EQ(buffer.substr(bound), std::string(64, '#'));
    out.append(buffer, 0, written);
    at += n;
  }
  char tail[quilbex::FINISH_BOUND];
  size_t n = hex ? quilbex::HexFinish(encoder, tail) : quilbex::ASCII85Finish(encoder, tail);
  return out + std::string(tail, n);
}

std::string Reference(quilbex::Kernel kernel, const Bytes& data) {
  return kernel == quilbex::KERNEL_HEX ? quilbex_test::ReferenceHex(data)
                                       : quilbex_test::ReferenceASCII85(data);
}

enum Fill { RANDOM, ZERO_HEAVY, ALL_ZERO, ALL_FF };

Bytes Filled(Fill fill, size_t n, std::mt19937& random) {
  Bytes data(n);
  for (auto& b : data) {
    switch (fill) {
      case RANDOM: b = static_cast<unsigned char>(random()); break;
      case ZERO_HEAVY: b = static_cast<unsigned char>(random() % 4 == 0 ? random() : 0); break;
      case ALL_ZERO: b = 0; break;
      case ALL_FF: b = 0xFF; break;
    }
  }
  return data;
}

// Pieces of 1 to maxPiece bytes covering n.
std::vector<size_t> RandomPieces(size_t n, size_t maxPiece, std::mt19937& random) {
  std::vector<size_t> pieces;
  for (size_t left = n; left > 0;) {
    size_t piece = std::min<size_t>(left, 1 + random() % maxPiece);
    pieces.push_back(piece);
    left -= piece;
  }
  return pieces;
}

const quilbex::Kernel KERNELS[] = {quilbex::KERNEL_BASE85, quilbex::KERNEL_HEX};

TEST_F(EncoderPaths, MatchTheReferenceAtEveryLengthUpTo300) {
  std::mt19937 random(1216);
  for (quilbex::Kernel kernel : KERNELS) {
    for (KernelPath path : AvailablePaths(kernel)) {
      ASSERT_TRUE(quilbex::UsePath(kernel, path));
      for (Fill fill : {RANDOM, ZERO_HEAVY, ALL_ZERO, ALL_FF}) {
        for (size_t n = 0; n <= 300; ++n) {
          SCOPED_TRACE(std::string(quilbex::PathName(path)) + " fill " +
                       std::to_string(fill) + " length " + std::to_string(n));
          Bytes data = Filled(fill, n, random);
          std::string expected = Reference(kernel, data);
          EXPECT_EQ(Encode(kernel, data), expected);
          EXPECT_EQ(Encode(kernel, data, RandomPieces(n, 70, random)), expected);
        }
      }
    }
  }
}

TEST_F(EncoderPaths, MatchTheReferenceOnLargeBlocks) {
  std::mt19937 random(85);
  for (Fill fill : {RANDOM, ZERO_HEAVY}) {
    // Larger than the encoders' 256 KiB block, a multiple of neither 4 nor 32.
    Bytes data = Filled(fill, 1024 * 1024 + 5, random);
    for (quilbex::Kernel kernel : KERNELS) {
      std::string expected = Reference(kernel, data);
      for (KernelPath path : AvailablePaths(kernel)) {
        SCOPED_TRACE(std::string(quilbex::PathName(path)) + " fill " + std::to_string(fill));
        ASSERT_TRUE(quilbex::UsePath(kernel, path));
        EXPECT_EQ(Encode(kernel, data), expected);
        EXPECT_EQ(Encode(kernel, data, RandomPieces(data.size(), 300 * 1024, random)), expected);
        EXPECT_EQ(Encode(kernel, data, RandomPieces(data.size(), 200, random)), expected);
      }
    }
  }
}

// A vector step holds 16 groups; a zero group, written as z, anywhere in it
// sends that step to the scalar kernel. One or two zero groups at every
// position of four steps, with the groups starting 0 to 3 bytes into the
// first block.
TEST_F(EncoderPaths, ZeroGroupsAtEveryPositionOfAVectorStep) {
  std::mt19937 random(4);
  Bytes base(4 * 64 + 3);
  for (auto& b : base) b = static_cast<unsigned char>(1 + random() % 255);
  for (KernelPath path : AvailablePaths(quilbex::KERNEL_BASE85)) {
    ASSERT_TRUE(quilbex::UsePath(quilbex::KERNEL_BASE85, path));
    for (size_t offset = 0; offset < 4; ++offset) {
      for (size_t first = 0; first < 64; ++first) {
        for (size_t second : {first, first + 1, first + 16, (first * 7) % 64}) {
          Bytes data = base;
          for (size_t g : {first, second}) {
            if (g < 64) std::memset(&data[offset + 4 * g], 0, 4);
          }
          SCOPED_TRACE(std::string(quilbex::PathName(path)) + " offset " +
                       std::to_string(offset) + " zero groups " + std::to_string(first) +
                       ", " + std::to_string(second));
          std::vector<size_t> pieces;
          if (offset > 0) pieces.push_back(offset);
          EXPECT_EQ(Encode(quilbex::KERNEL_BASE85, data, pieces),
                    quilbex_test::ReferenceASCII85(data));
        }
      }
    }
  }
}

// The five digits of w, by plain division.
void PlainDigits(uint32_t w, char* out) {
  for (int k = 4; k >= 0; --k) {
    out[k] = static_cast<char>('!' + w % 85);
    w /= 85;
  }
}

void PutWord(uint32_t w, unsigned char* b) {
  b[0] = static_cast<unsigned char>(w >> 24);
  b[1] = static_cast<unsigned char>(w >> 16);
  b[2] = static_cast<unsigned char>(w >> 8);
  b[3] = static_cast<unsigned char>(w);
}

// The vector kernels estimate w / 85^2 and correct by one; the words where a
// quotient changes are where an estimate goes wrong. Every multiple of 85^2,
// and its neighbours, plus those of 85^3 and 85^4 and the largest words.
TEST_F(EncoderPaths, Base85DigitsAtEveryQuotientBoundary) {
  std::vector<uint32_t> words;
  for (uint64_t k = 0; k * 7225 <= 0xFFFFFFFFu; ++k) {
    for (int64_t delta : {-2, -1, 0, 1, 2}) {
      int64_t w = static_cast<int64_t>(k * 7225) + delta;
      if (w >= 1 && w <= 0xFFFFFFFFll) words.push_back(static_cast<uint32_t>(w));
    }
  }
  for (uint64_t power : {614125ull, 52200625ull}) {
    for (uint64_t k = 1; k * power <= 0xFFFFFFFFu; ++k) {
      words.push_back(static_cast<uint32_t>(k * power - 1));
      words.push_back(static_cast<uint32_t>(k * power + 1));
    }
  }
  for (uint32_t w = 0xFFFFFFFFu; w > 0xFFFFFF00u; --w) words.push_back(w);
  words.resize(words.size() / 16 * 16);

  Bytes in(4 * words.size());
  std::string expected(5 * words.size(), '?');
  for (size_t i = 0; i < words.size(); ++i) {
    PutWord(words[i], &in[4 * i]);
    PlainDigits(words[i], &expected[5 * i]);
  }
  std::string stage(expected.size(), '?');
  for (KernelPath path : AvailablePaths(quilbex::KERNEL_BASE85)) {
    ASSERT_TRUE(quilbex::UsePath(quilbex::KERNEL_BASE85, path));
    size_t n = 0;
    for (size_t g = 0; g < words.size(); g += 1024) {
      n += quilbex::StageGroups(&in[4 * g], std::min<size_t>(1024, words.size() - g), &stage[n]);
    }
    ASSERT_EQ(n, expected.size()) << quilbex::PathName(path);
    for (size_t i = 0; i < words.size(); ++i) {
      ASSERT_EQ(stage.substr(5 * i, 5), expected.substr(5 * i, 5))
          << quilbex::PathName(path) << " word " << words[i];
    }
  }
}

// Every one of the 2^32 group words through each vector path, against the
// scalar kernel. Unoptimised builds (the sanitizer build) take every 251st
// block of words only, which would otherwise take many minutes.
TEST_F(EncoderPaths, Base85VectorPathsAgreeOnEveryWord) {
#if defined(__OPTIMIZE__)
  const uint64_t stride = 1;
#else
  const uint64_t stride = 251;
#endif
  constexpr size_t GROUPS = 1024;
  std::vector<KernelPath> paths = AvailablePaths(quilbex::KERNEL_BASE85);
  if (paths.size() < 2) GTEST_SKIP() << "no vector path for base-85 on this processor or build";
  unsigned char in[4 * GROUPS];
  char expected[5 * GROUPS];
  char got[5 * GROUPS];
  uint64_t checked = 0;
  for (uint64_t start = 0; start < (1ull << 32); start += GROUPS * stride) {
    for (size_t i = 0; i < GROUPS; ++i) PutWord(static_cast<uint32_t>(start + i), &in[4 * i]);
    size_t n = quilbex::StageGroupsScalar(in, GROUPS, expected);
    for (KernelPath path : paths) {
      if (path == quilbex::PATH_SCALAR) continue;
      ASSERT_TRUE(quilbex::UsePath(quilbex::KERNEL_BASE85, path));
      ASSERT_EQ(quilbex::StageGroups(in, GROUPS, got), n);
      if (std::memcmp(got, expected, n) != 0) {
        FAIL() << quilbex::PathName(path) << " differs in the words from " << start;
      }
    }
    checked += GROUPS;
  }
  std::printf("checked %llu words on %zu vector paths\n",
              static_cast<unsigned long long>(checked), paths.size() - 1);
}

// The feature flags the kernel reports for this processor, or an empty set
// where there is no /proc/cpuinfo.
std::set<std::string> CpuFlags() {
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string line;
  std::set<std::string> flags;
  while (std::getline(cpuinfo, line)) {
    if (line.compare(0, 5, "flags") != 0) continue;
    std::istringstream words(line.substr(line.find(':') + 1));
    std::string flag;
    while (words >> flag) flags.insert(flag);
    break;
  }
  return flags;
}

TEST_F(EncoderPaths, DispatchTakesTheWidestPathTheProcessorReports) {
  std::set<std::string> flags = CpuFlags();
  if (flags.empty()) GTEST_SKIP() << "no /proc/cpuinfo flags to compare with";
  // Unused in a build without vector kernels, where only scalar is expected.
  [[maybe_unused]] auto has = [&](const char* flag) { return flags.count(flag) > 0; };
  KernelPath base85 = quilbex::PATH_SCALAR;
  KernelPath hex = quilbex::PATH_SCALAR;
#if defined(QUILBEX_SIMD_SSSE3)
  if (has("ssse3")) hex = quilbex::PATH_SSSE3;
  if (has("ssse3") && has("sse4_1")) base85 = quilbex::PATH_SSE41;
#endif
#if defined(QUILBEX_SIMD_AVX)
  bool avx2 = has("avx2") && has("fma");
  bool avx512 = has("avx512f") && has("avx512bw") && has("avx512vbmi");
  if (avx2) base85 = hex = quilbex::PATH_AVX2;
  if (avx512 && avx2) base85 = quilbex::PATH_AVX512VBMI;
#endif
  EXPECT_EQ(quilbex::WidestPath(quilbex::KERNEL_BASE85), base85);
  EXPECT_EQ(quilbex::WidestPath(quilbex::KERNEL_HEX), hex);
  EXPECT_EQ(quilbex::ActivePath(quilbex::KERNEL_BASE85), base85);
  EXPECT_EQ(quilbex::ActivePath(quilbex::KERNEL_HEX), hex);

  // No path wider than the widest is offered, and none is taken on request.
  for (quilbex::Kernel kernel : KERNELS) {
    std::string names;
    std::string skipped;
    for (int p = 0; p < quilbex::PATH_COUNT; ++p) {
      KernelPath path = static_cast<KernelPath>(p);
      bool available = quilbex::PathAvailable(kernel, path);
      if (path > quilbex::WidestPath(kernel)) {
        EXPECT_FALSE(available) << quilbex::PathName(path);
        EXPECT_FALSE(quilbex::UsePath(kernel, path)) << quilbex::PathName(path);
        EXPECT_EQ(quilbex::ActivePath(kernel), quilbex::WidestPath(kernel));
      }
      (available ? names : skipped) += std::string(" ") + quilbex::PathName(path);
    }
    // The differential tests run every available path; the others are
    // skipped on this processor or build (or do not exist for the kernel).
    std::printf("%s kernel runs on %s (tested here:%s; not run here:%s)\n",
                kernel == quilbex::KERNEL_HEX ? "hexadecimal" : "base-85",
                quilbex::PathName(quilbex::ActivePath(kernel)), names.c_str(),
                skipped.empty() ? " none" : skipped.c_str());
  }
  // The scalar path is always there, and taking it changes what runs.
  EXPECT_TRUE(quilbex::UsePath(quilbex::KERNEL_BASE85, quilbex::PATH_SCALAR));
  EXPECT_EQ(quilbex::ActivePath(quilbex::KERNEL_BASE85), quilbex::PATH_SCALAR);
  EXPECT_EQ(quilbex::ActivePath(quilbex::KERNEL_HEX), hex);
}

}  // namespace
