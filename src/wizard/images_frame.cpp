/*
 * Builds the found-files panel: an intro, a bar with the sort box, Check All and the view switch,
 * a stacked panel of a thumbnail list and a details tree over one model, a legend and the
 * whole-card search row. Notifications arrive through DataChanged, AddFile and Progress: dialog
 * init clears the model and hands it icons, page init flushes queued files, and progress updates
 * the time left. Header clicks and the sort box both sort the model through SortBy. ShowSort then
 * mirrors the result into the header and the box.
 */
#include "wizard/images_frame.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "core/publishing.h"

#include "recovery/recovery_engine.h"
#include "recovery/worker_gear.h"
#include "wizard/list_cells.h"
#include "wizard/thumbnail_captions.h"
#include "wizard/wizard_view_gear.h"
#include "ui/texts.h"
#include "text_ids.h"

namespace XDR {

using namespace XCore;

X_REGISTER_CLASS(TXDRCardSearchAspect)
X_REGISTER_CLASS(TXDRSearchCardActionAspect)

QString XMinutesText(double seconds) {
  // The negated comparison sends NaN as well as anything under 60 seconds to "less than a minute".
  if (!(seconds >= 60)) return XLumen::XText(XLumen::txtLessThanAMinute);
  // The clamp keeps the int64 conversion in range, even for infinity. Ceil rounds up, so 60 s
  // gives 1 ("about one minute") and 90 s gives ceil(1.5) = 2 minutes.
  const double minutes = std::ceil(std::min(seconds, 1e7) / 60);
  return minutes <= 1 ? XLumen::XText(XLumen::txtAboutOneMinute) : XLumen::XTextFormat(XLumen::txtAboutMinutes, QString::number(int64_t(minutes)));
}

TXDRImagesFrm::TXDRImagesFrm(TXDREngineBase* engine, QWidget* parent) : TXCustomDRFrame(engine, parent) {
  setObjectName("ImagesFrame");
  Model = new TXFoundFilesModel(this);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  FoundGroupBox = new QGroupBox("Found Files", this);
  outer->addWidget(FoundGroupBox);
  auto* g = new QVBoxLayout(FoundGroupBox);
  auto* bar = new QHBoxLayout;
  Label1 = new QLabel(FoundGroupBox);
  Label1->setWordWrap(true);
  g->addWidget(Label1);
  SortLabel = new QLabel("Sort by", FoundGroupBox);
  SortComboBox = new QComboBox(FoundGroupBox);
  SortLabel->setBuddy(SortComboBox);  // Alt+its letter opens the sort box
  SortComboBox->setObjectName("SortComboBox");
  SortComboBox->addItems({"None", "Name", "Image Size", "Size", "Type", "Created", "Date taken"});
  CheckAllBtn = new QPushButton("Check All", FoundGroupBox);
  CheckAllBtn->setObjectName("CheckAllBtn");
  UncheckAllBtn = new QPushButton("Uncheck All", FoundGroupBox);
  UncheckAllBtn->setObjectName("UncheckAllBtn");
  ShowThnBtn = new QRadioButton("Show thumbnails", FoundGroupBox);
  ShowThnBtn->setObjectName("ShowThnBtn");
  ShowThnBtn->setChecked(true);
  ShowDetailsBtn = new QRadioButton("Show details", FoundGroupBox);
  ShowDetailsBtn->setObjectName("ShowDetailsBtn");
  bar->addWidget(SortLabel);
  bar->addWidget(SortComboBox);
  bar->addWidget(CheckAllBtn);
  bar->addWidget(UncheckAllBtn);
  bar->addSpacing(XScaled(8));
  bar->addWidget(ShowThnBtn);
  bar->addWidget(ShowDetailsBtn);
  bar->addStretch();
  g->addLayout(bar);

  FilesPanel = new QStackedWidget(FoundGroupBox);
  ThumbView = new QListView(FilesPanel);
  ThumbView->setObjectName("ThumbView");
  ThumbView->setViewMode(QListView::IconMode);
  ThumbView->setResizeMode(QListView::Adjust);
  ThumbView->setMovement(QListView::Static);
  ThumbView->setUniformItemSizes(true);
  // Laying out 200 items at a time keeps a large batch of insertions from stalling the window.
  ThumbView->setLayoutMode(QListView::Batched);
  ThumbView->setBatchSize(200);
  ThumbView->setIconSize(kLargeCell);
  // Captions of up to two lines; the cell follows the font (see FitThumbnailGrid).
  ThumbView->setItemDelegate(new TXThumbnailDelegate(ThumbView));
  ThumbView->setWordWrap(true);
  ThumbView->setTextElideMode(Qt::ElideMiddle);
  ThumbView->setSelectionMode(QAbstractItemView::ExtendedSelection);
  ThumbView->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Only the thumbnail list gets the model here, matching the checked ShowThnBtn; the details tree
  // gets it when ShowThumbnails switches views.
  ThumbView->setModel(Model);
  DetailView = new QTreeView(FilesPanel);
  DetailView->setObjectName("DetailView");
  DetailView->setRootIsDecorated(false);
  DetailView->setUniformRowHeights(true);
  DetailView->setAllColumnsShowFocus(true);
  DetailView->setSelectionBehavior(QAbstractItemView::SelectRows);
  DetailView->setSelectionMode(QAbstractItemView::ExtendedSelection);
  DetailView->setEditTriggers(QAbstractItemView::NoEditTriggers);
  DetailView->setIconSize(kSmallCell);
  // The view never sorts by itself: header clicks reach HeaderClicked, which sorts the model, and
  // the indicator stays hidden until ShowSort sets it.
  DetailView->setSortingEnabled(false);
  QHeaderView* h = DetailView->header();
  h->setSectionsClickable(true);
  h->setSortIndicatorShown(false);
  h->setStretchLastSection(true);
  connect(h, &QHeaderView::sectionClicked, this, &TXDRImagesFrm::HeaderClicked);
  FilesPanel->addWidget(ThumbView);
  FilesPanel->addWidget(DetailView);
  g->addWidget(FilesPanel, 1);
  LegendLabel = new QLabel(FoundGroupBox);
  LegendLabel->setObjectName("LegendLabel");
  LegendLabel->setWordWrap(true);
  g->addWidget(LegendLabel);
  auto* search = new QHBoxLayout;
  SearchCardBtn = new QPushButton(FoundGroupBox);
  SearchCardBtn->setObjectName("SearchCardBtn");
  // The search row stays hidden until ShowCardSearch decides what to show.
  SearchCardBtn->hide();
  TimeLeftLabel = new QLabel(FoundGroupBox);
  TimeLeftLabel->setObjectName("TimeLeftLabel");
  TimeLeftLabel->hide();
  search->addWidget(SearchCardBtn);
  search->addWidget(TimeLeftLabel);
  search->addStretch();
  g->addLayout(search);

  // The request goes out through the frame's observable, so the page state, not this frame, starts
  // the search.
  connect(SearchCardBtn, &QPushButton::clicked, this, [this] { Raise(XCreateNotification<TXDRSearchCardActionAspect>(nullptr)); });
  connect(CheckAllBtn, &QPushButton::clicked, this, [this] { Model->SetAllChecked(true); });
  connect(UncheckAllBtn, &QPushButton::clicked, this, [this] { Model->SetAllChecked(false); });
  // Only this button is connected: radio buttons in one parent are auto-exclusive, so checking
  // "Show details" unchecks this one and sends toggled(false).
  connect(ShowThnBtn, &QRadioButton::toggled, this, [this](bool on) { ShowThumbnails(on); });
  connect(SortComboBox, &QComboBox::currentIndexChanged, this, &TXDRImagesFrm::SortBoxChanged);
  FitThumbnailGrid();
}

void TXDRImagesFrm::FitThumbnailGrid() {
  // Wide enough for an 8.3 name in the list's font, high enough for two lines under the picture.
  const QFontMetrics fm(ThumbView->font());
  // At 96 dpi the width is the larger of 136 and the name's advance plus 12. The height is 120 + 2
  // lines + 14, so a 16-pixel line spacing gives 166.
  const int width = std::max(kLargeCell.width() + XScaled(16), fm.horizontalAdvance(QStringLiteral("IMG_0000.JPEG")) + XScaled(12));
  ThumbView->setGridSize(QSize(width, kLargeCell.height() + 2 * fm.lineSpacing() + XScaled(14)));
}

void TXDRImagesFrm::changeEvent(QEvent* e) {
  TXCustomDRFrame::changeEvent(e);
  // A new font changes the caption lines, so the grid is fitted again.
  if (e->type() == QEvent::FontChange) FitThumbnailGrid();
}

void TXDRImagesFrm::InitFrame() {
  // The list's background is read here and later passed to SetIcons when dialog init reloads the
  // icons.
  ListBackground = palette().color(QPalette::Base);
}

void TXDRImagesFrm::ShowThumbnails(bool on) {
  Model->SetThumbnailView(on);
  // Only the view on screen follows the model: a hidden view would lay out every insertion too.
  QAbstractItemView* shown = on ? static_cast<QAbstractItemView*>(ThumbView) : DetailView;
  QAbstractItemView* hidden = on ? static_cast<QAbstractItemView*>(DetailView) : ThumbView;
  // The hidden view is detached first, so it does not respond to the model's insertions.
  hidden->setModel(nullptr);
  shown->setModel(Model);
  FilesPanel->setCurrentWidget(shown);
  if (!on) {
    // Design widths at 96 dpi, in column order from Name to Date taken.
    const int widths[] = {200, 100, 80, 60, 120, 120};
    // The design widths suit the design font (a 15-pixel line); a larger font widens them alike,
    // never below what the caption needs.
    QHeaderView* header = DetailView->header();
    // With a 20-pixel font at 96 dpi, grow is 20 / 15 = 1.33 and Name becomes int(200 * 1.33) =
    // 266. With a 13-pixel font grow stays 1.0.
    const double grow = std::max(1.0, DetailView->fontMetrics().height() / double(XScaled(15)));
    for (int c = 0; c < TXFoundFilesModel::ColumnCount; ++c)
      header->resizeSection(c, std::max(int(XScaled(widths[c]) * grow), header->sectionSizeHint(c)));
    // The sort indicator is set again once the tree has the model.
    ShowSort();
  }
}

void TXDRImagesFrm::ShowSort() {
  QHeaderView* h = DetailView->header();
  const TXSortState s = Model->SortState();
  h->setSortIndicatorShown(s != TXSortState::None);
  // Qt's header draws its down arrow for Qt::AscendingOrder; ascending shows the up arrow here.
  if (s != TXSortState::None)
    h->setSortIndicator(Model->SortColumn(), s == TXSortState::Ascending ? Qt::DescendingOrder : Qt::AscendingOrder);
  // Blocked so that setting the box does not call SortBoxChanged and sort a second time.
  QSignalBlocker quiet(SortComboBox);
  // Column and box index differ by one: ColSize (2) shows as item 3, and no sort shows item 0.
  SortComboBox->setCurrentIndex(s == TXSortState::None ? kSortBoxNone : XSortBoxIndexOfColumn(Model->SortColumn()));
}

void TXDRImagesFrm::HeaderClicked(int column) {
  // A different column always starts ascending; only the current column cycles on.
  TXSortState next = TXSortState::Ascending;
  if (column == Model->SortColumn()) {
    switch (Model->SortState()) {
      case TXSortState::None: next = TXSortState::Ascending; break;
      case TXSortState::Ascending: next = TXSortState::Descending; break;
      case TXSortState::Descending: next = TXSortState::None; break;
    }
  }
  Model->SortBy(column, next);
  ShowSort();
}

void TXDRImagesFrm::SortBoxChanged(int index) {
  // An index of -1 (an empty box) also counts as None; the column is kept and only the order is
  // dropped.
  if (index <= kSortBoxNone) {
    Model->SortBy(Model->SortColumn(), TXSortState::None);
  } else {
    // Choosing a column keeps the current direction, and starts ascending when the list was
    // unsorted. Descending by Size, then choosing Type, gives descending by Type.
    const TXSortState s = Model->SortState() == TXSortState::None ? TXSortState::Ascending : Model->SortState();
    Model->SortBy(XColumnOfSortBoxIndex(index), s);
  }
  ShowSort();
}

void TXDRImagesFrm::ShowCardSearch(bool searching) {
  FSearching = searching;
  // The last estimate is cleared, and the clock restarts only for a new search.
  TimeLeftLabel->clear();
  TimeLeftLabel->setVisible(searching);
  if (searching) FSearchClock.start();
  // The offer shows only while no search runs.
  const bool offer = !searching && XCardSearchOffered(Engine());
  SearchCardBtn->setVisible(offer);
  if (offer) {
    const TXDRData* data = Engine()->DRWorkerGear()->Data;
    // The estimate is bytes over bytes per second: 600,000,000 bytes at 10,000,000 per second is
    // 60 s, shown as "about one minute".
    SearchCardBtn->setText(XLumen::XTextFormat(XLumen::txtSearchWholeCard, XMinutesText(double(data->SweepBytes) / data->SweepReadBytesPerSecond)));
  }
}

bool XCardSearchOffered(TXDREngineBase* engine) {
  // A missing engine, worker or data means no offer; engine is dereferenced below only once data
  // proved it non-null.
  const TXDRWorkerGear* worker = engine ? engine->DRWorkerGear() : nullptr;
  const TXDRData* data = worker ? worker->Data : nullptr;
  // Offered where there is something left to read, until a search went to its end.
  return data && data->SweepBytes > 0 && data->SweepReadBytesPerSecond > 0 && !engine->DataGear->CardSearched;
}

void TXDRImagesFrm::Progress(IXNotification* n) {
  auto* a = n->AspectAs<TXProgressChangedAspect>();
  // Progress outside a whole-card search, or without a progress aspect, is ignored.
  if (!a || !FSearching) return;
  // From the pace so far, once there is enough of it to go by.
  const int64_t elapsed = FSearchClock.elapsed();
  // Position runs in thousandths, and the estimate waits for at least 10 of them and 2 seconds.
  // From 10 on, the division is never by zero. After 30,000 ms at position 250, left is 30 * 750 /
  // 250 = 90 s, "about 2 minutes".
  if (a->Position < 10 || a->Position >= 1000 || elapsed < 2000) return;
  const double left = double(elapsed) / 1000 * (1000 - a->Position) / a->Position;
  TimeLeftLabel->setText(XLumen::XTextFormat(XLumen::txtTimeLeft, XMinutesText(left)));
}

void TXDRImagesFrm::DataChanged(IXNotification* n) {
  // This test comes before the generic page-data test, because TXDRCardSearchAspect derives from
  // TXDialogInitPageDataAspect and would otherwise only flush the model.
  if (auto* s = n->AspectAs<TXDRCardSearchAspect>()) {
    ShowCardSearch(s->Searching);
    return;
  }
  if (auto* p = n->AspectAs<TXDRDialogInitPageDataPreviewAspect>()) {
    PreviewOn = p->Preview;  // this wizard's pages keep the preview pane off
    return;
  }
  if (n->AspectAs<TXDialogInitPageDataAspect>()) {
    Model->Flush();  // a page shows every file that arrived so far
    return;
  }
  // Only dialog init clears the list and reloads icons; other notifications stop here.
  if (!n->AspectAs<TXDialogInitDataAspect>()) return;
  Model->Clear();
  FoundGroupBox->setTitle(XLumen::XText(XLumen::txtFoundFiles));
  // SetIcons is called only when the engine's view gear is a TXDRVCLViewGear.
  if (auto* g = Engine() ? dynamic_cast<TXDRVCLViewGear*>(Engine()->ViewGear) : nullptr)
    Model->SetIcons(*g->SmallIcons, *g->LargeIcons, ListBackground);
}

void TXDRImagesFrm::AddFile(IXNotification* n) {
  // The model queues the file; it appears with the next batch or Flush.
  if (auto* a = n->AspectAs<TXDRAddFileAspect>()) Model->Add(a->Item);
}

void TXDRImagesFrm::Localize() {
  Label1->setText(XLumen::XText(XLumen::txtFoundFilesIntro));
  SortLabel->setText(XLumen::XText(XLumen::txtSortBy));
  LegendLabel->setText(XLumen::XText(XLumen::txtFoundFilesLegend));
  // With no search running, this rewrites the offer in the new language. During a search it is
  // skipped, since ShowCardSearch(true) would restart the clock and clear the time left.
  if (!FSearching) ShowCardSearch(false);
  CheckAllBtn->setText(XLumen::XText(XLumen::txtCheckAll));
  UncheckAllBtn->setText(XLumen::XText(XLumen::txtUncheckAll));
  ShowThnBtn->setText(XLumen::XText(XLumen::txtThumbnails));
  ShowDetailsBtn->setText(XLumen::XText(XLumen::txtDetails));
  QSignalBlocker quiet(SortComboBox);
  // The selection is kept across the text changes, and the blocker keeps the box from sorting
  // again.
  const int at = SortComboBox->currentIndex();
  const uint32_t ids[] = {XLumen::txtSortUnsorted,   XLumen::txtSortByName,    XLumen::txtSortByPictureSize,
                          XLumen::txtSortByFileSize, XLumen::txtSortByType,    XLumen::txtSortByCreated,
                          XLumen::txtSortByDateTaken};
  // Seven items: None plus one per list column, as added in the constructor.
  for (int i = 0; i < 7; ++i) SortComboBox->setItemText(i, XLumen::XText(ids[i]));
  SortComboBox->setCurrentIndex(at < 0 ? 0 : at);
  // The column titles come from the model's headerData, so both views are told to read them again.
  Model->headerDataChanged(Qt::Horizontal, 0, TXFoundFilesModel::ColumnCount - 1);
  // Screen readers: the lists have no text of their own.
  ThumbView->setAccessibleName(XLumen::XText(XLumen::txtFoundFilesName));
  DetailView->setAccessibleName(XLumen::XText(XLumen::txtFoundFilesName));
  ThumbView->setAccessibleDescription(XLumen::XText(XLumen::txtThumbnailViewDescription));
  DetailView->setAccessibleDescription(XLumen::XText(XLumen::txtDetailViewDescription));
}

}  // namespace XDR
