// Every control a screen reader reaches on the wizard's pages has a name: the accessibility tree Qt
// hands to AT-SPI is walked page by page.
#include <QAccessible>

#include "wizard_fixture.h"

using namespace QuWizTest;

namespace {

// The controls (their role and object name) in the visible tree under iface without a name.
void Unnamed(QAccessibleInterface* iface, std::vector<std::string>& out, int depth = 0) {
  if (!iface || depth > 40 || iface->state().invisible) return;
  static const QAccessible::Role kNamed[] = {
      QAccessible::PushButton, QAccessible::CheckBox, QAccessible::RadioButton, QAccessible::ComboBox,
      QAccessible::List,       QAccessible::Tree,     QAccessible::Table,       QAccessible::ProgressBar,
      QAccessible::EditableText, QAccessible::SpinBox, QAccessible::Slider,     QAccessible::Graphic,
      QAccessible::PageTab,    QAccessible::Link};
  const QAccessible::Role role = iface->role();
  if (std::find(std::begin(kNamed), std::end(kNamed), role) != std::end(kNamed) &&
      iface->text(QAccessible::Name).trimmed().isEmpty()) {
    QObject* o = iface->object();
    out.push_back("role " + std::to_string(int(role)) + " " + (o ? o->metaObject()->className() : std::string("?")) +
                  " '" + (o ? o->objectName().toStdString() : std::string()) + "'");
  }
  // The rows of a list or a tree are items, named by their text; the control itself is checked.
  if (role == QAccessible::List || role == QAccessible::Tree || role == QAccessible::Table) return;
  for (int i = 0; i < iface->childCount(); ++i) Unnamed(iface->child(i), out, depth + 1);
}

std::vector<std::string> UnnamedControls(QWidget* w) {
  std::vector<std::string> out;
  Unnamed(QAccessible::queryAccessibleInterface(w), out);
  return out;
}

}  // namespace

TEST_F(TWizardTest, EveryControlOfEveryPageHasAName) {
  ASSERT_TRUE(WaitPage(XDR::wpDisk));
  EXPECT_EQ(UnnamedControls(Window()), std::vector<std::string>{}) << "disk page";
  TSampleCard card;
  ScanToFoundFiles(card.Card.Path());
  EXPECT_EQ(UnnamedControls(Window()), std::vector<std::string>{}) << "found files, thumbnails";
  QTest::mouseClick(View()->ImagesFrame->ShowDetailsBtn, Qt::LeftButton);
  EXPECT_EQ(UnnamedControls(Window()), std::vector<std::string>{}) << "found files, details";
}
