/*
 * A progress window for one download job, built by the factory that InstallDownloadDialog puts on
 * the engine. The engine drives it in order: NetStart shows it, NetTarget and NetProgress update
 * it, and NetFinish ends it. FDone and FJob hold the shared state. Until the job finishes, closing
 * asks the job to cancel instead; once it has finished, FJob is dropped, and hiding the window
 * posts the engine a message to free finished jobs. On success the window can offer to open or run
 * the downloaded files.
 */
#include "net/download_dialog.h"

#include <QApplication>
#include <QWindow>

#include <sys/stat.h>
#include <unistd.h>

#include <QCloseEvent>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>
#include <cmath>

#include "core/error_records.h"
#include "net/net_texts.h"
#include "ui/message_box.h"
#include "ui/screen_metrics.h"
#include "ui/texts.h"
#include "text_ids.h"

namespace XNet {

using XLumen::XScaled;

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }
QString T(uint32_t id) { return Q(NetText(id)); }
QString UiText(uint32_t id, const char* fallback) {
  QString t = XLumen::XText(id);
  return t.isEmpty() ? QString::fromUtf8(fallback) : t;
}

// Binary thresholds with two decimals: 1536 bytes gives "1.50 KB" and 3145728 gives "3.00 MB".
QString Amount(int64_t bytes) {
  if (bytes < 1024) return QString::number(bytes) + " B";
  if (bytes < 1024 * 1024) return QString::asprintf("%0.2f KB", bytes / 1024.0);
  return QString::asprintf("%0.2f MB", bytes / (1024.0 * 1024.0));
}

QString Duration(double seconds) {
  // Rounded up to whole seconds: 59.1 gives "1:00" and 3725.2 gives "1:02:06".
  const long long s = static_cast<long long>(std::ceil(seconds));
  if (s >= 3600) return QString::asprintf("%lld:%02lld:%02lld", s / 3600, (s / 60) % 60, s % 60);
  return QString::asprintf("%lld:%02lld", s / 60, s % 60);
}

// Run and Cancel, for the confirmation before a downloaded program runs.
class TXCmdRunCancel : public XLumen::TXCmd2ButtonFrame {
public:
  using XLumen::TXCmd2ButtonFrame::TXCmd2ButtonFrame;
  void SetCaptions() override {
    // Index 1 is the cancelling button. Run answers 1 and Cancel answers 2, and RunFile starts the
    // program only on 1.
    SetCancelIndex(1);
    SetButton(0, UiText(XLumen::txtRun, "Run"), 1);
    SetButton(1, UiText(XLumen::txtCancel, "Cancel"), 2);
  }
};
}  // namespace

TXNetDownloadDialog::TXNetDownloadDialog(TXNetEngine* engine, TXNetWrapper* job, QWidget* parent)
    : TXWinForm(parent), FEngine(engine), FJob(job) {
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
  setFixedSize(XScaled(448), XScaled(129));
  PathLabel = new QLabel(this);
  PathLabel->setGeometry(XScaled(8), XScaled(8), XScaled(432), XScaled(16));
  StatusLabel = new QLabel(this);
  StatusLabel->setGeometry(XScaled(8), XScaled(28), XScaled(250), XScaled(16));
  SpeedLabel = new QLabel(this);
  SpeedLabel->setGeometry(XScaled(260), XScaled(28), XScaled(180), XScaled(16));
  SpeedLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  // The path and texts may come from a server: shown as they are, never as markup.
  for (QLabel* l : {PathLabel, StatusLabel, SpeedLabel}) l->setTextFormat(Qt::PlainText);
  ProgressBar = new QProgressBar(this);
  ProgressBar->setGeometry(XScaled(8), XScaled(48), XScaled(432), XScaled(18));
  // Progress is shown in thousandths of the total.
  ProgressBar->setRange(0, 1000);
  ProgressBar->setTextVisible(false);
  CloseWhenDoneBox = new QCheckBox(T(txtNetCloseWhenDone), this);
  CloseWhenDoneBox->setGeometry(XScaled(8), XScaled(72), XScaled(432), XScaled(18));
  // The buttons sit 108 units apart, the last ending at 440 inside the fixed 448 width; OpenBtn
  // gets its caption only in NetFinish.
  auto button = [this](int left) {
    auto* b = new XLumen::TXButton(this);
    b->setGeometry(XScaled(left), XScaled(98), XScaled(100), XScaled(23));
    return b;
  };
  OpenBtn = button(124);
  OpenFolderBtn = button(232);
  CancelBtn = button(340);
  OpenFolderBtn->setText(UiText(XLumen::txtOpenFolder, "Open Folder"));
  CancelBtn->setText(UiText(XLumen::txtCancel, "Cancel"));
  connect(CancelBtn, &QPushButton::clicked, this, [this] { CancelOrClose(); });
  connect(OpenBtn, &QPushButton::clicked, this, [this] { OpenFile(FSingleFile); });
  connect(OpenFolderBtn, &QPushButton::clicked, this, [this] { OpenFolder(FSingleFile); });
  SetCancelButton(CancelBtn);
}

void TXNetDownloadDialog::NetStart(uint32_t dialogFlags, const std::string& caption) {
  FFlags = dialogFlags;
  setWindowTitle(caption.empty() ? T(txtNetDownloading) : Q(caption));
  // When ndCloseWhenDone is forced, the box is checked and hidden so the user cannot untick it;
  // otherwise it starts unticked and visible.
  CloseWhenDoneBox->setChecked(dialogFlags & ndCloseWhenDone);
  CloseWhenDoneBox->setVisible(!(dialogFlags & ndCloseWhenDone));
  OpenBtn->hide();
  OpenFolderBtn->hide();
  ProgressBar->setRange(0, 1000);
  ProgressBar->setValue(0);
  StatusLabel->setText(T(txtNetConnecting) + "...");
  PathLabel->setVisible(dialogFlags & ndShowTarget);
  if (!parentWidget()) {
    // Centred on the screen.
    adjustSize();
  }
  setModal(dialogFlags & ndModal);
  // Started from a modal window (the About box's "Check for Updates"), the progress goes modal
  // above it, so that its Cancel can be reached; it stays owned by its job, not by that window.
  if (QWidget* over = QApplication::activeModalWidget(); over && over != this && over->windowHandle()) {
    setWindowModality(Qt::ApplicationModal);
    // winId creates the native window, so windowHandle is not null when the transient parent is
    // set.
    winId();
    if (windowHandle()) windowHandle()->setTransientParent(over->windowHandle());
  }
  show();
}

void TXNetDownloadDialog::SetPathText(const QString& text) {
  FPath = text;
  // FPath keeps the full text so a resize can elide it again; eliding in the middle keeps both the
  // start of the path and the file name.
  PathLabel->setText(PathLabel->fontMetrics().elidedText(text, Qt::ElideMiddle, PathLabel->width()));
  PathLabel->setToolTip(PlainToolTip(text));
}

void TXNetDownloadDialog::resizeEvent(QResizeEvent* e) {
  TXWinForm::resizeEvent(e);
  if (!FPath.isEmpty()) SetPathText(FPath);
}

void TXNetDownloadDialog::NetTarget(const std::string& path) { SetPathText(Q(path)); }

void TXNetDownloadDialog::NetProgress(const TXNetProgress& p) {
  if (FDone) return;
  // Until the first bytes arrive the server may not even have answered: "Connecting...", not "0 B".
  if (p.Done <= 0) return;
  if (p.Total < 0) {
    ProgressBar->setRange(0, 0);  // size unknown: a marquee
    StatusLabel->setText(Amount(p.Done));
  } else {
    ProgressBar->setRange(0, 1000);
    // Done 512 of Total 2048 gives 250. The min caps the bar when Done overshoots Total, and a
    // zero Total shows 0 instead of dividing by zero.
    ProgressBar->setValue(p.Total > 0 ? static_cast<int>(std::min<int64_t>(1000, p.Done * 1000 / p.Total)) : 0);
    StatusLabel->setText(XLumen::XFormatText(Q(NetText(txtNetAmount)), {Amount(p.Done), Amount(p.Total)}));
  }
  QString speed;
  if (p.BytesPerSecond > 0) speed = XLumen::XFormatText(Q(NetText(txtNetSpeed)), {QString::asprintf("%0.2f", p.BytesPerSecond / 1024.0)});
  // Speed is printed in KB per second; the time left is appended after two spaces, and only when
  // the job supplies one.
  if (p.SecondsLeft >= 0) speed += "  " + XLumen::XFormatText(Q(NetText(txtNetTimeLeft)), {Duration(p.SecondsLeft)});
  SpeedLabel->setText(speed);
}

void TXNetDownloadDialog::NetFinish(bool success, const std::string& text, const std::vector<std::string>& offered) {
  // Set first so that late NetProgress calls are ignored and closeEvent lets the window close.
  FDone = true;
  FJob = nullptr;  // the engine may free the job from now on
  // A failure without text closes the window silently.
  if (!success && !text.empty())
    XLumen::ShowMessageBox(Q(text), XLumen::XAppTitle(), XLumen::TXIcon{XLumen::xiWarning});
  if (!success || CloseWhenDoneBox->isChecked()) {
    close();
    return;
  }
  ProgressBar->setRange(0, 1000);
  ProgressBar->setValue(1000);
  setWindowTitle(T(txtNetCompleted));
  StatusLabel->setText(T(txtNetCompleted));
  SpeedLabel->clear();
  // Once the job is done, CancelOrClose finds FDone set and simply closes.
  CancelBtn->setText(UiText(XLumen::txtClose, "Close"));
  if (!(FFlags & ndOfferOpen) || offered.empty()) return;
  if (offered.size() == 1) {
    FSingleFile = offered[0];
    OpenBtn->setText(MayRun(FSingleFile) ? UiText(XLumen::txtRun, "Run") : UiText(XLumen::txtOpen, "Open"));
    OpenBtn->show();
    OpenFolderBtn->show();
    return;
  }
  // With several files, each one gets its own question box, one after another.
  for (const std::string& f : offered) OfferFile(f);
}

void TXNetDownloadDialog::OfferFile(const std::string& path) {
  const bool run = MayRun(path);
  const int r = XLumen::ShowMessageBox(Q(path), T(txtNetCompleted), XLumen::TXIcon{XLumen::xiQuestion},
                                       run ? XLumen::XFrameClass<XLumen::TXCmdRunOpenFolderCancel>
                                           : XLumen::XFrameClass<XLumen::TXCmdOpenOpenFolderCancel>,
                                       2);
  // Any other answer does nothing.
  if (r == 1) OpenFile(path);
  if (r == 6) OpenFolder(path);
}

bool TXNetDownloadDialog::MayRun(const std::string& path) {
  struct stat st {};
  // Only a regular file that this process may execute qualifies; directories fail S_ISREG even
  // though they carry execute bits.
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

void TXNetDownloadDialog::OpenFile(const std::string& path) {
  if (path.empty()) return;
  if (MayRun(path)) {
    RunFile(path);
    return;
  }
  // Files that are not executable go to the desktop's default handler.
  QDesktopServices::openUrl(QUrl::fromLocalFile(Q(path)));
}

void TXNetDownloadDialog::RunFile(const std::string& path) {
  const QString question = XLumen::XFormatText(Q(NetText(txtNetRunQuestion)), {Q(path)});
  if (XLumen::ShowMessageBox(question, XLumen::XAppTitle(), XLumen::TXIcon{XLumen::xiQuestion},
                             XLumen::XFrameClass<TXCmdRunCancel>, 2) != 1)
    return;
  // Started detached with no arguments and the file's own folder as the working directory;
  // QProcess passes the path to the system without a shell.
  QProcess::startDetached(Q(path), {}, QFileInfo(Q(path)).absolutePath());
}

void TXNetDownloadDialog::OpenFolder(const std::string& path) {
  if (path.empty()) return;
  // Opens the containing folder, not the file itself.
  QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(Q(path)).absolutePath()));
}

void TXNetDownloadDialog::CancelOrClose() {
  if (!FDone && FJob) {
    FJob->Cancel();  // the dialog closes when the job has ended
    // Disabled so that cancelling is asked only once.
    CancelBtn->setEnabled(false);
    return;
  }
  close();
}

void TXNetDownloadDialog::closeEvent(QCloseEvent* e) {
  // Closing a running job's window cancels the job; the window goes when the job has ended.
  if (!FDone) {
    e->ignore();
    CancelOrClose();
    return;
  }
  TXWinForm::closeEvent(e);
}

void TXNetDownloadDialog::hideEvent(QHideEvent* e) {
  TXWinForm::hideEvent(e);
  // Only after the job has finished, when FJob has been dropped, does hiding ask the engine to
  // free finished jobs.
  if (FDone && FEngine) XPlatform::PostMessage(FEngine->GetHandle(), TXNetEngine::WM_NET_FREE_JOBS);
}

void InstallDownloadDialog(TXNetEngine& engine) {
  TXNetEngine* e = &engine;
  engine.ChooseTarget = [](std::string& target) {
    // The desktop's save dialog asks before a file is replaced.
    const QString chosen = QFileDialog::getSaveFileName(nullptr, QString(), Q(target));
    // Cancelling the save dialog leaves target unchanged and answers false.
    if (chosen.isEmpty()) return false;
    target = chosen.toStdString();
    return true;
  };
  engine.DialogFactory = [e](TXNetWrapper& job) -> std::unique_ptr<IXNetDialog> {
    // Each job gets a new dialog holding the engine and the job; ownership passes to the returned
    // pointer.
    return std::unique_ptr<IXNetDialog>(XLumen::XNewForm<TXNetDownloadDialog>(e, &job));
  };
}

}  // namespace XNet
