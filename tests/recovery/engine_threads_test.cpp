// The engine's rules without a card: the scan thread's filter, how a thread's error code ends the
// operation, the damaged-card question, cancelling, storing results, and destruction while a
// thread runs. A scripted scan thread stands in for the FAT walk.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "../fixtures/cards/mounted_card.h"
#include "../fixtures/cards/tiny_fat.h"
#include "core/application.h"
#include "engine_fixture.h"
#include "io/card_sources.h"
#include "recovery/restore.h"
#include "recovery/quick_scan.h"

using namespace XDR;
using namespace XCore;
using namespace QuEngineTest;

namespace {

// What the scripted thread's body does; set by each test.
std::function<void(class TScriptedThread&)> gScript;

class TScriptedThread : public TXCustomDRScanThread {
public:
  using TXCustomDRScanThread::TXCustomDRScanThread;
  using TXCustomDRScanThread::IsTerminated;
  // A candidate as the FAT walk delivers it: at once, through the worker, on this thread.
  void Deliver(const std::string& name, const std::string& ext, int64_t offset, int64_t size, bool deleted) {
    XRef<IXNotification> n = XCreateNotification<TXDRFoundFileAspect>(XObjectOf(Worker.get()));
    TXDRFileItem* item = n->AspectAs<TXDRFoundFileAspect>()->Item;
    item->FileName = name;
    item->Extension = ext;
    item->Blocks.Add(offset, size);
    if (deleted)
      item->SetDeletedEntry();
    else
      item->SetLiveEntry();
    Worker->Notify(n);
  }

protected:
  void ScanBody() override {
    Operation = "QuickScan";
    Data->Files->Clear();
    if (gScript) gScript(*this);
  }
};

class TScriptedScanCommand : public TXDRDiskQuickScanWorkCommand {
public:
  using TXDRDiskQuickScanWorkCommand::TXDRDiskQuickScanWorkCommand;
  TXDRWorkerThread* CreateThread() override {
    return XCreateWorkerThread<TScriptedThread>(true, Gear->EndHandler(), Gear, Gear->Data, Gear->Worker.get());
  }
};

bool RunScripted(TEngineHarness& h, std::function<void(TScriptedThread&)> script) {
  gScript = std::move(script);
  const size_t before = h.Rec.Ended.size();
  XRef<TScriptedScanCommand> cmd(XCreate<TScriptedScanCommand>(h.Gear()));
  h.Gear()->HandleCommand(cmd.get());
  bool ok = PumpUntil([&] { return h.Rec.Ended.size() > before && !h.Gear()->Thread; });
  gScript = nullptr;
  return ok;
}

void Ticks(TEngineHarness& h, int ms) { h.Gear()->Notify(CreateTimeElapsedTicksNotification(nullptr, ms)); }

}  // namespace

TEST(EngineThreads, FilterKeepsEnabledTypesDropsDuplicateDeletedFilesAndNumbersNamelessOnes) {
  TEngineHarness h;
  TXDRFileTypes* types = h.Settings->GetFileTypes();
  for (int i = 0; i < TXDRFileTypes::Count(); ++i)
    if (TXDRFileTypes::PropertyName(i) == "Video") types->Set(i, false);
  ASSERT_TRUE(RunScripted(h, [](TScriptedThread& t) {
    t.Deliver("A.JPG", ".JPG", 0, 100, false);
    t.Deliver("!.JPG", ".JPG", 0, 100, true);       // the same clusters as a file found: dropped
    t.Deliver("A2.JPG", ".JPG", 0, 100, false);     // a live entry is never dropped for that
    t.Deliver("!C.jpg", ".jpg", 4096, 100, true);   // other clusters: kept
    t.Deliver("!D.JPG", ".JPG", 4096, 100, true);   // the same as !C: dropped
    t.Deliver("CLIP.MOV", ".MOV", 9000, 100, false);  // video is off
    t.Deliver("EMPTY.JPG", ".JPG", 9000, 0, false);   // no bytes
    t.Deliver("", ".JPG", 20000, 10, true);
    t.Deliver("", ".CR2", 30000, 10, false);
  }));
  EXPECT_EQ(h.LastCode(), 0u);
  EXPECT_EQ(h.LastOperation(), "QuickScan");
  EXPECT_EQ(h.Names(), (std::vector<std::string>{"A.JPG", "A2.JPG", "!C.jpg", "000001.JPG", "000002.CR2"}));
  EXPECT_EQ(h.Rec.AddFiles, 5);
}

TEST(EngineThreads, ErrorCodesDecideHowTheScanEnds) {
  struct Case {
    uint32_t code;
    bool raise;
    uint32_t ends;
  } cases[] = {{0, false, 0},  {12, false, 0}, {errSeekFailed, true, 0}, {errReadPastEnd, false, 0},
               {errReadFailed, true, 0}, {errDriveAbsent, true, errDriveAbsent}, {errOS, true, errOS}};
  TEngineHarness h;
  for (const auto& c : cases) {
    ASSERT_TRUE(RunScripted(h, [&](TScriptedThread& t) {
      t.Deliver("KEPT.JPG", ".JPG", 0, 10, false);
      XSetError(c.code, 0, {}, c.raise);
    }));
    EXPECT_EQ(h.LastCode(), c.ends) << c.code;
    EXPECT_EQ(h.Files()->Count(), 1) << "what was found stays: " << c.code;
  }
}

TEST(EngineThreads, DamagedCardQuestionOncePerScanForSlowReadsOver3s) {
  TEngineHarness h;
  int asked = 0;
  h.Engine->DamagedCardQuestion = [&](TXDREngineBase*) {
    ++asked;
    return drContinue;
  };
  std::atomic<bool> release{false};
  gScript = [&](TScriptedThread& t) {
    while (!release && !t.IsTerminated()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  };
  XRef<TScriptedScanCommand> cmd(XCreate<TScriptedScanCommand>(h.Gear()));
  h.Gear()->HandleCommand(cmd.get());
  ASSERT_TRUE(cmd->Started);
  EXPECT_TRUE(h.Gear()->WatchSlowReads);
  Ticks(h, 2500);
  EXPECT_EQ(asked, 0);
  Ticks(h, 3500);
  EXPECT_EQ(asked, 1);
  Ticks(h, 9000);
  EXPECT_EQ(asked, 1);

  // A second scan while one runs starts nothing and keeps its watch as it is.
  auto* running = h.Gear()->Thread;
  h.Engine->ViewGear->Notify(XCreateNotification<TXDRActionDeepScan>(nullptr));
  EXPECT_EQ(h.Gear()->Thread, running);
  release = true;
  ASSERT_TRUE(PumpUntil([&] { return !h.Gear()->Thread && !h.Rec.Ended.empty(); }));
  EXPECT_EQ(h.Rec.Ended.size(), 1u);
  EXPECT_EQ(h.LastCode(), 0u);
  gScript = nullptr;

  // A restore watches nothing: no question however slow.
  h.Engine->DataGear->RestoreFolder = "/nonexistent-never-created";
  XRef<TXDRDiskRestoreFilesWorkCommand> restore(XCreate<TXDRDiskRestoreFilesWorkCommand>(h.Gear(), 0, "", "/tmp"));
  h.Gear()->Data->Files->Clear();
  h.Gear()->HandleCommand(restore.get());
  EXPECT_FALSE(h.Gear()->WatchSlowReads);
  Ticks(h, 9000);
  EXPECT_EQ(asked, 1);
  PumpUntil([&] { return !h.Gear()->Thread; });
}

TEST(EngineThreads, StoppingAtTheQuestionCancelsTheScanAndShutsDown) {
  TEngineHarness h;
  bool shutdown = false;
  h.Engine->DamagedCardQuestion = [](TXDREngineBase*) { return drStop; };
  h.Engine->ShutdownApplication = [&] { shutdown = true; };
  gScript = [](TScriptedThread& t) {
    while (!t.IsTerminated()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  };
  XRef<TScriptedScanCommand> cmd(XCreate<TScriptedScanCommand>(h.Gear()));
  h.Gear()->HandleCommand(cmd.get());
  Ticks(h, 4000);
  EXPECT_TRUE(shutdown);
  ASSERT_TRUE(PumpUntil([&] { return !h.Gear()->Thread && !h.Rec.Ended.empty(); }));
  EXPECT_EQ(h.LastCode(), errCancelled);
  gScript = nullptr;
}

TEST(EngineThreads, CancelThroughTheViewGearEndsWithCode1) {
  TEngineHarness h;
  // Idle: nothing runs, nothing ends.
  h.Engine->ViewGear->Notify(XCreateNotification<TXActionCancelAspect>(nullptr));
  QCoreApplication::processEvents();
  EXPECT_TRUE(h.Rec.Ended.empty());

  std::atomic<bool> running{false};
  gScript = [&](TScriptedThread& t) {
    running = true;
    while (!t.IsTerminated()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    t.Deliver("LATE.JPG", ".JPG", 0, 10, false);
  };
  XRef<TScriptedScanCommand> cmd(XCreate<TScriptedScanCommand>(h.Gear()));
  h.Gear()->HandleCommand(cmd.get());
  ASSERT_TRUE(PumpUntil([&] { return running.load(); }));
  h.Engine->ViewGear->Notify(XCreateNotification<TXActionCancelAspect>(nullptr));
  EXPECT_FALSE(h.Gear()->WatchSlowReads);
  ASSERT_TRUE(PumpUntil([&] { return !h.Gear()->Thread && !h.Rec.Ended.empty(); }));
  EXPECT_EQ(h.LastCode(), errCancelled);
  gScript = nullptr;
}

TEST(EngineThreads, ResultsAreStoredByOperationName) {
  TEngineHarness h;
  auto end = [&](const std::string& op, uint32_t code) {
    TXErrorData e;
    e.Code = code;
    h.Gear()->Notify(CreateOperationThreadTerminatedNotification(nullptr, op, e));
  };
  end("Scan", 11);
  end("DeepScan", 44);
  EXPECT_EQ(h.Engine->DataGear->ScanResult.Code, 44u);
  end("ImageFile", 31);
  end("Restore", 45);
  end("QuickScan", 4);
  EXPECT_EQ(h.Engine->DataGear->ScanResult.Code, 4u);  // the wizard's scan
  end("CardSearch", 1);
  EXPECT_EQ(h.Engine->DataGear->ScanResult.Code, 1u);
  EXPECT_EQ(h.Engine->DataGear->ImageFileResult.Code, 31u);
  EXPECT_EQ(h.Engine->DataGear->RestoreResult.Code, 45u);
  // The view gear passed every end on.
  EXPECT_EQ(h.Rec.Ended, (std::vector<std::string>{"Scan", "DeepScan", "ImageFile", "Restore", "QuickScan", "CardSearch"}));
}

TEST(EngineThreads, AssemblyWiresTheGearsAndTheDiskChoice) {
  TEngineHarness h;
  EXPECT_EQ(h.Gear()->Engine, h.Engine);
  EXPECT_EQ(h.Gear()->Data->Files, h.Engine->DataGear->Files);
  EXPECT_EQ(h.Engine->DataGear->Settings, static_cast<IXDRIni*>(h.Settings));
  h.Engine->ViewGear->Notify(XCreateNotification<TXDiskAspect>(nullptr, "/dev/sdz1", 2048, 1));
  EXPECT_EQ(h.Engine->DataGear->GetDiskPath(), "/dev/sdz1");
  EXPECT_EQ(h.Engine->DataGear->GetDiskSize(), 2048);
  EXPECT_EQ(h.Engine->DataGear->SelectedDisk->Flag, 1);
  // The escalation set of the engine's thread: a cancel and a lost medium.
  ASSERT_NE(XErrorData(), nullptr);
  EXPECT_TRUE(XErrorData()->Escalates(errCancelled));
  EXPECT_TRUE(XErrorData()->Escalates(errDriveAbsent));
  EXPECT_FALSE(XErrorData()->Escalates(errReadFailed));
}

TEST(EngineThreads, FreeingTheEngineStopsARunningThread) {
  auto* h = new TEngineHarness;
  std::atomic<bool> running{false};
  gScript = [&](TScriptedThread& t) {
    running = true;
    while (!t.IsTerminated()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  };
  XRef<TScriptedScanCommand> cmd(XCreate<TScriptedScanCommand>(h->Gear()));
  h->Gear()->HandleCommand(cmd.get());
  ASSERT_TRUE(PumpUntil([&] { return running.load(); }));
  delete h;  // waits for the thread, which sees the termination
  QCoreApplication::processEvents();
  gScript = nullptr;
  SUCCEED();
}

// Shutting down while a scan or a restore runs: the thread ends without an end notification and
// frees itself, and the gear forgets it, so that freeing the engine afterwards touches no freed
// thread. (Run in the sanitizer build, where a stale pointer is caught.)
TEST(EngineLifetimes, ShuttingDownDuringAScanOrARestoreLeavesNoStaleThread) {
  for (bool scan : {true, false}) {
    SCOPED_TRACE(scan ? "scan" : "restore");
    auto* h = new TEngineHarness;
    std::atomic<bool> running{false};
    gScript = [&](TScriptedThread& t) {
      running = true;
      while (!t.IsTerminated()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    };
    const size_t ended = h->Rec.Ended.size();
    if (scan) {
      XRef<TScriptedScanCommand> cmd(XCreate<TScriptedScanCommand>(h->Gear()));
      h->Gear()->HandleCommand(cmd.get());
      ASSERT_TRUE(PumpUntil([&] { return running.load(); }));
      XCoreApp()->Shutdown();
    } else {
      XCoreApp()->Shutdown();  // the restore stops before its first file
      XRef<TXDRDiskRestoreFilesWorkCommand> cmd(XCreate<TXDRDiskRestoreFilesWorkCommand>(h->Gear(), 0, "", "/tmp"));
      h->Gear()->HandleCommand(cmd.get());
      ASSERT_TRUE(cmd->Started);
    }
    EXPECT_TRUE(PumpUntil([&] { return !h->Gear()->Thread; }, 5000)) << "the gear still points at the thread";
    EXPECT_EQ(h->Rec.Ended.size(), ended) << "no end notification while shutting down";
    delete h;
    QCoreApplication::processEvents();
    gScript = nullptr;
    XFreeCoreApp();
  }
}

// The slow-read report a scan hooks on the card's stream goes with the scan: the stream stays
// open for the found-files preview, and a slow read through it afterwards reaches no freed thread.
TEST(EngineLifetimes, ASlowReadAfterTheScanReachesNoFreedThread) {
  QuTest::TTinyFat img(true);
  img.Entry(img.RootOffset(), 0, "NOTE    WAV", 0x20, 5, 100);
  img.Chain({5});
  img.Fill(5, 3);
  const std::string path = (std::filesystem::temp_directory_path() / ("qu_slow_" + std::to_string(::getpid()) + ".img")).string();
  {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(img.Image.data()), std::streamsize(img.Image.size()));
    const std::vector<char> tail(1 << 20, 0);  // room beyond the read cache's first window
    out.write(tail.data(), std::streamsize(tail.size()));
  }
  // Devices are read through the stream that reports slow reads: the image on a loop device.
  QuTest::TMountedCard loop(path);
  if (std::string why = loop.Attach(); !why.empty()) {
    std::filesystem::remove(path);
    GTEST_SKIP() << why;
  }
  std::atomic<bool> slow{false};
  XSetCardReader([&](int fd, void* buf, size_t n, int64_t off) -> ssize_t {
    if (slow) std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    return ::pread(fd, buf, n, off);
  });
  {
    TEngineHarness h;
    ASSERT_TRUE(h.Scan(loop.Loop()));
    ASSERT_EQ(h.Files()->Count(), 1);
    auto* stream = dynamic_cast<TXBufDiskStream*>(h.Gear()->Data->CurrentIO ? h.Gear()->Data->CurrentIO->GetStream() : nullptr);
    ASSERT_NE(stream, nullptr);
    EXPECT_FALSE(stream->OnSlowRead) << "the handler of a thread that is gone";
    slow = true;
    uint8_t byte = 0;
    EXPECT_TRUE(ReadAt(*stream, &byte, 1, 700000));
    slow = false;
    QCoreApplication::processEvents();
  }
  XSetCardReader({});
  std::filesystem::remove(path);
}
