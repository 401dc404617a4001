#include "core/application.h"

#include <gtest/gtest.h>

#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdlib>

#include "app_fixture.h"
#include "core/gear_components.h"

using namespace XCore;

TEST(AppVersion, ParseAndCompareBuildFirst) {
  struct Case { const char* text; const char* parsed; };
  const Case parse[] = {{"1.2.3.4", "1.2.3.4"}, {"4.0", "4.0.0.0"}, {"1.x.3.9", "1.0.3.9"},
                        {"", "0.0.0.0"},       {"1.2.3.4.5", "1.2.3.4"}, {"-1.2", "0.2.0.0"}};
  for (const Case& c : parse) EXPECT_EQ(TXAPVersion::Parse(c.text).ToString(), c.parsed) << c.text;
  struct Cmp { const char* a; const char* b; int want; };
  const Cmp cmp[] = {{"1.2.3.9", "2.0.0.4", 1},  // the build decides first
                     {"2.0.0.4", "1.2.3.9", -1}, {"1.2.3.4", "1.2.3.4", 0},
                     {"1.0.0.4", "2.0.0.4", -1}, {"1.3.0.4", "1.2.9.4", 1}, {"1.2.3.4", "1.2.4.4", -1}};
  for (const Cmp& c : cmp) EXPECT_EQ(TXAPVersion::Parse(c.a).Compare(TXAPVersion::Parse(c.b)), c.want) << c.a << " " << c.b;
  EXPECT_EQ(TXAPVersion::Program().ToString(), "4.0.0.1");  // the project's version
}

TEST(AppParams, IndexOfAndSwitches) {
  TXAPParams* p = XCreate<TXAPParams>();
  p->SetArguments({"/opt/q/tamsun4", "/FILE:/tmp/a.xui", "/lg:9", "/DEMO", "/admin"});
  struct Case { const char* sw; int index; };
  const Case cases[] = {{"/file:", 1}, {"/File:", 1}, {"/lg:", 2}, {"/demo", 3}, {"/Admin", 4},
                        {"/adm", -1},  {"/start:", -1}, {"/lg", -1}};
  for (const Case& c : cases) EXPECT_EQ(p->IndexOf(c.sw), c.index) << c.sw;
  EXPECT_TRUE(p->IsDemo());
  EXPECT_EQ(p->ProgramPath(), "/opt/q/tamsun4");
  p->SetArguments({"/opt/q/quorvinundelete"});
  EXPECT_FALSE(p->HasSwitch("/demo"));
  p->Free();
}

TEST(AppFolders, MacrosExpandWithExactLetters) {
  XSetupFolders("/opt/belvanta/quorvinundelete");
  XFolders().DataFolder = "/home/u/data/";
  struct Case { const char* in; std::string out; };
  const Case cases[] = {
      {"<exe>readme.txt", "/opt/belvanta/readme.txt"},
      {"<exen>", "/opt/belvanta/quorvinundelete"},
      {"<data>x<tmp>y", "/home/u/data/x" + XFolders().TempFolder + "y"},
      {"<win>etc", "/etc"},
      {"<EXE>readme.txt", "<EXE>readme.txt"},  // capitals: not a marker
      {"no markers", "no markers"},
      {"<exe", "<exe"},
  };
  for (const Case& c : cases) EXPECT_EQ(XExpandFolderMacros(c.in), c.out) << c.in;
  EXPECT_EQ(XFolders().TempFolder.back(), '/');
  XFolders().DataFolder.clear();
}

TEST(AppCore, TicksShutdownOnceAndRegisteredMessages) {
  TestApp();
  TXAPCoreApp* core = XCoreApp();
  EXPECT_EQ(XAppEngine(), static_cast<IXEngine*>(core->GetAppEngine()));
  uint32_t t = 0;
  core->StartTicks(t);
  EXPECT_NE(t, 0u);
  core->ElapsedTicks(t);
  EXPECT_LT(t, 5000u);
  EXPECT_NEAR(core->Now() - core->NowUtc(), 0.0, 1.0);  // a time zone is less than a day away
  EXPECT_EQ(core->Today() + core->TimeOfDay() >= core->Now() - 1e-6, true);
  EXPECT_EQ(XMsgActivateApplication(), XPlatform::RegisterWindowMessage("tsmactivateapplication"));
  EXPECT_GE(XMsgProgress(), 0xC000u);
  std::vector<std::string> seen;
  TXObject hook;
  core->GetAppEngine()->AddObserver(TXSystemTimeChangedAspect::StaticClass(),
                                    TXNotificationMethod::Bind(&hook, [&](IXNotification*) { seen.push_back("time"); }));
  XPlatform::PostMessage(core->GetAppEngine()->GetHandle(), XPlatform::WM_TIMECHANGE);
  PumpUntil([&] { return !seen.empty(); });
  EXPECT_EQ(seen.size(), 1u);
  EXPECT_FALSE(XIsShuttingDown());
  core->Shutdown();
  EXPECT_TRUE(XIsShuttingDown());
  core->Shutdown();  // a second call does nothing
  XFreeCoreApp();
  EXPECT_EQ(XAppEngine(), nullptr);
}

namespace {

// Each test gets a runtime folder of its own, so mutexes and windows of other runs never meet.
struct RuntimeDir {
  QTemporaryDir Dir;
  std::string Old;
  RuntimeDir() {
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    Old = old ? old : "";
    setenv("XDG_RUNTIME_DIR", Dir.path().toLocal8Bit().constData(), 1);
  }
  ~RuntimeDir() {
    if (Old.empty())
      unsetenv("XDG_RUNTIME_DIR");
    else
      setenv("XDG_RUNTIME_DIR", Old.c_str(), 1);
  }
};

}  // namespace

TEST(SingleInstance, SecondProcessFindsFirstByMutexAndClosesIt) {
  TestApp();
  RuntimeDir rt;
  const std::string title = "Belvanta Quorvin Test " + std::to_string(getpid());
  EXPECT_FALSE(XInstanceRunning(title));

  QProcess first;
  first.start(QU_INSTANCE_HELPER, {QString::fromStdString(title)});
  ASSERT_TRUE(first.waitForStarted(10000));
  ASSERT_TRUE(first.waitForReadyRead(10000));
  EXPECT_EQ(first.readLine().trimmed().toStdString(), "ready");
  EXPECT_TRUE(XInstanceRunning(title));

  QProcess second;  // a second copy leaves at once
  second.start(QU_INSTANCE_HELPER, {QString::fromStdString(title)});
  ASSERT_TRUE(second.waitForFinished(10000));
  EXPECT_EQ(second.exitCode(), 3);
  EXPECT_EQ(first.state(), QProcess::Running);

  std::vector<XPlatform::TWindowInfo> wins = XPlatform::FindWindows(XEngine::kMsgWindowClass, title);
  ASSERT_EQ(wins.size(), 1u);
  EXPECT_EQ(wins[0].ProcessId, first.processId());
  uint32_t msg = XPlatform::RegisterWindowMessage("TSMActivateApplication");
  intptr_t result = -1;
  ASSERT_TRUE(XPlatform::SendMessageToWindow(wins[0], msg, 1, 0, &result));  // 1: not a close request
  EXPECT_EQ(result, 0);
  {
    // A copy-data message by number with a made-up pointer is refused, and the program lives on.
    QLocalSocket raw;
    raw.connectToServer(QString::fromStdString(wins[0].Address));
    ASSERT_TRUE(raw.waitForConnected(5000));
    raw.write("MSG #74 0 4660\n");
    ASSERT_TRUE(raw.waitForReadyRead(5000));
    EXPECT_EQ(raw.readLine().toStdString(), "ERR\n");
  }
  EXPECT_FALSE(first.waitForFinished(300));
  EXPECT_EQ(first.state(), QProcess::Running);
  EXPECT_FALSE(first.waitForFinished(300));
  ASSERT_TRUE(XPlatform::SendMessageToWindow(wins[0], msg, 2, 0, &result));
  EXPECT_EQ(result, 1);
  ASSERT_TRUE(first.waitForFinished(10000));
  EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(first.exitCode(), 0);
  EXPECT_EQ(first.readAll().trimmed().toStdString(), "shutdown");
  EXPECT_FALSE(XInstanceRunning(title));
  EXPECT_TRUE(XPlatform::FindWindows(XEngine::kMsgWindowClass, title).empty());
}

// Parameters asked for before the application existed still get the program's arguments.
TEST(Parameters, TouchedBeforeTheApplicationTheyStillHoldTheArguments) {
  QProcess p;
  p.start(QU_INSTANCE_HELPER, {"Params", "/params"});
  ASSERT_TRUE(p.waitForFinished(10000));
  EXPECT_EQ(p.exitCode(), 0);
  EXPECT_EQ(p.readAll().trimmed().toStdString(), "3 1");
}

TEST(SingleInstance, MutexOfCrashedProcessIsNotStale) {
  TestApp();
  RuntimeDir rt;
  const std::string title = "Crashing " + std::to_string(getpid());
  QProcess first;
  first.start(QU_INSTANCE_HELPER, {QString::fromStdString(title)});
  ASSERT_TRUE(first.waitForReadyRead(10000));
  EXPECT_TRUE(XInstanceRunning(title));
  first.kill();
  ASSERT_TRUE(first.waitForFinished(10000));
  EXPECT_FALSE(XInstanceRunning(title));
  EXPECT_TRUE(XPlatform::FindWindows(XEngine::kMsgWindowClass, title).empty());  // and its leftovers go
  EXPECT_TRUE(XCheckSingleInstance(title));
  XFreeCoreApp();
}
