// The main wizard window: the header panel (page caption and progress over a painted strip), the
// page area, and the button bar (About, Back, Next, Cancel, Help). The window raises what the user
// does as notifications and asks its observers before it closes, resizes or maximizes.
#pragma once

#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QWidget>

#include "core/notifications.h"
#include "ui/composer.h"
#include "wizard/page_states.h"

namespace XDR {

class TXWizTopPanel : public QWidget {
  Q_OBJECT
public:
  explicit TXWizTopPanel(QWidget* parent = nullptr);
  void SetPageCaption(const QString& caption);
  QString PageCaption() const { return FCaption; }
  void SetShowProgress(bool on);
  bool ShowProgress() const { return !FProgress->isHidden(); }
  void SetProgress(int position);
  int Progress() const { return FProgress->value(); }
  void SetPictures(const QImage& tile, const QImage& top);
  // The painted background (tile repeated leftwards from the top picture at the right edge).
  QImage PaintBackground(QSize size) const;

protected:
  void resizeEvent(QResizeEvent* e) override;

private:
  void PlaceProgress();
  QLabel* FImage;
  QString FCaption;  // whole; the label shows it shortened to the room left of the card
  QLabel* FLabel;
  QProgressBar* FProgress;
  QImage FTile, FTop;
};

class TXDPRFrm : public QWidget, public IXWizardDock {
  Q_OBJECT
public:
  explicit TXDPRFrm(QWidget* parent = nullptr);
  ~TXDPRFrm() override;

  XCore::TXObservable* Observable() const { return FObservable; }
  QWidget* PageArea() override { return MainPanel; }
  // Sets the title and the About and Help captions.
  void Localize();
  // Page changes: whether the page lets the window be resized.
  void ApplyResizeRule();
  // Tab goes through the page first, then the commands from left to right (the pages are made
  // after the commands, which would otherwise come first).
  void PutCommandsLastInTabOrder();
  void ShowNormal640();
  void ShowMaximizedForPage();

  // Notifications the window takes.
  void OnHeader(XCore::IXNotification* n);
  void OnButton(XCore::IXNotification* n);
  void OnProgress(XCore::IXNotification* n);
  // Asks the observers first; false when one refused.
  bool RequestAction(int32_t action);
  // Closes without asking (the application is ending).
  void Terminate();

  TXWizTopPanel* TopPanel;
  QWidget* MainPanel;
  QWidget* CommandPanel;
  QWidget* ComposerArea;
  QPushButton* AboutBtn;
  QPushButton* BackBtn;
  QPushButton* NextBtn;
  QPushButton* CancelBtn;
  QPushButton* HelpBtn;
  XLumen::TXComposer XComposer;  // lays out the skin's decoration

protected:
  void closeEvent(QCloseEvent* e) override;
  void changeEvent(QEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

private:
  void Raise(const XCore::XRef<XCore::IXNotification>& n) { FObservable->Notify(n); }
  void CancelClicked();
  XCore::TXObservable* FObservable;
  bool FTerminating = false;
  bool FReverting = false;
  QPoint FPlace;  // where the window was before a page maximised it
  bool FHavePlace = false;
};

}  // namespace XDR
