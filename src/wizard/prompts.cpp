/*
 * Runs the wizard's modal prompts as a QMessageBox whose buttons map back to integer results. The
 * short overload packs its arguments into a TXPrompt and calls the full one. The full one adds the
 * buttons in order, marks the default, and can tie buttons to an optional check box.
 */
#include "wizard/prompts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QPushButton>

#include "wizard/wizard_texts.h"

namespace XDR {

// Each list is in display order: the first answers 6 then 7, and the second answers 1 then 2.
std::vector<TXPromptButton> XStopContinueButtons() { return {{XQText(0x81002A49), 6}, {XQText(0x81005034), 7}}; }
std::vector<TXPromptButton> XBackExitButtons() { return {{XQText(0x8100257F), 1}, {XQText(0x81008C1F), 2}}; }

int XShowPrompt(const QString& text, QMessageBox::Icon icon, std::vector<TXPromptButton> buttons, int defaultResult) {
  TXPrompt p;
  p.Text = text;
  p.Icon = icon;
  p.Buttons = std::move(buttons);
  p.DefaultResult = defaultResult;
  return XShowPrompt(p);
}

int XShowPrompt(const TXPrompt& p, bool* checked) {
  QMessageBox box(QApplication::activeWindow());
  box.setObjectName("WizardPrompt");
  box.setWindowTitle(p.Caption.isEmpty() ? XQTitle() : p.Caption);
  box.setIcon(p.Icon);
  box.setText(p.Text);
  std::vector<TXPromptButton> buttons = p.Buttons;
  // An empty list gets a single button that answers 1.
  if (buttons.empty()) buttons.push_back({XQText(0x81004792), 1});
  std::vector<std::pair<QPushButton*, int>> made;
  for (const TXPromptButton& b : buttons) {
    QPushButton* pb = box.addButton(b.Caption, QMessageBox::ActionRole);
    made.push_back({pb, b.Result});
    if (b.Result == p.DefaultResult) box.setDefaultButton(pb);
  }
  QCheckBox* check = nullptr;
  // Each button whose result equals NeedsCheck starts disabled and then follows the check box's
  // toggled state. The message box takes ownership of the check box.
  if (!p.CheckCaption.isEmpty()) {
    check = new QCheckBox(p.CheckCaption);
    box.setCheckBox(check);
    for (auto& [pb, result] : made)
      if (result == p.NeedsCheck) {
        pb->setEnabled(false);
        QObject::connect(check, &QCheckBox::toggled, pb, &QPushButton::setEnabled);
      }
  }
  box.exec();
  // The result is that of the clicked button. When none was clicked, as when the box is closed, 2
  // is returned.
  if (checked) *checked = check && check->isChecked();
  for (auto& [pb, result] : made)
    if (box.clickedButton() == pb) return result;
  return 2;
}

}  // namespace XDR
