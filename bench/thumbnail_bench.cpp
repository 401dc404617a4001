// Thumbnails of camera JPEGs: LoadThumbnail (DCT-scaled decode with the fast IDCT and upsampling,
// then a smooth scale to 72 x 54) against a plain full-size decode followed by the same scale, on
// 12- and 24-megapixel pictures, in one run. Both read the file from a card stream into memory
// first and both run the whole entropy decoding. Prints the per-file times and the ratio.
//
//   thumbnail_bench [--benchmark_min_time=2] [google benchmark flags]
#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <QImage>

#include <cstdio>
#include <map>
#include <string>

#include "../tests/fixtures/media/media_fixtures.h"
#include "io/block_intervals.h"
#include "platform/stream.h"
#include "recovery/jpeg_recogniser.h"

namespace {

struct Picture {
  QuMedia::Bytes bytes;
  XPlatform::TMemoryStream card;  // the file at a cluster boundary of a small "card"
  XCore::TXBlocks blocks;
};

Picture& PictureOf(int megapixels) {
  static std::map<int, Picture> cache;
  auto it = cache.find(megapixels);
  if (it != cache.end()) return it->second;
  Picture& p = cache[megapixels];
  const int w = megapixels == 12 ? 4000 : 6000, h = megapixels == 12 ? 3000 : 4000;
  p.bytes = QuMedia::CameraJpeg(w, h, {.make = "Canon", .model = "Canon EOS 2000D", .quality = 92, .seed = uint64_t(megapixels)});
  const int64_t at = 32768;
  p.card.SetSize(at);
  p.card.SetPosition(at);
  p.card.WriteBuffer(p.bytes.data(), int64_t(p.bytes.size()));
  p.blocks.Add(at, int64_t(p.bytes.size()));
  std::fprintf(stderr, "%d MP camera JPEG: %dx%d, %.1f MB\n", megapixels, w, h, double(p.bytes.size()) / 1e6);
  return p;
}

void BM_LoadThumbnail(benchmark::State& state) {
  Picture& p = PictureOf(int(state.range(0)));
  XDR::TXDRScanFormatJPG jpg;
  for (auto _ : state) {
    QImage thumb;
    QSize size;
    if (!jpg.LoadThumbnail(size, thumb, p.blocks, p.card) || thumb.size() != XDR::FitPictureSize(size, XDR::ThumbnailSize))
      state.SkipWithError("no thumbnail");
    benchmark::DoNotOptimize(thumb.constBits());
  }
}

// The plain way: copy the file, decode it at full size (the library's default, accurate IDCT and
// smooth upsampling), then scale smoothly to the fitted size.
void BM_FullDecodeAndScale(benchmark::State& state) {
  Picture& p = PictureOf(int(state.range(0)));
  tjhandle tj = tjInitDecompress();
  for (auto _ : state) {
    XPlatform::TMemoryStream memory;
    memory.Bytes().reserve(size_t(p.blocks.TotalSize));
    p.blocks.CopyTo(p.card, memory);
    int w = 0, h = 0, ss = 0, cs = 0;
    tjDecompressHeader3(tj, memory.Memory(), (unsigned long)memory.GetSize(), &w, &h, &ss, &cs);
    QImage full(w, h, QImage::Format_RGB32);
    if (tjDecompress2(tj, memory.Memory(), (unsigned long)memory.GetSize(), full.bits(), w, int(full.bytesPerLine()), h, TJPF_BGRX, 0) != 0)
      state.SkipWithError("decode failed");
    QImage thumb = full.scaled(XDR::FitPictureSize(QSize(w, h), XDR::ThumbnailSize), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    benchmark::DoNotOptimize(thumb.constBits());
  }
  tjDestroy(tj);
}

// What a plain Qt program would do: QImage's own JPEG reader at full size, then the same scale.
void BM_QtDecodeAndScale(benchmark::State& state) {
  Picture& p = PictureOf(int(state.range(0)));
  for (auto _ : state) {
    XPlatform::TMemoryStream memory;
    memory.Bytes().reserve(size_t(p.blocks.TotalSize));
    p.blocks.CopyTo(p.card, memory);
    QImage full = QImage::fromData(memory.Memory(), int(memory.GetSize()), "JPG");
    QImage thumb = full.scaled(XDR::FitPictureSize(full.size(), XDR::ThumbnailSize), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    benchmark::DoNotOptimize(thumb.constBits());
  }
}

BENCHMARK(BM_LoadThumbnail)->Arg(12)->Arg(24)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FullDecodeAndScale)->Arg(12)->Arg(24)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_QtDecodeAndScale)->Arg(12)->Arg(24)->Unit(benchmark::kMillisecond)->UseRealTime();

// Collects the per-file times so that the ratios can be printed at the end.
class TRatioReporter : public benchmark::ConsoleReporter {
public:
  std::map<std::string, double> ms, cpuMs;
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs)
      if (!r.error_occurred && r.run_type == Run::RT_Iteration && r.iterations > 0) {
        ms[r.benchmark_name()] = r.GetAdjustedRealTime();
        cpuMs[r.benchmark_name()] = r.GetAdjustedCPUTime();
      }
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  PictureOf(12);
  PictureOf(24);
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // On a loaded machine the wall time of one thread also counts waiting; the CPU time is the cost.
  std::printf("\nPer-file thumbnail time (fitted into 72 x 72), same run; wall time, then CPU time:\n");
  bool all = true;
  for (int mp : {12, 24}) {
    auto get = [&](const std::map<std::string, double>& m, const char* name) {
      auto it = m.find(std::string(name) + "/" + std::to_string(mp) + "/real_time");
      return it == m.end() ? 0.0 : it->second;
    };
    for (const auto* m : {&reporter.ms, &reporter.cpuMs}) {
      double ours = get(*m, "BM_LoadThumbnail"), plain = get(*m, "BM_FullDecodeAndScale"), qt = get(*m, "BM_QtDecodeAndScale");
      if (ours <= 0 || plain <= 0) {
        all = false;
        continue;
      }
      std::printf("  %2d MP %-4s: LoadThumbnail %.1f ms, full decode + scale %.1f ms (%.2fx faster)", mp,
                  m == &reporter.ms ? "wall" : "cpu", ours, plain, plain / ours);
      if (qt > 0) std::printf(", Qt decode + scale %.1f ms (%.2fx)", qt, qt / ours);
      std::printf("\n");
      all = all && plain / ours >= 1.5;
    }
  }
  std::printf("Target: at least 1.5x faster than the full decode + scale: %s\n", all ? "met" : "NOT met");
  benchmark::Shutdown();
  return 0;
}
