// The news panels: one panel per entry (picture, RTF text rendered into a picture, action
// controls), in group panels stacked in a white scroll box. Lengths are design pixels at 96
// pixels per inch, scaled for the desktop.
#pragma once

#include <QFrame>
#include <QLabel>
#include <QScrollArea>
#include <functional>
#include <vector>

#include "net/news_entries.h"

namespace XNet {

enum class TXLinkAlign { talImage, talText };

// The RTF text laid out at the given width into a 24-bit picture (null for empty or unreadable RTF).
QImage RenderRtf(const std::string& rtf, int width);

class TXITocPanel : public QFrame {
  Q_OBJECT
public:
  TXITocPanel(TXTocItem* entry, TXLinkAlign align, QWidget* parent = nullptr);
  TXTocItem* Entry() const { return FEntry; }
  // Lays the panel out at a width; answers its height.
  int Arrange(int width);
  QLabel* Picture = nullptr;
  QLabel* Text = nullptr;
  std::vector<QWidget*> Controls;  // one per action, in order

signals:
  void ActionClicked(TXITocPanel* panel, TXTocActionItem* action);

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  TXTocItem* FEntry;
  TXLinkAlign FAlign;
  QImage FPicture;
  std::string FRtf;
};

class TXITocPanels : public QScrollArea {
  Q_OBJECT
public:
  explicit TXITocPanels(QWidget* parent = nullptr);
  TXLinkAlign LinkAlign = TXLinkAlign::talText;
  int Columns = 0;  // 0: as many as fit
  bool FullWidth = true;
  // Raised for an action the panels do not handle themselves.
  std::function<void(TXITocPanel*, TXTocItem*, TXTocActionItem*)> OnTocAction;
  // Runs a download action (set by the dialog when a network engine is present).
  std::function<void(TXTocItem*, TXTocActionItem*)> OnDownload;

  // Builds the group panels; answers how many there are.
  int Build(TXTocCollection& entries, TXTocGroupCollection& groups, bool showGroups);
  void Clear();
  int GroupCount() const { return static_cast<int>(FGroups.size()); }
  std::vector<TXITocPanel*> Panels() const;
  void Relayout();
  // Runs an action as a click on its control would.
  void RunAction(TXITocPanel* panel, TXTocActionItem* action);

protected:
  void resizeEvent(QResizeEvent* e) override;

private:
  struct Group {
    QFrame* Box;
    QLabel* Header;
    std::vector<TXITocPanel*> Panels;
  };
  TXTocCollection* FEntries = nullptr;
  TXTocGroupCollection* FGroupList = nullptr;
  bool FShowGroups = true;
  std::vector<Group> FGroups;
  QWidget* FContent;
};

}  // namespace XNet
