/*
 * Checks the button rows that close a window: each frame class must produce its captions, tags and
 * Esc button in order. The keyed variants must take their captions from a loaded language table.
 * The layout tests check that buttons keep a fixed 75×23 size and stay anchored to the right edge
 * until a long caption widens all of them. The rest covers the default button and tab order, how a
 * click's tag ends a modal dialog or goes through a handler, and how a check box enables a button.
 * The helpers read a frame's buttons in their order, and ExpectRow compares that reading with one
 * table row.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDialog>
#include <QFontMetrics>
#include <QVBoxLayout>
#include <memory>
#include <string>
#include <vector>

#include "lang/language_table.h"
#include "lang_data.h"
#include "platform/stream.h"
#include "ui/command_frames.h"
#include "ui/texts.h"
#include "ui/uninstaller_command_frames.h"
#include "ui_fixture.h"
#include "lang/keyed_table.h"

using namespace XLumen;

namespace {

// One expected frame: a name for failure messages, a factory, and captions and tags listed in
// button order.
struct FrameRow {
  const char* name;
  TXCommandFrameClass make;
  std::vector<std::string> captions;
  std::vector<int> tags;
  int cancel;  // index of the Esc button, -1 for none
};

// Strips the mnemonic marker so rows can list captions as they appear on screen.
std::vector<std::string> Captions(const TXCommandFrame& f) {
  std::vector<std::string> out;
  for (const TXButton* b : f.Buttons()) out.push_back(XWithoutMnemonic(b->text()).toStdString());  // as it reads
  return out;
}
std::vector<int> Tags(const TXCommandFrame& f) {
  std::vector<int> out;
  for (const TXButton* b : f.Buttons()) out.push_back(b->Tag);
  return out;
}
// Returns the position of the frame's cancel button among its buttons, or -1 when no button
// matches.
int CancelIndex(const TXCommandFrame& f) {
  for (size_t i = 0; i < f.Buttons().size(); ++i)
    if (f.Buttons()[i] == f.CancelButton()) return static_cast<int>(i);
  return -1;
}

void ExpectRow(const FrameRow& row) {
  // The frame has no parent, so the unique_ptr deletes it when this row has been checked.
  std::unique_ptr<TXCommandFrame> f(row.make(nullptr));
  EXPECT_EQ(Captions(*f), row.captions) << row.name;
  EXPECT_EQ(Tags(*f), row.tags) << row.name;
  EXPECT_EQ(CancelIndex(*f), row.cancel) << row.name;
}

// Two buttons, the second with a caption that does not fit 75 pixels.
struct LongCaptionFrame : TXCmd2ButtonFrame {
  using TXCmd2ButtonFrame::TXCmd2ButtonFrame;
  // Gives the two buttons tags 1 and 2; only the second caption is too wide for the 75-pixel
  // design width.
  void SetCaptions() override {
    SetButton(0, "Go", 1);
    SetButton(1, "Keep every file found so far and stop", 2);
  }
};

}  // namespace

TEST(CommandFrames, EveryFrameHasItsCaptionsTagsAndCancelButton) {
  const FrameRow rows[] = {
      {"OK", XFrameClass<TXCmdOK>, {"OK"}, {1}, -1},
      {"Close", XFrameClass<TXCmdClose>, {"Close"}, {1}, -1},
      {"StopContinue", XFrameClass<TXCmdStopContinue>, {"Stop", "Continue"}, {6, 7}, 1},
      {"BackExit", XFrameClass<TXCmdBackExit>, {"Back", "Exit"}, {1, 2}, 1},
      {"RunOpenFolderCancel", XFrameClass<TXCmdRunOpenFolderCancel>, {"Run", "Open Folder", "Cancel"}, {1, 6, 2}, 2},
      {"OpenOpenFolderCancel", XFrameClass<TXCmdOpenOpenFolderCancel>, {"Open", "Open Folder", "Cancel"}, {1, 6, 2}, 2},
      {"LearnMoreStopContinue", XFrameClass<TXCmdLearnMoreStopContinue>, {"Learn More...", "Stop", "Continue"}, {0, 6, 7}, 2},
  };
  for (const FrameRow& r : rows) ExpectRow(r);
}

TEST(CommandFrames, TheUninstallersFramesTakeKeyedCaptions) {
  // Loads the uninstaller's English language project from the embedded blob and fills a keyed
  // table from its words. The table is installed before any keyed frame is built, because the rows
  // below expect its English captions.
  const TXLangBlob blob = UninstallerEnglish();
  XPlatform::TBytesStream s(blob.Data, blob.Size);
  TXLgProject* p = XCore::XCreate<TXLgProject>();
  ASSERT_TRUE(LoadLanguageProject(*p, s, 112, 400));
  Keyed::TXLg table;
  table.LoadWords(std::string(p->WordsStream.Bytes().begin(), p->WordsStream.Bytes().end()));
  // The words were already copied into a std::string by LoadWords' argument, so the project can be
  // freed here.
  XCore::XFree(p);
  XSetKeyedTable(&table);
  const FrameRow rows[] = {
      {"OK", XFrameClass<Keyed::TXCmdOK>, {"OK"}, {1}, -1},
      {"OKCancel", XFrameClass<Keyed::TXCmdOKCancel>, {"OK", "Cancel"}, {1, 2}, 1},
      {"YesNo", XFrameClass<Keyed::TXCmdYesNo>, {"Yes", "No"}, {6, 7}, 1},
      {"DeleteCancel", XFrameClass<Keyed::TXCmdDeleteCancel>, {"Delete", "Cancel"}, {6, 7}, 1},
      {"RenameOverwriteCancel", XFrameClass<Keyed::TXCmdRenameOverwriteCancel>, {"Rename", "Overwrite", "Cancel"}, {1, 4, 2}, 2},
  };
  for (const FrameRow& r : rows) ExpectRow(r);
  std::unique_ptr<TXCommandFrame> f(XNewFrame<Keyed::TXCmdYesNo>(nullptr));
  // With these short English captions, the frame reports that it was not scaled.
  EXPECT_FALSE(f->Scaled());
  // The table is a local that dies with this test, so the global pointer is cleared before
  // returning.
  XSetKeyedTable(nullptr);
}

TEST(CommandFrames, ShortCaptionsKeepTheDesignLayout) {
  std::unique_ptr<TXCommandFrame> f(XNewFrame<TXCmdStopContinue>(nullptr));
  // The frame must be at least as wide as the row for the design positions to hold.
  f->resize(451, 35);
  ASSERT_EQ(f->Buttons().size(), 2u);
  for (const TXButton* b : f->Buttons()) {
    EXPECT_EQ(b->width(), 75);
    EXPECT_EQ(b->height(), 23);
    EXPECT_EQ(b->y(), 6);
  }
  // Each button takes 81 pixels counted from the right edge. For a 451-pixel frame, the second
  // button starts at 370 and the first at 289, so a 6-pixel strip lies between them.
  EXPECT_EQ(f->Buttons()[0]->x(), 451 - 162);
  EXPECT_EQ(f->Buttons()[1]->x(), 451 - 81);
  f->show();
  // The frame is shown before this resize, so the buttons follow the resize: 300 − 81 puts the
  // second button at 219.
  f->resize(300, 35);  // anchored to the right
  EXPECT_EQ(f->Buttons()[1]->x(), 300 - 81);
}

TEST(CommandFrames, ALongCaptionWidensEveryButtonAlike) {
  std::unique_ptr<TXCommandFrame> f(XNewFrame<LongCaptionFrame>(nullptr));
  f->resize(451, 35);
  const TXButton* longer = f->Buttons()[1];
  // The width needed by the longest caption is its text advance plus 20. Both buttons must take
  // this width, not only the long one.
  const int expected = longer->fontMetrics().horizontalAdvance(longer->text()) + 20;
  ASSERT_GT(expected, 75);
  EXPECT_EQ(f->Buttons()[0]->width(), expected);
  EXPECT_EQ(f->Buttons()[1]->width(), expected);
  // With widened buttons, the row keeps an 8-pixel margin on the right and a 7-pixel gap between
  // buttons.
  EXPECT_EQ(f->Buttons()[1]->geometry().right() + 1, 451 - 8);
  EXPECT_EQ(f->Buttons()[0]->geometry().right() + 1, f->Buttons()[1]->x() - 7);
  // RequiredWidth is two 8-pixel margins plus both buttons plus one gap. For example, buttons 200
  // wide need 16 + 400 + 7 = 423 pixels.
  EXPECT_EQ(f->RequiredWidth(), 2 * 8 + 2 * expected + 7);
}

TEST(CommandFrames, SetDefaultChoosesTheButtonAndStartsTheTabOrderThere) {
  QWidget window;  // as in a dialog: the frame below other controls
  // The check box comes before the frame, so the frame's buttons are not the start of the window's
  // focus chain.
  new QCheckBox(&window);
  TXCommandFrame* f = XNewFrame<TXCmdRunOpenFolderCancel>(&window);
  const auto& b = f->Buttons();
  // Tag 6 belongs to the middle button, whose row tags are 1, 6, 2. That button becomes the
  // default, and tabbing runs 1 → 2 → 0, wrapping back to the first button.
  f->SetDefault(6);
  EXPECT_FALSE(b[0]->isDefault());
  EXPECT_TRUE(b[1]->isDefault());
  EXPECT_FALSE(b[2]->isDefault());
  EXPECT_EQ(b[1]->nextInFocusChain(), b[2]);
  EXPECT_EQ(b[2]->nextInFocusChain(), b[0]);
  // With no button matching, the original order 0 → 1 returns.
  f->SetDefault(99);  // no button has it: no default button
  for (const TXButton* x : b) EXPECT_FALSE(x->isDefault());
  EXPECT_EQ(b[0]->nextInFocusChain(), b[1]);
}

TEST(CommandFrames, AClickEndsTheModalWindowWithItsTag) {
  QDialog dialog;
  auto* frame = XNewFrame<TXCmdStopContinue>(&dialog);
  (new QVBoxLayout(&dialog))->addWidget(frame);
  // WhenModal runs the lambda once the dialog's modal loop has started. Clicking the second
  // button, whose tag is 7, makes that tag the exec() result.
  XLumenTest::WhenModal([frame](QWidget*) { frame->Buttons()[1]->click(); });
  EXPECT_EQ(dialog.exec(), 7);
  EXPECT_EQ(frame->LastResult(), 7);
}

TEST(CommandFrames, AHandlerTranslatesAndClosesAndNegativeResultsCloseNothing) {
  // Maps tag 6 to 42 and tag 7 to −5. Any other tag maps to 0.
  struct Handler : IXCommandHandler {
    int Closed = 0;
    int TranslateResult(int tag) override { return tag == 6 ? 42 : (tag == 7 ? -5 : 0); }
    void CloseWithResult(int r) override { Closed = r; }
  } handler;
  QWidget host;
  // The handler's address is stored on the host as a quintptr property. It is cast to the
  // interface first so the stored address is the IXCommandHandler one the frame reads back. The
  // frame picks it up when it is created under this host.
  host.setProperty(kCommandHandlerProperty, QVariant::fromValue(reinterpret_cast<quintptr>(
                                                static_cast<IXCommandHandler*>(&handler))));
  auto* frame = XNewFrame<TXCmdStopContinue>(&host);
  ASSERT_EQ(frame->Handler, &handler);
  // Tag 6 translates to 42, and 42 is passed to CloseWithResult.
  frame->Buttons()[0]->click();
  EXPECT_EQ(handler.Closed, 42);
  handler.Closed = 0;
  // Tag 7 translates to −5. A negative result leaves CloseWithResult uncalled and the last result
  // at 0.
  frame->Buttons()[1]->click();
  EXPECT_EQ(frame->LastResult(), 0);
  EXPECT_EQ(handler.Closed, 0);
}

TEST(CommandFrames, TheCheckBoxEnablesTheButtonOfTheCheckTag) {
  std::unique_ptr<TXCommandFrame> f(XNewFrame<TXCmdStopContinue>(nullptr));
  QCheckBox box;
  f->LinkCheckBox(&box);  // CheckTag -1: nothing changes
  EXPECT_TRUE(f->ButtonByTag(6)->isEnabled());
  f->CheckTag = 6;
  // With CheckTag 6 and the box unchecked, only the button with tag 6 is disabled.
  f->LinkCheckBox(&box);
  EXPECT_FALSE(f->ButtonByTag(6)->isEnabled());
  EXPECT_TRUE(f->ButtonByTag(7)->isEnabled());
  box.setChecked(true);
  // The frame is linked again after checking the box, so the enabled state checked here is the one
  // read when linking.
  f->LinkCheckBox(&box);
  EXPECT_TRUE(f->ButtonByTag(6)->isEnabled());
  // The messages address buttons by tag.
  f->SetButtonVisible(7, false);
  EXPECT_TRUE(f->ButtonByTag(7)->isHidden());
  // Retagging moves the button from tag 7 to tag 3, so the old tag no longer finds it.
  f->SetButtonTag(7, 3);
  EXPECT_EQ(f->ButtonByTag(7), nullptr);
  ASSERT_NE(f->ButtonByTag(3), nullptr);
}
