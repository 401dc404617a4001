// The X3F recogniser (Sigma's raw): the "FOVb" header with the picture size, and the section
// directory ("SECd") that the file's last four bytes point to.
#pragma once

#include "recovery/recognisers.h"

namespace XDR {

class TXDRScanFormatX3F : public TXDRScanFormat {
  XDR_FORMAT_CLASS(TXDRScanFormatX3F, TXDRScanFormat)
  // The directory must end just before the last four bytes of the found file, and its sections
  // lie before it.
  int64_t FindEnd(XCore::TXSearch& search, int64_t start) override;
  bool Check(XCore::TXSearch& search, int64_t start) override;
};

}  // namespace XDR
