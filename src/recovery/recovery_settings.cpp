/*
 * Creates and frees the settings' owned file-type list, and Reset restores the list options to
 * thumbnails with no sort and enables every file type.
 */
#include "recovery/recovery_settings.h"
#include "core/publishing.h"

namespace XDR {

using namespace XCore;

X_REGISTER_CLASS(TXCustomDRIni)
X_PUBLISHED(TXDPRLIni) {
  p.Prop("ShowThumbnails", &TXDPRLIni::ShowThumbnails).Default(true);
  p.Prop("Sort", &TXDPRLIni::Sort).Default(0);
  p.Prop("SortColumn", &TXDPRLIni::SortColumn).Default(0);
}

TXCustomDRIni::~TXCustomDRIni() { XFree(FFileTypes); }

void TXCustomDRIni::Initialize() {
  TXAIni::Initialize();
  FFileTypes = XCreate<TXDRFileTypes>();
}

void TXCustomDRIni::Reset() {
  TXAIni::Reset();
  ShowThumbnails = true;
  Sort = 0;
  SortColumn = 0;
  // The check covers a Reset that comes before Initialize.
  if (FFileTypes) FFileTypes->SetAll();
}

}  // namespace XDR
