// The CRW recogniser (Canon's raw before CR2): a CIFF heap, whose table of entries is found through
// the offset in the file's last four bytes.
#pragma once

#include "recovery/recognisers.h"

namespace XDR {

class TXDRScanFormatCRW : public TXDRScanFormat {
  XDR_FORMAT_CLASS(TXDRScanFormatCRW, TXDRScanFormat)
  // The heap runs to the end of the found file: its table, read from there, must end just before
  // the last four bytes and its entries lie inside the heap.
  int64_t FindEnd(XCore::TXSearch& search, int64_t start) override;
  bool Check(XCore::TXSearch& search, int64_t start) override;
};

}  // namespace XDR
