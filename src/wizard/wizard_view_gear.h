// The wizard's view gear: builds the file-type icon collections, the main window, the page gear
// and the five pages with their frames, wires their notifications, and shows the first page.
#pragma once

#include "recovery/recovery_engine.h"
#include "wizard/page_states.h"

namespace XDR {

class TXDPRFrm;
class TXDRDiskFrm;
class TXDRImagesFrm;
class TXDRRestoringFrm;
class TXDRFinishFrm;

// Builds the found files' type icons, a small and a large collection: the generic picture
// (kGenericIconName), then one cell per extension of the file-type table, named by it: the kind's
// picture with the extension's badge over it.
class TXDRVCLViewGear : public TXDPRViewGear {
  X_CLASS(TXDRVCLViewGear, TXDPRViewGear)
  ~TXDRVCLViewGear() override;
  void Initialize() override;
  void BuildSmallImages(int width, int height);
  void BuildLargeImages(int width, int height);

  XCore::TXImageCollection* SmallIcons = nullptr;  // owned
  XCore::TXImageCollection* LargeIcons = nullptr;
  // The list background the cells are drawn on.
  QColor Background() const;
};

class TXDPRWizardViewGear : public TXDRVCLViewGear {
  X_CLASS(TXDPRWizardViewGear, TXDRVCLViewGear)
  ~TXDPRWizardViewGear() override;
  void OnAssemble(XCore::IXNotification* n) override;

  TXDPRWizardPageGear* PageGear = nullptr;  // owned
  TXDPRFrm* Form = nullptr;                 // owned
  TXDRDiskFrm* DiskFrame = nullptr;         // the frames live in the window
  TXDRImagesFrm* ImagesFrame = nullptr;
  TXDRRestoringFrm* RestoringFrame = nullptr;
  TXDRFinishFrm* FinishFrame = nullptr;

private:
  void PassOnAction(XCore::IXNotification* n) { Notify(XCore::XRef<XCore::IXNotification>(n)); }
  void PageChanged(XCore::IXNotification* n);
};

using TXDPRWizardEngine = TXDPREngineOf<TXDPRWizardViewGear>;

}  // namespace XDR
