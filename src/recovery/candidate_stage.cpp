/*
 * Carries a candidate file from its recogniser check to its delivery. TXDRWorkerSite forwards each
 * progress call to the worker's progress object when there is one, and sends each found file to
 * the worker inside a notification. XCheckCandidate fills the date taken, creates the recogniser
 * chosen by the extension and, for a deciding check, accepts the file, rejects it, re-places its
 * pieces or marks it incomplete. XRecogniserStep adds the thumbnail on the scan thread. Conclude
 * instead hands checked items with their picture bytes to a picture pool, made on first use, which
 * reports them through the same site; FinishPictures drains what the pool still holds and
 * DiscardPictures drops it.
 */
#include "recovery/candidate_stage.h"

#include <algorithm>

#include "core/application.h"
#include "core/error_records.h"
#include "core/notifications.h"
#include "io/byte_search.h"
#include "io/card_streams.h"
#include "recovery/date_taken.h"
#include "recovery/deleted_pieces.h"
#include "recovery/picture_bytes.h"
#include "recovery/picture_decoders.h"
#include "recovery/recognisers.h"

namespace XDR {

using XCore::TXBlocks;
using XPlatform::TStream;

// --- the worker's site ------------------------------------------------------------------------

bool TXDRWorkerSite::IsTerminated() { return XCore::XIsShuttingDown() || (FWorker && FWorker->IsTerminated()); }
// Each progress call does nothing when there is no worker or the worker has no progress object;
// percent is narrowed to uint8_t.
void TXDRWorkerSite::BeginSection(int percent) {
  if (auto* p = Progress()) p->BeginSection(uint8_t(percent));
}
void TXDRWorkerSite::SetSteps(uint32_t steps) {
  if (auto* p = Progress()) p->SetSteps(steps);
}
void TXDRWorkerSite::Step() {
  if (auto* p = Progress()) p->Step();
}
void TXDRWorkerSite::SetPermille(uint16_t permille) {
  if (auto* p = Progress()) p->SetPermille(permille);
}
void TXDRWorkerSite::EndSection() {
  if (auto* p = Progress()) p->EndSection();
}
// Without a worker the found file goes nowhere. Otherwise the item is assigned into the aspect of
// a fresh notification whose sender is the worker, seen as a TXObject, and sent through the
// worker's Notify.
void TXDRWorkerSite::FoundFile(TXDRFileItem& item) {
  if (!FWorker) return;
  XCore::XRef<XCore::IXNotification> n =
      XCore::XCreateNotification<TXDRFoundFileAspect>(dynamic_cast<XCore::TXObject*>(FWorker));
  static_cast<TXDRFoundFileAspect*>(n->GetAspect())->Item->Assign(&item);
  FWorker->Notify(n);
}

// --- recognisers --------------------------------------------------------------------------------

bool XCheckCandidate(TXDRFileItem& item, bool deciding, TStream& disk, TXDRScanSite& site,
                     std::unique_ptr<TXDRScanFormat>& rec, const TXDRPieceSearch& pieces) {
  // rec is cleared first, so a rejection or an extension without a recogniser leaves it null; the
  // date is filled for every candidate, including those without a recogniser.
  rec.reset();
  XFillDateTaken(item, disk);
  TXDRScanFormatClass cls = FormatClassOfExtension(item.Extension);
  // With no recogniser the item is accepted as it stands, and its Dimensions are left untouched.
  if (!cls) return true;
  rec = cls->Create();
  if (deciding) {
    const std::function<bool()> stopped = [&site] { return site.IsTerminated(); };
    // check builds a fresh block stream over item.Blocks on each call, so after the piece search
    // has replaced Blocks, a second call tests the new placement.
    const auto check = [&] {
      XCore::TXBlockStream blocks(&disk, item.Blocks);
      XCore::TXSearch search(&blocks);
      search.Terminated = stopped;
      return rec->Check(search, 0);
    };
    if (!check()) return false;
    // Its structure holds but its data is elsewhere: the free clusters from its first on were not
    // all its own. Its pieces are searched for; not found, it is restored under a name that says
    // so, as a cut chain is.
    if (XCanPlacePieces(*rec) && XDeletedDataFails(*rec, disk, item.Blocks, stopped)) {
      if (stopped()) return false;  // cut short, not judged
      // The first placement is kept so that a failed piece search can put it back.
      const XCore::TXBlocks first = item.Blocks;
      // The pieces are accepted only if the search places them, the structural check passes on the
      // new blocks and the deeper data check no longer fails.
      if (pieces && pieces(item, *rec, stopped) && check() && !XDeletedDataFails(*rec, disk, item.Blocks, stopped)) {
        item.PiecesJoined = true;
      } else if (stopped()) {
        return false;
      } else {
        // Back on the first placement with a fresh recogniser, check runs again only so that the
        // recogniser's fields describe those blocks; its answer is ignored and the file is kept as
        // incomplete.
        item.Blocks = first;
        rec = cls->Create();
        check();
        item.Incomplete = true;
      }
    } else if (rec->DataMisplaced) {
      item.Incomplete = true;
    }
  } else {
    // A live file is never rejected here: the answer of CheckBlocks is not read.
    rec->CheckBlocks(disk, item.Blocks);
  }
  // The size comes from whichever recogniser ran last, so after the fallback it describes the
  // first placement.
  item.Dimensions = {rec->Width, rec->Height};
  return true;
}

namespace {
// The file's bytes for its picture; null (the thumbnail marked failed) when they cannot be held
// or read.
std::unique_ptr<TStream> PictureBytes(TXDRFileItem& item, TStream& disk) {
  if (auto bytes = XReadPictureBytes(item.Blocks, disk, XPictureNeedsHeadAndTail(item.Extension))) return bytes;
  item.SetThumbnailError();
  return nullptr;
}
}  // namespace

bool XRecogniserStep(TXDRFileItem& item, bool deciding, TStream& disk, TXDRScanSite& site, bool thumbnails,
                     const TXDRPieceSearch& pieces) {
  std::unique_ptr<TXDRScanFormat> rec;
  // A rejected candidate goes no further; with thumbnails off, all picture work is skipped.
  if (!XCheckCandidate(item, deciding, disk, site, rec, pieces)) return false;
  if (!thumbnails) return true;
  if (!XHasPicture(rec.get(), item.Extension)) {
    // With no recogniser the thumbnail status stays as it was; with a recogniser whose format has
    // no picture, the thumbnail counts as valid.
    if (rec) item.SetThumbnailValid();  // nothing to draw
    return true;
  }
  // Drawn on the scan thread. When the bytes cannot be read, PictureBytes has already marked the
  // thumbnail failed.
  if (auto bytes = PictureBytes(item, disk)) TXDRPicturePool::DrawThumbnail(item, rec.get(), *bytes);
  return true;
}

TXDRCandidateStage::~TXDRCandidateStage() = default;

bool TXDRCandidateStage::RunRecogniser(TXDRFileItem& item, bool deciding, TStream& disk, TXDRScanSite& site) {
  // A replacement step from the settings takes over entirely, ignoring Thumbnails and Pieces.
  if (Recogniser) return Recogniser(item, deciding, disk, site);
  return XRecogniserStep(item, deciding, disk, site, Thumbnails, Pieces);
}

bool TXDRCandidateStage::Conclude(std::unique_ptr<TXDRFileItem> item, bool deciding, TStream& disk,
                                  TXDRScanSite& site) {
  // Without the pool (a replacement step, thumbnails off, or no picture threads) the step runs
  // inline and the file is delivered at once.
  if (Recogniser || !Thumbnails || PictureThreads <= 0) {
    if (!RunRecogniser(*item, deciding, disk, site) && deciding) return false;  // a live file stays whatever its check says
    site.FoundFile(*item);
    return true;
  }
  std::unique_ptr<TXDRScanFormat> rec;
  if (!XCheckCandidate(*item, deciding, disk, site, rec, Pieces)) return false;
  std::unique_ptr<TStream> bytes;
  // A thumbnail drawn already (by the decode that validated the file) is not drawn again.
  if (XHasPicture(rec.get(), item->Extension) && !item->Status.Has(drThnValidated)) bytes = PictureBytes(*item, disk);
  else if (rec) item->SetThumbnailValid();
  // Without bytes the recogniser is dropped, so the pool is given nothing to draw for this item.
  if (!bytes) rec.reset();
  // The pool is made on the first pooled candidate and reused for every later one.
  if (!FPictures) FPictures = std::make_unique<TXDRPicturePool>(PictureThreads);
  // The pool takes ownership of the item, the recogniser and the bytes. Both callbacks hold site
  // by reference, so the site must outlive every call the pool makes to them.
  FPictures->Add(
      std::move(item), std::move(rec), std::move(bytes), [&site](TXDRFileItem& f) { site.FoundFile(f); },
      [&site] { return site.IsTerminated(); });
  return true;
}

void TXDRCandidateStage::FinishPictures(TXDRScanSite& site) {
  // Nothing was ever pooled, so there is nothing to deliver.
  if (!FPictures) return;
  FPictures->Finish([&site](TXDRFileItem& f) { site.FoundFile(f); }, [&site] { return site.IsTerminated(); });
}

void TXDRCandidateStage::DiscardPictures() {
  if (FPictures) FPictures->Discard();
}

bool XKeepReadable(TXDRFileItem& item, int64_t end) {
  // An empty list answers false. A list whose last interval ends at or before end is kept whole
  // and answers true; only that last interval's end is compared.
  if (item.Blocks.Empty() || item.Blocks.Last().Offset + item.Blocks.Last().Size <= end) return !item.Blocks.Empty();
  TXBlocks readable;
  for (const XCore::TXBlock& b : item.Blocks)
    if (b.Offset < end) readable.Add(b.Offset, std::min(b.Size, end - b.Offset));
  item.Blocks = readable;
  item.Incomplete = true;
  return !item.Blocks.Empty();
}

bool XContentLooksBlank(TStream& disk, const TXBlocks& blocks, bool& unreadable) {
  uint8_t buf[kContentTestBytes];
  // At most min(TotalSize, 4096) bytes are read, across as many intervals as they span: intervals
  // of 1,000 and 8,000 bytes give reads of 1,000 and then 3,096.
  int64_t want = std::min(blocks.TotalSize, kContentTestBytes), got = 0;
  unreadable = false;
  for (const XCore::TXBlock& b : blocks) {
    if (got >= want) break;
    int32_t n = int32_t(std::min(b.Size, want - got));
    if (b.Offset < 0 || !XCore::ReadAt(disk, buf + got, n, b.Offset)) {
      unreadable = true;  // beyond the end of the card
      return false;
    }
    got += n;
  }
  // An empty block list reads nothing and counts as blank, with unreadable false.
  if (got == 0) return true;
  // Only a single repeated value counts as blank; a mix of 0x00 and 0xFF bytes does not.
  bool zeros = std::all_of(buf, buf + got, [](uint8_t x) { return x == 0x00; });
  bool ones = std::all_of(buf, buf + got, [](uint8_t x) { return x == 0xFF; });
  return zeros || ones;
}

}  // namespace XDR
