// The wizard by keyboard: every button, check box, radio button and labelled control of a page
// has its own Alt+letter, the Tab key reaches each control of the page in reading order, and the
// control that has the focus is drawn so.
#include <QGroupBox>
#include <QKeySequence>
#include <QLabel>
#include <QRadioButton>

#include <map>
#include <set>

#include "wizard_fixture.h"

using namespace QuWizTest;

namespace {

// The text of every control a user acts on by keyboard, on what the window shows now.
std::vector<std::pair<QString, QWidget*>> KeyboardTexts(QWidget* window) {
  std::vector<std::pair<QString, QWidget*>> out;
  for (QAbstractButton* b : window->findChildren<QAbstractButton*>())
    if (b->isVisibleTo(window) && !b->text().isEmpty()) out.push_back({b->text(), b});
  for (QLabel* l : window->findChildren<QLabel*>())
    if (l->isVisibleTo(window) && l->buddy()) out.push_back({l->text(), l});
  return out;
}

// Controls without an Alt+letter, and letters taken twice: empty when the page is right.
QStringList MnemonicFaults(QWidget* window) {
  QStringList faults;
  std::map<QKeySequence, QString> taken;
  for (const auto& [text, w] : KeyboardTexts(window)) {
    const QKeySequence key = QKeySequence::mnemonic(text);
    if (key.isEmpty()) {
      faults << "no letter: " + text;
      continue;
    }
    if (auto [it, fresh] = taken.emplace(key, text); !fresh) faults << "clash: " + it->second + " / " + text;
  }
  return faults;
}

}  // namespace

TEST_F(TWizardTest, EveryPageHasItsOwnAltLetterForEachControl) {
  ASSERT_TRUE(WaitPage(XDR::wpDisk));
  EXPECT_EQ(MnemonicFaults(Window()).join("; ").toStdString(), "") << "disk page";
  TSampleCard card;
  ScanToFoundFiles(card.Card.Path());
  EXPECT_EQ(MnemonicFaults(Window()).join("; ").toStdString(), "") << "found files";
  QTest::mouseClick(View()->ImagesFrame->CheckAllBtn, Qt::LeftButton);
  const std::string to = PrivateRoot() + "/keyboard-restore";
  fs::create_directories(to);
  {
    TFolderAnswer typed(QString::fromStdString(to));
    ClickNext();
    ASSERT_TRUE(typed.Seen());
  }
  ASSERT_TRUE(WaitPage(XDR::wpFinish));
  EXPECT_EQ(MnemonicFaults(Window()).join("; ").toStdString(), "") << "finish page";
}

namespace {

// The controls Tab should reach on what the window shows now.
std::set<QWidget*> TabStops(QWidget* window) {
  std::set<QWidget*> out;
  for (QWidget* w : window->findChildren<QWidget*>())
    if (w->isVisibleTo(window) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy())
      out.insert(w);
  return out;
}

// The controls in the order Tab visits them from the first, once round.
std::vector<QWidget*> TabRound(QWidget* window) {
  std::vector<QWidget*> order;
  window->activateWindow();
  QApplication::setActiveWindow(window);
  QWidget* first = window->nextInFocusChain();
  while (first != window && !(first->isVisibleTo(window) && first->isEnabled() && (first->focusPolicy() & Qt::TabFocus)))
    first = first->nextInFocusChain();
  first->setFocus(Qt::TabFocusReason);
  for (QWidget* w = first; w && order.size() < 200;) {
    order.push_back(w);
    QTest::keyClick(w, Qt::Key_Tab);
    w = QApplication::focusWidget();
    if (w == first) break;
    if (w == order.back()) {  // a label's link takes a second Tab inside the label
      QTest::keyClick(w, Qt::Key_Tab);
      w = QApplication::focusWidget();
    }
  }
  return order;
}

}  // namespace

// Tab reaches every control of the disk and found files pages, each once a round; the one that
// has the focus looks different from how it looks without it, in both skins.
TEST_F(TWizardTest, TabReachesEveryControlOnceAndTheFocusIsSeen) {
  ASSERT_TRUE(WaitPage(XDR::wpDisk));
  Window()->show();
  auto check = [&](const char* page) {
    std::vector<QWidget*> round = TabRound(Window());
    // Tab goes round: read from the page's first control on.
    const auto pageStart = std::find_if(round.begin(), round.end(), [&](QWidget* w) { return Window()->MainPanel->isAncestorOf(w); });
    std::rotate(round.begin(), pageStart, round.end());
    const std::set<QWidget*> visited(round.begin(), round.end());
    QStringList names;
    for (QWidget* w : round) names << w->metaObject()->className() + QString(":") + w->objectName();
    EXPECT_EQ(visited.size(), round.size()) << page << ": a control is visited twice in one round: "
                                            << names.join(" ").toStdString();
    QStringList missed;
    for (QWidget* w : TabStops(Window()))
      if (!visited.count(w)) missed << w->metaObject()->className() + QString(" ") + w->objectName();
    EXPECT_EQ(missed.join(", ").toStdString(), "") << page;
    // The page's controls, then the commands at the bottom from left to right.
    ASSERT_FALSE(round.empty());
    const auto commands = std::find_if(round.begin(), round.end(), [&](QWidget* w) { return !Window()->MainPanel->isAncestorOf(w); });
    EXPECT_TRUE(std::all_of(commands, round.end(), [&](QWidget* w) { return Window()->CommandPanel->isAncestorOf(w); }))
        << names.join(" ").toStdString();
    EXPECT_TRUE(std::is_sorted(commands, round.end(), [&](QWidget* a, QWidget* b) {
      return a->mapTo(Window(), QPoint()).x() < b->mapTo(Window(), QPoint()).x();
    })) << names.join(" ").toStdString();
  };
  check("disk page");
  TSampleCard card;
  ScanToFoundFiles(card.Card.Path());
  check("found files");

  for (const char* skin : {"Auric Gold", "Windows"}) {
    XDR::XSelectStyle(skin);
    QPushButton* b = View()->ImagesFrame->CheckAllBtn;
    Window()->NextBtn->setFocus();
    QApplication::processEvents();
    const QImage without = b->grab().toImage();
    b->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    EXPECT_TRUE(b->hasFocus()) << skin;
    EXPECT_NE(b->grab().toImage(), without) << skin << ": the focus is not drawn";
  }
  XDR::XSelectStyle("Auric Gold");
}

// Under GTK's desktop theme Return presses the button that has the focus, as an auto-default
// button does: the disk page starts with the focus on Start Scan, so Return scans and never opens
// About, the window's first button; the found files page then takes it on Recover, not on the Stop
// button that has become Exit.
TEST_F(TWizardTest, ReturnOnTheDiskPageStartsTheScanWhenReturnPressesTheFocusedButton) {
  ASSERT_TRUE(WaitPage(XDR::wpDisk));
  for (QPushButton* b : Window()->findChildren<QPushButton*>()) b->setAutoDefault(true);
  TSampleCard card;
  View()->DiskFrame->OpenImage(QString::fromStdString(card.Card.Path()));
  QApplication::processEvents();
  QWidget* focus = QApplication::focusWidget();
  ASSERT_EQ(focus, Window()->NextBtn) << (focus ? focus->objectName().toStdString() : "no focus");
  QTest::keyClick(focus, Qt::Key_Return);
  ASSERT_TRUE(WaitPage(XDR::wpImages));
  focus = QApplication::focusWidget();
  EXPECT_EQ(focus, Window()->NextBtn) << (focus ? focus->objectName().toStdString() : "no focus");
}
