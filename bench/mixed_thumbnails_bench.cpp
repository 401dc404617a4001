// Thumbnails of 200 mixed found files as a scan draws them: 12 MP camera JPEGs, CR2/NEF raws with
// full-size previews, iPhone-like HEICs (12 MP grid with a stored thumbnail), full-HD MP4 and
// AVCHD-like MTS clips. The files lie in a card image on disk; each is read the way the scan reads
// it (XReadPictureBytes) and drawn by the picture pool on every core. Prints the time per file by
// kind (one thread, one kind at a time), the mixed run's wall time on all threads, and the peak
// memory of the process (the samples are made by a child process, so they do not count).
//
//   mixed_thumbnails_bench [FOLDER]   (FOLDER keeps the samples between runs; default /tmp)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "../tests/fixtures/cards/card_builder.h"
#include "../tests/fixtures/media/media_fixtures.h"
#include "io/block_intervals.h"
#include "platform/stream.h"
#include "recovery/picture_bytes.h"
#include "recovery/picture_decoders.h"
#include "recovery/picture_pool.h"

namespace {

struct TSample {
  const char* Kind;
  const char* Name;
  const char* Ext;
};
const TSample kSamples[] = {{"photo", "photo.jpg", ".jpg"}, {"raw", "raw.cr2", ".cr2"},   {"raw", "raw.nef", ".nef"},
                            {"heic", "photo.heic", ".heic"}, {"video", "clip.mp4", ".mp4"}, {"video", "clip.mts", ".mts"}};

void MakeSamples(const std::string& dir) {
  using namespace QuMedia;
  const QImage photo = PhotoLikeImage(4032, 3024, 7);
  WriteFile(dir + "/photo.jpg", CameraJpegFromImage(photo, {.quality = 92}));
  WriteFile(dir + "/raw.cr2", MakeRaw({.layout = RawLayout::CR2, .jpegWidth = 5472, .jpegHeight = 3648, .rawBytes = 20u << 20}).bytes);
  WriteFile(dir + "/raw.nef", MakeRaw({.layout = RawLayout::NEF, .jpegWidth = 6000, .jpegHeight = 4000, .rawBytes = 22u << 20}).bytes);
  photo.save(QString::fromStdString(dir + "/photo.png"));
  QuTest::MustRun({"heif-enc", "-q", "50", "-t", "320", dir + "/photo.png", "-o", dir + "/photo.heic"});
  for (const char* ext : {"mp4", "mts"}) {
    std::vector<std::string> args = {"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                     "testsrc2=size=1920x1080:rate=25", "-t", "4", "-c:v", "libx264", "-preset", "veryfast",
                                     "-pix_fmt", "yuv420p"};
    if (std::string(ext) == "mts") args.insert(args.end(), {"-f", "mpegts", "-mpegts_m2ts_mode", "1"});
    args.push_back(dir + "/clip." + ext);
    QuTest::MustRun(args);
  }
}

double PeakMiB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_maxrss) / 1024.0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = std::string(argc > 1 ? argv[1] : "/tmp") + "/qu_mixed_thumbnails";
  std::filesystem::create_directories(dir);
  if (!std::filesystem::exists(dir + "/clip.mts")) {
    const pid_t child = fork();
    if (child == 0) {
      MakeSamples(dir);
      _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::fprintf(stderr, "could not make the samples (scripts/setup installs heif-enc and ffmpeg)\n");
      return 1;
    }
  }

  // The card: every sample once, at cluster boundaries.
  const std::string cardPath = dir + "/card.img";
  std::map<std::string, XCore::TXBlocks> where;
  {
    QuMedia::Bytes card;
    for (const TSample& s : kSamples) {
      card.resize((card.size() + 32767) / 32768 * 32768);
      const QuMedia::Bytes b = QuTest::ReadFileBytes(dir + "/" + s.Name);
      where[s.Name].Add(int64_t(card.size()), int64_t(b.size()));
      card.insert(card.end(), b.begin(), b.end());
      std::printf("%-11s %6.1f MB\n", s.Name, double(b.size()) / 1e6);
    }
    std::filesystem::remove(cardPath);
    QuMedia::WriteFile(cardPath, card);
  }
  XPlatform::TFileStream disk(cardPath, XPlatform::fmOpenRead);

  using TClock = std::chrono::steady_clock;
  auto seconds = [](TClock::time_point a) { return std::chrono::duration<double>(TClock::now() - a).count(); };

  // Time per file by kind: one thread, read and drawn as the scan does.
  std::printf("\nper file, one thread (read from the card image + drawn):\n");
  for (const TSample& s : kSamples) {
    constexpr int kRounds = 5;
    const auto start = TClock::now();
    int drawn = 0;
    for (int i = 0; i < kRounds; ++i) {
      XDR::TXDRFileItem item;
      item.Extension = s.Ext;
      if (auto bytes = XDR::XReadPictureBytes(where[s.Name], disk, XDR::XPictureNeedsHeadAndTail(s.Ext))) {
        XDR::TXDRPicturePool::DrawThumbnail(item, nullptr, *bytes);
        drawn += item.Status.Has(XDR::drThnValidated);
      }
    }
    std::printf("  %-6s %-11s %7.1f ms  (%d/%d drawn)\n", s.Kind, s.Name, 1000 * seconds(start) / kRounds, drawn, kRounds);
  }

  // 200 mixed files on every core: 80 photos, 50 raws, 40 HEIC, 30 videos.
  std::vector<const TSample*> files;
  for (int i = 0; i < 200; ++i) {
    const int k = i % 20;
    files.push_back(k < 8 ? &kSamples[0] : k < 13 ? &kSamples[1 + k % 2] : k < 17 ? &kSamples[3] : &kSamples[4 + k % 2]);
  }
  const int threads = XDR::XPictureThreads();
  const auto start = TClock::now();
  int delivered = 0, drawn = 0;
  {
    XDR::TXDRPicturePool pool(threads);
    auto deliver = [&](XDR::TXDRFileItem& f) {
      ++delivered;
      drawn += f.Status.Has(XDR::drThnValidated);
    };
    auto never = [] { return false; };
    for (const TSample* s : files) {
      auto item = std::make_unique<XDR::TXDRFileItem>();
      item->Extension = s->Ext;
      pool.Add(std::move(item), nullptr, XDR::XReadPictureBytes(where[s->Name], disk, XDR::XPictureNeedsHeadAndTail(s->Ext)),
               deliver, never);
    }
    pool.Finish(deliver, never);
  }
  const double wall = seconds(start);
  std::printf("\n200 mixed files on %d threads: %.2f s (%.1f ms a file), %d delivered, %d drawn\n", threads, wall,
              1000 * wall / 200, delivered, drawn);
  std::printf("peak memory of the process: %.0f MiB (target: below 300 MiB)\n", PeakMiB());
  return PeakMiB() < 300 && drawn == 200 ? 0 : 1;
}
