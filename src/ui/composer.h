// The composer lays out short runs of text and links built at run time (page decorations,
// composed message boxes, the about dialog's product area). A compose method adds items line by
// line; every call answers the composer so that calls chain:
//
//   TXComposeMethod m = [](IXComposer& c) {
//     c.Add(TXComposableLabel("Quorvin Undelete", XStdFont(sfTitle).Font)).NewLine()
//      .Add(TXComposableLabel("Questions?")).Add(TXComposableLinkLabel("Write to us", "help@x.example"));
//   };
//   TXComposer composer; composer.Attach(groupBox, {66, 15}); m(composer); composer.FitParent();
//
// Positions are design pixels at 96 pixels per inch (scaled where noted). A parent that fills its
// own parent (a frame laid out to the whole client area) marks itself with the dynamic property
// "xAlignClient" = true, so that FitParent sizes the window around it. A label that wraps takes
// the rest of its line (the origin's x kept free on the right too); when the parent's width
// changes the composer lays every line out again, so that a larger font or a narrower window
// never cuts a sentence.
#pragma once

#include <QFont>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace XLumen {

inline constexpr const char* kAlignClientProperty = "xAlignClient";

// One item: creates its control in the parent at pos with the style name, and moves pos.x to the
// right of it.
class IXComposable {
public:
  virtual ~IXComposable() = default;
  virtual QWidget* CreateControl(QWidget* parent, const std::string& style, QPoint& pos) const = 0;
};

class IXComposer {
public:
  virtual ~IXComposer() = default;
  virtual IXComposer& Clear() = 0;
  virtual IXComposer& SetStyle(const std::string& name) = 0;
  virtual IXComposer& Add(const IXComposable& item) = 0;
  virtual IXComposer& NewLine() = 0;
  virtual IXComposer& Skip(int pixels) = 0;  // not scaled
  virtual IXComposer& Skip1() = 0;
  virtual IXComposer& Skip5() = 0;
  virtual IXComposer& Skip8() = 0;
  virtual IXComposer& Skip20() = 0;
  virtual IXComposer& FitParent() = 0;
  virtual int Widest() const = 0;
};

using TXComposeMethod = std::function<void(IXComposer&)>;

// A label with the text and a space after it, 5 (scaled) below the line's top.
class TXComposableLabel : public IXComposable {
public:
  explicit TXComposableLabel(QString text, std::optional<QFont> font = std::nullopt)
      : FText(std::move(text)), FFont(std::move(font)) {}
  QWidget* CreateControl(QWidget* parent, const std::string& style, QPoint& pos) const override;

private:
  QString FText;
  std::optional<QFont> FFont;
};

// A link label (web or mail address, or an action number), 5 below the line's top.
class TXComposableLinkLabel : public IXComposable {
public:
  TXComposableLinkLabel(QString text, std::string address) : FText(std::move(text)), FAddress(std::move(address)) {}
  TXComposableLinkLabel(QString text, int32_t action) : FText(std::move(text)), FAction(action) {}
  QWidget* CreateControl(QWidget* parent, const std::string& style, QPoint& pos) const override;

private:
  QString FText;
  std::string FAddress;
  int32_t FAction = 0;
};

// A paragraph of rich text (our own wording) whose links open the web or mail address they name
// and are reachable by Tab; with wrap set it breaks into lines rather than running off the area.
class TXComposableParagraph : public IXComposable {
public:
  explicit TXComposableParagraph(QString html, bool wrap = false) : FHtml(std::move(html)), FWrap(wrap) {}
  QWidget* CreateControl(QWidget* parent, const std::string& style, QPoint& pos) const override;

private:
  QString FHtml;
  bool FWrap;
};

class TXComposer : public QObject, public IXComposer {
public:
  TXComposer() = default;
  ~TXComposer() override;
  TXComposer(const TXComposer&) = delete;
  TXComposer& operator=(const TXComposer&) = delete;

  // Empties the list, sets origin and current position, the widest x to 0, and the parent.
  void Attach(QWidget* parent, QPoint origin);

  IXComposer& Clear() override;
  IXComposer& SetStyle(const std::string& name) override;
  IXComposer& Add(const IXComposable& item) override;
  IXComposer& NewLine() override;
  IXComposer& Skip(int pixels) override;
  IXComposer& Skip1() override;
  IXComposer& Skip5() override;
  IXComposer& Skip8() override;
  IXComposer& Skip20() override;
  IXComposer& FitParent() override;
  int Widest() const override { return FWidest; }

  QWidget* Parent() const { return FParent; }
  QPoint Origin() const { return FOrigin; }
  QPoint Position() const { return FPos; }
  const std::string& Style() const { return FStyle; }
  std::vector<QWidget*> Controls() const;

protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

private:
  // What was composed, kept so that the lines can be laid out again.
  struct TStep {
    enum TKind { Control, NewLine, Skip } Kind;
    QPointer<QWidget> Widget;  // Control
    int Offset = 0;            // Control: below the line's top; Skip: pixels
  };
  void Apply(const TStep& step);
  void Relayout();
  void Down(int pixels);
  QPointer<QWidget> FParent;
  QPoint FOrigin, FPos;
  int FWidest = 0;
  int FLineHeight = 0;  // the tallest control of the current line, below the line's top
  std::string FStyle;
  std::vector<TStep> FSteps;
  bool FFitted = false;  // FitParent was asked: a relayout fits again
};

}  // namespace XLumen
