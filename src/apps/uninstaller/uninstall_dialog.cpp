/*
 * Builds and drives the uninstall window. The constructor lays out a banner, a stacked widget with
 * three pages (0 welcome, 1 progress, 2 left-over folders) and a bottom button row, and colours
 * them from the log's design. Next moves from page 0 to page 1, feeds the engine's progress into
 * the label and bar, gets the running product closed, runs the engine's removal, then rebuilds the
 * tree and shows page 2. The current page index is the shared state: Cancel, Esc, closing and
 * every text in Localize depend on it, and page 1 cannot be left until the removal returns. Delete
 * and Delete All go through the engine's left-over deletion and then rebuild the tree.
 */
#include "apps/uninstaller/uninstall_dialog.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <QApplication>
#include <QCloseEvent>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "apps/uninstaller/running_product.h"
#include "apps/uninstaller/safe_files.h"
#include "apps/uninstaller/uninstall_program.h"
#include "ui/texts.h"
#include "ui/screen_metrics.h"
#include "ui/uninstaller_command_frames.h"
#include "lang/keyed_table.h"

namespace XInstall {

namespace {

// Colours in the log are 0x00BBGGRR.
QColor FromBgr(int32_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

// Converts a UTF-8 std::string for Qt widgets; every log, path and language text passes through
// here.
QString Q(const std::string& s) { return QString::fromStdString(s); }

// A left-over tree larger than this is shown in part (the rest is still deleted with its folder).
constexpr int kMaxTreeNodes = 2000;

}  // namespace

// Only the text is painted, because QLabel's own painting is replaced. The shadow is drawn first,
// at (1, 1), and the text in the palette's WindowText colour is drawn over it, so the shadow shows
// only along the lower right edges.
void TXEffectLabel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setFont(font());
  const QRect r = contentsRect();
  p.setPen(ShadowColor);
  p.drawText(r.translated(1, 1), static_cast<int>(alignment()), text());
  p.setPen(palette().color(QPalette::WindowText));
  p.drawText(r, static_cast<int>(alignment()), text());
}

// The widths below follow from the fixed width of 472: the banner image spans all 472, and page
// contents are 472 minus their side margins (472 - 13 - 13 = 446 on the welcome page, 472 - 12 -
// 12 = 448 on the others).
TXUninstallDlg::TXUninstallDlg(TXUninstallEngine& engine, QWidget* parent) : TXWinForm(parent), FEngine(engine) {
  setObjectName(QStringLiteral("TXUninstallDlg"));
  setFixedSize(472, 346);
  QFont f = font();
  f.setPointSize(8);
  setFont(f);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);

  // Top: banner, page title and a line below.
  TopPanel = new QWidget(this);
  TopPanel->setFixedHeight(62);
  // The panel fills itself with the design's TopColor1, which shows wherever the banner image is
  // missing or transparent.
  TopPanel->setAutoFillBackground(true);
  TopImage = new QLabel(TopPanel);
  TopImage->setGeometry(0, 0, 472, 62);
  TopImage->setScaledContents(true);
  PageLabel = new TXEffectLabel(TopPanel);
  PageLabel->setGeometry(16, 14, 440, 34);
  QFont title(QStringLiteral("Verdana"));
  title.setPixelSize(21);
  title.setBold(true);
  PageLabel->setFont(title);
  // The title sits over the banner image, so it must not paint a background of its own.
  PageLabel->setAttribute(Qt::WA_TranslucentBackground);
  outer->addWidget(TopPanel);
  auto* line = new QFrame(this);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  outer->addWidget(line);

  Pages = new QStackedWidget(this);
  outer->addWidget(Pages, 1);

  // Pages are added in the order welcome, progress, finish, which gives the indexes 0, 1 and 2
  // that PageIndex, ShowPage, Localize, Cancel, Esc and closeEvent all test.
  auto* start = new QWidget;
  start->setObjectName(QStringLiteral("Start"));
  auto* sl = new QVBoxLayout(start);
  sl->setContentsMargins(13, 13, 13, 8);
  WelcomeTitleLabel = new QLabel(start);
  QFont bold = font();
  bold.setPixelSize(13);
  bold.setBold(true);
  WelcomeTitleLabel->setFont(bold);
  WelcomeDefaultLabel = new QLabel(QStringLiteral("This will Uninstall"), start);
  WelcomeDefaultLabel->setWordWrap(true);
  WelcomeDefaultLabel->setFixedWidth(446);
  WelcomeDefaultLabel->setMinimumHeight(89);
  WelcomeDefaultLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  sl->addWidget(WelcomeTitleLabel);
  sl->addSpacing(8);
  sl->addWidget(WelcomeDefaultLabel);
  sl->addStretch(1);
  Pages->addWidget(start);

  auto* working = new QWidget;
  working->setObjectName(QStringLiteral("Uninstalling"));
  auto* wl = new QVBoxLayout(working);
  wl->setContentsMargins(12, 40, 12, 8);
  SectionLabel = new QLabel(QStringLiteral("Initializing..."), working);
  UndoProgressBar = new QProgressBar(working);
  UndoProgressBar->setFixedWidth(448);
  // 0..100 is the range ProgressPercent in the engine produces.
  UndoProgressBar->setRange(0, 100);
  UndoProgressBar->setTextVisible(false);
  wl->addWidget(SectionLabel);
  wl->addWidget(UndoProgressBar);
  wl->addStretch(1);
  Pages->addWidget(working);

  auto* finish = new QWidget;
  finish->setObjectName(QStringLiteral("Finish"));
  auto* fl = new QVBoxLayout(finish);
  fl->setContentsMargins(12, 8, 12, 4);
  FinishLabel = new QLabel(QStringLiteral("The following files were created before or after the installation."), finish);
  FinishLabel->setWordWrap(true);
  FinishLabel->setFixedWidth(448);
  // A wrapped label in a layout is given one line unless told its height: room for three.
  FinishLabel->setFixedHeight(3 * FinishLabel->fontMetrics().lineSpacing() + 2);
  FinishLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  FilesTree = new QTreeWidget(finish);
  FilesTree->setHeaderHidden(true);
  FilesTree->setSelectionMode(QAbstractItemView::SingleSelection);
  FilesTree->setEditTriggers(QAbstractItemView::NoEditTriggers);
  auto* treeButtons = new QHBoxLayout;
  DeleteBtn = new QPushButton(QStringLiteral("Delete"), finish);
  DeleteAllBtn = new QPushButton(QStringLiteral("Delete All"), finish);
  treeButtons->addStretch(1);
  treeButtons->addWidget(DeleteBtn);
  treeButtons->addWidget(DeleteAllBtn);
  fl->addWidget(FinishLabel);
  fl->addWidget(FilesTree, 1);
  fl->addLayout(treeButtons);
  Pages->addWidget(finish);

  auto* bottomLine = new QFrame(this);
  bottomLine->setFrameShape(QFrame::HLine);
  bottomLine->setFrameShadow(QFrame::Sunken);
  outer->addWidget(bottomLine);
  auto* bottom = new QWidget(this);
  bottom->setFixedHeight(41);
  auto* bl = new QHBoxLayout(bottom);
  bl->setContentsMargins(8, 8, 8, 8);
  NextBtn = new QPushButton(QStringLiteral("Next >"), bottom);
  NextBtn->setDefault(true);
  CancelBtn = new QPushButton(QStringLiteral("Cancel"), bottom);
  for (QPushButton* b : {NextBtn, CancelBtn}) b->setFixedSize(75, 23);
  bl->addStretch(1);
  bl->addWidget(NextBtn);
  bl->addWidget(CancelBtn);
  outer->addWidget(bottom);

  connect(NextBtn, &QPushButton::clicked, this, [this] { Next(); });
  connect(CancelBtn, &QPushButton::clicked, this, [this] {
    // On page 1 the removal is running and nothing happens. On page 2 the removal has already been
    // done, so leaving reports mrOK; on page 0 nothing was removed, so it reports mrCancel.
    if (PageIndex() != 1) done(PageIndex() == 2 ? mrOK : mrCancel);
  });
  connect(DeleteBtn, &QPushButton::clicked, this, [this] { DeleteSelected(); });
  connect(DeleteAllBtn, &QPushButton::clicked, this, [this] { DeleteAll(); });

  // The look the log carries.
  TXUndo* undo = FEngine.Undo();
  // The log's colours are 0x00BBGGRR values and go through FromBgr; the banner is set only if its
  // image decodes, otherwise the Window colour alone shows.
  QPalette pal = TopPanel->palette();
  pal.setColor(QPalette::Window, FromBgr(undo->Design()->TopColor1));
  TopPanel->setPalette(pal);
  const QImage banner = undo->Design()->TopImage()->ToImage();
  if (!banner.isNull()) TopImage->setPixmap(QPixmap::fromImage(banner));
  QPalette tp = PageLabel->palette();
  tp.setColor(QPalette::WindowText, FromBgr(undo->Design()->FontColor));
  PageLabel->setPalette(tp);
  PageLabel->ShadowColor = FromBgr(undo->Design()->ShadowColor);

  XLumen::XCentreOnScreen(this);
  SetCancelButton(CancelBtn);  // Esc, while Cancel may be pressed
  // Localize reruns whenever the language changes; the destructor unregisters this listener.
  FListener = XLumen::Keyed::RegisterListener([this] { Localize(); }, this);
  // The log's title and folder, the steps' paths: shown as they are, never as markup.
  for (QLabel* l : {static_cast<QLabel*>(PageLabel), WelcomeTitleLabel, WelcomeDefaultLabel, SectionLabel, FinishLabel})
    l->setTextFormat(Qt::PlainText);
  ShowPage(0);
  Localize();
}

// Unregistering keeps the listener from calling Localize on a destroyed dialog.
TXUninstallDlg::~TXUninstallDlg() { XLumen::Keyed::UnregisterListener(FListener); }

int TXUninstallDlg::PageIndex() const { return Pages->currentIndex(); }

// Every caption comes from the language tables and is rebuilt from scratch, so it can run at any
// time. Page-dependent texts are chosen by the current index: the Cancel caption differs on page
// 2, and the page title is picked from kTitles with the index clamped to 0..2. A currentIndex of
// -1 would therefore show the first title.
void TXUninstallDlg::Localize() {
  const TXLgWizard& lg = FEngine.Languages();
  TXUIAppItem* app = FEngine.Product();
  const std::string title = app ? app->Title : std::string();
  setWindowTitle(Q(lg.Text('c', "ycgcoyqnyrcx")));
  NextBtn->setText(Q(lg.Text('c', "ycjgrwspbwgp") + " >"));
  CancelBtn->setText(Q(lg.Text('c', PageIndex() == 2 ? "ycavkvsauemk" : "ycmrxtrdrmcs")));
  WelcomeTitleLabel->setText(Q(lg.Text('c', "ycmhjvkkvoqf") + ": " + title));
  WelcomeDefaultLabel->setText(Q(lg.Format('t', "ytyuinhybfvu", {title, app ? app->Folder : std::string()})));
  static const char* const kTitles[3] = {"ycpgtaodmfdb", "ycmhjvkkvoqf", "yczpyliafsda"};
  PageLabel->setText(Q(lg.Text('c', kTitles[std::clamp(PageIndex(), 0, 2)])));
  DeleteBtn->setText(Q(lg.Text('c', "ycooicumubky")));
  DeleteAllBtn->setText(Q(lg.Text('c', "ycdcwgypapgk")));
  // A run with steps left undone never reports the program as removed.
  if (PageIndex() == 2)
    FinishLabel->setText(
        Q(lg.Text('t', !FEngine.Refused().empty() ? "ytpartremovd" : FLeftOvers ? "ytjwkdlywyjq" : "ytoojeyanbws")));
}

// Next is shown only on the welcome page, and Cancel is disabled while removing. Localize follows
// because captions depend on the page, and the layout is activated so that shown or hidden widgets
// take their places at once.
void TXUninstallDlg::ShowPage(int page) {
  Pages->setCurrentIndex(page);
  NextBtn->setVisible(page == 0);
  CancelBtn->setEnabled(page != 1);
  Localize();
  layout()->activate();
}

// Closing the window and Esc (reject) use the same page rules as the Cancel button.
void TXUninstallDlg::closeEvent(QCloseEvent* e) {
  // The removal cannot be stopped halfway.
  if (PageIndex() == 1) {
    e->ignore();
    return;
  }
  TXWinForm::closeEvent(e);
}

void TXUninstallDlg::reject() {
  if (PageIndex() != 1) done(PageIndex() == 2 ? mrOK : mrCancel);
}

// The framework's keyed table is set to the current language table before the box is shown. Only
// the caption is looked up by key; the text is shown as given.
int TXUninstallDlg::MessageBox(const std::string& text, const std::string& titleKey, const XLumen::TXIcon& icon,
                               XLumen::TXCommandFrameClass frame, int defaultTag) {
  XLumen::XSetKeyedTable(FEngine.Languages().CurrentTable());
  return XLumen::ShowMessageBox(Q(text), Q(FEngine.Languages().Text('c', titleKey)), icon, frame, defaultTag);
}

// Progress runs on the GUI thread during a synchronous removal. Processing events after each step
// keeps the window repainting. An empty text keeps the label's previous step.
void TXUninstallDlg::Progress(TXUISection, int percent, const std::string& text) {
  // The step being undone, shortened in the middle when it is a long path.
  if (!text.empty()) SectionLabel->setText(SectionLabel->fontMetrics().elidedText(Q(text), Qt::ElideMiddle, 448));
  UndoProgressBar->setValue(percent);
  QCoreApplication::processEvents();
}

// Order matters. OnProgress and ProcessMessages are set before Remove so that each undone step
// reaches the bar and items that wait can keep the window alive. The product must be closed before
// removing: a product with window titles is asked first and waited for up to CloseWaitMs. After
// that, each OK in the warning box checks again, and any other answer ends the dialog with
// mrCancel before anything is removed.
void TXUninstallDlg::Next() {
  if (PageIndex() != 0) return;
  const TXLgWizard& lg = FEngine.Languages();
  ShowPage(1);
  SectionLabel->clear();  // the design text is not translated
  FEngine.OnProgress = [this](TXUISection s, int percent, const std::string& text) { Progress(s, percent, text); };
  Progress(isTemp, 1, {});
  FEngine.Context().ProcessMessages = [] { QCoreApplication::processEvents(); };
  if (TXUIAppItem* app = FEngine.Product(); app && ProductRunning(*app)) {
    if (!NonEmptyLines(app->WndTitle).empty()) {
      Progress(isTemp, 1, lg.Text('c', "ycefbinlmvev") + " " + app->MutexTitle);
      AskProductToClose(*app);
      Progress(isTemp, 2, lg.Text('c', "ycefbinlmvev") + " " + app->MutexTitle);
      WaitForProductToClose(*app, FEngine.CloseWaitMs, [] { QCoreApplication::processEvents(); });
    }
    while (ProductRunning(*app)) {
      const int r = MessageBox(lg.Format('m', "ymvmjbssgrfb", {app->MutexTitle, app->MutexTitle}), "ycuczlxbovcc",
                               XLumen::xiWarning, XLumen::XFrameClass<XLumen::Keyed::TXCmdOKCancel>, mrOK);
      if (r != mrOK) {
        done(mrCancel);
        return;
      }
    }
  }
  std::string why;
  // A false result means the log was refused as a whole, and nothing was executed. The error names
  // the log path and the reason, and the dialog closes with mrCancel.
  if (!FEngine.Remove(why)) {
    MessageBox(lg.Format('m', "ymlogrefused", {FEngine.LogPath(), why}), "ycuczlxbovcc", XLumen::xiError,
               XLumen::XFrameClass<XLumen::Keyed::TXCmdOK>, mrOK);
    done(mrCancel);
    return;
  }
  // Steps that failed are listed one per line after a heading. The dialog still goes on to page 2,
  // where Localize picks the partial-removal text.
  if (!FEngine.Refused().empty()) {
    std::string list = lg.Text('m', "ymrfspthlist");
    for (const std::string& r : FEngine.Refused()) list += "\n" + r;
    MessageBox(list, "ycuczlxbovcc", XLumen::xiWarning, XLumen::XFrameClass<XLumen::Keyed::TXCmdOK>, mrOK);
  }
  RefreshTree();
  ShowPage(2);
}

// Fills the tree below parent. Links are never entered, because O_NOFOLLOW | O_DIRECTORY makes
// open fail on a link or a file. Depth stops at 32. Budget is shared by reference across the whole
// tree, so once 2000 child nodes exist, siblings and later roots get no more.
void TXUninstallDlg::AddTreeNode(QTreeWidgetItem* parent, const std::string& path, int depth, int& budget) {
  if (depth > 32 || budget <= 0) return;
  TXFd dir(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dir.Valid()) return;
  auto entries = ListFolderAt(dir.Get());
  // Folders come before files, and each group is sorted by name in byte order.
  std::sort(entries.begin(), entries.end(), [](auto& a, auto& b) {
    return a.second != b.second ? a.second : a.first < b.first;
  });
  static QFileIconProvider icons;
  for (auto& [name, isDir] : entries) {
    if (--budget < 0) return;
    const std::string full = path + "/" + name;
    auto* node = new QTreeWidgetItem(parent, {Q(name)});
    // The full path is kept on each node; DeleteSelected reads it back from Qt::UserRole.
    node->setData(0, Qt::UserRole, Q(full));
    node->setIcon(0, icons.icon(isDir ? QFileIconProvider::Folder : QFileIconProvider::File));
    if (isDir) AddTreeNode(node, full, depth + 1, budget);
  }
}

// Roots are the engine's offered folders that exist now as real directories. lstat keeps a link to
// a folder from becoming a root. FLeftOvers drives the visibility of the tree and its buttons and
// the finish text.
void TXUninstallDlg::RefreshTree() {
  FilesTree->clear();
  std::vector<std::string> roots;
  for (const std::string& f : FEngine.OfferedCleanFolders()) {
    struct stat st;
    if (lstat(f.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) roots.push_back(f);
  }
  FLeftOvers = !roots.empty();
  int budget = kMaxTreeNodes;
  static QFileIconProvider icons;
  for (const std::string& r : roots) {
    auto* node = new QTreeWidgetItem(FilesTree, {Q(r)});
    node->setData(0, Qt::UserRole, Q(r));
    node->setIcon(0, icons.icon(QFileIconProvider::Folder));
    AddTreeNode(node, r, 0, budget);
  }
  FilesTree->expandAll();
  FilesTree->setVisible(FLeftOvers);
  DeleteBtn->setVisible(FLeftOvers);
  DeleteAllBtn->setVisible(FLeftOvers);
  // During Next the tree is built before page 2 is shown, and ShowPage then localizes. Later
  // rebuilds, after deletions, are already on page 2 and must refresh the text themselves.
  if (PageIndex() == 2) Localize();
}

// Only an explicit Delete answer goes on; Cancel or closing the box returns false with nothing
// done. The tree is rebuilt after any attempt, so it shows what is actually left.
bool TXUninstallDlg::DeleteFolder(const std::string& path) {
  const TXLgWizard& lg = FEngine.Languages();
  if (MessageBox(lg.Format('m', "ymuukdzrmtsz", {path}), "ycwspgffdqkv", XLumen::xiQuestion,
                 XLumen::XFrameClass<XLumen::Keyed::TXCmdDeleteCancel>, mrDelete) != mrDelete)
    return false;
  const bool ok = FEngine.DeleteLeftOver(path);
  if (!ok)
    MessageBox(lg.Format('m', "ymxinaiuuhxj", {path}), "ycuczlxbovcc", XLumen::xiWarning,
               XLumen::XFrameClass<XLumen::Keyed::TXCmdOK>, mrOK);
  RefreshTree();
  return ok;
}

// A real directory (lstat, so not a link to one) goes through the confirmed folder deletion. A
// file or link is deleted without asking, and on success only its own node is dropped from the
// tree.
void TXUninstallDlg::DeleteSelected() {
  QTreeWidgetItem* node = FilesTree->currentItem();
  if (!node) return;
  const std::string path = node->data(0, Qt::UserRole).toString().toStdString();
  struct stat st;
  if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    DeleteFolder(path);
    return;
  }
  if (FEngine.DeleteLeftOver(path)) {
    delete node;
  } else {
    const TXLgWizard& lg = FEngine.Languages();
    MessageBox(lg.Format('m', "ymxinaiuuhxj", {path}), "ycuczlxbovcc", XLumen::xiWarning,
               XLumen::XFrameClass<XLumen::Keyed::TXCmdOK>, mrOK);
  }
}

// The offered list is read again from the engine. Each folder is confirmed separately, so Cancel
// skips only that folder.
void TXUninstallDlg::DeleteAll() {
  for (const std::string& f : FEngine.OfferedCleanFolders()) {
    struct stat st;
    if (lstat(f.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) DeleteFolder(f);
  }
}

}  // namespace XInstall
