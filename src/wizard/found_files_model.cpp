/*
 * Table model for the list of found files, with a background thread that turns thumbnails into
 * picture cells. Add queues each item as a pending row and, when it has a thumbnail, a draw job; a
 * 100 ms single-shot timer makes Flush insert the pending rows in one batch and re-sort them. The
 * drawing thread decodes each thumbnail into a JPEG-encoded cell and posts one TakeDrawn per burst
 * to the UI thread, which stores the cells and signals only the changed rows. FLock guards the
 * jobs, the finished cells, the background, the stop flag and the posted flag. Rows are addressed
 * by Order, their discovery index: FCellData, FByOrder and FRowOfOrder are parallel arrays indexed
 * by it, and FGeneration, raised by Clear, marks results from an older list so they are dropped.
 */
#include "wizard/found_files_model.h"

#include <QBuffer>
#include <QDateTime>
#include <QLocale>
#include <QPainter>

#include <algorithm>

#include "core/text_helpers.h"
#include "formats/stored_data.h"
#include "recovery/found_files.h"
#include "recovery/recognisers.h"
#include "ui/skins.h"
#include "wizard/list_cells.h"
#include "ui/texts.h"
#include "text_ids.h"

namespace XDR {

namespace {
// Milliseconds over which added rows are gathered before one insertion.
constexpr int kBatchMs = 100;
// Size of the decoded cell cache; a cell dropped from it is decoded again from its stored bytes.
constexpr int kCachedCells = 300;
}  // namespace

QString XByteSizeText(int64_t bytes) {
  QLocale l;
  l.setNumberOptions(QLocale::OmitGroupSeparator);  // the locale's decimal mark, no thousands marks
  const double b = double(bytes);
  // Binary units: 1023 gives "1023 bytes", 1536 gives "1.50 KB" (with the locale's decimal mark),
  // 1048576 gives "1.00 MB".
  if (bytes < 1024) return QString("%1 bytes").arg(l.toString(b, 'f', 0));
  if (bytes < 1048576) return QString("%1 KB").arg(l.toString(b / 1024.0, 'f', 2));
  if (bytes < 1073741824) return QString("%1 MB").arg(l.toString(b / 1048576.0, 'f', 2));
  return QString("%1 GB").arg(l.toString(b / 1073741824.0, 'f', 2));
}

QImage XDrawThumbnailCell(const QImage& thumbnail, QSize cell, QColor background, QColor frame, bool damaged) {
  QImage out(cell, QImage::Format_RGB32);
  out.fill(background);
  // The picture is fitted into the cell less two pixels, leaving room for the one-pixel frame; an
  // empty fit, as for a null thumbnail, returns just the background.
  const QSize fit = FitPictureSize(thumbnail.size(), cell - QSize(2, 2));
  if (fit.isEmpty()) return out;
  // Centred with integer division, so an odd leftover puts the extra pixel on the right or bottom.
  const QRect r(QPoint((cell.width() - fit.width()) / 2, (cell.height() - fit.height()) / 2), fit);
  QPainter p(&out);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.setPen(frame);
  p.drawRect(r.adjusted(-1, -1, 0, 0));
  p.drawImage(r, thumbnail);
  if (damaged) {
    // A red corner with a white bar: the picture could not be decoded to its end.
    const int s = 22;
    // The 22-pixel marker sits in the picture's top right corner, not the cell's; the circle is
    // inset 2 pixels, and the bar and the dot below it form the mark.
    const QRect m(r.right() - s + 1, r.top(), s, s);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(200, 30, 30));
    p.drawEllipse(m.adjusted(2, 2, -2, -2));
    p.setBrush(Qt::white);
    p.drawRect(QRect(m.center().x() - 1, m.top() + 6, 3, 7));
    p.drawRect(QRect(m.center().x() - 1, m.top() + 15, 3, 2));
  }
  return out;
}

TXFoundFilesModel::TXFoundFilesModel(QObject* parent) : QAbstractTableModel(parent), FCells(kCachedCells) {
  // Single-shot, and Add starts it only when idle, so rows added within 100 ms of the first are
  // inserted together instead of each one pushing the insertion back.
  FBatch.setSingleShot(true);
  FBatch.setInterval(kBatchMs);
  connect(&FBatch, &QTimer::timeout, this, &TXFoundFilesModel::Flush);
  // The drawing thread starts last, after the timer is set up, and runs until the destructor stops
  // it.
  FDrawer = std::thread([this] { DrawLoop(); });
}

TXFoundFilesModel::~TXFoundFilesModel() {
  {
    std::lock_guard<std::mutex> g(FLock);
    // FStop is set under the lock so the waiting thread cannot miss it between testing its
    // predicate and sleeping; jobs still queued are dropped, because DrawLoop tests FStop before
    // taking a job.
    FStop = true;
  }
  FWake.notify_all();
  FDrawer.join();
}

void TXFoundFilesModel::DrawLoop() {
  std::unique_lock<std::mutex> lock(FLock);
  for (;;) {
    // Wakes on stop or on a job; the lock is held while popping the job and copying the
    // background, then released for the slow decode and draw.
    FWake.wait(lock, [this] { return FStop || !FJobs.empty(); });
    if (FStop) return;
    TDrawJob job = std::move(FJobs.front());
    FJobs.pop_front();
    const QColor background = FBackground;
    lock.unlock();
    TDrawn done{job.Order, job.Generation, {}};
    XCore::TXImageObject picture;
    picture.DataClass = job.DataClass;
    picture.SetData(job.Data);
    const QImage thumb = picture.ToImage();
    if (!thumb.isNull()) {
      const QImage cell = XDrawThumbnailCell(thumb, kLargeCell, background, QColor(160, 160, 160), job.Damaged);
      QBuffer buf(&done.Cell);
      buf.open(QIODevice::WriteOnly);
      // A failed JPEG encode leaves an empty cell, which TakeDrawn treats like a failed decode and
      // keeps the type icon.
      if (!cell.save(&buf, "JPG", 92)) done.Cell.clear();
    }
    lock.lock();
    FDone.push_back(std::move(done));
    // One wake-up of the UI thread for everything drawn meanwhile.
    if (!FTakePosted) {
      // FTakePosted stays true until TakeDrawn swaps the list out, so many cells finished before
      // the UI thread runs produce a single queued call.
      FTakePosted = true;
      QMetaObject::invokeMethod(this, [this] { TakeDrawn(); }, Qt::QueuedConnection);
    }
  }
}

void TXFoundFilesModel::TakeDrawn() {
  std::vector<TDrawn> done;
  {
    std::lock_guard<std::mutex> g(FLock);
    done.swap(FDone);
    FTakePosted = false;
  }
  std::vector<int> rows;
  for (TDrawn& d : done) {
    // Results from before a Clear carry an older generation and are skipped without touching
    // FDrawing, which Clear already reset.
    if (d.Generation != FGeneration) continue;
    // Counts every current result, failed ones included, so FDrawing reaches zero once all queued
    // jobs are done.
    --FDrawing;
    if (d.Cell.isEmpty() || d.Order >= int(FCellData.size())) continue;  // a picture that fails keeps its type icon
    FCellData[d.Order] = std::move(d.Cell);
    FByOrder[d.Order]->LargeIconIndex = -1;
    // Rows not yet flushed still have position -1 and are not signalled; their cell is already
    // stored and shows once Flush inserts them.
    if (FRowOfOrder[d.Order] >= 0) rows.push_back(FRowOfOrder[d.Order]);
  }
  // In list view the cells are stored but nothing is signalled, since the decoration there is the
  // small icon.
  if (FThumbnailView) RowsChanged(std::move(rows), Qt::DecorationRole);
}

void TXFoundFilesModel::RowsChanged(std::vector<int> rows, int role) {
  // Only the rows that changed: an icon view measures every row of a changed range again.
  std::sort(rows.begin(), rows.end());
  // Neighbouring and repeated rows merge into one range: rows 5, 3, 4, 9 sort to 3, 4, 5, 9 and
  // emit two signals, 3 to 5 and 9 alone.
  for (size_t i = 0; i < rows.size();) {
    size_t j = i;
    while (j + 1 < rows.size() && rows[j + 1] <= rows[j] + 1) ++j;
    emit dataChanged(index(rows[i], 0), index(rows[j], 0), {role});
    i = j + 1;
  }
}

void TXFoundFilesModel::SetIcons(const XCore::TXImageCollection& small, const XCore::TXImageCollection& large,
                                 QColor background) {
  {
    std::lock_guard<std::mutex> g(FLock);
    // The drawing thread reads the background under the lock, so the new value applies to cells
    // drawn from now on.
    FBackground = background;
  }
  const std::vector<QImage> smallCells = small.ToImageList(kSmallCell.width(), kSmallCell.height(), background);
  const std::vector<QImage> largeCells = large.ToImageList(kLargeCell.width(), kLargeCell.height(), background);
  FSmall.clear();
  FLarge.clear();
  FIconOf.clear();
  for (int i = 0; i < small.Count(); ++i) {
    const int inLarge = large.IndexOfName(small.Items(i)->Name);
    // Icons are found by lower-case name; FSmall and FLarge stay parallel, with a null large
    // pixmap where the large collection has no icon of that name.
    FIconOf.emplace(XCore::XLowerCase(small.Items(i)->Name), int(FSmall.size()));
    FSmall.push_back(QPixmap::fromImage(smallCells[size_t(i)]));
    FLarge.push_back(inLarge >= 0 ? QPixmap::fromImage(largeCells[size_t(inLarge)]) : QPixmap());
  }
  // Drops the decoded cells so they are rebuilt when next asked for.
  FCells.clear();
  if (!FRows.empty()) emit dataChanged(index(0, 0), index(rowCount() - 1, 0), {Qt::DecorationRole});
}

void TXFoundFilesModel::SetThumbnailView(bool on) {
  // Nothing is signalled when the mode is unchanged; otherwise every row's decoration is
  // refreshed, as the name column switches between small icons and cells.
  if (FThumbnailView == on) return;
  FThumbnailView = on;
  if (!FRows.empty()) emit dataChanged(index(0, 0), index(rowCount() - 1, 0), {Qt::DecorationRole});
}

int TXFoundFilesModel::IconIndex(const std::string& extension) const {
  auto it = FIconOf.find(XCore::XLowerCase(extension));
  // An unknown extension falls back to the generic icon, and -1 means neither is present.
  if (it == FIconOf.end()) it = FIconOf.find(kGenericIconName);
  return it == FIconOf.end() ? -1 : it->second;
}

void TXFoundFilesModel::Add(TXDRFileItem* item) {
  if (!item) return;
  // Order is the discovery index, not reused until Clear; Damaged comes from the thumbnail error
  // flag.
  TRow r{item, FNextOrder++, IconIndex(item->Extension), item->Status.Has(drThnError)};
  item->LargeIconIndex = r.SmallIcon;
  item->SmallIconIndex = r.SmallIcon;
  // The three per-order arrays grow together so index Order is valid in each from now on; the row
  // position stays -1 until Flush inserts the row.
  FCellData.emplace_back();
  FByOrder.push_back(item);
  FRowOfOrder.push_back(-1);
  // A job is queued only for a non-empty thumbnail, and FDrawing counts it until its result
  // reaches TakeDrawn; the thumbnail is cleared only after its bytes have been taken into the job.
  if (item->Thumbnail && !item->Thumbnail->IsEmpty()) {
    {
      std::lock_guard<std::mutex> g(FLock);
      FJobs.push_back({r.Order, FGeneration, item->Thumbnail->DataClass, item->Thumbnail->DataBytes(), r.Damaged});
    }
    ++FDrawing;
    FWake.notify_one();
  }
  // The list keeps only the drawn picture.
  if (item->Thumbnail) item->Thumbnail->Clear();
  FPending.push_back(std::move(r));
  if (!FBatch.isActive()) FBatch.start();
}

void TXFoundFilesModel::Flush() {
  FBatch.stop();
  // SetAllChecked and SortBy also call this so pending rows are visible first; with nothing
  // pending nothing is signalled.
  if (FPending.empty()) return;
  const int first = int(FRows.size());
  const int n = int(FPending.size());
  beginInsertRows({}, first, first + n - 1);
  for (TRow& r : FPending) {
    // Each row's position is recorded as it is appended; a sort afterwards rewrites all positions.
    FRowOfOrder[r.Order] = int(FRows.size());
    FRows.push_back(std::move(r));
  }
  FPending.clear();
  endInsertRows();
  // With a sort active the new rows are appended first and then the whole list is re-sorted, so
  // they land in their sorted places.
  if (FSortState != TXSortState::None) SortRows();
  emit RowsAdded(n);
}

void TXFoundFilesModel::Clear() {
  FBatch.stop();
  beginResetModel();
  FRows.clear();
  FPending.clear();
  FCells.clear();
  FCellData.clear();
  FByOrder.clear();
  FRowOfOrder.clear();
  {
    std::lock_guard<std::mutex> g(FLock);
    FJobs.clear();
    ++FGeneration;  // cells still being drawn belong to the old list
  }
  // Jobs still in flight will not decrement it, since their generation is old, so the count
  // restarts at zero.
  FDrawing = 0;
  FNextOrder = 0;
  endResetModel();
}

TXDRFileItem* TXFoundFilesModel::ItemAt(int row) const {
  return row >= 0 && row < int(FRows.size()) ? FRows[row].Item : nullptr;
}

void TXFoundFilesModel::SetAllChecked(bool checked) {
  // Pending rows are inserted first so they are checked too.
  Flush();
  for (TRow& r : FRows) r.Item->Checked = checked;
  if (!FRows.empty()) emit dataChanged(index(0, 0), index(rowCount() - 1, 0), {Qt::CheckStateRole});
}

bool TXFoundFilesModel::Less(const TRow& a, const TRow& b) const {
  int c = 0;
  const TXDRFileItem* x = a.Item;
  const TXDRFileItem* y = b.Item;
  if (FSortState != TXSortState::None) {
    switch (FSortColumn) {
      case ColName:
        c = QString::fromStdString(x->FileName).compare(QString::fromStdString(y->FileName), Qt::CaseInsensitive);
        break;
      case ColDimensions: {
        const int64_t ax = int64_t(x->Dimensions.Width) * x->Dimensions.Height;
        const int64_t ay = int64_t(y->Dimensions.Width) * y->Dimensions.Height;
        // Dimensions sort by area, then by width: 100x200 and 200x100 share 20000, and the
        // 200-wide one sorts after in ascending order.
        c = ax != ay ? (ax < ay ? -1 : 1) : (x->Dimensions.Width > y->Dimensions.Width) - (x->Dimensions.Width < y->Dimensions.Width);
        break;
      }
      case ColSize: c = (x->GetSize() > y->GetSize()) - (x->GetSize() < y->GetSize()); break;
      case ColType:
        c = QString::fromStdString(x->Extension).compare(QString::fromStdString(y->Extension), Qt::CaseInsensitive);
        break;
      case ColCreated: c = (x->Created > y->Created) - (x->Created < y->Created); break;
      // The missing-date case returns before the descending flip below, which is how those files
      // stay last in either direction.
      case ColDateTaken: {
        // Files that say no date sort after those that do, in either direction.
        if (x->DateTaken.has_value() != y->DateTaken.has_value()) return x->DateTaken.has_value();
        if (x->DateTaken) c = (*x->DateTaken > *y->DateTaken) - (*x->DateTaken < *y->DateTaken);
        break;
      }
      default: break;
    }
    // Descending negates only the key comparison; the Order tie-break stays ascending, and since
    // each Order is distinct the sort has no ties.
    if (FSortState == TXSortState::Descending) c = -c;
  }
  // Equal keys keep the order of discovery.
  return c != 0 ? c < 0 : a.Order < b.Order;
}

void TXFoundFilesModel::SortRows() {
  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  // Persistent indexes (selection, current item) are recorded by Order before sorting and then
  // moved to their new rows, so they follow their files rather than their positions.
  const QModelIndexList before = persistentIndexList();
  std::vector<int> orders;
  for (const QModelIndex& i : before) orders.push_back(FRows[i.row()].Order);
  std::sort(FRows.begin(), FRows.end(), [this](const TRow& a, const TRow& b) { return Less(a, b); });
  for (int r = 0; r < int(FRows.size()); ++r) FRowOfOrder[FRows[r].Order] = r;
  if (!before.isEmpty()) {
    // Sized by FNextOrder so every Order ever handed out has a slot; orders of rows not yet
    // flushed stay -1.
    std::vector<int> rowOf(FNextOrder, -1);
    for (int r = 0; r < int(FRows.size()); ++r) rowOf[FRows[r].Order] = r;
    QModelIndexList after;
    for (int k = 0; k < before.size(); ++k) after.push_back(index(rowOf[orders[k]], before[k].column()));
    changePersistentIndexList(before, after);
  }
  emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void TXFoundFilesModel::SortBy(int column, TXSortState state) {
  // An out-of-range column is clamped to the first or last column.
  FSortColumn = std::clamp(column, 0, ColumnCount - 1);
  FSortState = state;
  Flush();
  SortRows();
}

int TXFoundFilesModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(FRows.size()); }
int TXFoundFilesModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QColor XDamagedTextColour(QColor background) {
  const QColor dark(170, 0, 0), light(255, 130, 130);
  // Picks whichever of the two reds contrasts more with the background; a tie keeps the dark one.
  return XLumen::XContrastRatio(dark, background) >= XLumen::XContrastRatio(light, background) ? dark : light;
}

QString TXFoundFilesModel::DimensionsText(const TXDRFileItem* item) {
  // Unknown dimensions (a raw or TIFF whose size the scan could not read) stay blank.
  if (item->Dimensions.Width <= 0 || item->Dimensions.Height <= 0) return {};
  return QString("%1x%2").arg(item->Dimensions.Width).arg(item->Dimensions.Height);
}

namespace {
QString DateTimeText(double dateTime) {
  static const QDateTime epoch(QDate(1899, 12, 30), QTime(0, 0));
  // dateTime counts days from the epoch, the fraction being part of a day: 1.5 is one day and
  // twelve hours later; adding ±0.5 rounds to the nearest millisecond away from zero for either
  // sign.
  const QDateTime t = epoch.addMSecs(qint64(dateTime * 86400000.0 + (dateTime >= 0 ? 0.5 : -0.5)));
  const QLocale l;
  return l.toString(t.date(), QLocale::ShortFormat) + " " + l.toString(t.time(), QLocale::LongFormat);
}
}  // namespace

QString TXFoundFilesModel::CreatedText(const TXDRFileItem* item) {
  // Tested first, so a carved file gets the carved wording even when it has dates.
  if (item->Status.Has(drScanValid)) return XLumen::XText(XLumen::txtCarvedCreated);  // no entry gave it a date
  // A zero Modified value makes the date unknown, even though the text shown otherwise is Created.
  if (item->Modified == 0) return XLumen::XText(XLumen::txtUnknown);
  return DateTimeText(item->Created);
}

QString TXFoundFilesModel::DateTakenText(const TXDRFileItem* item) {
  return item->DateTaken ? DateTimeText(*item->DateTaken) : QString();
}

QPixmap TXFoundFilesModel::CellPixmap(const TRow& r) const {
  const QByteArray& data = FCellData[r.Order];
  // With no drawn cell the large type icon stands in; an icon index outside the list gives an
  // empty pixmap.
  if (data.isEmpty()) return r.SmallIcon >= 0 && r.SmallIcon < int(FLarge.size()) ? FLarge[r.SmallIcon] : QPixmap();
  if (QPixmap* p = FCells.object(r.Order)) return *p;
  auto* p = new QPixmap;
  p->loadFromData(data, "JPG");
  const QPixmap out = *p;
  // The cache owns p once inserted and may delete it at a later insert, so the copy returned is
  // taken before.
  FCells.insert(r.Order, p);
  return out;
}

QVariant TXFoundFilesModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= int(FRows.size())) return {};
  const TRow& r = FRows[index.row()];
  const TXDRFileItem* f = r.Item;
  switch (role) {
    case Qt::DisplayRole:
      switch (index.column()) {
        case ColName: return QString::fromStdString(f->FileName);
        case ColDimensions: return DimensionsText(f);
        case ColSize: return XByteSizeText(f->GetSize());
        case ColType: return QString::fromStdString(XCore::XLowerCase(f->Extension));
        case ColCreated: return CreatedText(f);
        case ColDateTaken: return DateTakenText(f);
      }
      break;
    case Qt::DecorationRole:
      if (index.column() != ColName) break;
      // In thumbnail view the name column shows the drawn cell or the large icon; otherwise the
      // small icon.
      if (FThumbnailView) return CellPixmap(r);
      if (r.SmallIcon >= 0 && r.SmallIcon < int(FSmall.size())) return FSmall[r.SmallIcon];
      break;
    case Qt::CheckStateRole:
      if (index.column() == ColName) return f->Checked ? Qt::Checked : Qt::Unchecked;
      break;
    case Qt::ToolTipRole:
      // The whole name: a caption may be cut short.
      if (r.Damaged) return XLumen::XTextFormat(XLumen::txtDamagedPictureTip, QString::fromStdString(f->FileName));
      if (f->Status.Has(drScanValid)) return XLumen::XTextFormat(XLumen::txtCarvedFileTip, QString::fromStdString(f->FileName));
      return QString::fromStdString(f->FileName);
    case Qt::ForegroundRole:
      // Damaged rows are coloured only in list view; the thumbnail view marks them on the picture.
      if (r.Damaged && !FThumbnailView) return XDamagedTextColour(FBackground);
      break;
    case DamagedRole: return r.Damaged;
    // The item's pointer wrapped as void*, for callers that need the item itself.
    case FileItemRole: return QVariant::fromValue<void*>(const_cast<TXDRFileItem*>(f));
  }
  return {};
}

bool TXFoundFilesModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || role != Qt::CheckStateRole || index.column() != ColName) return false;
  // Any value other than Qt::Checked unchecks, partially checked included.
  FRows[index.row()].Item->Checked = value.toInt() == Qt::Checked;
  emit dataChanged(index, index, {Qt::CheckStateRole});
  return true;
}

Qt::ItemFlags TXFoundFilesModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
  if (index.column() == ColName) f |= Qt::ItemIsUserCheckable;
  return f;
}

QVariant TXFoundFilesModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  static const uint32_t ids[] = {XLumen::txtColumnFileName, XLumen::txtColumnDimensions, XLumen::txtColumnSize,
                                 XLumen::txtColumnType,     XLumen::txtColumnCreated,    XLumen::txtColumnDateTaken};
  // Sections outside the columns give an empty variant.
  return section >= 0 && section < ColumnCount ? XLumen::XText(ids[section]) : QVariant();
}

}  // namespace XDR
