// A headless recovery engine for tests: the product's engine with its settings, a recorder of what
// reaches the view gear, and helpers to select a card, scan, restore and wait on the event loop.
#pragma once

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QEventLoop>

#include <string>
#include <vector>

#include "core/notifications.h"
#include "recovery/recovery_engine.h"
#include "recovery/recovery_settings.h"

namespace QuEngineTest {

// Creates the application only when none exists and keeps it for every later call; argc and argv
// are static because Qt holds on to them for the application's whole life.
inline QCoreApplication* App() {
  static int argc = 1;
  static char name[] = "recovery_tests";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* app =
      QCoreApplication::instance() ? QCoreApplication::instance() : new QCoreApplication(argc, argv);
  return app;
}

// Runs the event loop in 20 ms slices until the condition holds or the timeout passes, then checks
// it once more so a condition met in the last slice still counts.
inline bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 30000) {
  App();
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < timeoutMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

inline std::string Md5(const std::vector<uint8_t>& bytes) {
  return QCryptographicHash::hash(QByteArrayView(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())),
                                  QCryptographicHash::Md5)
      .toHex()
      .toStdString();
}

// What the view gear passed on.
struct TRecorder {
  int AddFiles = 0;
  int ProgressChanges = 0;
  // Starts at -1 so the first progress report can never count as going back.
  int LastPosition = -1;
  bool PositionWentBack = false;
  std::vector<std::string> Ended;  // operation names
  std::vector<XCore::TXErrorData> Errors;

  void OnAny(XCore::IXNotification* n) {
    using namespace XCore;
    if (n->AspectAs<XDR::TXDRAddFileAspect>()) ++AddFiles;
    if (auto* p = n->AspectAs<TXProgressChangedAspect>()) {
      ++ProgressChanges;
      // A drop to 0 is not flagged because each new operation starts again from zero: 1000 then 0
      // passes, 1000 then 400 sets the flag.
      if (p->Position < LastPosition && p->Position != 0) PositionWentBack = true;
      LastPosition = p->Position;
    }
    // Ended and Errors grow together, so the same index in both belongs to the same operation end.
    if (auto* t = n->AspectAs<TXOperationThreadTerminatedAspect>()) {
      Ended.push_back(t->Operation);
      Errors.push_back(t->Error);
    }
  }
};

class TEngineHarness {
public:
  // Settings is made before Engine because the engine is created with it; every view-gear
  // notification reaches the recorder.
  TEngineHarness() {
    App();
    Settings = XCore::XCreate<XDR::TXDPRLIni>();
    Engine = XCore::XCreate<XDR::TXDPREngine>(Settings, nullptr);
    Engine->ViewGear->AddObserver(XCore::TXNotificationMethod::Bind(&Rec, [this](XCore::IXNotification* n) { Rec.OnAny(n); }));
  }
  // Frees in the reverse order of creation, then clears the error state this thread holds.
  ~TEngineHarness() {
    XCore::XFree(Engine);
    XCore::XFree(Settings);
    XCore::XClearError();
  }
  // A copy would free the same engine and settings twice.
  TEngineHarness(const TEngineHarness&) = delete;
  TEngineHarness& operator=(const TEngineHarness&) = delete;

  XDR::TXDRWorkerGear* Gear() const { return Engine->Worker(); }
  XDR::TXDRFileCollection* Files() const { return Engine->DataGear->Files; }

  void Select(const std::string& path, int64_t size = 0) {
    Engine->ViewGear->Notify(XCore::XCreateNotification<XDR::TXDiskAspect>(nullptr, path, size));
  }
  // Raises the action and waits for the end of the operation it started.
  bool Run(bool scan, int timeoutMs = 60000) {
    // Ends recorded before this call must not count as this operation's end.
    const size_t before = Rec.Ended.size();
    if (scan)
      Engine->ViewGear->Notify(XCore::XCreateNotification<XDR::TXDRActionDeepScan>(nullptr));
    else
      Engine->ViewGear->Notify(XCore::XCreateNotification<XDR::TXDRActionRestoreFiles>(nullptr));
    // Also waits for the gear to drop its thread, so the next action does not meet one still
    // running.
    return PumpUntil([&] { return Rec.Ended.size() > before && !Gear()->Thread; }, timeoutMs);
  }
  bool Scan(const std::string& path, int64_t size = 0) {
    Select(path, size);
    return Run(true);
  }
  bool Restore(const std::string& folder) {
    Engine->DataGear->RestoreFolder = folder;
    return Run(false);
  }
  // Gives 999 when no operation has ended yet.
  uint32_t LastCode() const { return Rec.Errors.empty() ? 999 : Rec.Errors.back().Code; }
  std::string LastOperation() const { return Rec.Ended.empty() ? std::string() : Rec.Ended.back(); }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (int i = 0; i < Files()->Count(); ++i) names.push_back(Files()->Item(i)->FileName);
    return names;
  }

  XDR::TXDPRLIni* Settings = nullptr;
  XDR::TXDPREngine* Engine = nullptr;
  TRecorder Rec;
};

}  // namespace QuEngineTest
