// The uninstall window: a banner with the page title, three pages (welcome, progress, left-over
// folders) and Next / Cancel. Next closes the running product, runs the removal and shows what is
// left; Delete and Delete All remove left-over folders after asking.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QMessageBox>

#include <string>
#include <utility>
#include <vector>

#include "apps/uninstaller/install_item.h"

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

// Message box results.
enum : int { mrOK = 1, mrCancel = 2, mrDelete = 6, mrDeleteCancel = 7 };

class TXUninstallDlg : public QDialog {
public:
  explicit TXUninstallDlg(TXUninstallEngine& engine, QWidget* parent = nullptr);
  ~TXUninstallDlg() override;

  int PageIndex() const;
  void ShowPage(int page);
  void Localize();

  // Next on page 0: close the product, remove, show page 2.
  void Next();
  void DeleteSelected();
  void DeleteAll();
  // Rebuilds the tree of left-over folders (fully expanded).
  void RefreshTree();

  // A message box with keyed captions; buttons are (caption key, result); answers the result of
  // the button pressed (the last one's when the box is closed).
  int MessageBox(const std::string& text, const std::string& title, QMessageBox::Icon icon,
                 const std::vector<std::pair<std::string, int>>& buttons);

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
