// The found files, shared by the scanning page (files appear as the scan finds them) and the found
// files page (the user checks what to restore): thumbnails or details, sorting, Check All.
#pragma once

#include <QComboBox>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTreeView>

#include "wizard/found_files_model.h"
#include "wizard/frames.h"

namespace XDR {

// How a page shows the row of the whole-card search: offered with its estimate (the found files
// page), or under way with the time left (the search itself).
class TXDRCardSearchAspect : public XCore::TXDialogInitPageDataAspect {
  X_CLASS(TXDRCardSearchAspect, XCore::TXDialogInitPageDataAspect)
  explicit TXDRCardSearchAspect(bool searching = false) : Searching(searching) {}
  bool Searching;
};
// The user asked for the search of the whole card.
class TXDRSearchCardActionAspect : public XCore::TXCustomAspect {
  X_CLASS(TXDRSearchCardActionAspect, XCore::TXCustomAspect)
};

// A duration as the search's estimate says it: "less than a minute", "about 1 minute", "about 7 minutes".
QString XMinutesText(double seconds);
// Whether the whole-card search is on offer: the scan left something to read and no search of
// this card has gone to its end.
bool XCardSearchOffered(TXDREngineBase* engine);

class TXDRImagesFrm : public TXCustomDRFrame {
  Q_OBJECT
public:
  explicit TXDRImagesFrm(TXDREngineBase* engine, QWidget* parent = nullptr);

  void InitFrame() override;
  void Localize() override;
  void DataChanged(XCore::IXNotification* n) override;
  // A found file from the view gear.
  void AddFile(XCore::IXNotification* n);

  // Header click: none, ascending, descending, none again.
  void HeaderClicked(int column);
  void SortBoxChanged(int index);
  void ShowThumbnails(bool on);
  // The scan's progress (thousandths): the time left of a search of the whole card.
  void Progress(XCore::IXNotification* n);

  TXFoundFilesModel* Model;
  QGroupBox* FoundGroupBox;
  QLabel* Label1;
  QLabel* SortLabel;
  QLabel* LegendLabel;  // what "!" and a red name mean
  QPushButton* SearchCardBtn;
  QLabel* TimeLeftLabel;
  QComboBox* SortComboBox;
  QPushButton* CheckAllBtn;
  QPushButton* UncheckAllBtn;
  QRadioButton* ShowThnBtn;
  QRadioButton* ShowDetailsBtn;
  QStackedWidget* FilesPanel;
  QListView* ThumbView;
  QTreeView* DetailView;
  bool PreviewOn = false;
  QColor ListBackground;

protected:
  void changeEvent(QEvent* e) override;

private:
  void ShowCardSearch(bool searching);
  void ShowSort();
  bool FSearching = false;
  QElapsedTimer FSearchClock;
  void FitThumbnailGrid();
};

}  // namespace XDR
