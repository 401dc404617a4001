// Shared helpers of the window framework tests: the application exists once (ui_test_main.cpp),
// with the built-in English language loaded; modal windows are driven from a timer.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <functional>

namespace XLumenTest {

// Calls fn with the modal window once one is up (polling every 10 ms); a window still up after
// five seconds is closed with result 99 so that a broken test fails instead of hanging.
inline void WhenModal(std::function<void(QWidget*)> fn) {
  auto* timer = new QTimer;
  auto* clock = new QElapsedTimer;
  clock->start();
  QObject::connect(timer, &QTimer::timeout, [timer, clock, fn] {
    QWidget* w = QApplication::activeModalWidget();
    if (w && w->isVisible()) {
      timer->stop();
      timer->deleteLater();
      delete clock;
      fn(w);
      return;
    }
    if (clock->elapsed() > 5000) {
      timer->stop();
      timer->deleteLater();
      delete clock;
    }
  });
  timer->start(10);
  // The safety net.
  QTimer::singleShot(5000, [] {
    if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) d->done(99);
  });
}

// Lets deferred deletions and posted events run.
inline void Flush() {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::processEvents();
}

}  // namespace XLumenTest
