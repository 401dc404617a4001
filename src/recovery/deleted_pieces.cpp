// Deleted files in pieces. See deleted_pieces.h.
#include "recovery/deleted_pieces.h"

#include "io/card_streams.h"
#include "recovery/carving_starts.h"
#include "recovery/jpeg_end.h"
#include "recovery/jpeg_fragments.h"
#include "recovery/jpeg_recogniser.h"
#include "recovery/quicktime_interleave.h"
#include "recovery/quicktime_pieces.h"
#include "recovery/quicktime_recogniser.h"

namespace XDR {

using XCore::TXBlocks;

namespace {
// The format is told by the recogniser's dynamic type, so a subclass of the JPEG or movie
// recogniser counts as that format too.
bool IsJpeg(const TXDRScanFormat& rec) { return dynamic_cast<const TXDRScanFormatJPG*>(&rec) != nullptr; }
bool IsMovie(const TXDRScanFormat& rec) { return dynamic_cast<const TXDRScanFormatMOV*>(&rec) != nullptr; }
}  // namespace

bool XCanPlacePieces(const TXDRScanFormat& rec) { return IsJpeg(rec) || IsMovie(rec); }

// Every format that is not a JPEG gets the movie window, whether or not its pieces can be placed.
int64_t XDeletedPieceWindow(const TXDRScanFormat& rec) { return IsJpeg(rec) ? kJpegGapWindow : kMovieGapWindow; }

bool XDeletedDataFails(const TXDRScanFormat& rec, XPlatform::TStream& disk, const TXBlocks& blocks,
                       const std::function<bool()>& stopped) {
  // A misplaced-data flag decides for any format before the JPEG test, so for a movie it is the
  // only way to fail.
  if (rec.DataMisplaced) return true;
  // Formats other than JPEG, and JPEGs shorter than 4 bytes, pass here.
  if (!IsJpeg(rec) || blocks.TotalSize < 4) return false;
  XCore::TXBlockStream bytes(&disk, blocks);
  uint8_t tail[2] = {};
  // Nearly every whole JPEG ends in its EOI marker: only the others cost a decode.
  if (XCore::ReadAt(bytes, tail, 2, blocks.TotalSize - 2) && tail[0] == 0xFF && tail[1] == 0xD9) return false;
  // An end at zero or before means no clean end was found.
  return XDecodeJpegEnd(bytes, 0, blocks.TotalSize, stopped).End <= 0;
}

TXBlocks XPlaceDeletedPieces(const TXDRScanFormat& rec, XPlatform::TStream& disk, const TXBlocks& runs, int64_t granule,
                             int64_t size, const std::function<bool()>& stopped) {
  // The runs must hold at least size bytes: runs of 98,304 bytes for a 100,000-byte file give
  // nothing.
  if (size <= 0 || granule <= 0 || runs.TotalSize < size) return {};
  // Tells the joiners where 16 bytes begin some other file known to carving, so a piece is not
  // taken from inside another file.
  const auto otherStart = [&disk](int64_t at) {
    uint8_t head[16] = {};
    return XCore::ReadAt(disk, head, sizeof head, at) && !XCarvingStartAt(head, sizeof head).empty();
  };
  if (IsJpeg(rec)) {
    // The clusters other files claim left out, the free ones may hold it in a row.
    XCore::TXBlockStream bytes(&disk, runs);
    const TXJpegDecodeEnd end = XDecodeJpegEnd(bytes, 0, size, stopped);
    // The decode ran clean to exactly size, so the file lies in order through the unclaimed free
    // clusters.
    if (end.End == size) return XSliceBlocks(runs, 0, size);
    // With less than one granule decoded clean there is no first piece to join the rest to.
    if (end.CleanBytes < granule) return {};
    return XJoinJpegPieces(disk, runs, granule, end, otherStart, stopped, size);
  }
  if (IsMovie(rec)) {
    const TXBlocks movie = XCarveMovie(disk, runs, granule, otherStart, stopped);
    // A carved movie is taken only when it comes to exactly the entry's size; any other size falls
    // through to nothing.
    if (movie.TotalSize == size) return movie;
  }
  return {};
}

}  // namespace XDR
