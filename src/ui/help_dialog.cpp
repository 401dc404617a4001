/*
 * Builds the help window and the dialog objects that feed it. TXHelpFrm lays out a read-only text
 * browser and a Close button (Save stays hidden), titles itself from TXHelpDialogOptions and reads
 * the data object's RTF bytes into the browser's document. TXCustomHelpDialog's PutData hands the
 * form the options and the document, which is an outside stream object set with SetDocument or
 * else the dialog's own data object. TXHelpDialog creates that data object and can fill it from a
 * named item of the current language.
 */
#include "ui/help_dialog.h"

#include "core/publishing.h"

#include <QGridLayout>
#include <QTextBrowser>
#include <QTextDocument>

#include "formats/rtf_reader.h"
#include "lang/language_table.h"
#include "ui/labels.h"
#include "ui/open_address.h"
#include "ui/screen_metrics.h"
#include "ui/texts.h"
#include "text_ids.h"

namespace XLumen {

using namespace XCore;

X_PUBLISHED(TXHelpDialogOptions) { p.Prop("Caption", &TXHelpDialogOptions::Caption); }
X_REGISTER_CLASS(TXCustomHelpDialog)
X_REGISTER_CLASS(TXHelpDialog)

TXHelpFrm::TXHelpFrm(QWidget* parent) : TXDialogForm(parent) {
  setObjectName("HelpFrm");
  resize(XScaled(584), XScaled(414));
  setMinimumSize(XScaled(300), XScaled(200));

  HelpRichEdit = new QTextBrowser(this);
  HelpRichEdit->setObjectName("HelpRichEdit");
  HelpRichEdit->setReadOnly(true);
  // The browser does not follow links itself; anchorClicked hands each one to OpenLink instead.
  HelpRichEdit->setOpenLinks(false);
  HelpRichEdit->setTabChangesFocus(false);
  // Documents bring their own colours for a white page: keep the page white on dark desktops too.
  QPalette page = HelpRichEdit->palette();
  page.setColor(QPalette::Base, Qt::white);
  page.setColor(QPalette::Text, Qt::black);
  page.setColor(QPalette::Link, QColor(0, 102, 204));
  HelpRichEdit->setPalette(page);
  connect(HelpRichEdit, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) { OpenLink(url.toString()); });

  CloseBtn = new TXButton(this);
  CloseBtn->setObjectName("CloseBtn");
  CloseBtn->setDefault(true);
  // Close ends the dialog with result 1; Esc and the title bar give 2 through the form's reject.
  connect(CloseBtn, &QPushButton::clicked, this, [this] { done(1); });

  SaveBtn = new TXButton(this);
  SaveBtn->setObjectName("SaveBtn");
  SaveBtn->hide();

  // Anchored as designed: the text on all sides, Save left and Close right along the bottom.
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(XScaled(8), XScaled(8), XScaled(8), XScaled(8));
  grid->setVerticalSpacing(XScaled(8));
  grid->addWidget(HelpRichEdit, 0, 0, 1, 3);
  grid->addWidget(SaveBtn, 1, 0);
  // The stretching middle column pushes Save to the left edge and Close to the right.
  grid->setColumnStretch(1, 1);
  grid->addWidget(CloseBtn, 1, 2);
  for (TXButton* b : {CloseBtn, SaveBtn}) b->setMinimumSize(XScaled(75), XScaled(23));
}

void TXHelpFrm::Localize() {
  CloseBtn->setText(XText(txtClose));
  SaveBtn->setText(XText(txtSave) + QStringLiteral("..."));
  // Setting its text does not make Save visible; it stays hidden after each relocalization.
  SaveBtn->hide();
  SaveFilter = XText(txtRtfFilter) + QStringLiteral(" (*.rtf)");
}

void TXHelpFrm::SetOptions(TXPersistent* options) {
  auto* o = dynamic_cast<TXHelpDialogOptions*>(options);
  // With no help options, or an empty caption, the title is the Help text without its mnemonic.
  const QString caption = o ? QString::fromStdString(o->Caption) : QString();
  setWindowTitle(caption.isEmpty() ? XWithoutMnemonic(XText(txtHelp)) : caption);
}

void TXHelpFrm::SetData(TXPersistent* data) {
  auto* document = dynamic_cast<TXStreamObject*>(data);
  QTextDocument* doc = HelpRichEdit->document();
  // A null or non-stream object, or an empty one, clears the view instead of keeping the last
  // document.
  if (!document || document->IsEmpty()) {
    doc->clear();
    return;
  }
  TXRtfOptions options;
  // The same blue as the page palette's link colour, so links in the document match the view's
  // own.
  options.LinkColor = QColor(0, 102, 204);
  const std::string bytes = document->DataBytes();
  ReadRtfDocument(bytes, *doc, options);  // a document that fails to load leaves the view empty
  HelpRichEdit->moveCursor(QTextCursor::Start);
}

void TXHelpFrm::OpenLink(const QString& address) {
  // The match is case-insensitive and anywhere in the string, so "MAILTO:name" also goes to the
  // mail program.
  if (address.contains(QLatin1String("mailto:"), Qt::CaseInsensitive))
    OpenMailAddress(address);
  else
    OpenWebAddress(address);
}

// Creates no data object, so without SetDocument, Document() has nothing to give and the form
// shows an empty view.
void TXCustomHelpDialog::CreateParts() { SetParts(XCreate<TXHelpDialogOptions>(), nullptr); }

void TXCustomHelpDialog::PutData() {
  if (!Form()) return;
  Form()->SetOptions(OptionsObject());
  Form()->SetData(Document());
}

void TXHelpDialog::CreateParts() { SetParts(XCreate<TXHelpDialogOptions>(), XCreate<TXStreamObject>()); }

bool TXHelpDialog::LoadLanguageItem(const std::string& name) {
  // Cleared first, so a missing or unreadable item leaves no document behind.
  Data()->Clear();
  XPlatform::TMemoryStream& doc = XLg()->GetItemStream(name);
  if (doc.GetSize() == 0) return false;
  // The language's stream may have been read before; reading starts again from its beginning.
  doc.Seek(0, XPlatform::TSeekOrigin::soBeginning);
  return Data()->LoadFromStream(".rtf", doc);
}

}  // namespace XLumen
