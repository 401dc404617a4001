// The deep scan's parsers on hostile bytes: the format starts, the JPEG decode to its end (whole,
// drawing its thumbnail, and header only), the search for a JPEG's second piece and a movie
// carved whole or in pieces (its seed: two recordings written in turns), with 512-byte granules.
// Ends must lie inside the input; carved files must be made of the input's own intervals.
#include <cstdint>
#include <cstdlib>

#include "io/block_intervals.h"
#include "platform/stream.h"
#include "recovery/carving_starts.h"
#include "recovery/jpeg_end.h"
#include "recovery/jpeg_fragments.h"
#include "recovery/quicktime_pieces.h"
#include "recovery/recognisers.h"

namespace {

void MustLieInside(const XCore::TXBlocks& file, size_t size) {
  for (const XCore::TXBlock& b : file)
    if (b.Offset < 0 || b.Size <= 0 || b.Offset + b.Size > int64_t(size)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  XDR::XCarvingStartAt(data, size);
  XDR::XCouldContinueJpeg(data, size);
  XPlatform::TBytesStream stream(data, size);
  XCore::TXBlocks runs;
  runs.Add(0, int64_t(size) / 512 * 512);
  if (!runs.Empty()) {
    // Every other granule begins a file of its own: the break's choice is exercised too.
    MustLieInside(XDR::XCarveMovie(stream, runs, 512, [](int64_t at) { return at / 512 % 2 == 1; }, {}), size);
  }
  const XDR::TXJpegDecodeEnd end = XDR::XDecodeJpegEnd(stream, 0, int64_t(size));
  if (end.End > int64_t(size) || end.CleanBytes > int64_t(size) || end.CleanBytes < 0) std::abort();
  // Drawing the thumbnail changes nothing of the decision, and draws only for a clean decode.
  const XDR::TXJpegDecodeEnd drawn = XDR::XDecodeJpegEnd(stream, 0, int64_t(size), {}, false, XDR::ThumbnailSize);
  const QSize fit = XDR::FitPictureSize(QSize(drawn.Width, drawn.Height), XDR::ThumbnailSize);
  if (drawn.End != end.End || (!drawn.Picture.isNull() && (drawn.End < 0 || drawn.Picture.size() != fit)))
    std::abort();
  const XDR::TXJpegDecodeEnd header = XDR::XDecodeJpegEnd(stream, 0, int64_t(size), {}, true);
  if (header.End != -1 || header.CleanBytes > int64_t(size)) std::abort();
  if (end.End < 0 && end.CleanBytes >= 512)
    MustLieInside(XDR::XJoinJpegPieces(stream, runs, 512, end, [](int64_t) { return false; }, {}), size);
  return 0;
}
