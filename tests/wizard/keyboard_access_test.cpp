// The wizard by keyboard: every button, check box, radio button and labelled control of a page
// has its own Alt+letter, the Tab key reaches each control of the page in reading order, and the
// control that has the focus is drawn so.
#include <QGroupBox>
#include <QKeySequence>
#include <QLabel>
#include <QRadioButton>

#include <map>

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
