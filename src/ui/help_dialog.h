// The help dialog: a rich-text document (the program help, the card help, the licence) in a
// read-only view whose links open in the browser or mail program, and a Close button.
//
//   auto* help = XCreate<TXHelpDialog>(owner);
//   help->Options()->Caption = "Help";
//   help->Data()->LoadFromStream(".rtf", rtfStream);   // or help->LoadLanguageItem("dprhelp")
//   help->Execute();
#pragma once

#include <QString>
#include <string>

#include "formats/stored_data.h"
#include "ui/command_frames.h"
#include "ui/dialog.h"

class QTextBrowser;

namespace XLumen {

class TXHelpDialogOptions : public TXDialogOptions {
  X_CLASS(TXHelpDialogOptions, TXDialogOptions)
  using TXDialogOptions::TXDialogOptions;
  std::string Caption;  // empty: the standard "Help" text
};

class TXHelpFrm : public TXDialogForm {
  Q_OBJECT
public:
  explicit TXHelpFrm(QWidget* parent = nullptr);
  QTextBrowser* HelpRichEdit = nullptr;
  TXButton* CloseBtn = nullptr;
  TXButton* SaveBtn = nullptr;  // hidden
  QString SaveFilter;           // for the save dialog

  void Localize() override;
  void SetOptions(XCore::TXPersistent* options) override;
  void SetData(XCore::TXPersistent* data) override;
  // A link clicked in the text: "mailto:" addresses go to the mail program, others to the browser.
  void OpenLink(const QString& address);
};

// Over a stream object that someone else owns (set with SetDocument).
class TXCustomHelpDialog : public TXDialog<TXHelpDialogOptions, XCore::TXStreamObject, TXHelpFrm> {
  X_CLASS(TXCustomHelpDialog, TXDialogBase)
  using TXDialog::TXDialog;
  void CreateParts() override;
  void SetDocument(XCore::TXStreamObject* document) { FDocument = document; }
  XCore::TXPersistent* Document() const { return FDocument ? FDocument : DataObject(); }
  void PutData() override;

private:
  XCore::TXStreamObject* FDocument = nullptr;
};

// Creates and owns the stream object that holds the document.
class TXHelpDialog : public TXCustomHelpDialog {
  X_CLASS(TXHelpDialog, TXCustomHelpDialog)
  using TXCustomHelpDialog::TXCustomHelpDialog;
  void CreateParts() override;
  // The current language's item of that name becomes the ".rtf" document; false (and no
  // document) when the language has no such item.
  bool LoadLanguageItem(const std::string& name);
};

}  // namespace XLumen
