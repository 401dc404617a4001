// The framework's labels. TXLabel carries a control skin (the composer sets its style name);
// TXLinkLabel is a label that opens a web or mail address, or raises an action number to the
// application engine, when clicked; it is underlined while the mouse is over it.
//
//   auto* link = new TXLinkLabel(parent);
//   link->setText("support@belvanta.example"); link->Address = "support@belvanta.example";
#pragma once

#include <QColor>
#include <QLabel>
#include <QPalette>
#include <cstdint>
#include <string>

namespace XLumen {

class TXControlSkin;

class TXLabel : public QLabel {
  Q_OBJECT
public:
  explicit TXLabel(QWidget* parent = nullptr);
  ~TXLabel() override;
  TXControlSkin* Skin() const { return FSkin; }

private:
  TXControlSkin* FSkin;
};

// The colour of links on a palette: the link font's own colour under the "Windows" skin when it
// is readable there, else the palette's link colour.
QColor XLinkColor(const QPalette& palette);

class TXLinkLabel : public TXLabel {
  Q_OBJECT
public:
  explicit TXLinkLabel(QWidget* parent = nullptr);
  std::string Address;  // a web or mail address
  int32_t Action = 0;   // raised when there is no address

signals:
  void Clicked();

protected:
  void enterEvent(QEnterEvent* e) override;
  void leaveEvent(QEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void changeEvent(QEvent* e) override;

private:
  void UpdateColor();
};

}  // namespace XLumen
