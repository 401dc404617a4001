/*
 * Tests the component gear classes. TXEngineBox asks its child gears about closing, hands them its
 * handle and turns a hot key into their commands. The tests also cover commands posted for later
 * delivery, the one-shot RunLater timer, and TXMsgWindow handling the activate-application and
 * copy-data messages. A logging gear appends each call it receives to a shared string vector, so
 * the tests can check the order of calls.
 */
#include "core/gear_components.h"

#include <gtest/gtest.h>

#include <vector>

#include "app_fixture.h"

using namespace XEngine;
using XCore::XCreate;

namespace {

// A gear that appends "<name> <event>" to a log owned by the caller. Its CanClose answer and the
// command it returns for hot-key id 7 are fixed when it is built; any other id gives 0.
class TXLogGear : public TXGear {
public:
  TXLogGear(TXComponent* owner, std::vector<std::string>* log, bool canClose = true, int32_t hotCmd = 0)
      : TXGear(owner), Log(log), Close(canClose), Hot(hotCmd) {}
  void HandleCommand(const TXGearCommand& c) override { Log->push_back(Name() + " cmd " + std::to_string(c.Command)); }
  bool CanClose() override {
    Log->push_back(Name() + " asked");
    return Close;
  }
  int32_t HotKeyCommand(int32_t id) override { return id == 7 ? Hot : 0; }
  void SetHandle(THandle w) override {
    TXGear::SetHandle(w);
    Log->push_back(Name() + " handle");
  }
  std::vector<std::string>* Log;
  bool Close;
  int32_t Hot;
};

}  // namespace

TEST(ComponentGears, BoxAsksEveryChildAndHotKeysBecomeCommands) {
  TestApp();
  std::vector<std::string> log;
  auto* owner = XCreate<TXComponent>(nullptr);
  auto* box = XCreate<TXEngineBox>(owner);
  auto* a = XCreate<TXLogGear>(owner, &log, false, 11);
  a->SetName("a");
  auto* b = XCreate<TXLogGear>(owner, &log, true, 0);
  b->SetName("b");
  auto* c = XCreate<TXLogGear>(owner, &log, true, 12);
  c->SetName("c");
  for (TXGear* g : {static_cast<TXGear*>(a), static_cast<TXGear*>(b), static_cast<TXGear*>(c)}) box->AddGear(g);
  std::vector<TXGearCommand> boxCmds;
  box->OnCommand = [&](TXGear*, const TXGearCommand& cmd) { boxCmds.push_back(cmd); };
  // The box asks all three children even though a refuses first. The log then shows each child
  // receiving the box handle, in the order they were added.
  EXPECT_FALSE(box->CanClose());
  EXPECT_EQ(log, (std::vector<std::string>{"a asked", "b asked", "c asked", "a handle", "b handle", "c handle"}));
  EXPECT_EQ(a->Handle(), box->OwnHandle());
  // Hot key 7 gives 11 from a, 0 from b and 12 from c. Only the two non-zero results reach
  // OnCommand, so the list holds two commands, each with its gear's name as Text.
  XPlatform::SendMessage(box->OwnHandle(), XPlatform::WM_HOTKEY, 7, 0);
  ASSERT_EQ(boxCmds.size(), 2u);
  EXPECT_EQ(boxCmds[0].Command, 11);
  EXPECT_EQ(boxCmds[0].Text, "a");
  EXPECT_EQ(boxCmds[0].Flags, 30);
  EXPECT_EQ(boxCmds[1].Text, "c");
  b->Free();  // a child that goes leaves the box
  EXPECT_EQ(box->Gears().size(), 2u);
  owner->Free();
}

TEST(ComponentGears, PostCommandRunsLaterHandlerThenEvent) {
  TestApp();
  std::vector<std::string> log;
  auto* g = XCreate<TXLogGear>(nullptr, &log);
  g->SetName("g");
  g->OnCommand = [&](TXGear*, const TXGearCommand& c) { log.push_back("event " + std::to_string(c.Command)); };
  // Posting delivers nothing at once. Pumping runs the gear's HandleCommand first and then
  // OnCommand. The second post, made just before Free, must never run, so the log stays at two.
  g->PostCommand(TXGearCommand{0, 5, "", 0, "", 0});
  EXPECT_TRUE(log.empty());
  ASSERT_TRUE(PumpUntil([&] { return log.size() >= 2; }));
  EXPECT_EQ(log, (std::vector<std::string>{"g cmd 5", "event 5"}));
  g->PostCommand(TXGearCommand{0, 6, "", 0, "", 0});
  g->Free();  // its pending timers go with it
  PumpUntil([] { return false; }, 120);
  EXPECT_EQ(log.size(), 2u);
}

TEST(ComponentGears, RunLaterFiresOnce) {
  TestApp();
  int fired = 0;
  RunLater(10, [&] { ++fired; });
  PumpUntil([&] { return fired > 0; });
  // Pumping on after the first firing shows that the timer does not repeat.
  PumpUntil([] { return false; }, 50);
  EXPECT_EQ(fired, 1);
}

TEST(MsgWindow, ActivateApplicationAndCopyData) {
  TestApp();
  auto* w = XCreate<TXMsgWindow>(nullptr);
  int terminated = 0;
  std::vector<std::string> copies;
  w->OnTerminate = [&] { ++terminated; };
  w->OnWMCopyData = [&](uintptr_t wp, const std::string& text, uintptr_t number) {
    copies.push_back(std::to_string(wp) + ":" + text + ":" + std::to_string(number));
  };
  EXPECT_EQ(w->Window()->ClassName(), "TPUtilWindow");
  uint32_t msg = XPlatform::RegisterWindowMessage("TSMActivateApplication");
  // Parameter 1 returns 0 and leaves OnTerminate alone; parameter 2 returns 1 and fires it once.
  EXPECT_EQ(XPlatform::SendMessage(w->OwnHandle(), msg, 1, 0), 0);
  EXPECT_EQ(terminated, 0);
  EXPECT_EQ(XPlatform::SendMessage(w->OwnHandle(), msg, 2, 0), 1);
  EXPECT_EQ(terminated, 1);
  const char text[] = "hello";
  TCopyDataStruct cd{3, sizeof text, text};
  XPlatform::SendMessage(w->OwnHandle(), XPlatform::WM_COPYDATA, 9, reinterpret_cast<intptr_t>(&cd));
  // A copy with a zero size and a null buffer still reaches the handler, with empty text, giving
  // "0::1".
  TCopyDataStruct empty{1, 0, nullptr};
  XPlatform::SendMessage(w->OwnHandle(), XPlatform::WM_COPYDATA, 0, reinterpret_cast<intptr_t>(&empty));
  EXPECT_EQ(copies, (std::vector<std::string>{"9:hello:3", "0::1"}));
  w->Free();
}
