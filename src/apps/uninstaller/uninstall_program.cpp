/*
 * Drives one uninstaller run. The constructor registers both languages and starts in English; Run
 * parses the command line, fires OnInit, OnLoad, OnLoaded and OnLoadLanguage in that order, loads
 * the log unless OnLoad handled it, picks the language and refuses the log through CheckLog before
 * any window shows, then runs the dialog modally. RunUninstaller starts Run from inside the Qt
 * event loop and turns a termination signal into exStopped.
 */
#include "apps/uninstaller/uninstall_program.h"

#include <QApplication>
#include <QFileDialog>
#include <QTimer>

#include <cstdio>

#include "apps/uninstaller/refusal_texts.h"
#include "apps/uninstaller/uninstall_dialog.h"
#include "lang/qt_translations.h"
#include "ui/message_box.h"
#include "ui/termination_signals.h"
#include "ui/texts.h"
#include "ui/uninstaller_command_frames.h"

namespace XInstall {

TXUninstallEngine::TXUninstallEngine(std::vector<std::string> args)
    : FArgs(std::move(args)), FData(XCore::XCreate<TXUninstallData>()) {
  optStandalone = true;
  FLanguages.Register(FData->lgEnStream);
  FLanguages.Register(FData->lgHrStream);
  FLanguages.Select(9);
  // The refusal texts and the keyed table point into FLanguages, so the destructor detaches both
  // before this object goes.
  XSetRefusalLanguages(&FLanguages);
  XLumen::XSetKeyedTable(FLanguages.CurrentTable());
  XLumen::XLoadQtTranslations(FLanguages.Current());
}

TXUninstallEngine::~TXUninstallEngine() {
  FDialog.reset();
  XSetRefusalLanguages(nullptr);
  XLumen::XSetKeyedTable(nullptr);
  XCore::XFree(FData);
}

bool TXUninstallEngine::LoadFromCommandLine() {
  FLogPath = CommandLine.LogPath;
  if (FLogPath.empty()) {
    // The open dialog starts at the "<exe>" macro's value, which SetStandardMacros filled earlier
    // in Run.
    const std::string own = Context().Macros["<exe>"];
    const QString filter =
        QString::fromStdString(FLanguages.Text('t', "yfeilokjrqvh")) + QStringLiteral(" (*.xui)");
    FLogPath = QFileDialog::getOpenFileName(nullptr, {}, QString::fromStdString(own), filter).toStdString();
    if (FLogPath.empty()) return false;  // cancelled: ends without a message
  }
  std::string why;
  // A failed load shows the path and LoadLog's one-line reason in an error box, and Run then ends
  // with exNoLog.
  if (LoadLog(FLogPath, why)) return true;
  XLumen::ShowMessageBox(QString::fromStdString(FLanguages.Format('m', "ymzzywsmurwq", {FLogPath}) + "\n\n" + why),
                         QString::fromStdString(FLanguages.Text('c', "ycltexdpklud")), XLumen::xiError,
                         XLumen::XFrameClass<XLumen::Keyed::TXCmdOK>, 1);
  return false;
}

int TXUninstallEngine::Run() {
  CommandLine = ParseUninstallCommandLine(FArgs);
  // Any unknown argument ends the run before anything is loaded; only the first one is named on
  // stderr.
  if (!CommandLine.Unknown.empty()) {
    std::fprintf(stderr, "tamsun4: unknown parameter %s (use /file:LOG /lg:NUMBER /start:NUMBER /admin)\n",
                 CommandLine.Unknown.front().c_str());
    return exCommandLine;
  }
  Context().SetStandardMacros();
  FUndo->Clear();
  if (OnInit) OnInit();
  bool handled = false;
  // Each handler gets handled reset to false; a true from OnLoad skips LoadFromCommandLine
  // altogether.
  if (OnLoad) OnLoad(handled);
  // The command line's language already speaks in the open dialog and a load failure.
  FLanguages.Select(CommandLine.LgID);
  XLumen::XSetKeyedTable(FLanguages.CurrentTable());
  if (!handled && !LoadFromCommandLine()) return exNoLog;
  handled = false;
  if (OnLoaded) OnLoaded(handled);
  handled = false;
  if (OnLoadLanguage) OnLoadLanguage(handled);
  if (!handled) {
    // The log's language first, then the command line's (9 unless given), which wins.
    FLanguages.Select(Product() ? static_cast<int64_t>(Product()->LgID) : 9);
    if (FLanguages.Current() != CommandLine.LgID) FLanguages.Select(CommandLine.LgID);
  }
  XLumen::XSetKeyedTable(FLanguages.CurrentTable());
  // A log that is refused (a linked or foreign product folder, a writing step...) never shows its
  // welcome page.
  std::string why;
  if (!CheckLog(why)) {
    XLumen::ShowMessageBox(QString::fromStdString(FLanguages.Format('m', "ymlogrefused", {FLogPath, why})),
                           QString::fromStdString(FLanguages.Text('c', "ycuczlxbovcc")), XLumen::xiError,
                           XLumen::XFrameClass<XLumen::Keyed::TXCmdOK>, 1);
    return exNoLog;
  }
  // "<install>" is set only after CheckLog accepted the log, and is empty when the log has no
  // product.
  Context().Macros["<install>"] = Product() ? Product()->Folder : std::string();
  FDialog = std::make_unique<TXUninstallDlg>(*this);
  FDialog->Construct();
  if (OnDialogCreated) OnDialogCreated(*FDialog);
  FDialog->exec();
  FDialog.reset();
  return exDone;
}

int RunUninstaller(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Uninstall"));
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  TXUninstallEngine engine(std::move(args));
  int code = exDone;
  bool stopped = false;
  // A signal leaves every window and its loop, as Cancel would: nothing further is removed, and
  // the engine's destructor runs as after a normal close.
  XLumen::XOnTerminationSignal([&stopped] {
    stopped = true;
    QApplication::exit(exStopped);
  });
  // Run starts after 50 ms from inside QApplication::exec, and its answer becomes the loop's exit
  // code.
  QTimer::singleShot(50, [&] {
    code = engine.Run();
    QApplication::exit(code);
  });
  QApplication::exec();
  // A signal wins over Run's own code, even when Run returned normally after it.
  return stopped ? exStopped : code;
}

}  // namespace XInstall
