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

constexpr size_t BLOCK = 128 * 1024;

void BM_ASCII85Block(benchmark::State& state) {
  std::vector<unsigned char> data = RandomBytes(BLOCK);
  std::vector<char> out(quilbex::ASCII85BlockBound(BLOCK));
  quilbex::TextEncoder encoder;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        quilbex::ASCII85EncodeBlock(encoder, data.data(), data.size(), out.data()));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(BLOCK));
}
BENCHMARK(BM_ASCII85Block);

void BM_HexBlock(benchmark::State& state) {
  std::vector<unsigned char> data = RandomBytes(BLOCK);
  std::vector<char> out(quilbex::HexBlockBound(BLOCK));
  quilbex::TextEncoder encoder;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        quilbex::HexEncodeBlock(encoder, data.data(), data.size(), out.data()));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(BLOCK));
}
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
