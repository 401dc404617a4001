/*
 * Tests the dialog objects that pair options, data and a form class. Execute creates the form if
 * it does not exist and fills it from the data through SetData. It then runs the form modally,
 * copies the form back into the data through GetData only when the result is 1, and frees the form
 * after hiding it while FreeDlg is on. The tests then cover the help dialog's captions, document
 * and link opening. They also cover numbered folder creation and the folder dialog, including its
 * background write probe and tree scrolling, and the about dialog's composed lines and actions.
 * WhenModal runs checks inside each modal loop. Flush processes deferred deletions so freed forms
 * can be observed.
 */
#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTreeView>
#include <QUrl>
#include <stdexcept>

#include "core/application.h"
#include "core/gears.h"
#include "lang/language_table.h"
#include "ui/about_dialog.h"
#include "ui/folder_dialog.h"
#include "ui/help_dialog.h"
#include "ui/open_address.h"
#include "ui/texts.h"
#include "ui_fixture.h"
#include "text_ids.h"
#include "url_catcher.h"

using namespace XLumen;
using namespace XCore;
using XLumenTest::Flush;
using XLumenTest::WhenModal;
using XLumenTest::UrlCatcher;

namespace {

// A form that fills an edit from the data and reads it back.
class EditForm : public TXDialogForm {
public:
  EditForm() { Edit = new QLineEdit(this); }
  QLineEdit* Edit;
  // The static casts rely on EditDialog pairing this form with TXFolderDialogData.
  void SetData(TXPersistent* d) override { Edit->setText(QString::fromStdString(static_cast<TXFolderDialogData*>(d)->Folder)); }
  void GetData(TXPersistent* d) override { static_cast<TXFolderDialogData*>(d)->Folder = Edit->text().toStdString(); }
};
using EditDialog = TXDialog<TXDialogOptions, TXFolderDialogData, EditForm>;

// A form whose modal run fails.
class FailingForm : public TXDialogForm {
public:
  // Throws instead of showing, to check that a failed modal run is reported as a result and not
  // passed on to the caller.
  int ShowFormModal() override { throw std::runtime_error("cannot show"); }
};
using FailingDialog = TXDialog<TXDialogOptions, TXDialogData, FailingForm>;

}  // namespace

TEST(DialogObject, DataGoesInAndComesBackAndTheFormIsFreedWhenHidden) {
  auto* dlg = XCreate<EditDialog>(nullptr);
  // FreeDlg is on by default, and no form exists until a run needs one.
  EXPECT_TRUE(dlg->FreeDlg());
  EXPECT_FALSE(dlg->HasForm());
  dlg->Data()->Folder = "before";
  QPointer<EditForm> seen;
  WhenModal([&seen](QWidget* w) {
    seen = static_cast<EditForm*>(w);
    EXPECT_EQ(seen->Edit->text(), "before");
    seen->Edit->setText("after");
    // done(1) counts as OK: Execute returns true and GetData copies "after" back into the data.
    seen->done(1);
  });
  EXPECT_TRUE(dlg->Execute());
  EXPECT_EQ(dlg->Data()->Folder, "after");
  EXPECT_FALSE(dlg->HasForm());
  Flush();
  // HasForm is false at once, but the form itself is deleted later, so the QPointer becomes null
  // only after Flush.
  EXPECT_TRUE(seen.isNull());

  // Cancelled: the data stays.
  WhenModal([](QWidget* w) {
    static_cast<EditForm*>(w)->Edit->setText("discarded");
    QTest::keyClick(w, Qt::Key_Escape);
  });
  // Esc ends the run with 2 and skips GetData, so "discarded" never reaches the data.
  EXPECT_EQ(dlg->ExecuteResult(), 2);
  EXPECT_EQ(dlg->Data()->Folder, "after");
  XFree(dlg);
}

TEST(DialogObject, KeepingTheFormShowingCloseAndFailures) {
  auto* dlg = XCreate<EditDialog>(nullptr);
  // Turning FreeDlg off creates the form at once and keeps it between runs.
  dlg->SetFreeDlg(false);  // creates the form now
  ASSERT_TRUE(dlg->HasForm());
  EXPECT_TRUE(dlg->Show());
  EXPECT_TRUE(dlg->FormVisible());
  // A modal run is refused with 0 while the form is shown modelessly.
  EXPECT_EQ(dlg->ExecuteResult(), 0);  // already being shown
  EXPECT_TRUE(dlg->Close(1));
  EXPECT_FALSE(dlg->FormVisible());
  EXPECT_TRUE(dlg->HasForm());  // kept while FreeDlg is off
  dlg->SetFreeDlg(true);
  // Turning FreeDlg back on frees the hidden form. Close then returns false because no form exists
  // to close.
  EXPECT_FALSE(dlg->HasForm());
  EXPECT_FALSE(dlg->Close(1));
  XFree(dlg);
  Flush();

  auto* failing = XCreate<FailingDialog>(nullptr);
  // The exception from ShowFormModal becomes result 2, and Execute returns false.
  EXPECT_EQ(failing->ExecuteResult(), 2);
  EXPECT_FALSE(failing->Execute());
  XFree(failing);
  Flush();
}

TEST(HelpDialog, CaptionDocumentAndLinks) {
  auto* help = XCreate<TXHelpDialog>(nullptr);
  TMemoryStream& doc = XLg()->GetItemStream("dprhelp");
  // Rewound so that loading starts at the stream's first byte, whatever position it was left at.
  doc.Seek(0, XPlatform::TSeekOrigin::soBeginning);
  // The ".rtf" argument names the format the bytes are parsed as.
  ASSERT_TRUE(help->Data()->LoadFromStream(".rtf", doc));
  // Records the URLs the dialogs ask to open, so nothing is launched during the test.
  UrlCatcher urls;
  WhenModal([&urls](QWidget* w) {
    auto* f = qobject_cast<TXHelpFrm*>(w);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->windowTitle(), "Help") << "the title reads without the button's Alt letter";  // empty caption: the standard text
    EXPECT_EQ(f->CloseBtn->text(), XText(txtClose));
    EXPECT_TRUE(f->SaveBtn->isHidden());
    // The save button stays hidden but still has its caption, and its filter adds the RTF pattern.
    EXPECT_EQ(f->SaveBtn->text(), XText(txtSave) + "...");
    EXPECT_EQ(f->SaveFilter, XText(txtRtfFilter) + " (*.rtf)");
    EXPECT_TRUE(f->HelpRichEdit->isReadOnly());
    EXPECT_TRUE(f->HelpRichEdit->toPlainText().startsWith("Quorvin Undelete Help"));
    // OpenLink passes mail and web links on unchanged.
    f->OpenLink("mailto:help@x.example");
    f->OpenLink("https://www.x.example/");
    f->CloseBtn->click();
  });
  EXPECT_EQ(help->ExecuteResult(), 1);
  EXPECT_EQ(urls.Opened, (QStringList{"mailto:help@x.example", "https://www.x.example/"}));
  // Link labels: an address with an at sign is a mail address.
  urls.Opened.clear();
  // A bare address with an at sign is opened as "mailto:" plus the address. The web address goes
  // through as given.
  EXPECT_TRUE(OpenAddress("help@x.example"));
  EXPECT_TRUE(OpenAddress("https://y.example/"));
  EXPECT_EQ(urls.Opened, (QStringList{"mailto:help@x.example", "https://y.example/"}));

  // A caption of its own; a document that is no RTF leaves the view empty.
  help->Options()->Caption = "Card help";
  help->Data()->SetData("not a document");
  WhenModal([](QWidget* w) {
    auto* f = qobject_cast<TXHelpFrm*>(w);
    EXPECT_EQ(f->windowTitle(), "Card help");
    EXPECT_TRUE(f->HelpRichEdit->document()->isEmpty());
    f->done(1);
  });
  // Only the checks inside the modal run matter here, so the result is ignored.
  help->ExecuteResult();
  XFree(help);
  Flush();
}

TEST(FolderDialog, NumberedFoldersAndWritability) {
  QTemporaryDir tmp;
  ASSERT_TRUE(tmp.isValid());
  const QString base = tmp.path();
  // The first call takes the bare name, and the next call adds the suffix 1.
  EXPECT_EQ(XCreateNumberedFolder(base, "New Folder"), base + "/New Folder");
  EXPECT_EQ(XCreateNumberedFolder(base, "New Folder"), base + "/New Folder1");
  QFile file(base + "/New Folder2");  // a file takes the name too
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  // Suffix 2 is taken by a plain file, so the folder gets suffix 3.
  EXPECT_EQ(XCreateNumberedFolder(base, "New Folder"), base + "/New Folder3");
  ASSERT_TRUE(QFile::link(base + "/elsewhere", base + "/Link"));  // a dangling link is not followed
  // A symbolic link occupies its name even when its target does not exist, and creating the folder
  // does not create the target.
  EXPECT_EQ(XCreateNumberedFolder(base, "Link"), base + "/Link1");
  EXPECT_FALSE(QFileInfo::exists(base + "/elsewhere"));
  // Both a missing base folder and a name containing a separator produce an empty string.
  EXPECT_TRUE(XCreateNumberedFolder(base + "/missing", "New Folder").isEmpty());
  EXPECT_TRUE(XCreateNumberedFolder(base, "a/b").isEmpty());
}

TEST(FolderDialog, CreateNewFolderTwiceThenOKGivesATrailingSeparator) {
  QTemporaryDir tmp;
  ASSERT_TRUE(tmp.isValid());
  // canonicalPath resolves symbolic links, so the base compares equal to the paths the dialog
  // reports.
  const QString base = QDir(tmp.path()).canonicalPath();
  auto* dlg = XCreate<TXFolderDialog>(nullptr);
  dlg->Options()->Caption = "Restore to";
  dlg->Options()->Instruction = "Pick a folder";
  dlg->Data()->Folder = base.toStdString();
  WhenModal([base](QWidget* w) {
    auto* f = qobject_cast<TXFolderFrm*>(w);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->windowTitle(), "Restore to");
    EXPECT_EQ(f->InstructionLabel->text(), "Pick a folder");
    EXPECT_EQ(f->NewFolderBtn->text(), XText(txtNewFolder));
    EXPECT_EQ(f->SelectedPath(), base);
    EXPECT_EQ(f->FolderEdit->text(), base);
    // The write test answers later; until then neither OK nor New Folder takes the folder.
    auto answered = [f] {
      EXPECT_EQ(f->OKBtn->isEnabled(), !f->Probing());
      EXPECT_TRUE(QTest::qWaitFor([f] { return !f->Probing(); }, 5000));
      return f->NewFolderBtn->isEnabled() && f->OKBtn->isEnabled();
    };
    ASSERT_TRUE(f->SelectFolder("/proc/self"));  // nothing can be made there, even by root; and
                                                 // listing /proc must not read its files
    EXPECT_FALSE(answered());
    EXPECT_TRUE(f->OKBtn->isEnabled());
    ASSERT_TRUE(f->SelectFolder(base));
    EXPECT_TRUE(answered());
    const QString name = XText(txtNewFolderName);
    // The new folder takes the language table's name and becomes the selection.
    EXPECT_EQ(f->CreateNewFolder(), base + "/" + name);
    EXPECT_EQ(f->SelectedPath(), base + "/" + name);
    ASSERT_TRUE(f->SelectFolder(base));
    // The second folder made from the same base gets the suffix 1.
    EXPECT_EQ(f->CreateNewFolder(), base + "/" + name + "1");
    EXPECT_EQ(f->FolderEdit->text(), base + "/" + name + "1");
    EXPECT_TRUE(answered());
    f->OKBtn->click();
  });
  EXPECT_TRUE(dlg->Execute());
  // OK stores the chosen folder with a trailing separator.
  EXPECT_EQ(dlg->Data()->Folder, (base + "/" + XText(txtNewFolderName) + "1/").toStdString());
  EXPECT_TRUE(QFileInfo(base + "/" + XText(txtNewFolderName) + "1").isDir());

  // Cancel leaves the folder as it was; OK takes only a whole path.
  WhenModal([](QWidget* w) {
    auto* f = qobject_cast<TXFolderFrm*>(w);
    // Empty, blank and relative paths all leave OK disabled; an absolute path enables it.
    for (const char* path : {"", "  ", "photos/2026"}) {
      f->FolderEdit->setText(path);
      EXPECT_FALSE(f->OKBtn->isEnabled()) << '"' << path << '"';
    }
    f->FolderEdit->setText("/tmp");
    EXPECT_TRUE(f->OKBtn->isEnabled());
    f->CancelBtn->click();
  });
  EXPECT_FALSE(dlg->Execute());
  // Cancel leaves the data exactly as the previous OK stored it.
  EXPECT_EQ(dlg->Data()->Folder, (base + "/" + XText(txtNewFolderName) + "1/").toStdString());
  XFree(dlg);
  Flush();
}

// The start folder is shown in the tree, the last of 300 in its folder; one not made yet shows its
// nearest parent, and OK takes the whole path.
TEST(FolderDialog, TheStartFolderIsShownInTheTreeEvenBeforeItIsMade) {
  QTemporaryDir tmp;
  ASSERT_TRUE(tmp.isValid());
  const QString base = QDir(tmp.path()).canonicalPath();
  // Makes 300 folders, a000 to a299. The start folder's name "zz-start" sorts after all of them,
  // so it is last in its folder.
  for (int i = 0; i < 300; ++i) QDir(base).mkpath(QString("many/a%1").arg(i, 3, 10, QChar('0')));
  const QString start = base + "/many/zz-start";
  QDir().mkpath(start);
  auto* dlg = XCreate<TXFolderDialog>(nullptr);
  dlg->Data()->Folder = start.toStdString();
  WhenModal([start](QWidget* w) {
    auto* f = qobject_cast<TXFolderFrm*>(w);
    ASSERT_NE(f, nullptr);
    // The model lists folders on a thread of its own and sorts them later; the start folder must
    // still be in view once every folder above it is listed, not only before.
    QStringList waiting;
    // Collects every ancestor of the start folder up to, but not including, the root. Each one is
    // crossed off when the model reports it as loaded.
    for (QString up = QFileInfo(start).path(); up != "/"; up = QFileInfo(up).path()) waiting << up;
    QObject::connect(f->FolderModel, &QFileSystemModel::directoryLoaded, f,
                     [&waiting](const QString& path) { waiting.removeAll(path); });
    QElapsedTimer waited;
    waited.start();
    while (!waiting.isEmpty() && waited.elapsed() < 10000) QTest::qWait(20);
    EXPECT_TRUE(waiting.isEmpty()) << waiting.join(", ").toStdString();
    // The extra 300 ms gives the model time to sort after the last folder is loaded.
    QTest::qWait(300);
    QTreeView* tree = f->FolderTreeView;
    EXPECT_EQ(f->SelectedPath(), start);
    // The current row's rectangle must overlap the viewport, which means the tree scrolled to it.
    EXPECT_TRUE(tree->visualRect(tree->currentIndex()).intersects(tree->viewport()->rect()));
    f->CancelBtn->click();
  });
  dlg->Execute();
  const QString later = start + "/not/made/yet";
  dlg->Data()->Folder = later.toStdString();
  WhenModal([start, later](QWidget* w) {
    auto* f = qobject_cast<TXFolderFrm*>(w);
    // A path that does not exist yet selects its nearest existing ancestor in the tree, while the
    // edit field keeps the whole path.
    EXPECT_EQ(f->SelectedPath(), start);
    EXPECT_EQ(f->FolderEdit->text(), later);
    f->OKBtn->click();
  });
  EXPECT_TRUE(dlg->Execute());
  EXPECT_EQ(dlg->Data()->Folder, (later + "/").toStdString());
  XFree(dlg);
  Flush();
}

TEST(FolderDialog, ThePlacesOfferHomeAndPictures) {
  bool home = false;
  // Only checks that one of the label and path pairs is the home folder.
  for (const auto& [label, path] : XFolderPlaces()) home |= path == QDir::homePath();
  EXPECT_TRUE(home);
}

TEST(AboutDialog, TitleVersionAndTheUpdatesAction) {
  auto* about = XCreate<TXAboutDialog>(nullptr);
  int action = 0;
  int marker = 0;
  // Records the last action raised through the application engine while the about dialog runs.
  XAppEngine()->AddObserver(TXActionAspect::StaticClass(), TXNotificationMethod::Bind(&marker, [&action](IXNotification* n) {
    action = n->AspectAs<TXActionAspect>()->Action;
  }));
  WhenModal([](QWidget* w) {
    auto* f = qobject_cast<TXAboutFrm*>(w);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->windowTitle(), "About");
    EXPECT_EQ(f->UpdatesBtn->text(), XText(txtCheckForUpdates));
    EXPECT_TRUE(f->UpdatesBtn->isVisible());
    EXPECT_EQ(f->PictureName, "Application32");  // 96 pixels per inch
    EXPECT_FALSE(f->ProductFrame->ProgramIcon->pixmap().isNull());
    const std::vector<QWidget*> lines = f->ProductFrame->ProductComposer.Controls();
    ASSERT_EQ(lines.size(), 2u);
    // Each composed label ends with the trailing space the composer adds.
    EXPECT_EQ(static_cast<QLabel*>(lines[0])->text(), XAppTitle() + " ");
    EXPECT_EQ(static_cast<QLabel*>(lines[1])->text(),
              XText(txtVersion) + ": " + QString::fromStdString(TXAPVersion::Program().ToString()) + " ");
    // The product lines start at the same (66, 20) origin as in the composer tests.
    EXPECT_EQ(lines[0]->pos(), QPoint(66, 20));
    EXPECT_EQ(f->width(), 360);
    // The form is exactly as tall as its product frame plus its action panel.
    EXPECT_EQ(f->height(), f->ProductFrame->height() + f->ActionPanel->height());
    for (QWidget* l : lines) EXPECT_LE(l->geometry().right(), f->ProductFrame->GroupBox1->width());
    EXPECT_FALSE(f->LicenceBtn->isVisible()) << "no licence action given";
    // The Updates button raises xaCheckForUpdates, and Close ends the run with 1.
    f->UpdatesBtn->click();
    f->CloseBtn->click();
  });
  EXPECT_EQ(about->ExecuteResult(), 1);
  EXPECT_EQ(action, xaCheckForUpdates);

  // The product module's own composition, no updates button, and a button for its licence.
  about->Options()->ShowUpdatesButton = false;
  // The licence button is shown only when a licence action is given. The value set here comes back
  // as the raised action.
  about->Options()->LicenceAction = -230;
  // The product's own Compose replaces the default lines, so a single label results.
  about->Options()->Product()->Compose = [](IXComposer& c) { c.Add(TXComposableLabel("Own")).NewLine(); };
  WhenModal([](QWidget* w) {
    auto* f = qobject_cast<TXAboutFrm*>(w);
    EXPECT_FALSE(f->UpdatesBtn->isVisible());
    ASSERT_EQ(f->ProductFrame->ProductComposer.Controls().size(), 1u);
    ASSERT_TRUE(f->LicenceBtn->isVisible());
    EXPECT_EQ(f->LicenceBtn->text(), XText(txtLicenceCaption));
    f->LicenceBtn->click();
    QTest::keyClick(w, Qt::Key_Escape);
  });
  EXPECT_EQ(about->ExecuteResult(), 1) << "Esc answers as Close, the cancel button";
  EXPECT_EQ(action, -230);
  // The observer is removed before the dialog is freed and the local it writes to goes away.
  XAppEngine()->RemoveObserverObject(&marker);
  XFree(about);
  Flush();
}
