// Feeds the found files list (the real frame, thumbnails shown) with found files from a worker
// thread, as a scan does, and measures how long the UI thread was ever kept from its event loop.
//
//   found_list_stall [FILES] [FILES-PER-SECOND]      (defaults: 20000 files at 5000 a second)
//
// Each file carries a 72 x 54 thumbnail, as the recognisers draw them. A 1 ms timer notes the
// time between its ticks, both on the wall clock and in the UI thread's own CPU time: on a busy
// machine the wall clock also counts the time the thread waited for a core, the CPU time only what
// the list made it do. Prints the percentiles of both, the time to list everything and the
// process's peak memory.
#include <sys/resource.h>
#include <time.h>

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "core/gears.h"
#include "formats/stored_data.h"
#include "recovery/found_files.h"
#include "wizard/images_frame.h"

using namespace XDR;

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const int total = argc > 1 ? std::max(1, atoi(argv[1])) : 20000;
  const int rate = argc > 2 ? std::max(1, atoi(argv[2])) : 5000;

  TXDRImagesFrm frame(nullptr);
  frame.resize(1280, 900);
  frame.InitFrame();
  if (qEnvironmentVariableIsSet("QU_DETAILS")) frame.ShowDetailsBtn->setChecked(true);
  frame.show();


  // The thumbnail as the recognisers store it (a bitmap), varied per file.
  std::vector<std::string> thumbs;
  for (int k = 0; k < 16; ++k) {
    QImage t(72, 54, QImage::Format_RGB32);
    t.fill(QColor::fromHsv(k * 22, 160, 200));
    XCore::TXImageObject o;
    o.AssignImage(t, XCore::kGraphicBitmap);
    thumbs.push_back(o.DataBytes());
  }
  auto* files = XCore::XCreate<TXDRFileCollection>();
  std::vector<TXDRFileItem*> items;
  items.reserve(total);
  for (int i = 0; i < total; ++i) {
    TXDRFileItem* f = files->Add();
    f->FileName = "IMG_" + std::to_string(10000 + i) + ".JPG";
    f->Extension = ".jpg";
    f->Dimensions = {4000, 3000};
    f->Blocks.Add(int64_t(i) * 4 << 20, 3500000 + i);
    f->Created = f->Modified = 45000 + i / 1000.0;
    items.push_back(f);
  }

  QElapsedTimer clock;
  clock.start();
  std::vector<qint64> gaps, busy;
  gaps.reserve(100000);
  busy.reserve(100000);
  qint64 last = 0, lastCpu = 0;
  auto threadCpu = [] {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
  };
  QTimer tick;
  tick.setTimerType(Qt::PreciseTimer);
  QObject::connect(&tick, &QTimer::timeout, [&] {
    const qint64 now = clock.nsecsElapsed(), cpu = threadCpu();
    if (last) {
      gaps.push_back(now - last);
      busy.push_back(cpu - lastCpu);
    }
    last = now;
    lastCpu = cpu;
  });
  tick.start(1);

  std::atomic<int> posted{0};
  std::thread scan([&] {
    // Files come in small bursts, as a scan reads them cluster by cluster.
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < total; ++i) {
      TXDRFileItem* f = items[i];
      f->Thumbnail->DataClass = XCore::kGraphicBitmap;
      f->Thumbnail->SetData(thumbs[i % thumbs.size()]);
      QMetaObject::invokeMethod(&frame, [&frame, f] { frame.Model->Add(f); }, Qt::QueuedConnection);
      ++posted;
      std::this_thread::sleep_until(start + std::chrono::microseconds(int64_t(i + 1) * 1000000 / rate));
    }
  });

  qint64 listedAt = 0;
  QTimer done;
  QObject::connect(&done, &QTimer::timeout, [&] {
    if (posted == total && frame.Model->rowCount() + frame.Model->PendingCount() == total) {
      frame.Model->Flush();
      if (!listedAt) listedAt = clock.nsecsElapsed();
      app.quit();
    }
  });
  done.start(20);
  app.exec();
  scan.join();

  std::sort(gaps.begin(), gaps.end());
  std::sort(busy.begin(), busy.end());
  auto pctOf = [](const std::vector<qint64>& v, double p) { return v.empty() ? 0.0 : v[size_t(p * (v.size() - 1))] / 1e6; };
  auto pct = [&](double p) { return pctOf(busy, p); };
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  std::printf("files listed: %d of %d (%d a second) in %.2f s\n", frame.Model->rowCount(), total, rate, listedAt / 1e9);
  std::printf("UI thread busy between ticks, thread CPU time (ms): median %.2f, p99 %.2f, longest %.2f (target under 50)\n",
              pct(0.5), pct(0.99), pct(1.0));
  std::printf("UI thread gaps, wall clock (ms): median %.2f, p99 %.2f, longest %.2f\n", pctOf(gaps, 0.5),
              pctOf(gaps, 0.99), pctOf(gaps, 1.0));
  double load[3] = {};
  if (getloadavg(load, 3) > 0) std::printf("machine load average: %.1f on %u cores\n", load[0], std::thread::hardware_concurrency());
  std::printf("peak memory: %.0f MiB\n", ru.ru_maxrss / 1024.0);
  XCore::XFree(files);
  return pct(1.0) < 50.0 ? 0 : 1;
}
