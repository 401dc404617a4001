/*
 * Builds and updates the wizard's finish page. The constructor lays out a folder box, a result
 * area (count, reasons, a details button and a recover-the-rest button), a hidden details list,
 * the skin's decoration panel and a filler, then shows the default summary. When DataChanged
 * receives the folder aspect it stores the folder, shortens the link to fit, and recomputes the
 * summary from the engine's files and restore records; ShowSummary fills the texts and decides
 * which parts show, and ShowDetails swaps the details list against the picture or the filler. The
 * event filter keeps the shortened folder in step with the label's width and opens the finish link
 * when the picture is clicked.
 */
#include "wizard/finish_frame.h"

#include <QDesktopServices>
#include <QEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QUrl>
#include <QVBoxLayout>

#include <cstring>

#include "core/publishing.h"
#include "lang/language_table.h"
#include "recovery/recovery_engine.h"
#include "ui/open_address.h"
#include "ui/standard_pictures.h"
#include "wizard/skin_data.h"
#include "ui/texts.h"
#include "text_ids.h"

namespace XDR {

using namespace XCore;

namespace {
// Side of the warning picture in unscaled pixels; it goes through XScaled when drawn.
constexpr int kResultPicture = 32;
}  // namespace

QString XRestoreFailureText(TXDRRestoreFailure why) {
  switch (why) {
    case TXDRRestoreFailure::NoSpace:
      return XLumen::XText(XLumen::txtReasonDriveFull);
    case TXDRRestoreFailure::NotWritable:
      return XLumen::XText(XLumen::txtReasonNotWritable);
    case TXDRRestoreFailure::CardLost:
      return XLumen::XText(XLumen::txtReasonCardGone);
    case TXDRRestoreFailure::NotReached:
      return XLumen::XText(XLumen::txtReasonStopped);
    case TXDRRestoreFailure::Other:
      break;
  }
  // Other, and any value not listed above, fall to the general "not written" text.
  return XLumen::XText(XLumen::txtReasonNotWritten);
}

TXDRFinishFrm::TXDRFinishFrm(TXDREngineBase* engine, QWidget* parent) : TXCustomDRFrame(engine, parent) {
  setObjectName("FinishFrame");
  setContentsMargins(0, 0, 0, 0);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(XScaled(8), XScaled(12), XScaled(8), XScaled(8));
  // The English title is only a placeholder; ShowSummary, called at the end of the constructor,
  // sets the real one.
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
  // The frame watches the label's resizes so it can shorten the folder again to the new width (see
  // eventFilter).
  FolderLink->installEventFilter(this);
  // Clicking the link and pressing the button do the same thing; the link's href is never looked
  // at.
  connect(FolderLink, &QLabel::linkActivated, this, [this] { OpenFolder(); });
  OpenFolderBtn = new QPushButton("Open Folder", GroupBox2);
  OpenFolderBtn->setObjectName("OpenFolderBtn");
  connect(OpenFolderBtn, &QPushButton::clicked, this, [this] { OpenFolder(); });
  g->addWidget(FinishImage);
  g->addWidget(FolderLink, 1);
  g->addWidget(OpenFolderBtn);
  outer->addWidget(GroupBox2);

  // The result: the count always, the reasons and the way on only when some files did not come back.
  auto* result = new QHBoxLayout;
  ResultImage = new QLabel(this);
  ResultImage->setObjectName("ResultImage");
  ResultImage->setAlignment(Qt::AlignTop);
  auto* texts = new QVBoxLayout;
  ResultLabel = new QLabel(this);
  ResultLabel->setObjectName("ResultLabel");
  ResultLabel->setWordWrap(true);
  ResultLabel->setTextFormat(Qt::PlainText);
  ReasonsLabel = new QLabel(this);
  ReasonsLabel->setObjectName("ReasonsLabel");
  ReasonsLabel->setWordWrap(true);
  ReasonsLabel->setTextFormat(Qt::PlainText);
  auto* buttons = new QHBoxLayout;
  DetailsBtn = new QPushButton(this);
  DetailsBtn->setObjectName("DetailsBtn");
  // Toggles from the list's current visibility, so each press flips between showing and hiding the
  // files.
  connect(DetailsBtn, &QPushButton::clicked, this, [this] { ShowDetails(!DetailsList->isVisible()); });
  RecoverRestBtn = new QPushButton(this);
  RecoverRestBtn->setObjectName("RecoverRestBtn");
  // The page state checks only the files not written and asks for another folder.
  connect(RecoverRestBtn, &QPushButton::clicked, this, [this] { Raise(CreateActionNextNotification(nullptr)); });
  buttons->addWidget(DetailsBtn);
  buttons->addWidget(RecoverRestBtn);
  buttons->addStretch(1);
  texts->addWidget(ResultLabel);
  texts->addWidget(ReasonsLabel);
  texts->addLayout(buttons);
  result->addWidget(ResultImage, 0, Qt::AlignTop);
  result->addLayout(texts, 1);
  outer->addLayout(result);
  DetailsList = new QListWidget(this);
  DetailsList->setObjectName("DetailsList");
  DetailsList->setTextElideMode(Qt::ElideMiddle);
  // Starts hidden; only ShowDetails(true) brings it up.
  DetailsList->hide();
  outer->addWidget(DetailsList, 1);

  ComposablePanel = new QWidget(this);
  auto* c = new QVBoxLayout(ComposablePanel);
  c->setContentsMargins(XScaled(12), XScaled(8), 0, 0);
  ContainedImage = new QLabel(ComposablePanel);
  ContainedImage->setAlignment(Qt::AlignCenter);
  ContainedImage->installEventFilter(this);
  c->addWidget(ContainedImage);
  outer->addWidget(ComposablePanel, 1);
  // Takes the room the picture and the list leave, so that the folder box and the result lines
  // keep their own heights rather than spreading apart.
  Filler = new QWidget(this);
  Filler->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
  outer->addWidget(Filler, 1);
  // Without an engine there is no skin to take the arrow from, and the label stays empty.
  if (engine) FinishImage->setPixmap(QPixmap::fromImage(XSkinPicture(engine->ViewGear->Skin, "arrow")));
  // Runs with the default-constructed summary, so the widgets are in a defined state before any
  // data arrives.
  ShowSummary();
}

void TXDRFinishFrm::InitFrame() {
  if (Engine()) XComposeDecoration(Engine()->ViewGear->Skin, "Finish", XComposer, ComposablePanel, {XScaled(12), XScaled(8)});
  // The language data's "Finish" picture, when it carries one; clicking it opens the product's
  // page, and only then does it take the hand cursor.
  const TMemoryStream& data = XLumen::XLg()->GetItemStream("Finish");
  // An empty stream, or bytes that do not decode as PNG, leave the label without a picture.
  if (!data.Bytes().empty()) {
    QImage img;
    img.loadFromData(reinterpret_cast<const uchar*>(data.Bytes().data()), int(data.Bytes().size()), "PNG");
    if (!img.isNull()) {
      ContainedImage->setPixmap(QPixmap::fromImage(img));
      // Same condition as the click handling in eventFilter, so the hand cursor appears only when
      // a click does something.
      if (Engine() && !Engine()->FinishLink.empty()) ContainedImage->setCursor(Qt::PointingHandCursor);
    }
  }
}

void TXDRFinishFrm::Localize() {
  OpenFolderBtn->setText(XLumen::XText(XLumen::txtOpenFolder));
  RecoverRestBtn->setText(XLumen::XText(XLumen::txtRecoverTheRest));
  // Re-renders the summary so its formatted lines follow the new language.
  ShowSummary();
}

void TXDRFinishFrm::DataChanged(IXNotification* n) {
  if (auto* a = n->AspectAs<TXDialogInitFolderAspect>()) {
    // Only the folder aspect is handled; other notifications pass without effect.
    FFolder = QString::fromStdString(a->Folder);
    ShowFolder();
    // The summary is recomputed only when the engine, its file list and its restore worker all
    // exist; otherwise the previous summary is shown with the new folder.
    if (TXDREngineBase* e = Engine(); e && e->DataGear->Files && e->DRWorkerGear())
      FSummary = XSummarizeRestore(*e->DataGear->Files, e->DRWorkerGear()->RestoreRecords);
    ShowSummary();
  }
}

void TXDRFinishFrm::ShowSummary() {
  // For the title, Chosen 10 and Restored 0 gives the "no files written to" wording, while Chosen
  // 0 (nothing checked) still gives the ordinary title.
  const bool failures = !FSummary.AllRestored();
  // With nothing written the folder holds none of the files: the title must not say it does.
  GroupBox2->setTitle(XLumen::XText(FSummary.Chosen > 0 && FSummary.Restored == 0 ? XLumen::txtNoFilesWrittenTo : XLumen::txtFilesAreIn));
  ResultLabel->setText(XLumen::XTextFormat(XLumen::txtRecoveredOfInto, {QString::number(FSummary.Restored),
                                                       QString::number(FSummary.Chosen), FFolder}));
  QStringList reasons;
  // One line per failure kind with a nonzero count, in kind order, then one for files written only
  // in part; with no lines the label is hidden so it leaves no blank gap.
  for (size_t k = 0; k < kRestoreFailureKinds; ++k)
    if (FSummary.FailedByKind[k])
      reasons << XLumen::XTextFormat(XLumen::txtNotRecoveredBecause, {XRestoreFailureText(TXDRRestoreFailure(k)),
                                                     QString::number(FSummary.FailedByKind[k])});
  if (FSummary.Incomplete) reasons << XLumen::XTextFormat(XLumen::txtOnlyInPart, QString::number(FSummary.Incomplete));
  ReasonsLabel->setText(reasons.join('\n'));
  ReasonsLabel->setVisible(!reasons.isEmpty());
  ResultImage->setPixmap(failures ? XLumen::XIconPicture(XLumen::xiWarning, XScaled(kResultPicture), devicePixelRatioF())
                                  : QPixmap());
  ResultImage->setVisible(failures);
  DetailsList->clear();
  for (const auto& f : FSummary.Failed) {
    QString why = XRestoreFailureText(f.Why);
    // Only the general reason carries the system error text, and only when an error number was
    // recorded.
    if (f.Why == TXDRRestoreFailure::Other && f.SystemError) why += QString(" (%1)").arg(std::strerror(f.SystemError));
    auto* row = new QListWidgetItem(QString::fromStdString(f.FileName) + " \u2014 " + why, DetailsList);
    row->setToolTip(row->text());
  }
  DetailsBtn->setVisible(failures);
  RecoverRestBtn->setVisible(failures);
  // Every new summary starts with the list closed, which also sets the button's text and shows the
  // picture or the filler.
  ShowDetails(false);
}

void TXDRFinishFrm::ShowDetails(bool on) {
  DetailsList->setVisible(on);
  // The list takes the picture's room while it is open; the picture, which celebrates, shows only
  // when every file came back.
  const bool picture = !on && FSummary.AllRestored();
  // Exactly one of the three is visible: the list when open; otherwise the picture when every file
  // came back, or the filler when some did not.
  ComposablePanel->setVisible(picture);
  Filler->setVisible(!on && !picture);
  DetailsBtn->setText(XLumen::XText(on ? XLumen::txtHideDetails : XLumen::txtShowDetails));
}

void TXDRFinishFrm::ShowFolder() {
  const QFontMetrics fm(FolderLink->font());
  // The 60-pixel floor keeps a readable start and end before the label has been laid out at its
  // real width.
  const QString shown = fm.elidedText(FFolder, Qt::ElideMiddle, std::max(60, FolderLink->width()));
  // The folder is HTML-escaped because the label shows rich text, where a path holding < or &
  // would be read as markup; the tooltip keeps the full path.
  FolderLink->setText(QString("<a href=\"folder\">%1</a>").arg(shown.toHtmlEscaped()));
  FolderLink->setToolTip(FFolder);
}

bool TXDRFinishFrm::eventFilter(QObject* watched, QEvent* e) {
  // Shortens the folder again only when there is one to show.
  if (watched == FolderLink && e->type() == QEvent::Resize && !FFolder.isEmpty()) ShowFolder();
  if (watched == ContainedImage && e->type() == QEvent::MouseButtonRelease && Engine() && !Engine()->FinishLink.empty() &&
      static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton)
    XLumen::OpenWebAddress(QString::fromStdString(Engine()->FinishLink), {}, false);
  // Neither case consumes the event; the base filter still decides.
  return TXCustomDRFrame::eventFilter(watched, e);
}

QString TXDRFinishFrm::OpenFolder() {
  if (FFolder.isEmpty()) return {};
  // The desktop's file manager shows the folder (xdg-open); a failure is not the user's problem.
  const QUrl url = QUrl::fromLocalFile(FFolder);
  // The result of openUrl is ignored: the address is returned whether or not the desktop opened
  // it.
  QDesktopServices::openUrl(url);
  return url.toString();
}

}  // namespace XDR
