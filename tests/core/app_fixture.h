// One QCoreApplication for the whole test program, and a helper that runs its event loop until
// the posted events have been handled.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <functional>

inline QCoreApplication* TestApp() {
  static int argc = 1;
  static char name[] = "core_tests";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* app = QCoreApplication::instance() ? QCoreApplication::instance()
                                                              : new QCoreApplication(argc, argv);
  return app;
}

// Handles posted events until done() answers true or timeoutMs pass; answers done().
inline bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 10000) {
  TestApp();
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < timeoutMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

inline void PumpPosted() {
  TestApp();
  QCoreApplication::sendPostedEvents();
}
