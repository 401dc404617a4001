// qu-ui-gallery: opens one dialog or message box of the window framework with sample content, in
// either skin, for looking at it and for screenshots. Not installed.
//
//   qu-ui-gallery [--skin "Auric Gold"|Windows|<Qt style>] [--dark] [--keyed] WHAT
//   WHAT: message question warning check composed stopcontinue learnmore runopen backexit keyed
//         help cardhelp license folder about controls
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QDir>
#include <QPalette>
#include <QTimer>
#include <cstdio>
#include <string>

#include "core/application.h"
#include "formats/stored_data.h"
#include "lang/language_table.h"
#include "lang_data.h"
#include "platform/stream.h"
#include "ui/about_dialog.h"
#include "ui/folder_dialog.h"
#include "ui/help_dialog.h"
#include "ui/message_box.h"
#include "ui/skins.h"
#include "ui/standard_fonts.h"
#include "ui/texts.h"
#include "ui/uninstaller_command_frames.h"
#include "lang/keyed_table.h"
#include "text_ids.h"

using namespace XLumen;
using namespace XCore;
using namespace XPlatform;

namespace {

// Also printed for an unknown option, an unknown WHAT or a missing WHAT.
const char* const kUsage =
    "usage: qu-ui-gallery [--skin NAME] [--dark] WHAT\n"
    "  WHAT: message question warning check composed stopcontinue learnmore runopen backexit keyed\n"
    "        help cardhelp license folder about controls\n";

// A dark desktop palette, as a dark desktop theme would give.
QPalette DarkDesktop() {
  QPalette p;
  const QColor window(0x2D, 0x2D, 0x30), text(0xEE, 0xEE, 0xEE), base(0x1E, 0x1E, 0x1E);
  // Each role gets one colour; the roles not listed keep the default palette's colours.
  for (auto [role, c] : {std::pair{QPalette::Window, window}, {QPalette::WindowText, text}, {QPalette::Base, base},
                         {QPalette::AlternateBase, window}, {QPalette::Text, text}, {QPalette::Button, window.lighter(130)},
                         {QPalette::ButtonText, text}, {QPalette::Highlight, QColor(0x3D, 0x7E, 0xD8)},
                         {QPalette::HighlightedText, QColor(Qt::white)}, {QPalette::Link, QColor(0x6C, 0xB4, 0xFF)},
                         {QPalette::ToolTipBase, base}, {QPalette::ToolTipText, text}})
    p.setColor(role, c);
  return p;
}

bool LoadLanguage() {
  const TXLangBlob blob = UndeleteEnglish();
  TBytesStream s(blob.Data, blob.Size);
  // Static, so the offer and its selected language outlive this call for the dialogs that run
  // later.
  static TXLanguageOffer offer;
  // False when the built-in blob cannot be added or selected; main then exits with code 3.
  return offer.AddLanguage(&s) && offer.SelectCurrent();
}

// Loads the table once on first use; loaded is set even when loading fails, so a failed load is
// not retried and the table stays empty.
Keyed::TXLg& UninstallerTable() {
  static Keyed::TXLg table;
  static bool loaded = false;
  if (!loaded) {
    const TXLangBlob blob = UninstallerEnglish();
    TBytesStream s(blob.Data, blob.Size);
    TXLgProject* p = XCreate<TXLgProject>();
    if (LoadLanguageProject(*p, s, 112, 400))
      table.LoadWords(std::string(p->WordsStream.Bytes().begin(), p->WordsStream.Bytes().end()));
    XFree(p);
    loaded = true;
  }
  return table;
}

// An empty caption gives the standard Help title; a missing language item leaves the text view
// empty rather than failing.
int Help(const std::string& item, const QString& caption) {
  auto* dlg = XCreate<TXHelpDialog>(nullptr);
  dlg->Options()->Caption = caption.toStdString();
  dlg->LoadLanguageItem(item);
  const int r = dlg->ExecuteResult();
  XFree(dlg);
  return r;
}

// Returns a method that the message box's composer calls: a bold first line, a gap, then text
// mixed with link labels.
TXComposeMethod SampleComposition() {
  return [](IXComposer& c) {
    c.Add(TXComposableLabel(QStringLiteral("The card could not be read to its end."), XStdFont(sfBold).Font)).NewLine();
    c.Skip5();
    c.Add(TXComposableLabel(QStringLiteral("The files found so far are listed. To learn why, see")))
        .Add(TXComposableLinkLabel(QStringLiteral("the card help"), std::string("https://www.belvanta.example/help")))
        .NewLine();
    c.Add(TXComposableLabel(QStringLiteral("or write to"))).Add(TXComposableLinkLabel(QStringLiteral("support@belvanta.example"), std::string("support@belvanta.example"))).NewLine();
  };
}

// Check boxes, radio buttons (on, off, disabled), a list with check boxes and a selected row, a
// group box, a tab frame and an edit: the controls whose edges the skins draw.
int Controls() {
  // Every widget is parented to the dialog, directly or through the tab frame, so all of them are
  // freed when it goes out of scope.
  QDialog dlg;
  dlg.setWindowTitle(QStringLiteral("Controls"));
  auto* outer = new QVBoxLayout(&dlg);
  auto* group = new QGroupBox(QStringLiteral("Found Files"), &dlg);
  auto* g = new QVBoxLayout(group);
  auto* row = new QHBoxLayout;
  auto* thumbs = new QRadioButton(QStringLiteral("Show thumbnails"), group);
  thumbs->setChecked(true);
  row->addWidget(thumbs);
  row->addWidget(new QRadioButton(QStringLiteral("Show details"), group));
  auto* offRadio = new QRadioButton(QStringLiteral("Disabled"), group);
  offRadio->setEnabled(false);
  row->addWidget(offRadio);
  g->addLayout(row);
  auto* checks = new QHBoxLayout;
  auto* ticked = new QCheckBox(QStringLiteral("Ticked"), group);
  ticked->setChecked(true);
  checks->addWidget(ticked);
  checks->addWidget(new QCheckBox(QStringLiteral("Not ticked"), group));
  auto* offTicked = new QCheckBox(QStringLiteral("Disabled, ticked"), group);
  offTicked->setChecked(true);
  offTicked->setEnabled(false);
  checks->addWidget(offTicked);
  auto* offCheck = new QCheckBox(QStringLiteral("Disabled"), group);
  offCheck->setEnabled(false);
  checks->addWidget(offCheck);
  g->addLayout(checks);
  auto* list = new QListWidget(group);
  // Thirty rows named IMG_4001 to IMG_4030; each third row (i = 3, 6, ..., 30) starts unchecked,
  // so ten are unchecked and twenty checked.
  for (int i = 1; i <= 30; ++i) {
    auto* item = new QListWidgetItem(QStringLiteral("IMG_%1.JPG").arg(4000 + i), list);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(i % 3 == 0 ? Qt::Unchecked : Qt::Checked);
  }
  // Row 1 is the second row, IMG_4002, so the selection is not on the first row.
  list->setCurrentRow(1);
  list->setFixedHeight(150);
  g->addWidget(list);
  outer->addWidget(group);
  auto* tabs = new QTabWidget(&dlg);
  // Has no parent until addTab takes it over.
  auto* page = new QWidget;
  auto* pl = new QVBoxLayout(page);
  pl->addWidget(new QLineEdit(QStringLiteral("/home/user/Pictures/Recovered"), page));
  tabs->addTab(page, QStringLiteral("Folder"));
  tabs->addTab(new QWidget, QStringLiteral("Options"));
  outer->addWidget(tabs);
  return dlg.exec();
}

// Returns the result of the dialog shown, or -1 for an unknown WHAT, which main turns into exit
// code 2.
int Run(const std::string& what) {
  const QString longText = QStringLiteral(
      "The card in drive /dev/sdb1 was removed while it was being read. Put the card back into the reader "
      "and press Continue to read it again, or press Stop to keep the files found so far.");
  if (what == "message")
    return ShowMessageBox(QStringLiteral("All 128 checked files were recovered."), XText(txtHelp), xiInformation);
  if (what == "question")
    return ShowMessageBox(QStringLiteral("Stop the scan and keep the files found so far?"), {}, xiQuestion,
                          XFrameClass<TXCmdStopContinue>, 7);
  if (what == "warning") return ShowMessageBox(longText, {}, xiWarning, XFrameClass<TXCmdStopContinue>, 7);
  if (what == "check") {
    // The box writes the check state here; the gallery ignores it.
    bool checked = false;
    return ShowCheckMessageBox(QStringLiteral("Deleted files are shown with \"!\" as the first letter of their names."),
                               {}, {}, checked, XFrameClass<TXCmdOK>, 1, 1, xiInformation);
  }
  if (what == "composed") return ShowComposedMessageBox(SampleComposition(), {}, xiError, XFrameClass<TXCmdBackExit>, 1);
  if (what == "stopcontinue") return ShowMessageBox(longText, {}, xiError, XFrameClass<TXCmdStopContinue>, 6);
  if (what == "learnmore")
    return ShowMessageBox(longText, {}, xiWarning, XFrameClass<TXCmdLearnMoreStopContinue>, 7);
  if (what == "runopen")
    return ShowMessageBox(QStringLiteral("The files were recovered to /home/user/Pictures/Recovered."), {},
                          xiApplication, XFrameClass<TXCmdRunOpenFolderCancel>, 6);
  if (what == "backexit")
    return ShowMessageBox(QStringLiteral("Leave the program?"), {}, xiQuestion, XFrameClass<TXCmdBackExit>, 1);
  if (what == "keyed") {
    // Installed before the box is shown, so the keyed command frame finds its texts in this table.
    XSetKeyedTable(&UninstallerTable());
    bool checked = false;
    return ShowCheckMessageBox(QStringLiteral("Delete the folder /opt/belvanta/quorvin and everything in it?"), {}, {},
                               checked, XFrameClass<Keyed::TXCmdRenameOverwriteCancel>, 4, 1, xiQuestion);
  }
  if (what == "help") return Help("dprhelp", {});
  if (what == "cardhelp") return Help("dprcardhelp", QStringLiteral("How do I find my card?"));
  if (what == "license") return Help("dprlicense", QStringLiteral("Licence Agreement"));
  if (what == "folder") {
    auto* dlg = XCreate<TXFolderDialog>(nullptr);
    dlg->Options()->Caption = "Choose a Folder";
    dlg->Options()->Instruction = XLg()->GetText(txtChooseRestoreFolder);
    dlg->Data()->Folder = QDir::homePath().toStdString();
    const int r = dlg->ExecuteResult();
    // The chosen folder is printed only when the dialog returns 1 (OK).
    if (r == 1) std::printf("%s\n", dlg->Data()->Folder.c_str());
    XFree(dlg);
    return r;
  }
  if (what == "about") {
    auto* dlg = XCreate<TXAboutDialog>(nullptr);
    const int r = dlg->ExecuteResult();
    XFree(dlg);
    return r;
  }
  if (what == "controls") return Controls();
  std::fputs(kUsage, stderr);
  return -1;
}

}  // namespace

// Exit codes: 0 after a dialog ran, 2 for usage errors and an unknown WHAT, 3 when the built-in
// language cannot be read.
int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationVersion("4.0.0.1");
  XSetApplicationTitle("Belvanta Quorvin Undelete");
  std::string skin = kWindowsSkin, what;
  bool dark = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // A trailing "--skin" with no name fails this test and reaches the unknown-option branch,
    // which exits with 2.
    if (a == "--skin" && i + 1 < argc)
      skin = argv[++i];
    else if (a == "--dark")
      dark = true;
    else if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (!a.empty() && a[0] == '-') {
      std::fprintf(stderr, "qu-ui-gallery: unknown option %s\n%s", a.c_str(), kUsage);
      return 2;
    } else
      what = a;
  }
  if (what.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  // Creates the core application before the palette, the skin and the language are set up.
  XCoreApp();
  if (dark) XSetDesktopPalette(DarkDesktop());
  // An unknown skin is only reported; the gallery goes on with the skin already selected.
  if (!XSkinEngine()->Select(skin)) std::fprintf(stderr, "qu-ui-gallery: no style named %s\n", skin.c_str());
  if (!LoadLanguage()) {
    std::fputs("qu-ui-gallery: the built-in language could not be read\n", stderr);
    return 3;
  }
  const int result = Run(what);
  // The usage text was already printed by Run, so the result line is skipped.
  if (result < 0) return 2;
  std::printf("result %d\n", result);
  XFreeSkinEngine();
  XFreeCoreApp();
  return 0;
}
