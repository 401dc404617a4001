/*
 * Drives the modal message box through its public entry points and checks the answer each user
 * action gives, the check box round trip, modality and the geometry of the built form. Tests that
 * show a box arm a callback with WhenModal before the blocking call, because ShowMessageBox and
 * ShowCheckMessageBox return only after the box closes. The callback receives the modal widget and
 * must end it with a click, a key or a close. Layout tests skip showing altogether:
 * XBuildMessageBox returns a form the test owns through unique_ptr, so its geometry can be read
 * directly.
 */
#include <gtest/gtest.h>

#include <QScreen>
#include <QTest>
#include <memory>

#include "ui/message_box.h"
#include "ui/texts.h"
#include "ui_fixture.h"
#include "text_ids.h"

using namespace XLumen;
using XLumenTest::WhenModal;

namespace {
// qobject_cast yields null when the modal widget is not a message box form, so callers assert on
// the result before using it.
TXMessageBoxForm* Box(QWidget* w) { return qobject_cast<TXMessageBoxForm*>(w); }

// Defaults to a single OK frame and a default-constructed TXIcon, which leaves IconLabel null, as
// the plain box below shows.
TXMessageBoxContent Content(QString text, TXIcon icon = {}, TXCommandFrameClass frame = XFrameClass<TXCmdOK>) {
  TXMessageBoxContent s;
  s.Text = std::move(text);
  s.Icon = icon;
  s.Frame = frame;
  return s;
}
}  // namespace

TEST(MessageBox, AnswersTheResultOfWhatTheUserDid) {
  // Each case pairs a command frame and the default tag passed to ShowMessageBox with the action
  // run inside the box and the result the call must return.
  struct Case {
    const char* name;
    TXCommandFrameClass frame;
    int defaultTag;
    std::function<void(TXMessageBoxForm*)> act;
    int expected;
  } cases[] = {
      {"click Stop", XFrameClass<TXCmdStopContinue>, 7, [](TXMessageBoxForm* b) { b->Frame->Buttons()[0]->click(); }, 6},
      {"click Open Folder", XFrameClass<TXCmdRunOpenFolderCancel>, 1, [](TXMessageBoxForm* b) { b->Frame->Buttons()[1]->click(); }, 6},
      {"Esc clicks Continue", XFrameClass<TXCmdStopContinue>, 6, [](TXMessageBoxForm* b) { QTest::keyClick(b, Qt::Key_Escape); }, 7},
      {"Esc clicks Exit", XFrameClass<TXCmdBackExit>, 1, [](TXMessageBoxForm* b) { QTest::keyClick(b, Qt::Key_Escape); }, 2},
      {"Enter takes the default", XFrameClass<TXCmdStopContinue>, 6, [](TXMessageBoxForm* b) { QTest::keyClick(b, Qt::Key_Return); }, 6},
      {"the title bar closes", XFrameClass<TXCmdOK>, 1, [](TXMessageBoxForm* b) { b->close(); }, 2},
      {"Learn More goes on", XFrameClass<TXCmdLearnMoreStopContinue>, 7, [](TXMessageBoxForm* b) {
         b->Frame->Buttons()[0]->click();  // result 0: the box stays
         EXPECT_TRUE(b->isVisible());
         // This second click, not Learn More, is what closes the box, so the expected 7 comes from
         // button 2.
         b->Frame->Buttons()[2]->click();
       }, 7},
  };
  // WhenModal is armed again for every case, since each callback handles exactly one box.
  for (const Case& c : cases) {
    WhenModal([&c](QWidget* w) {
      ASSERT_NE(Box(w), nullptr);
      c.act(Box(w));
    });
    // Escape answers the frame's cancel tag whatever the default is (7 on Stop/Continue, 2 on
    // Back/Exit), while Return answers the default tag, 6 here.
    EXPECT_EQ(ShowMessageBox("Text", "Caption", xiQuestion, c.frame, c.defaultTag), c.expected) << c.name;
  }
}

TEST(MessageBox, EscDoesNothingWithoutACancelButton) {
  // With only an OK button there is no cancel tag, so Escape leaves the box up and the OK click
  // has to end it.
  WhenModal([](QWidget* w) {
    QTest::keyClick(w, Qt::Key_Escape);
    EXPECT_TRUE(w->isVisible());
    Box(w)->Frame->Buttons()[0]->click();
  });
  EXPECT_EQ(ShowMessageBox("Done.", {}, xiInformation, XFrameClass<TXCmdOK>, 1), 1);
}

TEST(MessageBox, TheCheckBoxEnablesTheCheckTagButtonAndComesBack) {
  bool checked = false;
  // The Stop button (tag 6) stays disabled until the box is ticked; two clicks must disable it
  // again, and the third leaves it ticked so that checked comes back true.
  WhenModal([](QWidget* w) {
    TXMessageBoxForm* b = Box(w);
    ASSERT_NE(b->CheckBox, nullptr);
    EXPECT_EQ(b->CheckBox->text(), XText(txtDontShowAgain));  // the standard caption
    QPushButton* stop = b->Frame->ButtonByTag(6);
    EXPECT_FALSE(stop->isEnabled());
    b->CheckBox->click();
    EXPECT_TRUE(stop->isEnabled());
    b->CheckBox->click();
    EXPECT_FALSE(stop->isEnabled());
    b->CheckBox->click();
    stop->click();
  });
  // Empty check text gives the standard caption; checked is written back when the call returns.
  EXPECT_EQ(ShowCheckMessageBox("Stop?", {}, {}, checked, XFrameClass<TXCmdStopContinue>, 6, 7, xiWarning), 6);
  EXPECT_TRUE(checked);

  // checked is true from the first call, so this box opens ticked; unticking it before OK writes
  // false back.
  WhenModal([](QWidget* w) {
    EXPECT_EQ(Box(w)->CheckBox->text(), "Remember");
    EXPECT_TRUE(Box(w)->CheckBox->isChecked());
    Box(w)->CheckBox->click();
    Box(w)->Frame->Buttons()[0]->click();
  });
  EXPECT_EQ(ShowCheckMessageBox("Text", {}, "Remember", checked, XFrameClass<TXCmdOK>, -1, 1), 1);
  EXPECT_FALSE(checked);
}

// While the box runs, other windows are disabled, and they are enabled again once it closes.
TEST(MessageBox, OtherWindowsAreDisabledWhileItIsUp) {
  QWidget other;
  other.show();
  WhenModal([&other](QWidget* w) {
    EXPECT_FALSE(other.isEnabled());
    EXPECT_TRUE(w->isEnabled());
    Box(w)->Frame->Buttons()[0]->click();
  });
  ShowMessageBox("Text", {}, {}, XFrameClass<TXCmdOK>, 1);
  EXPECT_TRUE(other.isEnabled());
}

// Thirty repeats of the sentence force wrapping, so the label width hits its cap of half the
// available screen width (plus one for rounding).
TEST(MessageBox, LayoutOfTextIconAndPanel) {
  const QString text = QString("A long message that has to wrap. ").repeated(30);
  std::unique_ptr<TXMessageBoxForm> b(XBuildMessageBox(Content(text, xiWarning, XFrameClass<TXCmdStopContinue>)));
  const int half = QGuiApplication::primaryScreen()->availableGeometry().width() / 2;
  ASSERT_NE(b->MessageLabel, nullptr);
  ASSERT_NE(b->IconLabel, nullptr);
  EXPECT_EQ(b->MessageLabel->objectName(), "MessageLabel");
  EXPECT_LE(b->MessageLabel->width(), half + 1);
  EXPECT_GT(b->MessageLabel->height(), 3 * b->MessageLabel->fontMetrics().height());  // wrapped
  EXPECT_EQ(b->IconLabel->geometry(), QRect(16, 16, 32, 32));
  EXPECT_FALSE(b->IconLabel->pixmap().isNull());
  // Text starts after the 16-pixel margin, the 32-pixel icon and a 16-pixel gap: 16 + 32 + 16 =
  // 64.
  EXPECT_EQ(b->MessageLabel->x(), 16 + 32 + 16);
  EXPECT_EQ(b->MessageLabel->y(), 16);
  // 48 is the left margin plus the icon; 32 covers the gap after the icon and the right margin.
  EXPECT_EQ(b->width(), b->MessageLabel->width() - 1 + 48 + 32);
  // The whole text fits in its label.
  const QRect needed = b->MessageLabel->fontMetrics().boundingRect(QRect(0, 0, b->MessageLabel->width(), 1 << 20),
                                                                   Qt::TextWordWrap, text);
  // boundingRect is measured in a rectangle 1 << 20 pixels tall so the wrap is never clipped, and
  // its height must fit the label.
  EXPECT_LE(needed.height(), b->MessageLabel->height());
  // Panel: 2 x 6 + 23 + 2 at the bottom, the frame inside.
  EXPECT_EQ(b->BottomPanel->height(), 37);
  EXPECT_EQ(b->BottomPanel->geometry().bottom(), b->height() - 1);
  // Height stacks the 37-pixel panel, the label and 32 pixels of margin around the text.
  EXPECT_EQ(b->height(), 37 + b->MessageLabel->height() + 32);
  EXPECT_EQ(b->windowTitle(), XAppTitle());  // no caption given
}

TEST(MessageBox, ShortTextSitsBesideTheIconAndTheFrameSetsTheWidth) {
  std::unique_ptr<TXMessageBoxForm> b(XBuildMessageBox(Content("Hi", xiError, XFrameClass<TXCmdRunOpenFolderCancel>)));
  const int textHeight = b->MessageLabel->height();
  ASSERT_LT(textHeight, 32);
  // Text lower than the icon is centred on it; for a 20-pixel label, y = 16 + (32 - 20) / 2 = 22.
  EXPECT_EQ(b->MessageLabel->y(), 16 + (32 - textHeight) / 2);
  // With very short text, the frame's required width plus 32 of margins sets the form width.
  EXPECT_GE(b->width(), b->Frame->RequiredWidth() + 32);
  // Without an icon the text starts at the margin; a missing named picture keeps an empty place.
  std::unique_ptr<TXMessageBoxForm> plain(XBuildMessageBox(Content("Hi")));
  EXPECT_EQ(plain->IconLabel, nullptr);
  EXPECT_EQ(plain->MessageLabel->x(), 16);
  // A picture name that cannot be found still creates an IconLabel, so the text keeps x = 64.
  std::unique_ptr<TXMessageBoxForm> missing(XBuildMessageBox(Content("Hi", "no_such_picture")));
  ASSERT_NE(missing->IconLabel, nullptr);
  EXPECT_TRUE(missing->IconLabel->pixmap().isNull());
  EXPECT_EQ(missing->MessageLabel->x(), 64);
}

// With Compose set there is no MessageLabel: the composer places items from x 64, y 16 + 5;
// NewLine starts a lower row, and items in a row abut at the previous item's right + 1.
TEST(MessageBox, TheComposedBoxPlacesItsItemsAfterTheIcon) {
  TXMessageBoxContent s;
  s.Icon = xiInformation;
  s.Compose = [](IXComposer& c) {
    c.Add(TXComposableLabel("First")).NewLine().Add(TXComposableLabel("Second")).Add(TXComposableLinkLabel("link", std::string("https://x.example")));
  };
  std::unique_ptr<TXMessageBoxForm> b(XBuildMessageBox(s));
  EXPECT_EQ(b->MessageLabel, nullptr);
  EXPECT_EQ(b->CheckBox, nullptr);
  const std::vector<QWidget*> items = b->Composer()->Controls();
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0]->pos(), QPoint(64, 16 + 5));
  EXPECT_EQ(items[1]->x(), 64);
  EXPECT_GE(items[1]->y(), 16 + 15 + 5);
  EXPECT_GT(items[1]->y(), items[0]->geometry().bottom());  // lines never overlap
  EXPECT_EQ(items[2]->x(), items[1]->geometry().right() + 1);
  // The width covers the wider of the composer's widest row and the frame, plus 32 of margins.
  EXPECT_GE(b->width(), std::max(b->Composer()->Widest(), b->Frame->RequiredWidth()) + 32);
  // Everything composed lies above the panel.
  for (QWidget* w : items) EXPECT_LE(w->geometry().bottom(), b->BottomPanel->y());
}
