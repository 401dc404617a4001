// The wizard's pages as states. A page state owns no controls: it knows its page id, where Back
// and Next lead, its frame, and how the header and the Back, Next and Cancel buttons look while
// it is current. The page gear holds the states and switches between them. States, gear, window
// and engine talk only through notifications.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/gears.h"
#include "wizard/frames.h"

namespace XDR {

class TXDREngineBase;

enum class TXDPRPageID : uint8_t { wpNone, wpDisk, wpScanning, wpImages, wpRestoring, wpFinish };
using enum TXDPRPageID;

// --- aspects -------------------------------------------------------------------------------------

class TXWizardHeaderChangedAspect : public XCore::TXCustomAspect {
  X_CLASS(TXWizardHeaderChangedAspect, XCore::TXCustomAspect)
  explicit TXWizardHeaderChangedAspect(std::string caption = {}, bool showProgress = false)
      : Caption(std::move(caption)), ShowProgress(showProgress) {}
  std::string Caption;
  bool ShowProgress;
};

class TXWizardButtonChangedAspect : public XCore::TXCustomAspect {
  X_CLASS(TXWizardButtonChangedAspect, XCore::TXCustomAspect)
  TXWizardButtonChangedAspect(std::string caption = {}, bool visible = false, bool enabled = false)
      : Caption(std::move(caption)), Visible(visible), Enabled(enabled) {}
  std::string Caption;
  bool Visible;
  bool Enabled;
};
class TXWizardPreviousButtonChangedAspect : public TXWizardButtonChangedAspect {
  X_CLASS(TXWizardPreviousButtonChangedAspect, TXWizardButtonChangedAspect)
  using TXWizardButtonChangedAspect::TXWizardButtonChangedAspect;
};
class TXWizardNextButtonChangedAspect : public TXWizardButtonChangedAspect {
  X_CLASS(TXWizardNextButtonChangedAspect, TXWizardButtonChangedAspect)
  using TXWizardButtonChangedAspect::TXWizardButtonChangedAspect;
};
class TXWizardCancelButtonChangedAspect : public TXWizardButtonChangedAspect {
  X_CLASS(TXWizardCancelButtonChangedAspect, TXWizardButtonChangedAspect)
  using TXWizardButtonChangedAspect::TXWizardButtonChangedAspect;
};

class TXWizardPageChangedAspect : public XCore::TXCustomAspect {
  X_CLASS(TXWizardPageChangedAspect, XCore::TXCustomAspect)
  explicit TXWizardPageChangedAspect(TXDPRPageID id = wpNone) : PageID(id) {}
  TXDPRPageID PageID;
};

// --- page state ----------------------------------------------------------------------------------

class TXWizardPageState : public XCore::TXObservable {
  X_CLASS(TXWizardPageState, XCore::TXObservable)
  // Becomes an observable of the engine; keeps the frame (hidden) and hears everything it raises.
  TXWizardPageState(XCore::IXEngine* engine = nullptr, TXCustomFrame* frame = nullptr);
  ~TXWizardPageState() override;
  void Initialize() override;

  bool Active = false;
  TXDPRPageID PageID = wpNone;
  TXDPRPageID PreviousPageID = wpNone;
  TXDPRPageID NextPageID = wpNone;
  TXCustomFrame* Frame() const { return FFrame; }

  // Only the page gear calls these.
  void Enter(QWidget* parent, TXDPRPageID previous);
  void Leave();

  virtual void DoEnter(TXDPRPageID previous) {}
  virtual void DoEntered() {}
  virtual void DoLeave() {}
  virtual void InitPageData(XCore::IXNotification* n) { Notify(XCore::XRef<XCore::IXNotification>(n)); }
  virtual void UpdatePageData(XCore::IXNotification* n) { Notify(XCore::XRef<XCore::IXNotification>(n)); }
  virtual TXDPRPageID PreviousPage() { return PreviousPageID; }
  virtual TXDPRPageID NextPage() { return NextPageID; }
  virtual bool CanCancel(TXDPRPageID& page) { return true; }
  virtual bool CanClose() { return false; }
  virtual bool CanResize() { return false; }
  virtual void FrameNotified(XCore::IXNotification* n) { Notify(XCore::XRef<XCore::IXNotification>(n)); }

  void SetHeader(const std::string& text, bool showProgress);
  void HideBack();
  void ShowBack();
  void HideNext();
  void ShowNext();
  void SetNext(const std::string& text, bool enabled);
  void SetCancel(const std::string& text);
  void ShowCancel();

private:
  void OnFrameNotified(XCore::IXNotification* n) { FrameNotified(n); }
  TXCustomFrame* FFrame;  // not owned: the frames live as long as the window
  XCore::IXEngine* FEngine;
};

// --- page gear -----------------------------------------------------------------------------------

// What the main window offers the page gear: the area frames are shown in.
class IXWizardDock {
public:
  virtual ~IXWizardDock() = default;
  virtual QWidget* PageArea() = 0;
};

class TXWizardPageGear : public XCore::TXCustomGear {
  X_CLASS(TXWizardPageGear, XCore::TXCustomGear)
  ~TXWizardPageGear() override;

  std::vector<TXWizardPageState*> States;  // owned, in the order added
  TXWizardPageState* Current = nullptr;
  IXWizardDock* Host = nullptr;

  void AddPage(TXWizardPageState* state);
  void GoToPage(TXDPRPageID id);
  void FirstPage();
  void GoBack(XCore::IXNotification* n = nullptr);
  void GoNext(XCore::IXNotification* n = nullptr);
  TXWizardPageState* Find(TXDPRPageID id) const;
  TXDPRPageID CurrentID() const { return Current ? Current->PageID : wpNone; }

  // The window's requests (cancel, close, resize, maximize) before it acts.
  void OnRequestAction(XCore::IXNotification* n);
  // Actions of the window raised again to the gear's observers.
  void PassOn(XCore::IXNotification* n) { Notify(XCore::XRef<XCore::IXNotification>(n)); }
  // The end of a scan or a restore: where the wizard goes next.
  void OnOperationEnded(XCore::IXNotification* n);
  // Run when an operation ended with a code above 1 (the lost-card message).
  std::function<void()> DiskDisconnected;
  // Run when a scan was cut off by a lost card: lets the card go, and answers whether the scan
  // found files (they are then shown, with the scan said to be interrupted).
  std::function<bool()> KeepCutScan;

private:
  void OnPageData(XCore::IXNotification* n);
};

class TXDPRWizardPageGear : public TXWizardPageGear {
  X_CLASS(TXDPRWizardPageGear, TXWizardPageGear)
};

}  // namespace XDR
