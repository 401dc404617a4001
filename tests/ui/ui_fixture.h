// Shared helpers of the window framework tests: the application exists once (ui_test_main.cpp),
// with the built-in English language loaded; modal windows are driven from a timer.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <QPointer>
#include <functional>
#include <memory>

namespace XLumenTest {

// Calls fn with the modal window once one is up (polling every 10 ms; the poll gives up after
// five seconds). A window that fn leaves up for five seconds more is closed with result 99, so that
// a broken test fails instead of hanging. Deleting the answer stops a poll that is not needed.
inline QPointer<QTimer> WhenModal(std::function<void(QWidget*)> fn) {
  auto* timer = new QTimer;
  auto clock = std::make_shared<QElapsedTimer>();
  clock->start();
  QObject::connect(timer, &QTimer::timeout, [timer, clock, fn] {
    QWidget* w = QApplication::activeModalWidget();
    if (w && w->isVisible()) {
      timer->stop();
      timer->deleteLater();
      QPointer<QWidget> guard(w);
      fn(w);
      QTimer::singleShot(5000, [guard] {
        if (auto* d = qobject_cast<QDialog*>(guard.data()); d && d->isVisible()) d->done(99);
      });
      return;
    }
    if (clock->elapsed() > 5000) {
      timer->stop();
      timer->deleteLater();
    }
  });
  timer->start(10);
  return timer;
}

// Like WhenModal, for the modal window that holds a T: a modal window before it (a job's progress
// standing over the window that started it) is passed over.
template <class T>
inline void WhenModalHolding(std::function<void(QWidget*, T*)> fn) {
  WhenModal([fn](QWidget* w) {
    if (auto* t = w->findChild<T*>()) fn(w, t);
    else WhenModalHolding<T>(fn);
  });
}

// Lets deferred deletions and posted events run.
inline void Flush() {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::processEvents();
}

}  // namespace XLumenTest
