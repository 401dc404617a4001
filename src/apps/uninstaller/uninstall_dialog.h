// The uninstall window: a banner with the page title, three pages (welcome, progress, left-over
// folders) and Next / Cancel. Next closes the running product, runs the removal and shows what is
// left; Delete and Delete All remove left-over folders after asking.
#pragma once

#include <QLabel>

#include <string>
#include <utility>
#include <vector>

#include "apps/uninstaller/install_item.h"
#include "ui/forms.h"
#include "ui/message_box.h"

class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

namespace XInstall {

class TXUninstallEngine;

// A label drawn with a shadow one pixel below and to the right.
class TXEffectLabel : public QLabel {
public:
  using QLabel::QLabel;
  QColor ShadowColor = Qt::black;

protected:
  void paintEvent(QPaintEvent* e) override;
};

// Message box results (Delete and Cancel of the deletion question answer 6 and 7).
enum : int { mrOK = 1, mrCancel = 2, mrDelete = 6 };

class TXUninstallDlg : public XLumen::TXWinForm {
public:
  explicit TXUninstallDlg(TXUninstallEngine& engine, QWidget* parent = nullptr);
  ~TXUninstallDlg() override;

  int PageIndex() const;
  void ShowPage(int page);
  void Localize() override;

  // Next on page 0: close the product, remove, show page 2.
  void Next();
  void DeleteSelected();
  void DeleteAll();
  // Rebuilds the tree of left-over folders (fully expanded).
  void RefreshTree();

  // The framework's message box with the caption of a key, in the current language.
  int MessageBox(const std::string& text, const std::string& titleKey, const XLumen::TXIcon& icon,
                 XLumen::TXCommandFrameClass frame, int defaultTag);

  // The controls, by their form names.
  QWidget* TopPanel;
  QLabel* TopImage;
  TXEffectLabel* PageLabel;
  QStackedWidget* Pages;
  QLabel* WelcomeTitleLabel;
  QLabel* WelcomeDefaultLabel;
  QLabel* SectionLabel;
  QProgressBar* UndoProgressBar;
  QLabel* FinishLabel;
  QTreeWidget* FilesTree;
  QPushButton* DeleteBtn;
  QPushButton* DeleteAllBtn;
  QPushButton* NextBtn;
  QPushButton* CancelBtn;

protected:
  void closeEvent(QCloseEvent* e) override;
  void reject() override;

private:
  void Progress(TXUISection section, int percent, const std::string& text);
  bool DeleteFolder(const std::string& path);
  void AddTreeNode(QTreeWidgetItem* parent, const std::string& path, int depth, int& budget);
  TXUninstallEngine& FEngine;
  int FListener = -1;
  bool FLeftOvers = false;
};

}  // namespace XInstall
