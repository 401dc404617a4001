/*
 * Builds the news view. Each entry becomes a panel holding an optional picture, its RTF text drawn
 * into an image and one control per action, and the panels are placed in per-group frames inside a
 * white scroll area. Build creates the frames and panels from the entry and group collections.
 * Relayout asks each panel's Arrange for its height at a chosen width, then stacks or tiles the
 * panels, and resize events repeat that layout. Every control click reaches RunAction through the
 * panel's ActionClicked signal; RunAction handles web, mail, program, download and hide actions
 * itself and hands the rest to OnTocAction.
 */
#include "net/news_panels.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QCheckBox>
#include <QImageReader>
#include <QPainter>
#include <QResizeEvent>
#include <QTextDocument>
#include <algorithm>

#include "net/net_texts.h"
#include "formats/rtf_reader.h"
#include "lang/registry_settings.h"
#include "ui/open_address.h"
#include "ui/screen_metrics.h"
#include "lang/text_macros.h"

namespace XNet {

using XLumen::XScaled;

// Returns a null image for empty RTF, a non-positive width or RTF the reader rejects. A zero
// margin keeps the text exactly at the given width, and the height is capped at 4000 pixels.
QImage RenderRtf(const std::string& rtf, int width) {
  if (rtf.empty() || width <= 0) return {};
  QTextDocument doc;
  XCore::TXRtfOptions options;
  options.LinkColor = QColor(0, 102, 204);
  if (XCore::ReadRtfDocument(rtf, doc, options) != XCore::TXRtfResult::Ok) return {};
  doc.setDocumentMargin(0);
  doc.setTextWidth(width);
  const int height = std::min(4000, static_cast<int>(std::ceil(doc.size().height())));
  if (height <= 0) return {};
  QImage img(width, height, QImage::Format_RGB888);
  img.fill(Qt::white);
  QPainter p(&img);
  doc.drawContents(&p);
  return img;
}

// --- one entry ----------------------------------------------------------------------------------

TXITocPanel::TXITocPanel(TXTocItem* entry, TXLinkAlign align, QWidget* parent)
    : QFrame(parent), FEntry(entry), FAlign(align) {
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::white);
  setPalette(pal);
  // The picture label exists only when the entry's picture decodes. It gets a pointer cursor, a
  // hint and the click filter only when ImageAction names one of the entry's actions.
  FPicture = DecodeEntryPicture(*entry);
  if (!FPicture.isNull()) {
    Picture = new QLabel(this);
    Picture->setPixmap(QPixmap::fromImage(FPicture));
    if (TXTocActionItem* a = entry->Actions()->Find(entry->ImageAction)) {
      Picture->setCursor(Qt::PointingHandCursor);
      Picture->setToolTip(PlainToolTip(QString::fromStdString(a->Hint()->Current())));
      Picture->installEventFilter(this);
    }
  }
  FRtf = entry->Rtf()->Current();
  // The text label starts empty because its pixmap depends on the width, which is only known in
  // Arrange.
  if (!FRtf.empty()) Text = new QLabel(this);
  for (int i = 0; i < entry->Actions()->Count(); ++i) {
    TXTocActionItem* a = entry->Actions()->Action(i);
    const QString caption = QString::fromStdString(a->Caption()->Current());
    // ControlType 1 is a checkbox whose state is written back into the action before the click is
    // reported. Any other type is a link label: its "#" href only serves to raise linkActivated.
    if (a->ControlType == 1) {
      auto* box = new QCheckBox(caption, this);
      box->setChecked(a->Checked);
      connect(box, &QCheckBox::clicked, this, [this, a, box] {
        a->Checked = box->isChecked();
        emit ActionClicked(this, a);
      });
      Controls.push_back(box);
    } else {
      auto* link = new QLabel("<a href=\"#\">" + caption.toHtmlEscaped() + "</a>", this);
      link->setCursor(Qt::PointingHandCursor);
      link->setToolTip(PlainToolTip(QString::fromStdString(a->Hint()->Current())));
      connect(link, &QLabel::linkActivated, this, [this, a] { emit ActionClicked(this, a); });
      Controls.push_back(link);
    }
  }
}

bool TXITocPanel::eventFilter(QObject* watched, QEvent* event) {
  // Consumes the release on the picture so the image action runs once per click.
  if (watched == Picture && event->type() == QEvent::MouseButtonRelease)
    if (TXTocActionItem* a = FEntry->Actions()->Find(FEntry->ImageAction)) {
      emit ActionClicked(this, a);
      return true;
    }
  return QFrame::eventFilter(watched, event);
}

int TXITocPanel::Arrange(int width) {
  const int pictureW = Picture ? FPicture.width() : XScaled(100);
  const int pictureH = Picture ? FPicture.height() : XScaled(75);
  // With a picture, the left column is at least 120 design pixels or the picture width plus 20. An
  // 80-wide picture gets 120 and sits at (120-80)/2 = 20; without text the picture is centred
  // across the whole width instead.
  const int leftColumn = Picture ? std::max(XScaled(120), pictureW + XScaled(20)) : XScaled(10);
  int textBottom = 0;
  if (Picture) {
    const int left = Text ? (leftColumn - pictureW) / 2 : (width - pictureW) / 2;
    Picture->setGeometry(std::max(1, left), XScaled(10), pictureW, pictureH);
  }
  if (Text) {
    // The text gets what remains right of the left column, less a 12-pixel margin, and never less
    // than 1.
    const QImage img = RenderRtf(FRtf, std::max(1, width - leftColumn - XScaled(12)));
    Text->setPixmap(QPixmap::fromImage(img));
    Text->setGeometry(leftColumn, XScaled(10), img.width(), img.height());
    textBottom = XScaled(10) + img.height();
  }
  const int pictureBottom = XScaled(10) + pictureH;
  int top, left;
  // talText puts the controls under the text, in the text column. talImage starts them at the left
  // edge, under whichever of picture and text ends lower.
  if (FAlign == TXLinkAlign::talText) {
    left = leftColumn;
    top = (Text ? textBottom : (Picture ? pictureBottom : 0)) + XScaled(10);
  } else {
    left = XScaled(10);
    top = std::max(Picture ? pictureBottom : 0, textBottom) + XScaled(10);
  }
  int end = top;
  for (QWidget* c : Controls) {
    const int h = c->sizeHint().height();
    c->setGeometry(left, top, std::max(1, width - left), h);
    top += h + XScaled(6);
    end = top;
  }
  // The panel is at least 97 design pixels high. When there is no picture, the picture term uses
  // the 75-pixel default, which that minimum already covers.
  const int height = std::max({XScaled(97), end + XScaled(2), pictureBottom + XScaled(10)});
  resize(width, height);
  return height;
}

// --- the panel set ------------------------------------------------------------------------------

TXITocPanels::TXITocPanels(QWidget* parent) : QScrollArea(parent), FContent(new QWidget) {
  setWidget(FContent);
  // The content widget is sized by Relayout, not by the scroll area. Horizontal scrolling is off
  // because panels are fitted to the viewport width.
  setWidgetResizable(false);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::white);
  FContent->setAutoFillBackground(true);
  FContent->setPalette(pal);
  viewport()->setAutoFillBackground(true);
  viewport()->setPalette(pal);
}

void TXITocPanels::Clear() {
  // Deleting a group frame also deletes its header and panels, since they are its children.
  for (Group& g : FGroups) delete g.Box;
  FGroups.clear();
}

std::vector<TXITocPanel*> TXITocPanels::Panels() const {
  std::vector<TXITocPanel*> out;
  for (const Group& g : FGroups) out.insert(out.end(), g.Panels.begin(), g.Panels.end());
  return out;
}

int TXITocPanels::Build(TXTocCollection& entries, TXTocGroupCollection& groups, bool showGroups) {
  Clear();
  // The collections are kept so a hide action can rebuild from them later, so they must outlive
  // the panels.
  FEntries = &entries;
  FGroupList = &groups;
  FShowGroups = showGroups;
  for (const TXTocPanelGroup& pg : BuildPanelGroups(entries, groups, showGroups)) {
    Group g;
    g.Box = new QFrame(FContent);
    g.Header = new QLabel(QString::fromStdString(pg.Caption), g.Box);
    g.Header->setTextFormat(Qt::PlainText);  // a server's text
    QFont f = g.Header->font();
    f.setBold(true);
    g.Header->setFont(f);
    g.Header->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    g.Header->setVisible(!pg.Caption.empty());
    for (TXTocItem* e : pg.Entries) {
      auto* panel = new TXITocPanel(e, LinkAlign, g.Box);
      connect(panel, &TXITocPanel::ActionClicked, this, [this](TXITocPanel* p, TXTocActionItem* a) { RunAction(p, a); });
      g.Panels.push_back(panel);
    }
    g.Box->show();
    FGroups.push_back(g);
  }
  Relayout();
  return GroupCount();
}

void TXITocPanels::Relayout() {
  const int clientWidth = viewport()->width();
  int top = 0;
  for (Group& g : FGroups) {
    const int header = g.Header->isVisible() ? g.Header->sizeHint().height() + XScaled(6) : 0;
    g.Header->setGeometry(XScaled(4), XScaled(2), std::max(1, clientWidth - XScaled(8)), g.Header->sizeHint().height());
    int panelWidth = g.Panels.empty() ? clientWidth : std::max(1, g.Panels[0]->width());
    // Without a fixed Columns count, the number of columns is how many copies of the first panel's
    // current width fit the viewport: 800 wide with 380-wide panels gives 2 columns, at x = 0 and
    // 380. FullWidth with Columns 0 overrides this with one column across the whole viewport.
    int columns = Columns > 0 ? Columns : std::max(1, clientWidth / std::max(1, panelWidth));
    if (FullWidth && columns == 1) panelWidth = clientWidth;
    if (FullWidth && Columns == 0) {
      columns = 1;
      panelWidth = clientWidth;
    }
    int bottom = header;
    int rowTop = header, rowHeight = 0;
    for (size_t i = 0; i < g.Panels.size(); ++i) {
      TXITocPanel* p = g.Panels[i];
      const int h = p->Arrange(panelWidth);
      if (columns == 1) {
        p->move(0, bottom);
        bottom += h;
      } else {
        const int col = static_cast<int>(i % columns);
        if (col == 0 && i > 0) {
          rowTop += rowHeight;
          rowHeight = 0;
        }
        p->move(panelWidth * col, rowTop);
        rowHeight = std::max(rowHeight, h);
        bottom = rowTop + rowHeight;
      }
      p->show();
    }
    // A group without panels also hides its header, because the frame is given zero height.
    if (g.Panels.empty()) bottom = 0;  // a group without panels collapses
    g.Box->setGeometry(0, top, clientWidth, bottom);
    top += bottom;
  }
  // The content is at least as tall as the viewport so its white background fills the view.
  FContent->resize(clientWidth, std::max(top, viewport()->height()));
}

void TXITocPanels::resizeEvent(QResizeEvent* e) {
  QScrollArea::resizeEvent(e);
  Relayout();
}

void TXITocPanels::RunAction(TXITocPanel* panel, TXTocActionItem* action) {
  TXTocItem* entry = panel->Entry();
  // Args is refreshed from the action's current argument before any handler reads it.
  action->Args = action->Argument()->Current();
  bool ran = true;
  switch (action->Hit) {
    case xhtWeb:
      XLumen::OpenWebAddress(QString::fromStdString(action->Args));
      break;
    case xhtMail:
      XLumen::OpenMailAddress(QString::fromStdString(action->Args));
      break;
    case xhtExe:
      // A program named by the server is never started from here: the desktop opens it.
      XLumen::OpenAddress(QString::fromStdString(XCore::ExpandMacros(action->Command.empty() ? action->Args : action->Command)));
      break;
    case xhtDownload:
    case xhtCgiDownload:
      // Downloads run only from link controls and only when OnDownload is set; otherwise they
      // count as not run and can reach OnTocAction.
      if (action->ControlType == 0 && OnDownload)
        OnDownload(entry, action);
      else
        ran = false;
      break;
    default:
      ran = false;
      break;
  }
  // A hide action that no case above handled records the entry's name in Hidden.
  if (!ran && action->Name == "hide" && FEntries) {
    FEntries->Hidden.insert(entry->Name);
    ran = true;
  }
  // Actions that ran are logged as "name=caption" into the default or other log, but only when the
  // entries ask for logging and the action allows it.
  if (ran && FEntries && FEntries->LogActions && action->Log) {
    const std::string line = entry->Name + "=" + action->Caption()->Current();
    (action->Default ? FEntries->DefaultLog : FEntries->OtherLog).push_back(line);
  }
  // Build deletes the panel whose signal is still running, so the rebuild has to wait for the
  // event loop. This branch also keeps hide actions from ever reaching OnTocAction.
  if (action->Name == "hide" && FEntries) {
    // The panel goes at once; rebuilt after this click has been handled.
    QMetaObject::invokeMethod(this, [this] { Build(*FEntries, *FGroupList, FShowGroups); }, Qt::QueuedConnection);
    return;
  }
  if (!ran && OnTocAction) OnTocAction(panel, entry, action);
}

}  // namespace XNet
