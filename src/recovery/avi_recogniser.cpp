// The AVI recogniser.
#include "recovery/avi_recogniser.h"

#include "core/error_records.h"
#include "io/byte_search.h"
#include "recovery/recogniser_reads.h"
#include "recovery/riff_chunks.h"

namespace XDR {

using XCore::TXSearch;

int64_t TXDRScanFormatAVI::FindEnd(TXSearch& search, int64_t start) {
  try {
    TRiffHeader header;
    if (!ReadRiffHeader(StrictReader(search), start, false, header) || !header.FormIs("AVI ")) return -1;
    // A declared size of zero is taken as no file.
    if (header.Size == 0) return -1;
    // The end is inclusive: Size 100 at start 0 gives 108 bytes, ending at offset 107.
    return start + int64_t(header.Size) + 7;  // the 8-byte header and the size it declares
  } catch (...) {
    // A read that throws rejects the candidate after XCheckError.
    XCore::XCheckError();
    return -1;
  }
}

bool TXDRScanFormatAVI::Check(TXSearch& search, int64_t start) { return FindEnd(search, start) >= 0; }

}  // namespace XDR
