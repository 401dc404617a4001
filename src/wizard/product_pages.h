// The product's five pages: disk, scanning, found files, restoring, finish.
#pragma once

#include "wizard/page_states.h"

namespace XDR {

class TXDPRFrm;

class TXDRWizardPageState : public TXWizardPageState {
  X_CLASS(TXDRWizardPageState, TXWizardPageState)
  TXDRWizardPageState(TXDREngineBase* engine = nullptr, TXCustomFrame* frame = nullptr, TXDPRFrm* window = nullptr);
  TXDREngineBase* Engine = nullptr;
  TXDPRFrm* Window = nullptr;  // for the window's size on entry
};

class TXDRDiskWizardPageState : public TXDRWizardPageState {
  X_CLASS(TXDRDiskWizardPageState, TXDRWizardPageState)
  using TXDRWizardPageState::TXDRWizardPageState;
  bool DiskUnusable = false;
  std::string DiskProblem;  // why, when the disk opens but cannot be scanned
  void FrameNotified(XCore::IXNotification* n) override;
};

class TXDPRDiskWizardPageState : public TXDRDiskWizardPageState {
  X_CLASS(TXDPRDiskWizardPageState, TXDRDiskWizardPageState)
  TXDPRDiskWizardPageState(TXDREngineBase* engine = nullptr, TXCustomFrame* frame = nullptr, TXDPRFrm* window = nullptr);
  void DoEnter(TXDPRPageID previous) override;
  TXDPRPageID NextPage() override;
  bool CanCancel(TXDPRPageID& page) override;
  bool CanClose() override { return true; }
};

class TXDPRScanningWizardPageState : public TXDRWizardPageState {
  X_CLASS(TXDPRScanningWizardPageState, TXDRWizardPageState)
  TXDPRScanningWizardPageState(TXDREngineBase* engine = nullptr, TXCustomFrame* frame = nullptr, TXDPRFrm* window = nullptr);
  void DoEnter(TXDPRPageID previous) override;
  void DoEntered() override;
  void InitPageData(XCore::IXNotification* n) override;
  bool CanCancel(TXDPRPageID& page) override;
  bool CanResize() override { return true; }

private:
  // Entered from the found files page: the search of the whole card, adding to their list.
  bool FSearchingCard = false;
};

class TXDPRImagesWizardPageState : public TXDRWizardPageState {
  X_CLASS(TXDPRImagesWizardPageState, TXDRWizardPageState)
  TXDPRImagesWizardPageState(TXDREngineBase* engine = nullptr, TXCustomFrame* frame = nullptr, TXDPRFrm* window = nullptr);
  void DoEnter(TXDPRPageID previous) override;
  void DoEntered() override;
  void InitPageData(XCore::IXNotification* n) override;
  TXDPRPageID NextPage() override;
  bool CanCancel(TXDPRPageID& page) override;
  bool CanResize() override { return true; }
  void FrameNotified(XCore::IXNotification* n) override;

private:
  // The header after a search of the whole card; false when none ended since the page was left.
  bool ShowCardSearchEnd();
  bool FSearchWanted = false;  // Next leads to the search, not the restore
};

class TXDPRRestoringWizardPageState : public TXDRWizardPageState {
  X_CLASS(TXDPRRestoringWizardPageState, TXDRWizardPageState)
  TXDPRRestoringWizardPageState(TXDREngineBase* engine = nullptr, TXCustomFrame* frame = nullptr, TXDPRFrm* window = nullptr);
  void DoEnter(TXDPRPageID previous) override;
  void DoEntered() override;
  bool CanCancel(TXDPRPageID& page) override;
};

class TXDPRFinishWizardPageState : public TXDRWizardPageState {
  X_CLASS(TXDPRFinishWizardPageState, TXDRWizardPageState)
  TXDPRFinishWizardPageState(TXDREngineBase* engine = nullptr, TXCustomFrame* frame = nullptr, TXDPRFrm* window = nullptr);
  void DoEnter(TXDPRPageID previous) override;
  TXDPRPageID NextPage() override;
  bool CanCancel(TXDPRPageID& page) override;
};

// Ends the application (the found files page's exit box, the disk page's Cancel). The program
// closes its window; tests watch it.
void XTerminateWizard(TXDPRFrm* window);

}  // namespace XDR
