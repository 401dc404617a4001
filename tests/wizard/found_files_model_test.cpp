// The found files list: cell texts, sorting by header clicks and by the sort box, thumbnails drawn
// once and kept through view switches, damaged pictures marked.
#include "wizard_fixture.h"

#include <QHeaderView>

#include "recovery/found_files.h"
#include "formats/stored_data.h"
#include "wizard/images_frame.h"
#include "wizard/list_cells.h"
#include "wizard/skin_data.h"
#include "wizard/thumbnail_captions.h"
#include "text_ids.h"

using namespace QuWizTest;
using namespace XDR;

namespace {

// One found file as the tests describe it. A width and height of 0 or -1 stand for a file without
// dimensions, and a Modified of 0 for a file without a modification time, as the tests below use
// them.
struct TFileSpec {
  const char* Name;
  int W, H;
  int64_t Size;
  double Created, Modified;
};

// Each test gets a fresh file collection and images frame. TearDown deletes the frame before
// freeing the collection, because the frame's model was handed items that the collection owns.
class TListTest : public ::testing::Test {
protected:
  void SetUp() override {
    App();
    Files = XCore::XCreate<TXDRFileCollection>();
    Frame = new TXDRImagesFrm(nullptr);
    Frame->resize(800, 500);
  }
  void TearDown() override {
    delete Frame;
    XCore::XFree(Files);
  }
  // Every name must hold a dot: without one, rfind returns npos and substr throws
  // std::out_of_range. The file gets a single block at 4096 whose length is Size, and a thumbnail
  // only when a non-null image is passed.
  TXDRFileItem* Add(const TFileSpec& s, const QImage& thumb = {}) {
    TXDRFileItem* f = Files->Add();
    f->FileName = s.Name;
    f->Extension = std::string(s.Name).substr(std::string(s.Name).rfind('.'));
    f->Dimensions = {s.W, s.H};
    f->Blocks.Add(XCore::TXBlock{4096, s.Size});
    f->Created = s.Created;
    f->Modified = s.Modified;
    if (!thumb.isNull()) f->Thumbnail->AssignImage(thumb, XCore::kGraphicPng);
    Frame->Model->Add(f);
    return f;
  }
  // The list first flushes what Add queued in the model, so the names include every added file and
  // follow the model's current row order.
  QStringList Names() {
    Frame->Model->Flush();
    QStringList n;
    for (int r = 0; r < Frame->Model->rowCount(); ++r) n << QString::fromStdString(Frame->Model->ItemAt(r)->FileName);
    return n;
  }
  TXDRFileCollection* Files = nullptr;
  TXDRImagesFrm* Frame = nullptr;
};

}  // namespace

// Up to 1023 the size is whole bytes. From 1024 it is KB with two decimals, and 1048575 stays
// "1024.00 KB" rather than becoming MB. 2621440 is 2.5 × 1048576, and 5368709120 is above 2^32, so
// a 32-bit count would not hold it.
TEST(FoundFilesText, ByteSizes) {
  App();
  const std::pair<int64_t, QString> sizes[] = {
      {0, "0 bytes"},           {1023, "1023 bytes"},        {1024, "1.00 KB"},
      {1048575, "1024.00 KB"},  {1048576, "1.00 MB"},        {2621440, "2.50 MB"},
      {1073741824, "1.00 GB"},  {5368709120LL, "5.00 GB"},
  };
  for (auto& [bytes, text] : sizes) EXPECT_EQ(XByteSizeText(bytes), text) << bytes;
}

TEST_F(TListTest, HeaderClicksCycleAscendingDescendingNoneAndTheSortBoxFollows) {
  Add({"b.jpg", 10, 10, 300, 1, 1});
  Add({"C.jpg", 10, 10, 100, 1, 1});
  Add({"a.jpg", 10, 10, 200, 1, 1});
  EXPECT_EQ(Names(), QStringList({"b.jpg", "C.jpg", "a.jpg"}));
  // Ascending ignores letter case, giving a, b, C. Descending reverses that order. A third click
  // returns to discovery order.
  const QStringList expected[] = {{"a.jpg", "b.jpg", "C.jpg"}, {"C.jpg", "b.jpg", "a.jpg"}, {"b.jpg", "C.jpg", "a.jpg"}};
  const int box[] = {1, 1, 0};
  for (int click = 0; click < 3; ++click) {
    Frame->HeaderClicked(TXFoundFilesModel::ColName);
    EXPECT_EQ(Names(), expected[click]) << "click " << click;
    EXPECT_EQ(Frame->SortComboBox->currentIndex(), box[click]) << "click " << click;
  }
  // The sort box: "Size" sorts ascending by size; "None" back to discovery order.
  Frame->SortComboBox->setCurrentIndex(3);
  // The sizes are C=100, a=200 and b=300.
  EXPECT_EQ(Names(), QStringList({"C.jpg", "a.jpg", "b.jpg"}));
  Frame->SortComboBox->setCurrentIndex(0);
  EXPECT_EQ(Names(), QStringList({"b.jpg", "C.jpg", "a.jpg"}));
}

// Dimensions sort by area, then by width. wide (40x10) and tall (10x40) both have an area of 400,
// so tall comes first with width 10. none has an area of 0 and leads.
TEST_F(TListTest, EqualAreasSortByWidthAndFilesWithoutDimensionsShowNothing) {
  Add({"wide.jpg", 40, 10, 1, 1, 1});
  Add({"tall.jpg", 10, 40, 1, 1, 1});
  Add({"none.jpg", 0, 0, 1, 1, 1});
  Frame->Model->SortBy(TXFoundFilesModel::ColDimensions, TXSortState::Ascending);
  EXPECT_EQ(Names(), QStringList({"none.jpg", "tall.jpg", "wide.jpg"}));
  EXPECT_EQ(Frame->Model->index(0, TXFoundFilesModel::ColDimensions).data().toString(), "");
  EXPECT_EQ(Frame->Model->index(1, TXFoundFilesModel::ColDimensions).data().toString(), "10x40");
  // A raw whose size was never read shows nothing, never "-1x-1".
  Add({"raw.cr2", -1, -1, 1, 1, 1});
  Frame->Model->Flush();
  // The row is looked up by name instead of assuming where the -1x-1 file lands in the sorted
  // list.
  const int raw = int(Names().indexOf("raw.cr2"));
  ASSERT_GE(raw, 0);
  EXPECT_EQ(Frame->Model->index(raw, TXFoundFilesModel::ColDimensions).data().toString(), "");
}

// 4.5:1 is the WCAG AA contrast for normal text. The second check keeps the red channel at least
// 100 above the larger of green and blue, so the colour stays a red on every base.
TEST(DamagedMark, ReadsAtLeastFourAndAHalfToOneOnLightAndDarkLists) {
  // White, the skins' list colours, a dark desktop's bases.
  for (QColor base : {QColor(Qt::white), QColor(255, 251, 240), QColor(245, 240, 225), QColor(28, 28, 30),
                      QColor(40, 40, 44), QColor(60, 52, 36), QColor(Qt::black)}) {
    const QColor red = XDamagedTextColour(base);
    EXPECT_GE(XLumen::XContrastRatio(red, base), 4.5) << base.name().toStdString() << " " << red.name().toStdString();
    EXPECT_GE(red.red() - std::max(red.green(), red.blue()), 100) << "still a red";
  }
}

// The creation time is shown as unknown whenever Modified is 0, even though Created is set.
TEST_F(TListTest, CreationTimeIsUnknownWithoutAModificationTime) {
  Add({"dated.jpg", 1, 1, 1, 45000.5, 45000.5});
  Add({"undated.jpg", 1, 1, 1, 45000.5, 0});
  Frame->Model->Flush();
  EXPECT_NE(Frame->Model->index(0, TXFoundFilesModel::ColCreated).data().toString(), XLumen::XText(XLumen::txtUnknown));
  EXPECT_EQ(Frame->Model->index(1, TXFoundFilesModel::ColCreated).data().toString(), XLumen::XText(XLumen::txtUnknown));
}

// The date taken: shown when the file names one, empty when not; sorted by it from the header and
// the sort box, with the files that name none after the others either way.
TEST_F(TListTest, DateTakenColumnShowsAndSortsUndatedFilesLast) {
  Add({"late.jpg", 1, 1, 1, 1, 1})->DateTaken = 45100.25;
  Add({"none.mp4", 1, 1, 1, 1, 1});
  Add({"early.heic", 1, 1, 1, 1, 1})->DateTaken = 45000.5;
  Frame->Model->Flush();
  EXPECT_EQ(Frame->Model->headerData(TXFoundFilesModel::ColDateTaken, Qt::Horizontal, Qt::DisplayRole).toString(),
            XLumen::XText(XLumen::txtColumnDateTaken));
  EXPECT_EQ(Frame->Model->index(1, TXFoundFilesModel::ColDateTaken).data().toString(), "");
  EXPECT_NE(Frame->Model->index(0, TXFoundFilesModel::ColDateTaken).data().toString(), "");
  // Box index ColDateTaken + 1 sorts ascending by date taken, which puts 45000.5 before 45100.25,
  // and the undated mp4 goes last.
  Frame->SortComboBox->setCurrentIndex(TXFoundFilesModel::ColDateTaken + 1);
  EXPECT_EQ(Names(), QStringList({"early.heic", "late.jpg", "none.mp4"}));
  // The undated file is still last when sorting descending; it does not move to the front.
  Frame->Model->SortBy(TXFoundFilesModel::ColDateTaken, TXSortState::Descending);
  EXPECT_EQ(Names(), QStringList({"late.jpg", "early.heic", "none.mp4"}));
}

// Each file shows the type icon of its extension's name, letter case ignored, whatever order the two
// collections keep; any other type the generic icon.
TEST_F(TListTest, TypeIconsAreFoundByNameInBothCollections) {
  // Each icon is filled with a single colour, so the centre pixel of a cell shows which icon was
  // drawn.
  auto filled = [](QSize size, QColor c) {
    QImage i(size, QImage::Format_RGB32);
    i.fill(c);
    return i;
  };
  XCore::TXImageCollection small, large;
  // The small collection lists the generic icon first, and the large one lists it last. The right
  // icon therefore has to be found by name, not by position.
  XAddPicture(&small, kGenericIconName, filled(kSmallCell, Qt::red));
  XAddPicture(&small, ".jpg", filled(kSmallCell, Qt::blue));
  XAddPicture(&large, ".jpg", filled(kLargeCell, Qt::darkBlue));
  XAddPicture(&large, kGenericIconName, filled(kLargeCell, Qt::darkRed));
  Frame->Model->SetIcons(small, large, Qt::white);
  Add({"a.jpg", 10, 10, 1, 1, 1});
  // "b.JPG" must match ".jpg" with letter case ignored. "c.xyz" has no icon of its own and must
  // fall back to the generic icon.
  Add({"b.JPG", 10, 10, 1, 1, 1});
  Add({"c.xyz", 10, 10, 1, 1, 1});
  Frame->Model->Flush();
  auto centre = [&](int row) {
    const QImage i = Frame->Model->index(row, 0).data(Qt::DecorationRole).value<QPixmap>().toImage();
    return i.isNull() ? QColor() : QColor(i.pixel(i.width() / 2, i.height() / 2));
  };
  // The thumbnail view draws from the large collection, and the details view from the small one.
  const QColor inThumbnails[] = {Qt::darkBlue, Qt::darkBlue, Qt::darkRed}, inDetails[] = {Qt::blue, Qt::blue, Qt::red};
  for (int row = 0; row < 3; ++row) EXPECT_EQ(centre(row), inThumbnails[row]) << "thumbnail view, row " << row;
  Frame->ShowDetailsBtn->setChecked(true);
  for (int row = 0; row < 3; ++row) EXPECT_EQ(centre(row), inDetails[row]) << "details view, row " << row;
}

TEST_F(TListTest, ThumbnailsAreDrawnOnceAndSurviveAViewSwitchDamagedOnesMarked) {
  QImage thumb(72, 48, QImage::Format_RGB32);
  thumb.fill(QColor(20, 200, 20));
  TXDRFileItem* good = Add({"good.jpg", 720, 480, 1000, 1, 1}, thumb);
  TXDRFileItem* broken = Files->Add();
  broken->FileName = "broken.jpg";
  broken->Extension = ".jpg";
  broken->SetThumbnailError();
  broken->Thumbnail->AssignImage(thumb, XCore::kGraphicPng);
  Frame->Model->Add(broken);
  Frame->Model->Flush();
  // After Flush, the item's own thumbnail is emptied, and only the cell the model draws from it is
  // kept.
  EXPECT_TRUE(good->Thumbnail->IsEmpty()) << "the list keeps only its drawn cell";
  // Cells are drawn in the background, so the test waits up to 5000 ms until no drawing is
  // pending.
  ASSERT_TRUE(WaitFor([&] { return Frame->Model->DrawingCount() == 0; }, 5000));
  EXPECT_EQ(good->LargeIconIndex, -1);
  auto cell = [&](int row) { return Frame->Model->index(row, 0).data(Qt::DecorationRole).value<QPixmap>().toImage(); };
  const QImage before = cell(0);
  // The 72x48 thumbnail is centred in a 120x120 cell, covering x 24–95 and y 36–83, so (60,60)
  // lies on the green picture.
  ASSERT_EQ(before.size(), QSize(120, 120));
  EXPECT_GT(qGreen(before.pixel(60, 60)), 150);  // the picture, centred
  Frame->ShowDetailsBtn->setChecked(true);
  // The details view shows a small decoration at most 22 pixels wide. Switching back must bring
  // back the full 120-pixel cell with the picture.
  EXPECT_LE(Frame->Model->index(0, 0).data(Qt::DecorationRole).value<QPixmap>().width(), 22);
  Frame->ShowThnBtn->setChecked(true);
  EXPECT_EQ(cell(0).size(), QSize(120, 120));
  EXPECT_GT(qGreen(cell(0).pixel(60, 60)), 150);
  // The damaged file carries a red mark near its picture's top right corner; the others none.
  EXPECT_FALSE(Frame->Model->index(0, 0).data(TXFoundFilesModel::DamagedRole).toBool());
  EXPECT_TRUE(Frame->Model->index(1, 0).data(TXFoundFilesModel::DamagedRole).toBool());
  auto reddish = [](QRgb p) { return qRed(p) > 150 && qGreen(p) < 90; };
  int redGood = 0, redBroken = 0;
  const QImage g = cell(0), b = cell(1);
  // This 26×24 window spans x 70–95 and y 36–59, the top right corner of the centred picture,
  // where the damage mark is expected.
  for (int y = 36; y < 60; ++y)
    for (int x = 70; x < 96; ++x) {
      redGood += reddish(g.pixel(x, y));
      redBroken += reddish(b.pixel(x, y));
    }
  EXPECT_EQ(redGood, 0);
  EXPECT_GT(redBroken, 20);
}

// Check marks live on the file items themselves: setData on row 1 changes only b, and the buttons
// set or clear every item.
TEST_F(TListTest, CheckMarksAreTheFilesOwnFlags) {
  TXDRFileItem* a = Add({"a.jpg", 1, 1, 1, 1, 1});
  TXDRFileItem* b = Add({"b.jpg", 1, 1, 1, 1, 1});
  Frame->Model->Flush();
  QTest::mouseClick(Frame->UncheckAllBtn, Qt::LeftButton);
  EXPECT_FALSE(a->Checked);
  EXPECT_FALSE(b->Checked);
  Frame->Model->setData(Frame->Model->index(1, 0), Qt::Checked, Qt::CheckStateRole);
  EXPECT_FALSE(a->Checked);
  EXPECT_TRUE(b->Checked);
  EXPECT_EQ(Files->CheckedSize(), 1);
  QTest::mouseClick(Frame->CheckAllBtn, Qt::LeftButton);
  EXPECT_TRUE(a->Checked);
}

// Camera names have no spaces: a caption breaks anywhere onto a second line and shortens only what
// two lines cannot hold, in the middle so the extension stays.
TEST(ThumbnailCaptions, BreakAnywhereOntoTwoLinesThenElideInTheMiddle) {
  App();
  QFont font = QApplication::font();
  font.setPixelSize(20);
  const QFontMetrics fm(font);
  const QString name = "IMG_20240101_120000.JPG";
  const int whole = fm.horizontalAdvance(name);
  struct Case { int width; int lines; bool full; };
  // At one third of the name's width, two lines hold at most two thirds of the name, so it must be
  // shortened. At two thirds, the name fits whole on two lines.
  const Case cases[] = {{whole + 4, 1, true}, {whole * 2 / 3, 2, true}, {whole / 3, 2, false}};
  for (const Case& c : cases) {
    const QStringList lines = XCaptionLines(name, font, c.width);
    ASSERT_EQ(lines.size(), c.lines) << c.width;
    for (const QString& l : lines) EXPECT_LE(fm.horizontalAdvance(l), c.width) << l.toStdString();
    // A caption counts as full only when its lines joined without a separator give back the exact
    // name.
    EXPECT_EQ(lines.join("") == name, c.full) << lines.join("|").toStdString();
    // The shortening happens in the middle, so the last line always keeps the "JPG" extension.
    EXPECT_TRUE(lines.last().endsWith("JPG")) << lines.join("|").toStdString();
  }
  // An empty name gives no lines at all.
  EXPECT_TRUE(XCaptionLines({}, font, 100).isEmpty());
}

// With a raised font every 8.3 name of the list shows whole under its thumbnail.
TEST_F(TListTest, ThumbnailCaptionsShowTheWholeNameAtALargeFont) {
  QFont big = Frame->font();
  big.setPointSize(16);
  Frame->setFont(big);
  const char* names[] = {"IMG_0001.JPG", "IMG_0002.JPG", "!MG_0103.JPEG", "MVI_0042.MOV"};
  for (const char* n : names) Add({n, 640, 480, 1000, 1, 1});
  Frame->Model->Flush();
  // The frame is shown so that the view lays out its items and visualRect returns real cell
  // rectangles.
  Frame->show();
  auto* view = Frame->findChild<QListView*>("ThumbView");
  ASSERT_TRUE(view);
  auto* captions = dynamic_cast<TXThumbnailDelegate*>(view->itemDelegate());
  ASSERT_TRUE(captions);
  for (int r = 0; r < Frame->Model->rowCount(); ++r) {
    const QModelIndex i = Frame->Model->index(r, 0);
    // The style option is filled the way the list view would fill it for a top-decorated, wrapped,
    // checkable item.
    QStyleOptionViewItem opt;
    opt.initFrom(view);
    opt.widget = view;
    opt.font = view->font();
    opt.decorationSize = view->iconSize();
    opt.decorationPosition = QStyleOptionViewItem::Top;
    opt.displayAlignment = Qt::AlignHCenter | Qt::AlignTop;
    opt.features |= QStyleOptionViewItem::WrapText | QStyleOptionViewItem::HasCheckIndicator;
    opt.rect = view->visualRect(i);
    // Caption separates its lines with '\n'. Once those are removed, the text must equal the whole
    // display name, so nothing was shortened.
    EXPECT_EQ(captions->Caption(opt, i).remove('\n'), i.data(Qt::DisplayRole).toString())
        << r << " " << captions->Caption(opt, i).toStdString() << " in " << opt.rect.width();
    EXPECT_LE(opt.rect.width(), view->gridSize().width());
  }
}
