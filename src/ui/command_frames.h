// Command frames: the row of one to three buttons at the bottom of a dialog. A button's Tag is the
// result it gives; a click with a result above 0 ends the window that holds the frame (an older
// dialog component through its handler, a modal form with that result, a modeless one is hidden,
// the main form is closed).
//
//   auto* frame = XNewFrame<TXCmdStopContinue>(panel);  // captions from the language table
//   frame->SetDefault(7);                                 // Continue is the default button
//   frame->CheckTag = 6; frame->LinkCheckBox(box);        // Stop only while the box is ticked
//
// Buttons are 75 x 23 (at 96 pixels per inch) 6 from the top, anchored to the right. Captions too
// wide for that widen every button to the same width.
#pragma once

#include <QFrame>
#include <QPushButton>
#include <QString>
#include <string>
#include <vector>

class QCheckBox;

namespace XLumen {

class TXButton : public QPushButton {
  Q_OBJECT
public:
  explicit TXButton(QWidget* parent = nullptr) : QPushButton(parent) {}
  int Tag = 0;
};

// Something that closes its window itself and may translate a frame's results (an older dialog
// component). A window that has one names it with the dynamic property "xCommandHandler".
class IXCommandHandler {
public:
  virtual ~IXCommandHandler() = default;
  // The result to use for a clicked tag; 0 keeps the tag.
  virtual int TranslateResult(int tag) { return 0; }
  virtual void CloseWithResult(int result) = 0;
};
inline constexpr const char* kCommandHandlerProperty = "xCommandHandler";

class TXCommandFrame : public QFrame {
  Q_OBJECT
public:
  explicit TXCommandFrame(QWidget* parent = nullptr, bool scaled = true);
  ~TXCommandFrame() override;

  IXCommandHandler* Handler = nullptr;
  int CheckTag = -1;
  QWidget* ParentForm() const { return window(); }
  bool Scaled() const { return FScaled; }

  // Creation steps, in order (run by XNewFrame).
  virtual void ButtonCreated(TXButton* button) {}
  virtual void CreateButtons() {}
  virtual void SetCaptions() {}
  virtual void FrameCreated() {}
  void Construct();

  const std::vector<TXButton*>& Buttons() const { return FButtons; }
  TXButton* ButtonByTag(int tag) const;  // the first with that tag, or null
  // The button Esc clicks; null when the frame has none.
  TXButton* CancelButton() const;
  // The first button with the tag becomes the default (none: no default button); the tab order
  // starts there (at the first button when none has it) and wraps around.
  void SetDefault(int tag);
  // The button whose tag is CheckTag is enabled exactly while the box is ticked.
  void LinkCheckBox(const QCheckBox* box);
  // The frame's messages, each to the first button with the tag.
  void SetButtonVisible(int tag, bool visible);
  void SetButtonEnabled(int tag, bool enabled);
  void SetButtonTag(int tag, int newTag);

  int ButtonWidth() const { return FButtonWidth; }
  // The width the buttons need with their margins.
  int RequiredWidth() const;
  int LastResult() const { return FLastResult; }
  // In layouts: as wide as the buttons need, as high as designed.
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

signals:
  void Clicked(int result);

protected:
  TXButton* AddButton();
  // Caption and tag of button i, then (after the last) FitButtons.
  void SetButton(int index, const QString& caption, int tag);
  void SetCancelIndex(int index) { FCancelIndex = index; }
  // Every button takes the width of the widest caption (at least 75).
  void FitButtons();
  int S(int v) const;  // scaled when the frame is
  void resizeEvent(QResizeEvent* e) override;
  virtual void OnButtonClick(TXButton* button);

private:
  void Layout();
  std::vector<TXButton*> FButtons;
  int FCancelIndex = -1;
  int FButtonWidth = 0;
  bool FFitted = false;
  bool FScaled;
  bool FConstructed = false;
  int FLastResult = 0;
};

template <class F, class... A>
F* XNewFrame(A&&... args) {
  F* f = new F(std::forward<A>(args)...);
  f->Construct();
  return f;
}

// A command frame class, as message boxes take it: XFrameClass<TXCmdOK>.
using TXCommandFrameClass = TXCommandFrame* (*)(QWidget* parent);
template <class F>
TXCommandFrame* XMakeFrame(QWidget* parent) {
  return XNewFrame<F>(parent);
}
template <class F>
inline constexpr TXCommandFrameClass XFrameClass = &XMakeFrame<F>;

// --- the frames with one, two and three buttons --------------------------------------------------

class TXCmdOK : public TXCommandFrame {
  Q_OBJECT
public:
  using TXCommandFrame::TXCommandFrame;
  void CreateButtons() override;
  void SetCaptions() override;  // OK (1)
};

class TXCmdClose : public TXCmdOK {
  Q_OBJECT
public:
  using TXCmdOK::TXCmdOK;
  void SetCaptions() override;  // Close (1)
};

class TXCmd2ButtonFrame : public TXCommandFrame {
  Q_OBJECT
public:
  using TXCommandFrame::TXCommandFrame;
  void CreateButtons() override;
};

class TXCmd3ButtonFrame : public TXCommandFrame {
  Q_OBJECT
public:
  using TXCommandFrame::TXCommandFrame;
  void CreateButtons() override;
};

class TXCmdStopContinue : public TXCmd2ButtonFrame {
  Q_OBJECT
public:
  using TXCmd2ButtonFrame::TXCmd2ButtonFrame;
  void SetCaptions() override;  // Stop (6), Continue (7); Esc: Continue
};

class TXCmdBackExit : public TXCmd2ButtonFrame {
  Q_OBJECT
public:
  using TXCmd2ButtonFrame::TXCmd2ButtonFrame;
  void SetCaptions() override;  // Back (1), Exit (2); Esc: Exit
};

class TXCmdRunOpenFolderCancel : public TXCmd3ButtonFrame {
  Q_OBJECT
public:
  using TXCmd3ButtonFrame::TXCmd3ButtonFrame;
  void SetCaptions() override;  // Run (1), Open Folder (6), Cancel (2); Esc: Cancel
};

class TXCmdOpenOpenFolderCancel : public TXCmd3ButtonFrame {
  Q_OBJECT
public:
  using TXCmd3ButtonFrame::TXCmd3ButtonFrame;
  void SetCaptions() override;  // Open (1), Open Folder (6), Cancel (2); Esc: Cancel
};

class TXCmdLearnMoreStopContinue : public TXCmd3ButtonFrame {
  Q_OBJECT
public:
  using TXCmd3ButtonFrame::TXCmd3ButtonFrame;
  std::string WebAddress;       // opened by "Learn More..." when set
  void SetCaptions() override;  // Learn More... (0), Stop (6), Continue (7); Esc: Continue

protected:
  void OnButtonClick(TXButton* button) override;
};

}  // namespace XLumen
