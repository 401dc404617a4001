// Sequential reading of a page-cached card image through the card streams, against a plain loop
// of 256 KiB preads over the same bytes, measured in the same run.
//
//   streams_bench                      1 GiB image under $TMPDIR (made once, then reused)
//   QU_BENCH_IMAGE_MIB=256 streams_bench
//
// Prints, per way of reading and read size, the best of several rounds and its ratio to the plain
// loop in wall and CPU time (the target is at most 1.2), then runs the same readers as Google
// Benchmark cases (64 KiB reads).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "io/block_intervals.h"
#include "io/card_streams.h"

using namespace XCore;

namespace {

constexpr int32_t kWindow = 256 * 1024;
int32_t gConsumerRead = 64 * 1024;  // what a reader of the stream asks for at a time

int64_t gImageSize = 0;
std::string gImage;
TXBlocks gBlocks;  // a fragmented file over the whole image: 1 MiB runs with a 32 KiB gap after each

std::string ImagePath() {
  const char* tmp = std::getenv("TMPDIR");
  return std::string(tmp && *tmp ? tmp : "/tmp") + "/qu_streams_bench_" + std::to_string(gImageSize >> 20) + "M.img";
}

void MakeImage() {
  struct stat st {};
  if (::stat(gImage.c_str(), &st) == 0 && st.st_size == gImageSize) return;
  std::fprintf(stderr, "making %s ...\n", gImage.c_str());
  int fd = ::open(gImage.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    std::perror("open");
    std::exit(1);
  }
  std::vector<uint8_t> chunk(1 << 20);
  for (int64_t at = 0; at < gImageSize; at += static_cast<int64_t>(chunk.size())) {
    for (size_t i = 0; i < chunk.size(); i += 64) chunk[i] = static_cast<uint8_t>((at + static_cast<int64_t>(i)) >> 6);
    if (::write(fd, chunk.data(), chunk.size()) != static_cast<ssize_t>(chunk.size())) {
      std::perror("write");
      std::exit(1);
    }
  }
  ::close(fd);
}

// Each reader answers a checksum of what it read, so that nothing is optimised away and the
// readers can be compared.
uint64_t Sum(const uint8_t* p, size_t n) {
  uint64_t s = 0;
  for (size_t i = 0; i < n; i += 4096) s += p[i];
  return s;
}

uint64_t PlainPreadWhole() {
  int fd = ::open(gImage.c_str(), O_RDONLY | O_CLOEXEC);
  std::vector<uint8_t> buf(kWindow);
  uint64_t s = 0;
  for (int64_t at = 0; at < gImageSize; at += kWindow) {
    ssize_t n = ::pread(fd, buf.data(), kWindow, at);
    if (n <= 0) break;
    s += Sum(buf.data(), static_cast<size_t>(n));
  }
  ::close(fd);
  return s;
}

uint64_t BufFileStreamWhole() {
  TXBufFileStream stream(gImage, XPlatform::fmOpenRead, kWindow);
  std::vector<uint8_t> buf(gConsumerRead);
  uint64_t s = 0;
  for (int32_t n; (n = stream.Read(buf.data(), gConsumerRead)) > 0;) s += Sum(buf.data(), static_cast<size_t>(n));
  return s;
}

uint64_t PlainPreadIntervals() {
  int fd = ::open(gImage.c_str(), O_RDONLY | O_CLOEXEC);
  std::vector<uint8_t> buf(kWindow);
  uint64_t s = 0;
  for (const TXBlock& b : gBlocks) {
    for (int64_t at = b.Offset, end = b.Offset + b.Size; at < end; at += kWindow) {
      ssize_t n = ::pread(fd, buf.data(), static_cast<size_t>(std::min<int64_t>(kWindow, end - at)), at);
      if (n <= 0) break;
      s += Sum(buf.data(), static_cast<size_t>(n));
    }
  }
  ::close(fd);
  return s;
}

uint64_t BlockStreamIntervals() {
  TXBufFileStream card(gImage, XPlatform::fmOpenRead, kWindow);
  TXBlockStream stream(&card, gBlocks);
  stream.Seek(0, TSeekOrigin::soBeginning);
  std::vector<uint8_t> buf(gConsumerRead);
  uint64_t s = 0;
  for (int32_t n; (n = stream.Read(buf.data(), gConsumerRead)) > 0;) s += Sum(buf.data(), static_cast<size_t>(n));
  return s;
}

double CpuSeconds() {
  struct timespec ts {};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double Seconds(const std::function<uint64_t()>& f, uint64_t& sum) {
  const auto t0 = std::chrono::steady_clock::now();
  sum = f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void Report() {
  struct Way {
    const char* name;
    uint64_t (*run)();
    uint64_t (*plain)();
    int64_t bytes;
  };
  const Way ways[] = {
      {"TXBufFileStream, whole image", BufFileStreamWhole, PlainPreadWhole, gImageSize},
      {"TXBlockStream over a file's intervals", BlockStreamIntervals, PlainPreadIntervals, gBlocks.TotalSize},
  };
  std::printf("image: %s (%lld MiB, page-cached); plain loop: 256 KiB preads over the same bytes\n", gImage.c_str(),
              static_cast<long long>(gImageSize >> 20));
  for (int32_t readSize : {64 * 1024, 256 * 1024}) {
    gConsumerRead = readSize;
    for (const Way& w : ways) {
      double best = 1e9, bestPlain = 1e9, cpu = 1e9, cpuPlain = 1e9;
      uint64_t s1 = 0, s2 = 0;
      for (int round = 0; round < 7; ++round) {  // interleaved, best of seven
        double c0 = CpuSeconds();
        bestPlain = std::min(bestPlain, Seconds(w.plain, s1));
        double c1 = CpuSeconds();
        best = std::min(best, Seconds(w.run, s2));
        double c2 = CpuSeconds();
        cpuPlain = std::min(cpuPlain, c1 - c0);
        cpu = std::min(cpu, c2 - c1);
      }
      const double mib = static_cast<double>(w.bytes) / 1048576.0;
      std::printf("%-38s reads of %3d KiB: %6.1f ms (%5.0f MiB/s), plain %6.1f ms (%5.0f MiB/s): ratio %.2f wall, %.2f cpu%s\n",
                  w.name, readSize / 1024, best * 1e3, mib / best, bestPlain * 1e3, mib / bestPlain, best / bestPlain,
                  cpu / cpuPlain, s1 == s2 ? "" : "  CHECKSUM MISMATCH");
    }
  }
  gConsumerRead = 64 * 1024;
  std::fflush(stdout);
}

void Run(benchmark::State& state, uint64_t (*f)(), int64_t bytes) {
  for (auto _ : state) benchmark::DoNotOptimize(f());
  state.SetBytesProcessed(state.iterations() * bytes);
}

}  // namespace

int main(int argc, char** argv) {
  const char* mib = std::getenv("QU_BENCH_IMAGE_MIB");
  gImageSize = static_cast<int64_t>(mib && std::atoi(mib) > 0 ? std::atoi(mib) : 1024) << 20;
  gImage = ImagePath();
  MakeImage();
  for (int64_t at = 0; at < gImageSize; at += 1 << 20) gBlocks.Add(at, std::min<int64_t>((1 << 20) - 32768, gImageSize - at));
  PlainPreadWhole();  // into the page cache

  Report();

  benchmark::RegisterBenchmark("PlainPread/whole", Run, PlainPreadWhole, gImageSize)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("TXBufFileStream/whole", Run, BufFileStreamWhole, gImageSize)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("PlainPread/intervals", Run, PlainPreadIntervals, gBlocks.TotalSize)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("TXBlockStream/intervals", Run, BlockStreamIntervals, gBlocks.TotalSize)->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
