/*
 * Checks the older dialog wrappers and what each answers. TXCustomDialog and TXCustomCancelDialog
 * run a form built from a content factory and a close-frame factory and answer the tag that closed
 * it. TXCustomWinDialog turns a failure to show its form into result 2, with a message box unless
 * Silent is set. The web and mail openers report a failed launch, and the uninstaller's box takes
 * its texts from a keyed table. Each dialog is made with XCreate and released with XFree, followed
 * by Flush.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>
#include <memory>
#include <stdexcept>

#include "core/object_bases.h"
#include "ui/message_box.h"
#include "ui/older_dialogs.h"
#include "ui/open_address.h"
#include "ui/texts.h"
#include "ui/uninstaller_command_frames.h"
#include "ui_fixture.h"
#include "lang/keyed_table.h"
#include "text_ids.h"

using namespace XLumen;
using XCore::XCreate;
using XCore::XFree;
using XLumenTest::Flush;
using XLumenTest::WhenModal;

TEST(OlderDialogs, ContentAndCloseFrameAndTheirResults) {
  auto* dlg = XCreate<TXCustomDialog>(nullptr);
  dlg->Caption = "News";
  dlg->ContentFrameClass = [](QWidget* p) { return new QLabel("content", p); };
  dlg->CloseFrameClass = XFrameClass<TXCmdClose>;
  int closedWith = 0;
  dlg->OnClosed = [&closedWith](TXCustomDialog*, int r) { closedWith = r; };
  WhenModal([dlg](QWidget* w) {
    EXPECT_EQ(w->windowTitle(), "News");
    ASSERT_NE(dlg->CloseFrame(), nullptr);
    // The close frame's handler is the dialog itself, which is how a button click becomes the
    // dialog's result.
    EXPECT_EQ(dlg->CloseFrame()->Handler, static_cast<IXCommandHandler*>(dlg));
    EXPECT_EQ(dlg->Execute(), 0);  // already up: answers at once
    dlg->CloseFrame()->Buttons()[0]->click();
  });
  // Button 0 of the Close frame answers 1, which OnClosed also receives; the form is then freed,
  // and dlg is reused for the runs below.
  EXPECT_EQ(dlg->Execute(), 1);
  EXPECT_EQ(closedWith, 1);
  EXPECT_EQ(dlg->Form(), nullptr);  // freed after use

  // A content frame's close message carries the result as text.
  for (auto [text, expected] : {std::pair{"6", 6}, {" 7 ", 7}, {"seven", 2}}) {
    // The close message's text is read as an integer after trimming: "6" gives 6, " 7 " gives 7,
    // and text that is not a number gives 2.
    WhenModal([dlg, t = QString(text)](QWidget*) {
      dlg->ContentMessage(103, "1");  // another message closes nothing
      dlg->ContentMessage(kContentCloseMessage, t);
    });
    EXPECT_EQ(dlg->Execute(), expected) << text;
  }
  XFree(dlg);
  Flush();
}

TEST(OlderDialogs, ACancelDialogIgnoresCancelWhileItMayNotCancel) {
  auto* dlg = XCreate<TXCustomCancelDialog>(nullptr);
  dlg->CloseFrameClass = XFrameClass<TXCmdBackExit>;
  dlg->CanCancel = false;
  WhenModal([dlg](QWidget* w) {
    // While CanCancel is false, Exit (tag 2) neither closes the form nor sets Canceled; once
    // CanCancel is true, the same click ends Execute with 2 and sets Canceled.
    dlg->CloseFrame()->Buttons()[1]->click();  // Exit (2): refused
    EXPECT_TRUE(w->isVisible());
    EXPECT_FALSE(dlg->Canceled);
    dlg->CanCancel = true;
    dlg->CloseFrame()->Buttons()[1]->click();
  });
  EXPECT_EQ(dlg->Execute(), 2);
  EXPECT_TRUE(dlg->Canceled);
  XFree(dlg);
  Flush();
}

TEST(OlderDialogs, AFailedRunAnswersTwoAndSaysSoUnlessSilent) {
  struct Throwing : TXWinForm {
    // A form whose ShowFormModal throws makes Execute answer 2, and unless Silent is set a message
    // box shows txtWindowNotShown.
    int ShowFormModal() override { throw std::runtime_error("no display"); }
  };
  auto* dlg = XCreate<TXCustomWinDialog>(nullptr);
  dlg->FormClass = [] { return XNewForm<Throwing>(); };
  QString shown;
  WhenModal([&shown](QWidget* w) {
    shown = qobject_cast<TXMessageBoxForm*>(w)->MessageLabel->text();
    qobject_cast<TXMessageBoxForm*>(w)->Frame->Buttons()[0]->click();
  });
  EXPECT_EQ(dlg->Execute(), 2);
  EXPECT_EQ(shown, XText(txtWindowNotShown));
  dlg->Silent = true;
  shown.clear();
  // In silent mode no box appears, so this callback never runs and the timer WhenModal returned is
  // deleted explicitly.
  QPointer<QTimer> poll = WhenModal([&shown](QWidget* w) {
    shown = "a box";
    qobject_cast<TXMessageBoxForm*>(w)->Frame->Buttons()[0]->click();
  });
  EXPECT_EQ(dlg->Execute(), 2);
  EXPECT_TRUE(shown.isEmpty());
  delete poll.data();
  XFree(dlg);
  Flush();
}

TEST(OpenAddress, AFailedOpenShowsTheAddressInAWarning) {
  QString text, caption;
  WhenModal([&](QWidget* w) {
    auto* b = qobject_cast<TXMessageBoxForm*>(w);
    text = b->MessageLabel->text();
    caption = b->windowTitle();
    b->Frame->Buttons()[0]->click();
  });
  // A launcher path that does not exist makes the open fail; with the last flag true, a warning
  // naming the address is shown.
  EXPECT_FALSE(OpenWebAddress("https://x.example/", "/nonexistent/browser", true));
  EXPECT_EQ(text, XTextFormat(txtWebAddressFailed, "https://x.example/"));
  EXPECT_EQ(caption, XText(txtCannotOpenAddress));
  EXPECT_FALSE(OpenMailAddress("help@x.example", "/nonexistent/mailer", false));  // silent
}

TEST(MessageBox, TheUninstallersBoxUsesKeyedTextsAndOnlyStandardPictures) {
  Keyed::TXLg table;
  // Loaded from packed key/value lines, the table supplies the check box caption and the OK text
  // in place of the normal texts.
  table.LoadWords("LangID=$0009\r\nytunugjdwopc=" + PackText("Keep quiet") + "\r\nycuwlbrdgkyh=" + PackText("Fine") + "\r\n");
  XSetKeyedTable(&table);
  TXMessageBoxContent s;
  s.Text = "Remove?";
  // A name outside the standard pictures leaves IconLabel in place but empty, while xiWarning
  // fills it.
  s.Icon = "question_red";
  s.Frame = XFrameClass<Keyed::TXCmdOK>;
  s.HasCheckBox = true;
  std::unique_ptr<TXMessageBoxForm> b(XBuildMessageBox(s));
  EXPECT_EQ(b->CheckBox->text(), "Keep quiet");
  EXPECT_EQ(b->Frame->Buttons()[0]->text(), "Fine");
  ASSERT_NE(b->IconLabel, nullptr);
  EXPECT_TRUE(b->IconLabel->pixmap().isNull());
  s.Icon = xiWarning;
  b.reset(XBuildMessageBox(s));
  EXPECT_FALSE(b->IconLabel->pixmap().isNull());
  // The global pointer is cleared because the table is local and would otherwise outlive this
  // test.
  XSetKeyedTable(nullptr);
}
