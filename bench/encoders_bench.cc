// Throughput of the data section encoders and the raw copy on data in
// memory, in bytes of JPEG input per second.
#include <cstdio>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "eps/encoders.h"

namespace {

std::vector<unsigned char> RandomBytes(size_t n) {
  std::mt19937 random(42);
  std::vector<unsigned char> data(n);
  for (auto& b : data) b = static_cast<unsigned char>(random());
  return data;
}

constexpr size_t BLOCK = 256 * 1024;  // the encoders' own block size

using BlockEncoder = size_t (*)(quilbex::TextEncoder&, const unsigned char*, size_t,
                                char*);

// One block of the encoders' size, encoded over and over.
void EncodeBlocks(benchmark::State& state, BlockEncoder encode, size_t bound) {
  std::vector<unsigned char> data = RandomBytes(BLOCK);
  std::vector<char> out(bound);
  quilbex::TextEncoder encoder;
  for (auto _ : state) {
    benchmark::DoNotOptimize(encode(encoder, data.data(), data.size(), out.data()));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(BLOCK));
}

void BM_ASCII85Block(benchmark::State& state) {
  EncodeBlocks(state, quilbex::ASCII85EncodeBlock, quilbex::ASCII85BlockBound(BLOCK));
}
void BM_HexBlock(benchmark::State& state) {
  EncodeBlocks(state, quilbex::HexEncodeBlock, quilbex::HexBlockBound(BLOCK));
}
BENCHMARK(BM_ASCII85Block);
BENCHMARK(BM_HexBlock);

// The whole stream path, from an in-memory file to /dev/null.
void StreamTo(benchmark::State& state,
              quilbex::DataResult (*encode)(FILE*, FILE*)) {
  const size_t size = 16 * 1024 * 1024;
  std::vector<unsigned char> data = RandomBytes(size);
  FILE* in = std::tmpfile();
  std::fwrite(data.data(), 1, data.size(), in);
  FILE* out = std::fopen("/dev/null", "wb");
  for (auto _ : state) {
    std::rewind(in);
    if (encode(in, out) != quilbex::DATA_OK) state.SkipWithError("stream failed");
  }
  std::fclose(in);
  std::fclose(out);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}

void BM_ASCII85Stream(benchmark::State& state) { StreamTo(state, quilbex::ASCII85Encode); }
void BM_HexStream(benchmark::State& state) { StreamTo(state, quilbex::HexEncode); }
void BM_RawCopyStream(benchmark::State& state) { StreamTo(state, quilbex::CopyRaw); }
BENCHMARK(BM_ASCII85Stream)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HexStream)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawCopyStream)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
