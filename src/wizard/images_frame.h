// The found files, shared by the scanning page (files appear as the scan finds them) and the found
// files page (the user checks what to restore): thumbnails or details, sorting, Check All.
#pragma once

#include <QComboBox>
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

  TXFoundFilesModel* Model;
  QGroupBox* FoundGroupBox;
  QLabel* Label1;
  QLabel* SortLabel;
  QLabel* LegendLabel;  // what "!" and a red name mean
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
  void ShowSort();
  void FitThumbnailGrid();
};

}  // namespace XDR
