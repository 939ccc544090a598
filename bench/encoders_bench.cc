// Throughput of the data section encoders and the raw copy on data in
// memory, in bytes of JPEG input per second, on each kernel path the
// processor runs (the name ends in the path: BM_ASCII85Block/avx2).
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "encode/encoder_kernels.h"
#include "encode/encoders.h"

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

// The base-85 kernel alone, without the line breaks: what cutting lines
// costs is the difference to the block encoder.
void StageBlocks(benchmark::State& state) {
  std::vector<unsigned char> data = RandomBytes(BLOCK);
  std::vector<char> stage(5 * 1024);
  for (auto _ : state) {
    for (size_t at = 0; at < BLOCK; at += 4 * 1024) {
      benchmark::DoNotOptimize(quilbex::StageGroups(data.data() + at, 1024, stage.data()));
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(BLOCK));
}

// The whole stream path, from an in-memory file to /dev/null.
void StreamTo(benchmark::State& state,
              quilbex::DataResult (*encode)(FILE*, FILE*, const quilbex::DataSpan&)) {
  const size_t size = 16 * 1024 * 1024;
  std::vector<unsigned char> data = RandomBytes(size);
  FILE* in = std::tmpfile();
  std::fwrite(data.data(), 1, data.size(), in);
  FILE* out = std::fopen("/dev/null", "wb");
  for (auto _ : state) {
    std::rewind(in);
    if (encode(in, out, quilbex::DataSpan()) != quilbex::DATA_OK) state.SkipWithError("stream failed");
  }
  std::fclose(in);
  std::fclose(out);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}

void BM_RawCopyStream(benchmark::State& state) { StreamTo(state, quilbex::CopyRawSpan); }
BENCHMARK(BM_RawCopyStream)->Unit(benchmark::kMillisecond);

// Runs a benchmark on one path, then puts the widest path back.
template <typename Run>
void OnPath(benchmark::State& state, quilbex::Kernel kernel, quilbex::KernelPath path,
            Run run) {
  quilbex::UsePath(kernel, path);
  run(state);
  quilbex::UsePath(kernel, quilbex::WidestPath(kernel));
}

void RegisterPaths() {
  for (int p = 0; p < quilbex::PATH_COUNT; ++p) {
    auto path = static_cast<quilbex::KernelPath>(p);
    std::string name = quilbex::PathName(path);
    if (quilbex::PathAvailable(quilbex::KERNEL_BASE85, path)) {
      benchmark::RegisterBenchmark(("BM_ASCII85Block/" + name).c_str(), [=](benchmark::State& s) {
        OnPath(s, quilbex::KERNEL_BASE85, path, [](benchmark::State& st) {
          EncodeBlocks(st, quilbex::ASCII85EncodeBlock, quilbex::ASCII85BlockBound(BLOCK));
        });
      });
      benchmark::RegisterBenchmark(("BM_ASCII85Stage/" + name).c_str(), [=](benchmark::State& s) {
        OnPath(s, quilbex::KERNEL_BASE85, path, StageBlocks);
      });
      benchmark::RegisterBenchmark(("BM_ASCII85Stream/" + name).c_str(), [=](benchmark::State& s) {
        OnPath(s, quilbex::KERNEL_BASE85, path,
               [](benchmark::State& st) { StreamTo(st, quilbex::ASCII85Encode); });
      })->Unit(benchmark::kMillisecond);
    }
    if (quilbex::PathAvailable(quilbex::KERNEL_HEX, path)) {
      benchmark::RegisterBenchmark(("BM_HexBlock/" + name).c_str(), [=](benchmark::State& s) {
        OnPath(s, quilbex::KERNEL_HEX, path, [](benchmark::State& st) {
          EncodeBlocks(st, quilbex::HexEncodeBlock, quilbex::HexBlockBound(BLOCK));
        });
      });
      benchmark::RegisterBenchmark(("BM_HexStream/" + name).c_str(), [=](benchmark::State& s) {
        OnPath(s, quilbex::KERNEL_HEX, path,
               [](benchmark::State& st) { StreamTo(st, quilbex::HexEncode); });
      })->Unit(benchmark::kMillisecond);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  // The path each kernel takes by itself on this processor; the rows below
  // run every available one.
  for (quilbex::Kernel kernel : {quilbex::KERNEL_BASE85, quilbex::KERNEL_HEX}) {
    std::printf("%s kernel chose %s\n",
                kernel == quilbex::KERNEL_HEX ? "hexadecimal" : "base-85",
                quilbex::PathName(quilbex::ActivePath(kernel)));
  }
  RegisterPaths();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
