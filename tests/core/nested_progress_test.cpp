/*
 * Tests the progress and worker types: half-to-even rounding, how nested sections, step counts and
 * percent values combine into a position out of 1000, and notices sent only when the position
 * changes. It also covers the do-nothing progress, worker termination and cancellation, worker
 * threads run through a gear, and the progress manager. The thread tests share a TXWorkData block
 * between test and thread through atomics. The worker thread waits for Go, which the test sets
 * only after the gear's observers are in place, so every step is seen.
 */
#include "core/workers.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "app_fixture.h"

using namespace XCore;

namespace {

// A worker progress whose announcements are recorded.
struct Recorded {
  XRef<TXWorkerProgress> P = XMake<TXWorkerProgress>();
  std::vector<int32_t> Announced;
  TXObject Hook;
  Recorded() {
    // The observer is bound to the member Hook, so it lives exactly as long as the captured this.
    P->AddObserver(TXProgressChangedAspect::StaticClass(), TXNotificationMethod::Bind(&Hook, [this](IXNotification* n) {
                     Announced.push_back(n->AspectAs<TXProgressChangedAspect>()->Position);
                   }));
  }
};

}  // namespace

TEST(Progress, NearestRoundsHalfToEven) {
  const std::pair<double, int64_t> cases[] = {{0.5, 0}, {1.5, 2}, {2.5, 2}, {3.5, 4}, {2.4999, 2}, {2.5001, 3}, {-0.5, 0}};
  // Ties go to the even neighbour (2.5 gives 2, 3.5 gives 4, -0.5 gives 0); anything off the tie
  // rounds to the nearest whole number.
  for (auto [x, want] : cases) EXPECT_EQ(XNearest(x), want) << x;
}

TEST(Progress, ArithmeticExamples) {
  using Op = std::function<void(IXProgress&)>;
  struct Case {
    const char* what;
    std::vector<Op> ops;
    int32_t position;
  };
  auto begin = [](uint8_t p) { return Op([p](IXProgress& x) { x.BeginSection(p); }); };
  auto steps = [](uint32_t n) { return Op([n](IXProgress& x) { x.SetSteps(n); }); };
  auto step = Op([](IXProgress& x) { x.Step(); });
  auto end = Op([](IXProgress& x) { x.EndSection(); });
  auto percent = [](uint8_t p) { return Op([p](IXProgress& x) { x.SetPercent(p); }); };
  auto permille = [](uint16_t p) { return Op([p](IXProgress& x) { x.SetPermille(p); }); };
  auto add = [](uint32_t n) { return Op([n](IXProgress& x) { x.AddSteps(n); }); };
  auto by = [](uint32_t n) { return Op([n](IXProgress& x) { x.StepBy(n); }); };
  // Positions are thousandths. A section of p percent covers p*10 of its parent's span, starting
  // at the parent's current position, and steps divide the innermost span evenly. Nested 50 within
  // 50 gives a 250 span, so 1 of 2 steps is 125. 3 of 10 steps is 300, and a 10% section opened
  // there ends at 400. Permille 333 of 7 steps: 7*0.333 = 2.331 gives 2 steps done, and 2000/7 =
  // 285.7 gives 286. AddSteps keeps the share done: 2 of 4 becomes 2 of 8, still 500, and one more
  // step makes 3 of 8, which is 625.
  const Case cases[] = {
      {"half section, 2 of 4 steps", {begin(50), steps(4), step, step}, 250},
      {"... ended", {begin(50), steps(4), step, step, end}, 500},
      {"two halves ended", {begin(50), steps(4), step, step, end, begin(50), end}, 1000},
      {"percent never goes back", {percent(100), percent(40)}, 1000},
      {"percent 40", {percent(40)}, 400},
      {"permille 333 of 7 steps: 2.331 -> 2 of 7", {steps(7), permille(333)}, 286},
      {"clamped beyond steps", {steps(3), by(10)}, 1000},
      {"StepBy 0 does nothing", {steps(3), by(0)}, 0},
      {"1 of 8 in a 25% section: 31.25 -> 31", {begin(25), steps(8), step}, 31},
      {"3 of 8 in a 25% section: 93.75 -> 94", {begin(25), steps(8), step, step, step}, 94},
      {"half even: 1 of 16 in 20% (12.5 -> 12)", {begin(20), steps(16), step}, 12},
      {"half even: 3 of 16 in 20% (37.5 -> 38)", {begin(20), steps(16), step, step, step}, 38},
      {"AddSteps keeps the share done", {steps(4), step, step, add(4)}, 500},
      {"AddSteps then one step", {steps(4), step, step, add(4), step}, 625},
      {"nested quarter of a half", {begin(50), begin(50), steps(2), step}, 125},
      {"nested ended returns to parent's share", {begin(50), begin(50), end}, 250},
      {"section after 3 of 10 steps starts at 300", {steps(10), step, step, step, begin(10), end}, 400},
      {"root end gives 1000", {steps(10), step, end}, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh progress for each case, so no position carries over from an earlier case.
    XRef<TXWorkerProgress> p = XMake<TXWorkerProgress>();
    for (const Op& op : c.ops) op(*p);
    EXPECT_EQ(p->GetPosition(), c.position);
  }
}

TEST(Progress, AnnouncesOnlyChangesAndResetStartsAgain) {
  Recorded r;
  r.P->SetSteps(10000);
  for (int i = 0; i < 10000; ++i) r.P->Step();
  // Each of the 10000 steps moves the position by a tenth of a thousandth, so only whole changes
  // are announced.
  EXPECT_EQ(r.Announced.size(), 1000u);  // one per thousandth, not one per step
  EXPECT_EQ(r.Announced.back(), 1000);
  r.Announced.clear();
  r.P->Reset();
  r.P->SetSteps(10);
  // After Reset, announcements start again from 0 and then 100, both below the 1000 last
  // announced.
  r.P->Step();  // lower than before the reset, still announced
  EXPECT_EQ(r.Announced, (std::vector<int32_t>{0, 100}));
}

TEST(Progress, EmptyProgressDoesNothing) {
  // TXEmptyProgress accepts every call and stays at 0.
  XRef<IXProgress> p = XMake<TXEmptyProgress>();
  p->BeginSection(50);
  p->SetSteps(2);
  p->Step();
  p->EndSection();
  EXPECT_EQ(p->GetPosition(), 0);
}

TEST(Workers, TerminationCancellationAndNotification) {
  XRef<TXWorker> w = XMake<TXWorker>(cmCounted);
  std::vector<std::string> seen;
  TXObject hook;
  w->AddObserver(TXOperationTerminatedAspect::StaticClass(), TXNotificationMethod::Bind(&hook, [&](IXNotification* n) {
                   auto* a = n->AspectAs<TXOperationTerminatedAspect>();
                   seen.push_back(a->Operation + " " + std::to_string(a->Error.Code));
                   EXPECT_EQ(n->GetSender(), static_cast<TXObject*>(w.get()));
                 }));
  w->SetName("Scan");
  // The first Terminate wins. Code 44 is kept, the later 11 is ignored, and only one terminated
  // notice is sent, naming the worker and carrying it as sender.
  w->Terminate(TXErrorData{44, 5, "x", {}});
  w->Terminate(TXErrorData{11, 0, "", {}});  // ignored: already terminated
  EXPECT_TRUE(w->IsTerminated());
  EXPECT_FALSE(w->IsCancelled());
  EXPECT_EQ(w->GetError().Code, 44u);
  EXPECT_EQ(seen, (std::vector<std::string>{"Scan 44"}));
  // Restart clears both the terminated state and the code.
  w->Restart();
  EXPECT_FALSE(w->IsTerminated());
  EXPECT_EQ(w->GetError().Code, 0u);
  w->Cancel();
  // After Cancel the code stays 1. This Terminate sends no notice either, since seen stays at one.
  w->Terminate(TXErrorData{44, 0, "", {}});  // keeps code 1
  EXPECT_TRUE(w->IsCancelled());
  EXPECT_EQ(w->GetError().Code, 1u);
  EXPECT_EQ(seen.size(), 1u);  // Cancel raises nothing
}

TEST(Workers, ProgressNewsReachWorkerObservers) {
  TestApp();
  XRef<TXWorker> w = XMake<TXWorker>(cmAtomic);
  std::vector<int32_t> got;
  TXObject hook;
  w->AddObserver(TXProgressChangedAspect::StaticClass(), TXNotificationMethod::Bind(&hook, [&](IXNotification* n) {
                   got.push_back(n->AspectAs<TXProgressChangedAspect>()->Position);
                 }));
  // Without an engine the change is delivered at once. With one it is posted and arrives only when
  // the loop is pumped. The engine is detached before it is freed.
  w->GetProgress()->SetPercent(30);  // no engine: at once
  EXPECT_EQ(got, (std::vector<int32_t>{300}));
  auto* e = XCreate<TXEngine>();
  w->SetEngine(e);
  w->GetProgress()->SetPercent(60);  // with an engine: posted
  EXPECT_EQ(got.size(), 1u);
  PumpUntil([&] { return got.size() == 2; });
  EXPECT_EQ(got, (std::vector<int32_t>{300, 600}));
  w->SetEngine(nullptr);
  e->Free();
}

namespace {

// Counts Execute bodies that ran to their end, across all tests, so a test can compare the count
// before and after.
std::atomic<int> gExecuteEnded{0};

// Atomics, because the test thread reads Steps and sets Go while the worker thread runs.
struct TXWorkData {
  std::atomic<int> Steps{0};
  std::atomic<bool> Go{false};
};

class TXTestGear : public TXThreadWorkerGear<TXWorkData> {};

// Works until told to stop or 200 steps are done.
class TXStepThread : public TXWorkerThread<TXWorkData> {
public:
  using TXWorkerThread::TXWorkerThread;
  std::thread::id Seen;
  // Resets the worker and its progress first, so a reused worker starts from zero.
  void Execute() override {
    Worker->Restart();
    Worker->GetProgress()->Reset();
    Worker->SetName("Steps");
    Worker->GetProgress()->SetSteps(200);
    while (!Data->Go) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Terminated is checked on each pass; this is how CancelThread or the gear's teardown stops
    // the loop early.
    for (int i = 0; i < 200 && !Terminated(); ++i) {
      ++Data->Steps;
      Worker->GetProgress()->Step();
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    // A run that was not stopped terminates the worker with an empty error, code 0.
    if (!Terminated()) Worker->Terminate(TXErrorData{});
    ++gExecuteEnded;
  }
};

class TXCancelOnFirstStep : public TXStepThread {
public:
  using TXStepThread::TXStepThread;
  // FreeOnTerminate makes the thread object delete itself when it ends, so the gear does not
  // delete it.
  void InitThread() override { FreeOnTerminate = true; }
};

// Owns an engine and a gear bound to it. It records each thread end event with the thread it
// arrived on, and every progress position, checking that each position arrives on the constructing
// thread. MainId, although declared last, is set by its member initialiser before the constructor
// body, so it is set before any notice can come.
struct GearRun {
  TXEngine* Engine = XCreate<TXEngine>();
  TXTestGear* Gear = XCreate<TXTestGear>();
  std::vector<std::string> Ends;
  std::vector<int32_t> Positions;
  std::thread::id EndThread;
  TXObject Hook;
  GearRun() {
    Gear->SetEngine(Engine);
    Gear->AddObserver(TXOperationThreadTerminatedAspect::StaticClass(),
                      TXNotificationMethod::Bind(&Hook, [this](IXNotification* n) {
                        auto* a = n->AspectAs<TXOperationThreadTerminatedAspect>();
                        Ends.push_back(a->Operation + " " + std::to_string(a->Error.Code));
                        EndThread = std::this_thread::get_id();
                      }));
    Gear->AddObserver(TXProgressChangedAspect::StaticClass(), TXNotificationMethod::Bind(&Hook, [this](IXNotification* n) {
                        EXPECT_EQ(std::this_thread::get_id(), MainId);
                        Positions.push_back(n->AspectAs<TXProgressChangedAspect>()->Position);
                      }));
  }
  ~GearRun() {
    // The gear is freed before the engine it uses.
    Gear->Free();
    Engine->Free();
  }
  std::thread::id MainId = std::this_thread::get_id();
};

}  // namespace

TEST(WorkerThreads, EndEventArrivesOnUiThreadAfterProgress) {
  TestApp();
  GearRun run;
  auto* t = run.Gear->StartThread<TXCancelOnFirstStep>();
  ASSERT_NE(t, nullptr);
  // A second StartThread while one is running returns null.
  EXPECT_EQ(run.Gear->StartThread<TXCancelOnFirstStep>(), nullptr);  // one at a time
  run.Gear->Data->Go = true;
  // The end event must come on the main thread after all 200 steps. By then the gear has cleared
  // Thread, and the positions rose strictly to 1000, since only changes are announced.
  ASSERT_TRUE(PumpUntil([&] { return !run.Ends.empty(); }));
  EXPECT_EQ(run.Ends, (std::vector<std::string>{"Steps 0"}));
  EXPECT_EQ(run.EndThread, run.MainId);
  EXPECT_EQ(run.Gear->Thread, nullptr);
  EXPECT_EQ(run.Gear->Data->Steps.load(), 200);
  ASSERT_FALSE(run.Positions.empty());
  EXPECT_EQ(run.Positions.back(), 1000);
  for (size_t i = 1; i < run.Positions.size(); ++i) EXPECT_GT(run.Positions[i], run.Positions[i - 1]);
}

TEST(WorkerThreads, CancelTerminatesThreadAndWorker) {
  TestApp();
  GearRun run;
  run.Gear->StartThread<TXCancelOnFirstStep>();
  run.Gear->Data->Go = true;
  ASSERT_TRUE(PumpUntil([&] { return run.Gear->Data->Steps >= 5; }));
  // Cancel sets code 1 on the worker. CancelThread then makes Terminated true, so the loop stops
  // short of 200 and the end event reports 1.
  run.Gear->Worker->Cancel();   // cancelled by the user...
  run.Gear->CancelThread();     // ...and the gear stops the thread
  ASSERT_TRUE(PumpUntil([&] { return !run.Ends.empty(); }));
  EXPECT_EQ(run.Ends, (std::vector<std::string>{"Steps 1"}));
  EXPECT_LT(run.Gear->Data->Steps.load(), 200);
}

TEST(WorkerThreads, WorkerTerminatedElsewhereStopsThread) {
  TestApp();
  GearRun run;
  run.Gear->StartThread<TXCancelOnFirstStep>();
  run.Gear->Data->Go = true;
  ASSERT_TRUE(PumpUntil([&] { return run.Gear->Data->Steps >= 5; }));
  // Terminating the worker from the test thread also ends the thread's loop, and the end event
  // carries 44.
  run.Gear->Worker->Terminate(TXErrorData{44, 0, "", {}});
  ASSERT_TRUE(PumpUntil([&] { return !run.Ends.empty(); }));
  EXPECT_EQ(run.Ends, (std::vector<std::string>{"Steps 44"}));
  EXPECT_LT(run.Gear->Data->Steps.load(), 200);
}

TEST(WorkerThreads, GearDestroyedWhileThreadRunsWaitsForIt) {
  TestApp();
  auto run = std::make_unique<GearRun>();
  // Destroying the GearRun while steps run must stop the thread and wait for it to finish, so
  // gExecuteEnded grows by one before reset returns. PumpPosted then handles the queued end event
  // with the gear gone.
  run->Gear->StartThread<TXStepThread>();  // not FreeOnTerminate: the gear deletes it
  run->Gear->Data->Go = true;
  ASSERT_TRUE(PumpUntil([&] { return run->Gear->Data->Steps >= 2; }));
  int ended = gExecuteEnded;
  run.reset();  // terminates, waits, frees; the late end event finds nothing to call
  EXPECT_EQ(gExecuteEnded, ended + 1);  // the thread was done before its data went
  PumpPosted();
}

namespace {
class TXInitCountingThread : public TXStepThread {
public:
  using TXStepThread::TXStepThread;
  int Inits = 0;
  void InitThread() override { ++Inits; }
};
}  // namespace

// However a worker thread is made, its InitThread runs once and a worker terminated elsewhere
// stops it.
TEST(WorkerThreads, EveryWayOfMakingAThreadRunsInitThread) {
  TestApp();
  // Each pass builds a new GearRun. t is declared after it, so the thread is deleted before the
  // gear.
  for (bool generic : {true, false}) {
    GearRun run;
    std::unique_ptr<TXInitCountingThread> t(
        generic ? XPlatform::XNewThread<TXInitCountingThread>(nullptr, run.Gear, run.Gear->Data, run.Gear->Worker.get())
                : XCreateWorkerThread<TXInitCountingThread>(true, nullptr, run.Gear, run.Gear->Data,
                                                            run.Gear->Worker.get()));
    // Both ways of making the thread run InitThread once during creation and leave the thread
    // unstarted.
    EXPECT_EQ(t->Inits, 1) << (generic ? "XNewThread" : "XCreateWorkerThread");
    EXPECT_FALSE(t->Started());
    // Terminating the worker marks the thread terminated even though it never ran.
    run.Gear->Worker->Terminate(TXErrorData{44, 0, "", {}});
    EXPECT_TRUE(t->Terminated());
  }
}

TEST(ProgressManager, RangesUsePercentModulo128AndPostThroughGear) {
  TestApp();
  auto* e = XCreate<TXEngine>();
  auto* g = XCreate<TXProgressGear>();
  g->SetEngine(e);
  std::vector<std::string> got;
  TXObject hook;
  g->AddObserver(TXProgressAspect::StaticClass(), TXNotificationMethod::Bind(&hook, [&](IXNotification* n) {
                   if (auto* s = n->AspectAs<TXProgressSectionChangedAspect>()) got.push_back("section " + s->Section);
                   if (auto* s = n->AspectAs<TXProgressStyleChangedAspect>()) got.push_back("style " + std::to_string(s->Style));
                   if (auto* s = n->AspectAs<TXProgressChangedAspect>()) got.push_back("pos " + std::to_string(s->Position));
                 }));
  TXProgressManager* m = g->Manager();
  m->Start("Download");
  EXPECT_TRUE(m->Running());
  // The range is taken modulo 128, so 178 counts as 50. One of two steps is then 250, and EndRange
  // gives 500.
  m->BeginRange(128 + 50);  // counts as 50
  m->SetSteps(2);
  m->Step();
  m->EndRange();
  // Start sent the section name and style 0. The repeated SetStyle(2) matches the current style
  // and sends nothing.
  m->SetStyle(2);
  m->SetStyle(2);  // unchanged: nothing
  m->Terminate(TXErrorData{});
  EXPECT_FALSE(m->Running());
  // Every notice goes through the gear's engine, so nothing arrives until the loop is pumped.
  PumpUntil([&] { return got.size() >= 5; });
  EXPECT_EQ(got, (std::vector<std::string>{"section Download", "style 0", "pos 250", "pos 500", "style 2"}));
  g->Free();
  e->Free();
}
