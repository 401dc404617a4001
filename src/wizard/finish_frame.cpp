#include "wizard/finish_frame.h"

#include <QDesktopServices>
#include <QEvent>
#include <QHBoxLayout>
#include <QUrl>
#include <QVBoxLayout>

#include "core/publishing.h"
#include "lang/language_table.h"
#include "recovery/recovery_engine.h"
#include "wizard/skin_data.h"
#include "wizard/wizard_texts.h"

namespace XDR {

using namespace XCore;

TXDRFinishFrm::TXDRFinishFrm(TXDREngineBase* engine, QWidget* parent) : TXCustomDRFrame(engine, parent) {
  setObjectName("FinishFrame");
  setContentsMargins(0, 0, 0, 0);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(XScaled(8), XScaled(12), XScaled(8), XScaled(8));
  GroupBox2 = new QGroupBox("Files are saved to:", this);
  auto* g = new QHBoxLayout(GroupBox2);
  FinishImage = new QLabel(GroupBox2);
  FinishImage->setFixedSize(XScaled(32), XScaled(32));
  FinishImage->setScaledContents(true);
  FolderLink = new QLabel(GroupBox2);
  FolderLink->setObjectName("FolderLink");
  FolderLink->setCursor(Qt::PointingHandCursor);
  FolderLink->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
  FolderLink->setMinimumWidth(XScaled(200));
  // Its width comes from the row, not from the text, which is shortened to fit that width.
  FolderLink->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  FolderLink->installEventFilter(this);
  connect(FolderLink, &QLabel::linkActivated, this, [this] { OpenFolder(); });
  OpenFolderBtn = new QPushButton("Open Folder", GroupBox2);
  OpenFolderBtn->setObjectName("OpenFolderBtn");
  connect(OpenFolderBtn, &QPushButton::clicked, this, [this] { OpenFolder(); });
  g->addWidget(FinishImage);
  g->addWidget(FolderLink, 1);
  g->addWidget(OpenFolderBtn);
  outer->addWidget(GroupBox2);
  ComposablePanel = new QWidget(this);
  auto* c = new QVBoxLayout(ComposablePanel);
  c->setContentsMargins(XScaled(12), XScaled(8), 0, 0);
  ContainedImage = new QLabel(ComposablePanel);
  ContainedImage->setAlignment(Qt::AlignCenter);
  c->addWidget(ContainedImage);
  outer->addWidget(ComposablePanel, 1);
  if (engine) FinishImage->setPixmap(QPixmap::fromImage(XSkinPicture(engine->ViewGear->Skin, "arrow")));
}

void TXDRFinishFrm::InitFrame() {
  // The language data's "Finish" picture, when it carries one; clicking it opens the product's page.
  const TMemoryStream& data = XLumen::XLg()->GetItemStream("Finish");
  if (!data.Bytes().empty()) {
    QImage img;
    img.loadFromData(reinterpret_cast<const uchar*>(data.Bytes().data()), int(data.Bytes().size()), "PNG");
    if (!img.isNull()) {
      ContainedImage->setPixmap(QPixmap::fromImage(img));
      ContainedImage->setCursor(Qt::PointingHandCursor);
    }
  }
}

void TXDRFinishFrm::Localize() {
  GroupBox2->setTitle(XQText(0x8200158A));
  OpenFolderBtn->setText(XQText(0x81000F42));
}

void TXDRFinishFrm::DataChanged(IXNotification* n) {
  if (auto* a = n->AspectAs<TXDialogInitFolderAspect>()) {
    FFolder = QString::fromStdString(a->Folder);
    ShowFolder();
  }
}

void TXDRFinishFrm::ShowFolder() {
  const QFontMetrics fm(FolderLink->font());
  const QString shown = fm.elidedText(FFolder, Qt::ElideMiddle, std::max(60, FolderLink->width()));
  FolderLink->setText(QString("<a href=\"folder\">%1</a>").arg(shown.toHtmlEscaped()));
  FolderLink->setToolTip(FFolder);
}

bool TXDRFinishFrm::eventFilter(QObject* watched, QEvent* e) {
  if (watched == FolderLink && e->type() == QEvent::Resize && !FFolder.isEmpty()) ShowFolder();
  return TXCustomDRFrame::eventFilter(watched, e);
}

QString TXDRFinishFrm::OpenFolder() {
  if (FFolder.isEmpty()) return {};
  // The desktop's file manager shows the folder (xdg-open); a failure is not the user's problem.
  const QUrl url = QUrl::fromLocalFile(FFolder);
  QDesktopServices::openUrl(url);
  return url.toString();
}

}  // namespace XDR
