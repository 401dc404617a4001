// The process-wide application core and its helpers — clocks and ticks, the
// application engine, the shutdown that runs once, single-instance start-up, the program's
// version, its parameters and the global folders with their text markers.
//
//   XSetApplicationTitle("Belvanta Quorvin Undelete");
//   if (!XCheckSingleInstance()) return 0;        // a second copy leaves at once, silently
//   XCoreApp()->GetAppEngine();                    // created with the core
//
// Linux mapping of the folders: "<exe>" is the program's folder (with a trailing "/"), "<exen>"
// the program file's full path, "<tmp>" the temporary folder ($TMPDIR or /tmp, trailing "/"),
// "<data>" the data folder (empty until someone sets it), "<win>" the operating system's folder,
// taken to be the root "/".
#pragma once

#include <cstdint>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "core/components.h"
#include "core/gears.h"
#include "platform/clock.h"
#include "platform/named_mutex.h"

namespace XCore {

class TXAPCoreApp;

// The application-wide engine: a quit request (the application's aboutToQuit, or WM_QUIT posted
// to its window) starts the core's shutdown; WM_TIMECHANGE is delivered to its observers as
// TXSystemTimeChangedAspect.
class TXAppEngine : public TXEngine {
  X_CLASS(TXAppEngine, TXEngine)
  explicit TXAppEngine(TXAPCoreApp* core = nullptr) : FCore(core) {}
  void Initialize() override;
  void WindowProc(XPlatform::TMessage& msg) override;

private:
  TXAPCoreApp* FCore;
};

class TXAPCoreApp : public TXInitializableObject {
  X_CLASS(TXAPCoreApp, TXInitializableObject)
  ~TXAPCoreApp() override;
  void Initialize() override;

  virtual XPlatform::TDateTime Now() { return XPlatform::Now(); }
  virtual XPlatform::TDateTime NowUtc() { return XPlatform::NowUtc(); }
  virtual XPlatform::TDateTime Today() { return XPlatform::Today(); }
  virtual XPlatform::TDateTime TimeOfDay() { return XPlatform::TimeOfDay(); }
  // Stores the millisecond tick counter; ElapsedTicks replaces it by the ticks since then.
  virtual void StartTicks(uint32_t& ticks) { ticks = XPlatform::GetTickCount(); }
  virtual void ElapsedTicks(uint32_t& ticks) { ticks = XPlatform::GetTickCount() - ticks; }

  TXAppEngine* GetAppEngine() const { return FEngine; }
  bool IsShuttingDown() const { return FShuttingDown; }

  // Runs once: sets ShuttingDown, releases the single-instance mutex, asks the application to
  // quit unless it already does, handles pending events. Errors are swallowed.
  void Shutdown();
  // Creates the mutex "Local\" + title; answers false (holding nothing) when it already existed.
  bool CreateInstanceMutex(const std::string& title);
  XPlatform::TNamedMutex* InstanceMutex() const { return FMutex.get(); }

private:
  TXAppEngine* FEngine = nullptr;
  std::unique_ptr<XPlatform::TNamedMutex> FMutex;
  std::atomic<bool> FShuttingDown{false};  // read by worker threads
};

// The one application core (created on first use; its engine becomes XAppEngine()). Create it
// on the UI thread once the QCoreApplication exists.
TXAPCoreApp* XCoreApp();
// Frees the core (program end, tests); XCoreApp() makes a new one afterwards.
void XFreeCoreApp();
bool XIsShuttingDown();

// The application title: what XSetApplicationTitle stored, else the Qt application name.
std::string XApplicationTitle();
void XSetApplicationTitle(const std::string& title);

// Single instance: the mutex "Local\" + title (default: the application title). False when
// another copy runs; the caller then leaves at once without showing anything.
bool XCheckSingleInstance(const std::string& title = {});
// Whether a program with this title runs (its instance mutex is held).
bool XInstanceRunning(const std::string& title);

// --- the application object --------------------------------------------------------------------

class TXAPApp : public TXInitializableObject {
  X_CLASS(TXAPApp, TXInitializableObject)
  void RegisterComponent(TXComponent* c);
  void UnregisterComponent(TXComponent* c);
  const std::vector<TXComponent*>& Components() const { return FComponents; }
  std::string GetVersionText() const;

protected:
  virtual void ComponentsChanged() {}

private:
  std::vector<TXComponent*> FComponents;  // not owned
};

TXAPApp* XApp();

// --- versions ----------------------------------------------------------------------------------

struct TXAPVersion {
  uint32_t Major = 0, Minor = 0, Release = 0, Build = 0;

  // "1.2.3.4"; a missing or bad field counts 0, fields after the fourth are ignored.
  static TXAPVersion Parse(const std::string& text);
  // The program's own version: the Qt application version when one is set, else the version the
  // project was built with.
  static TXAPVersion Program();
  std::string ToString() const;
  // Build first, then major, minor, release: -1, 0 or 1.
  int Compare(const TXAPVersion& other) const;
  bool operator==(const TXAPVersion& o) const { return Compare(o) == 0; }
  bool operator<(const TXAPVersion& o) const { return Compare(o) < 0; }
};

// --- parameters ----------------------------------------------------------------------------------

class TXAPParams : public TXInitializableObject {
  X_CLASS(TXAPParams, TXInitializableObject)
  void Setup() override;  // fills the arguments from the QCoreApplication (when there is one)
  void SetArguments(const std::vector<std::string>& args);  // index 0: the program path

  const std::vector<std::string>& Args() const { return FArgs; }
  const std::string& ProgramPath() const { return FProgramPath; }
  // With ":" in the switch: the first argument that begins with it; otherwise the first equal to
  // it; letter case ignored; -1 when none.
  int IndexOf(const std::string& sw) const;
  bool HasSwitch(const std::string& sw) const { return IndexOf(sw) >= 0; }
  bool IsDemo() const { return HasSwitch("/demo"); }

private:
  std::vector<std::string> FArgs;
  std::string FProgramPath;
};

TXAPParams* XParams();

// --- global folders ------------------------------------------------------------------------------

struct TXGlobalFolders {
  std::string ProgramFolder;    // with a trailing "/"
  std::string ProgramFileName;  // full path of the program file
  std::string OSFolder = "/";
  std::string TempFolder;       // with a trailing "/"
  std::string DataFolder;       // empty until prepared
};

// Set up from the program path (argument 0) on first use.
TXGlobalFolders& XFolders();
void XSetupFolders(const std::string& programPath);
// Replaces "<exe>", "<data>", "<tmp>", "<win>" and "<exen>" (exact letters) by the folders.
std::string XExpandFolderMacros(const std::string& text);

// Registered message numbers of the application, registered once at start-up.
uint32_t XMsgActivateApplication();  // "TSMActivateApplication"
uint32_t XMsgProgress();             // "XM_Progress"
uint32_t XMsgTaskbarCreated();       // "TaskbarCreated"

}  // namespace XCore
