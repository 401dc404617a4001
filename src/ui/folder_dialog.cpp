/*
 * Builds the folder picker's form and the file helpers behind it. The tree shows only folders,
 * from a model rooted at /, and the current folder is copied into the edit box. A detached write
 * test then runs on that folder; FProbing names the folder under test, and OK and New Folder wait
 * on it. A folder chosen by code is kept in FWanted and selected again after each listing or sort,
 * through a zero-delay timer, until the user's mouse, key, wheel or scrollbar action clears it.
 */
#include "ui/folder_dialog.h"

#include "core/publishing.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileIconProvider>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QScrollBar>
#include <QTimer>
#include <QTreeView>
#include <cerrno>

#include "platform/exclusive_files.h"
#include "platform/thread.h"
#include "ui/screen_metrics.h"
#include "ui/texts.h"
#include "text_ids.h"

namespace XLumen {

using namespace XCore;

X_PUBLISHED(TXFolderDialogOptions) {
  p.Prop("Caption", &TXFolderDialogOptions::Caption);
  p.Prop("Instruction", &TXFolderDialogOptions::Instruction);
}
X_PUBLISHED(TXFolderDialogData) { p.Prop("Folder", &TXFolderDialogData::Folder); }
X_REGISTER_CLASS(TXFolderDialog)

namespace {
// Suffixes 0 to 9999 are tried, so at most 10000 names: base, base1 ... base9999.
constexpr int kMaxNumber = 9999;

class Fd {
public:
  explicit Fd(int fd) : FFd(fd) {}
  ~Fd() {
    if (FFd >= 0) ::close(FFd);
  }
  int get() const { return FFd; }

private:
  int FFd;
};

// name, name1, name2, ...
QString Numbered(const QString& base, int n) { return n == 0 ? base : base + QString::number(n); }

// Removable block devices: /sys/block/<disk>/removable is 1 (partitions are looked up by disk).
bool IsRemovableDevice(const QByteArray& device) {
  if (!device.startsWith("/dev/")) return false;
  QString name = QString::fromLocal8Bit(device.mid(5));
  // Example: /dev/sdb1 gives sdb1; if sdb1 has no removable file, its sysfs link target, such as
  // .../sdb/sdb1, yields the parent folder's name sdb, and the loop tries again, three names at
  // most.
  for (int i = 0; i < 3 && !name.isEmpty(); ++i) {
    QFile f(QStringLiteral("/sys/class/block/%1/removable").arg(name));
    if (f.open(QIODevice::ReadOnly)) return f.readAll().trimmed() == "1";
    const QString link = QFile::symLinkTarget(QStringLiteral("/sys/class/block/") + name);
    if (link.isEmpty()) return false;
    name = QFileInfo(QFileInfo(link).path()).fileName();  // the partition's disk
  }
  return false;
}
// The model names each entry's type from its contents by default, reading every file of a listed
// folder, on the UI thread too; a slow drive or a file that never ends (in /proc) would stall.
class FolderTypes : public QFileIconProvider {
public:
  QString type(const QFileInfo& info) const override { return info.isDir() ? QStringLiteral("Folder") : QStringLiteral("File"); }
};
}  // namespace

QString XCreateNumberedFolder(const QString& parent, const QString& baseName) {
  // A name with '/' could reach outside parent, and an empty one would name parent itself.
  if (baseName.isEmpty() || baseName.contains('/')) return {};
  // Each mkdirat is relative to this one descriptor, so every attempt lands in the same directory
  // even if the parent's path changes meanwhile.
  Fd dir(::open(QFile::encodeName(parent).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) return {};
  for (int n = 0; n <= kMaxNumber; ++n) {
    const QString name = Numbered(baseName, n);
    // Creating and checking that the name is free happen in one step; an existing entry, a
    // symbolic link included, gives EEXIST and the next number is tried.
    if (::mkdirat(dir.get(), QFile::encodeName(name).constData(), 0777) == 0)
      return QDir(parent).filePath(name);
    // Any other error, such as no permission, would repeat for every number, so it stops.
    if (errno != EEXIST) return {};
  }
  return {};
}

std::vector<std::pair<QString, QString>> XFolderPlaces() {
  std::vector<std::pair<QString, QString>> places;
  const QString home = QDir::homePath();
  places.emplace_back(QDir(home).dirName(), home);
  const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
  // Skipped when missing, not a folder, or equal to home, so no entry appears twice or leads
  // nowhere.
  if (!pictures.isEmpty() && pictures != home && QFileInfo(pictures).isDir())
    places.emplace_back(QDir(pictures).dirName(), pictures);
  return places;
}

std::vector<std::pair<QString, QString>> XRemovableMediaPlaces() {
  std::vector<std::pair<QString, QString>> places;
  for (const QStorageInfo& v : QStorageInfo::mountedVolumes()) {
    if (!v.isValid() || !v.isReady()) continue;
    const QString root = v.rootPath();
    // A volume counts when mounted below /media or /run/media or when its device is removable; an
    // unnamed one is labelled by its mount root.
    const bool mediaFolder = root.startsWith(QLatin1String("/media/")) || root.startsWith(QLatin1String("/run/media/"));
    if (mediaFolder || IsRemovableDevice(v.device())) {
      const QString label = v.displayName().isEmpty() ? root : v.displayName();
      places.emplace_back(label, root);
    }
  }
  return places;
}

TXFolderFrm::TXFolderFrm(QWidget* parent) : TXDialogForm(parent) {
  setObjectName("FolderFrm");
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                 Qt::WindowCloseButtonHint);
  resize(XScaled(480), XScaled(360));
  setMinimumSize(XScaled(300), XScaled(300));

  InstructionLabel = new QLabel(this);
  InstructionLabel->setObjectName("InstructionLabel");
  InstructionLabel->setWordWrap(true);
  FolderEdit = new QLineEdit(this);
  FolderEdit->setObjectName("FolderEdit");

  FolderModel = new QFileSystemModel(this);
  // Only folders, hidden ones too, without . and ..; read-only keeps the view from renaming or
  // moving anything.
  FolderModel->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Hidden);
  FolderModel->setReadOnly(true);
  // Made once on first use and never deleted, so it outlives every model that points to it.
  static FolderTypes* types = new FolderTypes;  // shared by every dialog's model and its thread
  FolderModel->setIconProvider(types);
  FolderModel->setRootPath(QStringLiteral("/"));
  FolderTreeView = new QTreeView(this);
  FolderTreeView->setObjectName("FolderTreeView");
  FolderTreeView->setModel(FolderModel);
  for (int c = 1; c < FolderModel->columnCount(); ++c) FolderTreeView->hideColumn(c);
  FolderTreeView->header()->hide();
  FolderTreeView->setIndentation(XScaled(19));
  FolderTreeView->setSelectionMode(QAbstractItemView::SingleSelection);
  FolderTreeView->setRootIndex(FolderModel->index(QStringLiteral("/")));
  connect(FolderTreeView->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this] { SelectionChanged(); });
  // The model lists folders on a thread of its own and sorts them afterwards, which moves the
  // selected folder out of view, or away from a folder it had not listed yet; it is brought back
  // each time until the user moves.
  FRevealTimer = new QTimer(this);
  FRevealTimer->setSingleShot(true);
  // Several model signals in one pass of the event loop restart it and lead to a single Reveal.
  FRevealTimer->setInterval(0);
  connect(FRevealTimer, &QTimer::timeout, this, [this] { Reveal(); });
  connect(FolderModel, &QFileSystemModel::directoryLoaded, this, [this] { RevealLater(); });
  connect(FolderModel, &QAbstractItemModel::layoutChanged, this, [this] { RevealLater(); });
  connect(FolderModel, &QAbstractItemModel::rowsInserted, this, [this] { RevealLater(); });
  FolderTreeView->installEventFilter(this);
  // Mouse and wheel events reach the viewport, keys reach the view, so both are watched.
  FolderTreeView->viewport()->installEventFilter(this);
  // Scrollbar clicks and drags are user moves too, but they do not pass the filters above.
  connect(FolderTreeView->verticalScrollBar(), &QAbstractSlider::actionTriggered, this, [this] { FWanted.clear(); });

  NewFolderBtn = new QPushButton(this);
  NewFolderBtn->setObjectName("NewFolderBtn");
  NewFolderBtn->setAutoDefault(false);
  connect(NewFolderBtn, &QPushButton::clicked, this, [this] { CreateNewFolder(); });

  PlacesBox = new QComboBox(this);
  PlacesBox->setObjectName("PlacesBox");
  for (const auto& [label, path] : XFolderPlaces()) PlacesBox->addItem(label, path);
  // Listing the mounts asks each of them, and a dead network mount would stall the window.
  XPlatform::RunDetached<std::vector<std::pair<QString, QString>>>(
      [] { return XRemovableMediaPlaces(); },
      [this](const std::vector<std::pair<QString, QString>>& media) {
        for (const auto& [label, path] : media) PlacesBox->addItem(label, path);
      },
      FAlive);
  // A place the model cannot index makes SelectFolder answer false, and nothing changes.
  connect(PlacesBox, &QComboBox::activated, this, [this](int i) { SelectFolder(PlacesBox->itemData(i).toString()); });

  OKBtn = new QPushButton(this);
  OKBtn->setObjectName("OKBtn");
  OKBtn->setDefault(true);
  // Matches the dialog base: 1 makes Execute answer true, and 2 counts as cancel, so the data is
  // not read back.
  connect(OKBtn, &QPushButton::clicked, this, [this] { done(1); });
  CancelBtn = new QPushButton(this);
  CancelBtn->setObjectName("CancelBtn");
  CancelBtn->setAutoDefault(false);
  connect(CancelBtn, &QPushButton::clicked, this, [this] { done(2); });
  InfoLabel = new QLabel(this);
  InfoLabel->setObjectName("InfoLabel");
  InfoLabel->hide();

  auto* grid = new QGridLayout(this);
  const int m = XScaled(8);
  grid->setContentsMargins(m, XScaled(11), m, m);
  grid->setSpacing(m);
  grid->addWidget(InstructionLabel, 0, 0, 1, 4);
  grid->addWidget(FolderEdit, 1, 0, 1, 4);
  grid->addWidget(FolderTreeView, 2, 0, 1, 4);
  grid->addWidget(NewFolderBtn, 3, 0);
  grid->addWidget(PlacesBox, 3, 1);
  grid->addWidget(OKBtn, 3, 2);
  grid->addWidget(CancelBtn, 3, 3);
  grid->setColumnStretch(1, 1);
  grid->setRowStretch(2, 1);
  NewFolderBtn->setMinimumSize(XScaled(120), XScaled(23));
  for (QPushButton* b : {OKBtn, CancelBtn}) b->setMinimumSize(XScaled(75), XScaled(23));
  NewFolderBtn->setEnabled(false);
  OKBtn->setEnabled(false);
  connect(FolderEdit, &QLineEdit::textChanged, this, [this] { UpdateOK(); });
}

void TXFolderFrm::Localize() {
  setWindowTitle(QString());
  OKBtn->setText(XText(txtOK));
  CancelBtn->setText(XText(txtCancel));
  NewFolderBtn->setText(XText(txtNewFolder));
}

void TXFolderFrm::SetOptions(TXPersistent* options) {
  if (auto* o = dynamic_cast<TXFolderDialogOptions*>(options)) {
    setWindowTitle(QString::fromStdString(o->Caption));
    InstructionLabel->setText(QString::fromStdString(o->Instruction));
  }
}

void TXFolderFrm::SetData(TXPersistent* data) {
  if (auto* d = dynamic_cast<TXFolderDialogData*>(data)) {
    const QString folder = QDir::cleanPath(QString::fromStdString(d->Folder));
    if (folder.isEmpty() || !folder.startsWith('/')) return;
    // A folder not made yet (the first restore's default): its nearest existing parent is shown in
    // the tree, and the whole path stays in the edit box, where OK takes it.
    QString shown = folder;
    while (!QFileInfo(shown).isDir() && shown != "/") shown = QFileInfo(shown).path();
    // Example: for /home/u/Restored/2 where only /home/u exists, /home/u is selected; that fires
    // SelectionChanged, which writes /home/u into the edit box, so the full path must be set after
    // it.
    SelectFolder(shown);
    FolderEdit->setText(folder);
  }
}

void TXFolderFrm::GetData(TXPersistent* data) {
  if (auto* d = dynamic_cast<TXFolderDialogData*>(data)) {
    QString folder = FolderEdit->text();
    // Example: /home/u becomes /home/u/, while / stays /.
    if (!folder.endsWith('/')) folder += '/';
    d->Folder = folder.toStdString();
  }
}

QString TXFolderFrm::SelectedPath() const {
  const QModelIndex i = FolderTreeView->currentIndex();
  return i.isValid() ? FolderModel->filePath(i) : QString();
}

bool TXFolderFrm::SelectFolder(const QString& path) {
  const QModelIndex i = FolderModel->index(QDir::cleanPath(path));
  if (!i.isValid()) return false;
  // Set before the selection moves, so the SelectionChanged this fires sees its own path and
  // accepts it; stored in the model's form of the path so that comparisons match.
  FWanted = FolderModel->filePath(i);
  FolderTreeView->setCurrentIndex(i);
  FolderTreeView->scrollTo(i, QAbstractItemView::PositionAtCenter);
  return true;
}

void TXFolderFrm::RevealLater() {
  if (!FWanted.isEmpty()) FRevealTimer->start();
}

void TXFolderFrm::Reveal() {
  if (FWanted.isEmpty()) return;
  const QModelIndex i = FolderModel->index(FWanted);
  if (!i.isValid()) {  // gone meanwhile: the model's own choice stands
    FWanted.clear();
    // SelectionChanged then makes the edit box and the write test follow the model's choice.
    SelectionChanged();
    return;
  }
  // Setting only when different avoids a new currentChanged, and a new write test, on every model
  // signal.
  if (FolderTreeView->currentIndex() != i) FolderTreeView->setCurrentIndex(i);
  FolderTreeView->scrollTo(i, QAbstractItemView::PositionAtCenter);
}

void TXFolderFrm::showEvent(QShowEvent* event) {
  TXDialogForm::showEvent(event);
  RevealLater();  // the view has its final size only now
}

bool TXFolderFrm::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::KeyPress:
    case QEvent::Wheel:
      FWanted.clear();
      break;
    default:
      break;
  }
  return TXDialogForm::eventFilter(watched, event);
}

void TXFolderFrm::SelectionChanged() {
  const QString path = SelectedPath();
  if (!FWanted.isEmpty() && path != FWanted) {  // the model moved it, not the user
    RevealLater();
    return;
  }
  // From here the selection counts as the user's: the edit box follows it and New Folder waits for
  // the new write test.
  FolderEdit->setText(path);
  NewFolderBtn->setEnabled(false);
  // Set before UpdateOK, so OK stays off while the edit box shows the folder under test; with no
  // selection it is empty and no test starts.
  FProbing = path;
  UpdateOK();
  if (path.isEmpty()) return;
  // Writing a test file can take as long as the folder's drive answers.
  XPlatform::RunDetached<bool>([folder = path.toStdString()] { return XPlatform::CanCreateFileIn(folder); },
                               [this, path](const bool& writable) { ProbeAnswered(path, writable); }, FAlive);
}

void TXFolderFrm::ProbeAnswered(const QString& path, bool writable) {
  if (path != FProbing) return;  // another folder was chosen meanwhile
  FProbing.clear();
  // Writability gates only New Folder; OK is checked again but does not depend on it.
  NewFolderBtn->setEnabled(writable);
  UpdateOK();
}

void TXFolderFrm::UpdateOK() {
  // An empty or relative path would name the root or the program's working folder.
  const QString text = FolderEdit->text();
  // Example: while /mnt/x is under test and the edit box holds /mnt/x, OK is off; typing
  // /mnt/x/sub turns it on without waiting.
  OKBtn->setEnabled(QDir::isAbsolutePath(text) && !(Probing() && text == FProbing));
}

QString TXFolderFrm::CreateNewFolder() {
  const QModelIndex selected = FolderTreeView->currentIndex();
  if (!selected.isValid()) return {};
  const QString made = XCreateNumberedFolder(FolderModel->filePath(selected), XText(txtNewFolderName));
  if (made.isEmpty()) return {};
  FolderTreeView->expand(selected);
  // When the model cannot index the new folder yet, the edit box still gets its path, so OK takes
  // it.
  if (!SelectFolder(made)) FolderEdit->setText(made);
  return made;
}

}  // namespace XLumen
