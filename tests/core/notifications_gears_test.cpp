/*
 * Tests observer tables, notifications and engines. An observer is registered on a TXObservable
 * with an aspect class, or with none to hear everything. It is called when a notification's aspect
 * is of that class or a subclass. The tests cover duplicate and exact-match removal, changes made
 * to the table during dispatch, and exceptions thrown by observers. Engine tests queue
 * notifications and commands and drain them on one wake-up. They check ordering against direct
 * sends, dropping for freed or detached targets, two threads posting at once, and a quit request
 * during a drain. The last test checks that an observable component sends its destroying aspect
 * before the free notifications.
 */
#include "core/gears.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "app_fixture.h"

using namespace XCore;

namespace {

// Records every call as "<observer name>:<aspect class>".
class TXRecorder : public TXObject {
public:
  explicit TXRecorder(std::vector<std::string>* log, std::string name = "r") : Log(log), Name(std::move(name)) {}
  // OnOther adds ".other" so that two methods of one object can be told apart in the log.
  void OnNotify(IXNotification* n) { Log->push_back(Name + ":" + n->GetAspect()->ClassName()); }
  void OnOther(IXNotification* n) { Log->push_back(Name + ".other:" + n->GetAspect()->ClassName()); }
  std::vector<std::string>* Log;
  std::string Name;
};

struct Obs {
  // The observable is reference-counted and held by an XRef, so it lasts as long as its Obs.
  XRef<TXObservable> O = XMake<TXObservable>(cmCounted);
};

}  // namespace

TEST(Observers, ClassAncestryDecidesDelivery) {
  struct Case {
    const TXClass* registered;  // null: registered without a class
    const TXClass* raised;
    bool delivered;
  };
  // A registered class receives its own class and its subclasses but not its parent or unrelated
  // classes. Registering without a class receives any aspect.
  const Case cases[] = {
      {TXProgressAspect::StaticClass(), TXProgressChangedAspect::StaticClass(), true},
      {TXProgressAspect::StaticClass(), TXProgressSectionChangedAspect::StaticClass(), true},
      {TXProgressAspect::StaticClass(), TXProgressStyleChangedAspect::StaticClass(), true},
      {TXProgressAspect::StaticClass(), TXProgressAspect::StaticClass(), true},
      {TXProgressAspect::StaticClass(), TXOperationAspect::StaticClass(), false},
      {TXProgressAspect::StaticClass(), TXLogStringAspect::StaticClass(), false},
      {TXProgressChangedAspect::StaticClass(), TXProgressAspect::StaticClass(), false},
      {nullptr, TXLogStringAspect::StaticClass(), true},
      {nullptr, TXDestroyingAspect::StaticClass(), true},
      {TXCustomAspect::StaticClass(), TXActionNextAspect::StaticClass(), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.registered ? c.registered->Name() : "any") + " <- " + c.raised->Name());
    std::vector<std::string> log;
    TXRecorder r(&log);
    Obs o;
    if (c.registered)
      o.O->AddObserver(c.registered, XMethod(&r, &TXRecorder::OnNotify));
    else
      o.O->AddObserver(XMethod(&r, &TXRecorder::OnNotify));
    // The aspect is made from its class through Create, so one table covers every subclass. The
    // notification holds it as the base type, and delivery still goes by its own class.
    auto* aspect = static_cast<TXCustomAspect*>(c.raised->Create());
    ASSERT_NE(aspect, nullptr);
    o.O->Notify(XCreate<TXNotification<TXCustomAspect>>(nullptr, aspect));
    EXPECT_EQ(log.size(), c.delivered ? 1u : 0u);
  }
}

TEST(Observers, DuplicatesAreIgnoredAndRemovalsMatchExactly) {
  std::vector<std::string> log;
  TXRecorder a(&log, "a"), b(&log, "b");
  Obs o;
  const TXClass* prog = TXProgressAspect::StaticClass();
  o.O->AddObserver(prog, XMethod(&a, &TXRecorder::OnNotify));
  // An entry is the triple of class, object and method. Only this exact repeat is dropped, leaving
  // four entries.
  o.O->AddObserver(prog, XMethod(&a, &TXRecorder::OnNotify));        // duplicate
  o.O->AddObserver(prog, XMethod(&a, &TXRecorder::OnOther));         // other code, same object
  o.O->AddObserver(TXOperationAspect::StaticClass(), XMethod(&a, &TXRecorder::OnNotify));  // other class
  o.O->AddObserver<TXProgressAspect>(&b, &TXRecorder::OnNotify);    // other object
  EXPECT_EQ(o.O->Observers()->Count(), 4);
  o.O->Notify(CreateProgressChangedNotification(nullptr, 1));
  // Calls follow the order in which entries were added, and the TXOperationAspect entry is called
  // too.
  EXPECT_EQ(log, (std::vector<std::string>{"a:TXProgressChangedAspect", "a.other:TXProgressChangedAspect",
                                           "a:TXProgressChangedAspect", "b:TXProgressChangedAspect"}));
  // Removal needs class, object and method all to match, so another class finds nothing.
  o.O->RemoveObserver(TXLogAspect::StaticClass(), XMethod(&a, &TXRecorder::OnNotify));  // absent: nothing
  EXPECT_EQ(o.O->Observers()->Count(), 4);
  // This drops every entry with a's OnNotify, both the progress one and the operation one, leaving
  // a.OnOther and b.
  o.O->RemoveObserverMethod(XMethod(&a, &TXRecorder::OnNotify));  // both classes
  EXPECT_EQ(o.O->Observers()->Count(), 2);
  o.O->RemoveObserverObject(&b);
  EXPECT_EQ(o.O->Observers()->Count(), 1);
  log.clear();
  o.O->Notify(CreateProgressChangedNotification(nullptr, 2));
  EXPECT_EQ(log, (std::vector<std::string>{"a.other:TXProgressChangedAspect"}));
}

TEST(Observers, ChangesDuringDispatch) {
  std::vector<std::string> log;
  Obs o;
  TXObservable* obs = o.O.get();
  TXRecorder late(&log, "late");
  int selfCalls = 0, nestedDepthSeen = 0;
  bool nestedDone = false;
  TXObject self, adder, nester;
  // 1: removes itself; 2: adds "late" during the dispatch; 3: nests a dispatch once.
  auto selfRemover = TXNotificationMethod::Bind(&self, [&](IXNotification*) {
    ++selfCalls;
    obs->RemoveObserverObject(&self);
    log.push_back("self");
  });
  obs->AddObserver(selfRemover);
  obs->AddObserver(TXNotificationMethod::Bind(&adder, [&](IXNotification*) {
    obs->AddObserver(XMethod(&late, &TXRecorder::OnNotify));
    log.push_back("adder");
  }));
  obs->AddObserver(TXNotificationMethod::Bind(&nester, [&](IXNotification* n) {
    log.push_back("nester");
    if (!nestedDone) {
      nestedDone = true;
      obs->Notify(CreateLogClearNotification(nullptr));
      // Read after the nested dispatch returns, while the outer one is still running.
      nestedDepthSeen = obs->Observers()->Depth();
      // The pair removed in the outer dispatch is still held (marked) while it runs.
      EXPECT_TRUE(obs->Observers()->HasDeleted());
    }
  }));
  obs->Notify(CreateLogStringNotification(nullptr, "x"));
  // Outer: self, adder, nester -> nested: (self marked) adder, nester, late (added before it ran)
  EXPECT_EQ(log, (std::vector<std::string>{"self", "adder", "nester", "adder", "nester", "late:TXLogClearAspect"}));
  EXPECT_EQ(selfCalls, 1);
  EXPECT_EQ(nestedDepthSeen, 1);
  EXPECT_FALSE(obs->Observers()->HasDeleted());  // compacted by the outermost dispatch
  EXPECT_EQ(obs->Observers()->Count(), 3);       // adder, nester, late
  EXPECT_EQ(obs->Observers()->Depth(), 0);
  log.clear();
  obs->Notify(CreateLogClearNotification(nullptr));
  // The next dispatch reaches late, and adder's repeated add is dropped as a duplicate.
  EXPECT_EQ(log, (std::vector<std::string>{"adder", "nester", "late:TXLogClearAspect"}));
}

TEST(Observers, ExceptionInObserverLeavesTableConsistent) {
  Obs o;
  TXObject thrower, other;
  int otherCalls = 0;
  o.O->AddObserver(TXNotificationMethod::Bind(&thrower, [&](IXNotification*) {
    o.O->RemoveObserverObject(&thrower);
    throw std::runtime_error("observer failed");
  }));
  o.O->AddObserver(TXNotificationMethod::Bind(&other, [&](IXNotification*) { ++otherCalls; }));
  // The thrower removes itself and then throws, so the exception leaves Notify before the other
  // observer runs.
  EXPECT_THROW(o.O->Notify(CreateLogClearNotification(nullptr)), std::runtime_error);
  EXPECT_EQ(otherCalls, 0);
  // Even so, the depth is back to 0 and the removed entry is gone, leaving a count of 1.
  EXPECT_EQ(o.O->Observers()->Depth(), 0);
  EXPECT_EQ(o.O->Observers()->Count(), 1);
  // Another thread can take the lock again.
  std::thread t([&] { o.O->Notify(CreateLogClearNotification(nullptr)); });
  t.join();
  EXPECT_EQ(otherCalls, 1);
}

TEST(Notifications, CarrySenderAndTypedAspectAndAreFreedOnce) {
  TXObject sender;
  // The factory's notification keeps its sender and the operation name and error it was given.
  XRef<IXNotification> n = CreateOperationTerminatedNotification(&sender, "Scan", TXErrorData{44, 5, "card", {}});
  EXPECT_EQ(n->GetSender(), &sender);
  auto* typed = dynamic_cast<IXTypedNotification<TXOperationTerminatedAspect>*>(n.get());
  ASSERT_NE(typed, nullptr);
  EXPECT_EQ(typed->GetTypedAspect()->Operation, "Scan");
  EXPECT_EQ(n->AspectAs<TXCustomOperationTerminatedAspect>()->Error.Code, 44u);
  // Asking AspectAs for an unrelated aspect class gives null.
  EXPECT_EQ(n->AspectAs<TXProgressAspect>(), nullptr);
  auto* managed = dynamic_cast<TXManagedObject*>(n.get());
  EXPECT_EQ(managed->CountMode(), cmCounted);
  // It is counted, and n holds the only reference.
  EXPECT_EQ(managed->RefCount(), 1);
}

// --- engines ---------------------------------------------------------------------------------

namespace {

struct EngineFixture : ::testing::Test {
  // Each engine test gets the test application and a fresh engine, which TearDown frees.
  void SetUp() override { TestApp(); Engine = XCreate<TXEngine>(); }
  void TearDown() override { XFree(Engine); }
  TXEngine* Engine = nullptr;
};

class TXCountingEngine : public TXEngine {
public:
  int Drains = 0;
  void WindowProc(XPlatform::TMessage& m) override {
    // Counts the wake-up messages the engine's window handles, to show how many drains ran.
    if (m.Msg == WM_ENGINE_WAKE) ++Drains;
    TXEngine::WindowProc(m);
  }
};

// Makes an observable on engine e whose catch-all observer logs the name with the log text, or
// with the aspect's class name for other aspects. The observer is bound to the target itself. The
// caller frees the target.
TXObservable* NewTarget(IXEngine* e, std::vector<std::string>* log, const std::string& name) {
  auto* t = XCreate<TXObservable>();
  t->SetEngine(e);
  t->AddObserver(TXNotificationMethod::Bind(t, [log, name](IXNotification* n) {
    auto* s = n->AspectAs<TXLogStringAspect>();
    log->push_back(name + ":" + (s ? s->Text : n->GetAspect()->ClassName()));
  }));
  return t;
}

class TXTestCommand : public TXCommand {
public:
  TXTestCommand(std::vector<std::string>* log, std::string text, bool can)
      : TXCommand(cmCounted), Log(log), Text(std::move(text)), Can(can) {}
  // Fixed CanExecute answer; Execute logs "cmd:" and its text.
  bool CanExecute() override { return Can; }
  void Execute() override { Log->push_back("cmd:" + Text); }
  std::vector<std::string>* Log;
  std::string Text;
  bool Can;
};

}  // namespace

TEST(Engine, ManyPostsOneDrainInOrder) {
  auto* e = XCreate<TXCountingEngine>();
  std::vector<std::string> log;
  TXObservable* a = NewTarget(e, &log, "a");
  // Fifty posts are only queued; none is delivered yet.
  for (int i = 0; i < 50; ++i) a->PostNotification(CreateLogStringNotification(nullptr, std::to_string(i)));
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(e->QueuedCount(), 50);
  PumpUntil([&] { return log.size() == 50; });
  ASSERT_EQ(log.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(log[i], "a:" + std::to_string(i));
  // One more processEvents would run a second drain if a second wake-up were pending; Drains stays
  // 1.
  QCoreApplication::processEvents();
  EXPECT_EQ(e->Drains, 1);
  a->Free();
  e->Free();
}

TEST_F(EngineFixture, SendWhilePostsWaitDeliversOlderFirst) {
  std::vector<std::string> log;
  TXObservable* a = NewTarget(Engine, &log, "a");
  TXObservable* b = NewTarget(Engine, &log, "b");
  a->PostNotification(CreateLogStringNotification(nullptr, "p1"));
  b->PostNotification(CreateLogStringNotification(nullptr, "p2"));
  // A send first delivers what is already queued on the engine, even for other targets, and only
  // then its own notification.
  b->SendNotification(CreateLogStringNotification(nullptr, "s"));
  EXPECT_EQ(log, (std::vector<std::string>{"a:p1", "b:p2", "b:s"}));
  PumpPosted();  // the late wake-up finds nothing left: each pair once
  EXPECT_EQ(log.size(), 3u);
  a->Free();
  b->Free();
}

TEST_F(EngineFixture, SendFromObserverDrainsReentrantlyOnce) {
  std::vector<std::string> log;
  TXObservable* a = NewTarget(Engine, &log, "a");
  TXObject hook;
  bool sent = false;
  a->AddObserver(TXNotificationMethod::Bind(&hook, [&](IXNotification* n) {
    if (!sent && n->AspectAs<TXLogStringAspect>() && n->AspectAs<TXLogStringAspect>()->Text == "1") {
      sent = true;
      // A send made inside the drain does not jump ahead of the queued "2": the log shows inner
      // after it, and nothing twice.
      a->SendNotification(CreateLogStringNotification(nullptr, "inner"));
    }
  }));
  a->PostNotification(CreateLogStringNotification(nullptr, "1"));
  a->PostNotification(CreateLogStringNotification(nullptr, "2"));
  PumpUntil([&] { return log.size() >= 3; });
  PumpPosted();
  EXPECT_EQ(log, (std::vector<std::string>{"a:1", "a:2", "a:inner"}));
  a->Free();
}

TEST_F(EngineFixture, DetachedTargetNeverReceivesItsQueuedMessages) {
  std::vector<std::string> log;
  TXObservable* a = NewTarget(Engine, &log, "a");
  TXObservable* b = NewTarget(Engine, &log, "b");
  TXObservable* c = NewTarget(Engine, &log, "c");
  a->PostNotification(CreateLogStringNotification(nullptr, "1"));
  b->PostNotification(CreateLogStringNotification(nullptr, "2"));
  c->PostNotification(CreateLogStringNotification(nullptr, "3"));
  b->PostNotification(CreateLogStringNotification(nullptr, "4"));
  a->PostNotification(CreateLogStringNotification(nullptr, "5"));
  // Freeing b and detaching c take their queued pairs out, so only a's two remain, in order.
  b->Free();  // destroyed with two pairs queued
  c->SetEngine(nullptr);  // detached: its pair goes too
  EXPECT_EQ(Engine->QueuedCount(), 2);
  PumpUntil([&] { return log.size() >= 2; });
  EXPECT_EQ(log, (std::vector<std::string>{"a:1", "a:5"}));
  a->Free();
  c->Free();
}

TEST_F(EngineFixture, UnacceptedMessagesAreDropped) {
  std::vector<std::string> log;
  TXObservable* a = NewTarget(Engine, &log, "a");
  auto* gear = XCreate<TXGear>();
  gear->SetEngine(Engine);
  TXObject plain;
  XRef<IXCommand> yes = XCreate<TXTestCommand>(&log, "yes", true);
  XRef<IXCommand> no = XCreate<TXTestCommand>(&log, "no", false);
  // The engine drops a command sent to a plain observable, a notification sent to a
  // non-observable, and a command whose CanExecute is false.
  Engine->Send(a, XRef<IXMessage>(yes.get()));         // command to a non-gearable target
  Engine->Send(&plain, CreateLogStringNotification(nullptr, "x"));  // notification to a non-observable
  Engine->Send(gear, XRef<IXMessage>(no.get()));       // CanExecute false
  Engine->Send(gear, XRef<IXMessage>(yes.get()));
  // The accepted command runs both when sent and when posted through the gear, and the queue ends
  // empty.
  gear->Post(XRef<IXMessage>(yes.get()));
  PumpUntil([&] { return log.size() >= 2; });
  EXPECT_EQ(log, (std::vector<std::string>{"cmd:yes", "cmd:yes"}));
  EXPECT_EQ(Engine->QueuedCount(), 0);
  gear->Free();
  a->Free();
}

TEST_F(EngineFixture, ExceptionWhileDeliveringLeavesQueueConsistent) {
  std::vector<std::string> log;
  TXObservable* a = NewTarget(Engine, &log, "a");
  TXObject hook;
  a->AddObserver(TXNotificationMethod::Bind(&hook, [&](IXNotification* n) {
    if (n->AspectAs<TXLogStringAspect>()->Text == "bad") throw std::runtime_error("bad");
  }));
  a->PostNotification(CreateLogStringNotification(nullptr, "1"));
  a->PostNotification(CreateLogStringNotification(nullptr, "bad"));
  a->PostNotification(CreateLogStringNotification(nullptr, "3"));
  // The send drains the queue first. "bad" is taken out before it throws, so the exception leaves
  // SendNotification with "3" and the sent "4" still queued. ProcessMessages then delivers them in
  // order.
  EXPECT_THROW(a->SendNotification(CreateLogStringNotification(nullptr, "4")), std::runtime_error);
  EXPECT_EQ(log, (std::vector<std::string>{"a:1", "a:bad"}));
  EXPECT_EQ(Engine->QueuedCount(), 2);  // "bad" was taken out; 3 and 4 wait
  Engine->ProcessMessages();
  EXPECT_EQ(log, (std::vector<std::string>{"a:1", "a:bad", "a:3", "a:4"}));
  a->Free();
}

TEST_F(EngineFixture, FindGearIsCaseSensitiveAndBroadcastsReachGears) {
  struct TXStartGear : TXGear {
    int Starts = 0, Stops = 0;
    void StartGears() override { ++Starts; }
    void StopGears() override { ++Stops; }
  };
  auto* g1 = XCreate<TXStartGear>();
  g1->Name = "Data";
  auto* g2 = XCreate<TXStartGear>();
  g2->Name = "View";
  g1->SetEngine(Engine);
  g2->SetEngine(Engine);
  Engine->Gears().push_back(g1);
  Engine->Gears().push_back(g2);
  // FindGear compares names case-sensitively; FindGearAs returns the gear through the interface
  // asked for.
  EXPECT_EQ(Engine->FindGear("View"), static_cast<IXGear*>(g2));
  EXPECT_EQ(Engine->FindGear("view"), nullptr);
  EXPECT_EQ(Engine->FindGearAs<IXObservable>("Data"), static_cast<IXObservable*>(g1));
  // Starting and stopping the engine reaches each listed gear once in each direction.
  Engine->StartGears();
  Engine->StopGears();
  EXPECT_EQ(g1->Starts + g2->Starts + g1->Stops + g2->Stops, 4);
  // Gears are freed by the engine (TearDown).
}

TEST_F(EngineFixture, PostsFromTwoThreadsArriveOnceInOrderPerSender) {
  std::vector<std::string> log;
  TXObservable* a = NewTarget(Engine, &log, "a");
  constexpr int kPerThread = 5000;
  std::atomic<int> ready{0};
  auto poster = [&](const char* who) {
    ++ready;
    while (ready < 2) std::this_thread::yield();
    for (int i = 0; i < kPerThread; ++i)
      a->PostNotification(CreateLogStringNotification(nullptr, std::string(who) + std::to_string(i)));
  };
  std::thread t1(poster, "x"), t2(poster, "y");
  PumpUntil([&] { return log.size() == 2 * kPerThread; }, 60000);
  t1.join();
  t2.join();
  PumpPosted();
  ASSERT_EQ(log.size(), 2u * kPerThread);
  std::map<char, int> next{{'x', 0}, {'y', 0}};
  for (const std::string& s : log) {
    // Entries look like "a:x12": index 2 is the posting thread's letter and the rest is its
    // counter. Each thread's own order must hold, with nothing lost or repeated.
    char who = s[2];
    ASSERT_EQ(std::stoi(s.substr(3)), next[who]) << s;
    ++next[who];
  }
  EXPECT_EQ(next['x'], kPerThread);
  EXPECT_EQ(next['y'], kPerThread);
  a->Free();
}

TEST_F(EngineFixture, QuitRequestDuringCollapsedDrainIsHonoured) {
  std::vector<std::string> log;
  TXObservable* a = NewTarget(Engine, &log, "a");
  TXObject hook;
  a->AddObserver(TXNotificationMethod::Bind(&hook, [&](IXNotification*) {
    // The quit comes on the first message. exec still returns 7, and the drain already running
    // delivers all ten.
    if (log.size() == 1) QCoreApplication::exit(7);  // quit asked while the wake-ups collapse
  }));
  for (int i = 0; i < 10; ++i) a->PostNotification(CreateLogStringNotification(nullptr, "w"));
  EXPECT_EQ(QCoreApplication::exec(), 7);
  EXPECT_EQ(log.size(), 10u);  // the drain that was running still delivered everything
  a->Free();
}

namespace {
// Logs the free notification it hears.
class TXFreeListener : public TXComponent {
public:
  explicit TXFreeListener(std::vector<std::string>* log) : Log(log) {}
  std::vector<std::string>* Log;
  void Notification(TXComponent*, TXOperation op) override {
    // Logs only opRemove notifications.
    if (op == TXOperation::opRemove) Log->push_back("free notification");
  }
};
}  // namespace

// The destroying aspect goes out once, before the free notifications, whether the component is
// freed or deleted.
TEST(ObservableComponent, DeliversDestroyingBeforeItGoes) {
  TestApp();
  for (bool viaFree : {true, false}) {
    std::vector<std::string> log;
    auto* c = XCreate<TXObservableComponent>(nullptr);
    TXRecorder r(&log, "r");
    TXObject* seenSender = nullptr;
    c->Observable()->AddObserver(TXNotificationMethod::Bind(&r, [&](IXNotification* n) {
      log.push_back(n->GetAspect()->ClassName());
      seenSender = n->GetSender();
    }));
    TXFreeListener listener(&log);
    // The listener is registered through FreeNotification, so it hears the component go.
    c->FreeNotification(&listener);
    // The observable reports the component as its container.
    EXPECT_EQ(c->Observable()->GetContainer(), c);
    TXObject* asObject = c;
    if (viaFree)
      c->Free();
    else
      delete c;
    EXPECT_EQ(log, (std::vector<std::string>{"TXDestroyingAspect", "free notification"})) << viaFree;
    // The observer sees the component itself as sender, in both the Free and the delete pass.
    EXPECT_EQ(seenSender, asObject);
  }
}
