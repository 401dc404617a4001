#include "wizard/wizard_view_gear.h"

#include <QApplication>
#include <QPainter>
#include <QPalette>

#include <array>
#include <functional>

#include "core/publishing.h"
#include "lang/language_table.h"
#include "recovery/worker_gear.h"
#include "wizard/disk_frame.h"
#include "wizard/finish_frame.h"
#include "wizard/images_frame.h"
#include "wizard/list_cells.h"
#include "wizard/product_pages.h"
#include "wizard/skin_data.h"
#include "wizard/view_commands.h"
#include "wizard/wizard_window.h"

namespace XDR {

using namespace XCore;

X_REGISTER_CLASS(TXDRVCLViewGear)
X_REGISTER_CLASS(TXDPRWizardViewGear)

namespace {

QImage Cell(int w, int h, QColor background) {
  QImage c(w, h, QImage::Format_ARGB32_Premultiplied);
  c.fill(background);
  return c;
}

QImage Over(QImage base, const QImage& top) {
  if (top.isNull()) return base;
  QPainter p(&base);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.drawImage(QRect(QPoint(0, 0), base.size()), top);
  return base;
}

// The generic icon, then one per extension of the file-type table: its group's picture (images,
// video, audio) with the extension's badge over it. What was built when drawing fails stays.
void AddTypeIcons(TXImageCollection* icons, TXImageCollection* badges, const std::array<const char*, 3>& groupPictures,
                  const std::function<QImage(const char* picture)>& groupCell) {
  try {
    QImage cell = groupCell(groupPictures[0]);
    XAddPicture(icons, kGenericIconName, cell);
    const auto& extensions = TXDRFileTypes::Extensions();
    for (size_t k = 0; k < extensions.size(); ++k) {
      const int group = TXDRFileTypes::GroupOf(int(k));
      if (k > 0 && group != TXDRFileTypes::GroupOf(int(k) - 1))
        cell = groupCell(groupPictures[group >= 0 && group < 3 ? size_t(group) : 2]);
      TXImageItem* badge = badges->Find(extensions[k]);
      XAddPicture(icons, extensions[k], badge ? Over(cell, badge->Data()->ToImage()) : cell);
    }
  } catch (...) {
  }
}

}  // namespace

QColor TXDRVCLViewGear::Background() const { return QApplication::palette().color(QPalette::Base); }

TXDRVCLViewGear::~TXDRVCLViewGear() {
  XFree(SmallIcons);
  XFree(LargeIcons);
}

void TXDRVCLViewGear::Initialize() {
  TXDPRViewGear::Initialize();
  SmallIcons = XCreate<TXImageCollection>();
  LargeIcons = XCreate<TXImageCollection>();
}

void TXDRVCLViewGear::BuildSmallImages(int w, int h) {
  SmallIcons->Clear();
  if (!Skin) return;
  const QColor bg = Background();
  AddTypeIcons(SmallIcons, Skin->SmallExtImages(), {"simage", "svideo", "saudio"}, [&](const char* picture) {
    QImage cell = Cell(w, h, bg);
    QPainter p(&cell);
    p.drawImage(QPoint(0, 0), XSkinPicture(Skin, picture));
    return cell;
  });
}

void TXDRVCLViewGear::BuildLargeImages(int w, int h) {
  LargeIcons->Clear();
  if (!Skin) return;
  const QColor bg = Background();
  AddTypeIcons(LargeIcons, Skin->LargeExtImages(), {"image", "video", "audio"}, [&](const char* picture) {
    QImage cell = Cell(w, h, bg);
    QPainter p(&cell);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(cell.rect(), XSkinPicture(Skin, picture));
    return cell;
  });
}

TXDPRWizardViewGear::~TXDPRWizardViewGear() {
  // The page states go before the frames they observe, the window (with the frames) last.
  if (PageGear) {
    if (Form) Form->Observable()->RemoveObserverObject(PageGear);
    RemoveObserverObject(PageGear);
    XFreeAndNil(PageGear);
  }
  if (Form) XLumen::UnregisterLocalizer(Form);
  delete Form;
  Form = nullptr;
}

void TXDPRWizardViewGear::OnAssemble(IXNotification* n) {
  if (!n->AspectAs<TXAssembleAspect>()) return;
  TXDPRViewGear::OnAssemble(n);
  BuildSmallImages(kSmallCell.width(), kSmallCell.height());
  BuildLargeImages(kLargeCell.width(), kLargeCell.height());

  PageGear = XCreate<TXDPRWizardPageGear>();
  if (Engine) PageGear->SetEngine(Engine);
  Form = new TXDPRFrm;
  Form->setAttribute(Qt::WA_QuitOnClose, true);
  if (Skin) {
    XComposeDecoration(Skin, "Main", Form->XComposer, Form->ComposerArea, QPoint(0, 0));
    Form->TopPanel->SetPictures(XSkinPicture(Skin, "tile"), XSkinPicture(Skin, "top"));
  }
  XLumen::RegisterLocalizer(Form, [f = Form] { f->Localize(); });
  PageGear->Host = Form;

  // Wiring: window → view gear (actions reach the worker gear), page gear → window (header and
  // buttons), view gear → window (progress), window → page gear (requests, actions, Next, Back),
  // page gear → view gear (cancel), view gear → page gear (ends of operations, found files).
  TXObservable* w = Form->Observable();
  w->AddObserver(TXActionAspect::StaticClass(), XMethod(this, &TXDPRWizardViewGear::PassOnAction));
  PageGear->AddObserver(TXWizardHeaderChangedAspect::StaticClass(), XMethod(Form, &TXDPRFrm::OnHeader));
  PageGear->AddObserver(TXWizardButtonChangedAspect::StaticClass(), XMethod(Form, &TXDPRFrm::OnButton));
  AddObserver(TXProgressAspect::StaticClass(), XMethod(Form, &TXDPRFrm::OnProgress));
  w->AddObserver(TXRequestActionAspect::StaticClass(), XMethod(PageGear, &TXWizardPageGear::OnRequestAction));
  w->AddObserver(TXActionNextAspect::StaticClass(), XMethod(PageGear, &TXWizardPageGear::GoNext));
  w->AddObserver(TXActionPreviousAspect::StaticClass(), XMethod(PageGear, &TXWizardPageGear::GoBack));
  PageGear->AddObserver(TXActionCancelAspect::StaticClass(), XMethod(this, &TXDPRWizardViewGear::PassOnAction));
  PageGear->AddObserver(TXWizardPageChangedAspect::StaticClass(), XMethod(this, &TXDPRWizardViewGear::PageChanged));
  AddObserver(TXOperationThreadTerminatedAspect::StaticClass(), XMethod(PageGear, &TXWizardPageGear::OnOperationEnded));
  PageGear->DiskDisconnected = [] {
    TXDRDiskDisconnectedCommand* c = XCreate<TXDRDiskDisconnectedCommand>();
    c->Execute();
    XFree(c);
  };
  PageGear->KeepCutScan = [this] {
    if (!Engine) return false;
    // A restore opens the card again: the found files come back if it was put back in.
    if (TXDRWorkerGear* g = Engine->DRWorkerGear()) g->CloseMedium();
    return Engine->DataGear && Engine->DataGear->Files->Count() > 0;
  };

  // The frames, the states, each state heard by the view gear.
  DiskFrame = new TXDRDiskFrm(Engine, Form->MainPanel);
  ImagesFrame = new TXDRImagesFrm(Engine, Form->MainPanel);
  RestoringFrame = new TXDRRestoringFrm(Engine, Form->MainPanel);
  FinishFrame = new TXDRFinishFrm(Engine, Form->MainPanel);
  Form->PutCommandsLastInTabOrder();
  AddObserver(TXDRAddFileAspect::StaticClass(), XMethod(ImagesFrame, &TXDRImagesFrm::AddFile));
  AddObserver(TXProgressAspect::StaticClass(), XMethod(ImagesFrame, &TXDRImagesFrm::Progress));
  TXWizardPageState* states[] = {
      XCreate<TXDPRDiskWizardPageState>(Engine, DiskFrame, Form),
      XCreate<TXDPRScanningWizardPageState>(Engine, ImagesFrame, Form),
      XCreate<TXDPRImagesWizardPageState>(Engine, ImagesFrame, Form),
      XCreate<TXDPRRestoringWizardPageState>(Engine, RestoringFrame, Form),
      XCreate<TXDPRFinishWizardPageState>(Engine, FinishFrame, Form),
  };
  for (TXWizardPageState* s : states) {
    PageGear->AddPage(s);
    s->AddObserver(TXNotificationMethod::Bind(this, [this](IXNotification* m) {
      // A state's actions reach the engine and its disk choice the data gear through this gear;
      // header and button news go to the window through the page gear only.
      if (m->AspectAs<TXWizardHeaderChangedAspect>() || m->AspectAs<TXWizardButtonChangedAspect>()) return;
      if (m->AspectAs<TXDialogInitDataAspect>() || m->AspectAs<TXDialogUpdateDataAspect>()) return;
      Notify(XRef<IXNotification>(m));
    }));
  }
  for (TXCustomDRFrame* f : std::initializer_list<TXCustomDRFrame*>{DiskFrame, ImagesFrame, RestoringFrame, FinishFrame})
    f->Construct();
  PageGear->FirstPage();
  PageGear->Notify(CreateDialogInitDataNotification(PageGear));
}

void TXDPRWizardViewGear::PageChanged(IXNotification*) {
  if (!Form) return;
  Form->ApplyResizeRule();
  // Under some desktop themes (GTK's) Return presses the button that has the focus. A new page
  // whose focus is not on one of its own controls (none yet, or a command the last page left it on,
  // as Stop becoming Exit) takes it on its forward command (Done on the last page), never on About.
  QWidget* focus = Form->focusWidget();
  if (focus && Form->MainPanel->isAncestorOf(focus) && focus->isVisible()) return;
  QPushButton* forward = Form->NextBtn;
  if (PageGear && PageGear->CurrentID() == wpFinish) forward = Form->CancelBtn;
  // A card whose folders list nothing goes on with the whole-card search, not with Recover.
  if (PageGear && PageGear->CurrentID() == wpImages && ImagesFrame->Model->rowCount() == 0 &&
      ImagesFrame->SearchCardBtn->isVisibleTo(Form))
    forward = ImagesFrame->SearchCardBtn;
  if (forward->isVisibleTo(Form) && forward->isEnabled()) forward->setFocus(Qt::OtherFocusReason);
}

}  // namespace XDR
