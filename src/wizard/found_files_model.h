// The found files as a table model for the list's two views: thumbnails (an icon view over column
// 0) and details (six columns). Files arriving during a scan are queued and inserted in batches,
// so the views lay out once per batch, not once per file. Each file's thumbnail is drawn once into
// a 120 x 120 cell, kept compressed, and decoded again only for the cells on screen. The drawing
// runs on a helper thread: the UI thread only queues the picture and takes back the finished cell.
#pragma once

#include <QAbstractTableModel>
#include <QByteArray>
#include <QCache>
#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QTimer>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace XCore {
class TXImageCollection;
}

namespace XDR {

class TXDRFileItem;

enum class TXSortState { None, Ascending, Descending };

// Byte counts as the list shows them: "1023 bytes", "1.00 KB", "2.50 MB", "1.00 GB".
QString XByteSizeText(int64_t bytes);
// The cell of a found file's thumbnail: the background, the picture fitted and centred with a
// one-pixel frame around it; a damaged picture carries a red mark in its corner.
// The red of a damaged file's name that reads on background (contrast of at least 4.5 : 1): a
// dark red on light lists, a light red on dark ones.
QColor XDamagedTextColour(QColor background);

QImage XDrawThumbnailCell(const QImage& thumbnail, QSize cell, QColor background, QColor frame, bool damaged);

class TXFoundFilesModel : public QAbstractTableModel {
  Q_OBJECT
public:
  enum : int { ColName, ColDimensions, ColSize, ColType, ColCreated, ColDateTaken, ColumnCount };
  enum : int { DamagedRole = Qt::UserRole + 1, FileItemRole };

  explicit TXFoundFilesModel(QObject* parent = nullptr);
  ~TXFoundFilesModel() override;

  // The type icons by name, a small and a large one each: a file shows its extension's, else the
  // generic one (kGenericIconName).
  void SetIcons(const XCore::TXImageCollection& small, const XCore::TXImageCollection& large, QColor background);
  // Thumbnail view: column 0 shows the 120 x 120 cell; details: the 22 x 16 type icon.
  void SetThumbnailView(bool on);
  bool ThumbnailView() const { return FThumbnailView; }

  // Queues a found file (its thumbnail is drawn now and then cleared from the file).
  void Add(TXDRFileItem* item);
  // Inserts the queued files (the batch timer does this during a scan).
  void Flush();
  void Clear();
  int PendingCount() const { return int(FPending.size()); }
  // Pictures still being drawn.
  int DrawingCount() const { return FDrawing; }

  void SetAllChecked(bool checked);
  void SortBy(int column, TXSortState state);
  int SortColumn() const { return FSortColumn; }
  TXSortState SortState() const { return FSortState; }
  TXDRFileItem* ItemAt(int row) const;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  // The cell texts (also used by sorting).
  static QString DimensionsText(const TXDRFileItem* item);
  static QString CreatedText(const TXDRFileItem* item);
  // The date the file says it was taken; empty when it says none.
  static QString DateTakenText(const TXDRFileItem* item);

signals:
  void RowsAdded(int count);

private:
  struct TRow {
    TXDRFileItem* Item;
    int Order;         // discovery order
    int SmallIcon;  // its type icon in FSmall and FLarge, -1 for none
    bool Damaged;
  };
  struct TDrawJob {
    int Order;
    uint64_t Generation;
    std::string DataClass, Data;
    bool Damaged;
  };
  struct TDrawn {
    int Order;
    uint64_t Generation;
    QByteArray Cell;
  };
  void DrawLoop();
  void TakeDrawn();
  bool Less(const TRow& a, const TRow& b) const;
  void SortRows();
  QPixmap CellPixmap(const TRow& r) const;
  int IconIndex(const std::string& extension) const;

  std::vector<TRow> FRows;
  std::vector<TRow> FPending;
  std::unordered_map<std::string, int> FIconOf;  // by lower-case name
  std::vector<QPixmap> FSmall, FLarge;
  QColor FBackground = Qt::white;
  bool FThumbnailView = true;
  int FSortColumn = 0;
  TXSortState FSortState = TXSortState::None;
  int FNextOrder = 0;
  QTimer FBatch;
  mutable QCache<int, QPixmap> FCells;  // decoded cells by discovery order
  std::vector<QByteArray> FCellData;   // the drawn cells (compressed) by discovery order
  std::vector<TXDRFileItem*> FByOrder;
  std::vector<int> FRowOfOrder;  // -1 while the file waits for its batch
  void RowsChanged(std::vector<int> rows, int role);

  std::mutex FLock;
  std::condition_variable FWake;
  std::deque<TDrawJob> FJobs;
  std::vector<TDrawn> FDone;
  bool FStop = false;
  bool FTakePosted = false;
  uint64_t FGeneration = 0;
  int FDrawing = 0;
  std::thread FDrawer;
};

}  // namespace XDR
