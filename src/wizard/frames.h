// The bases of the page frames. A frame is a panel of controls shown in the window's page area.
// It raises its news through an observable of its own and takes page data through two handlers
// that its page state registers: DataChanged fills the controls, DataTakeBack reads them back.
#pragma once

#include <QWidget>

#include "core/notifications.h"

namespace XDR {

class TXDREngineBase;

class TXCustomFrame : public QWidget {
  Q_OBJECT
public:
  explicit TXCustomFrame(QWidget* parent = nullptr);
  ~TXCustomFrame() override;

  XCore::TXContainedObservable* Observable() const { return FObservable; }

  // Places the frame in the parent, filling it, and shows it; or hides it.
  void ShowIn(QWidget* parent);
  void HideFrame();

  // The page state's two handlers.
  void InitDataObserver(XCore::IXNotification* n) { DataChanged(n); }
  void UpdateDataObserver(XCore::IXNotification* n) { DataTakeBack(n); }

  virtual void InitFrame() {}
  virtual void DoneFrame() {}
  virtual void FrameShown() {}
  virtual void FrameHidden() {}
  virtual void Localize() {}
  virtual void FrameResized() {}
  virtual void DataChanged(XCore::IXNotification* n) {}
  virtual void DataTakeBack(XCore::IXNotification* n) {}

protected:
  void resizeEvent(QResizeEvent* e) override;
  void changeEvent(QEvent* e) override;
  // Raises a notification to the frame's observers (its page state).
  void Raise(const XCore::XRef<XCore::IXNotification>& n) { FObservable->Notify(n); }

private:
  XCore::TXContainedObservable* FObservable;
};

// A frame of the recovery wizard: knows the engine; margins 8, 12, 8, 8.
class TXCustomDRFrame : public TXCustomFrame {
  Q_OBJECT
public:
  explicit TXCustomDRFrame(TXDREngineBase* engine, QWidget* parent = nullptr);
  TXDREngineBase* Engine() const { return FEngine; }
  // Runs InitFrame, registers Localize with the language table and runs it once.
  void Construct();

private:
  TXDREngineBase* FEngine;
};

// Pixels at 96 dots per inch scaled to the screen.
int XScaled(int pixels);

}  // namespace XDR
