// The stage every scanner shares: the site a scan reports through (cancellation, progress, each
// found file), the recognisers' check of a candidate, and the candidate stage that checks it,
// draws its picture and delivers it in card order.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "core/workers.h"
#include "io/block_intervals.h"
#include "platform/stream.h"
#include "recovery/found_files.h"
#include "recovery/picture_pool.h"

namespace XDR {

// What the scan needs from its caller. The progress calls act on the caller's current progress
// section (thousandths, nested sections).
class TXDRScanSite {
public:
  virtual ~TXDRScanSite() = default;
  // The worker was told to stop, or the application is shutting down.
  virtual bool IsTerminated() = 0;
  virtual void BeginSection(int percent) = 0;
  virtual void SetSteps(uint32_t steps) = 0;
  virtual void Step() = 0;
  virtual void SetPermille(uint16_t permille) = 0;
  virtual void EndSection() = 0;
  // A candidate file, delivered at once on the scan thread.
  virtual void FoundFile(TXDRFileItem& item) = 0;
};

// The scan site of a scan thread: cancellation and progress through its worker (and the
// application shutting down); each found file travels in a TXDRFoundFileAspect delivered at once
// to the worker's observers.
class TXDRWorkerSite : public TXDRScanSite {
public:
  explicit TXDRWorkerSite(XCore::IXWorker* worker) : FWorker(worker) {}
  bool IsTerminated() override;
  void BeginSection(int percent) override;
  void SetSteps(uint32_t steps) override;
  void Step() override;
  void SetPermille(uint16_t permille) override;
  void EndSection() override;
  void FoundFile(TXDRFileItem& item) override;

private:
  XCore::IXProgress* Progress() const { return FWorker ? FWorker->GetProgress() : nullptr; }
  XCore::IXWorker* FWorker;
};

// The recogniser step for one candidate. deciding: a deleted or lost file, whose check decides;
// otherwise the check is informative. Sets Dimensions, Thumbnail and the thumbnail status; answers
// false to reject the file (only meaningful when deciding).
using TXDRRecogniserStep =
    std::function<bool(TXDRFileItem& item, bool deciding, XPlatform::TStream& disk, TXDRScanSite& site)>;

// Places a deleted file whose clusters from its first on failed the check of its data
// (deleted_pieces.h): true with item.Blocks replaced by the file's pieces. stopped: the scan was
// told to stop.
using TXDRPieceSearch =
    std::function<bool(TXDRFileItem& item, const TXDRScanFormat& rec, const std::function<bool()>& stopped)>;

// The recognisers' step: FormatClassOfExtension picks the class (none: the item stays as it is and
// is accepted); Check on a search over the file's intervals decides for deleted files, CheckBlocks
// informs for live ones; then the picture size and, when thumbnails is set, the thumbnail.
// A deleted file whose data fail the deeper check is placed by pieces when given, else (or when
// they find nothing) marked incomplete.
bool XRecogniserStep(TXDRFileItem& item, bool deciding, XPlatform::TStream& disk, TXDRScanSite& site,
                     bool thumbnails, const TXDRPieceSearch& pieces = {});
// The check half of that step: answers false to reject; recogniser receives the format's
// recogniser (null when the extension has none).
bool XCheckCandidate(TXDRFileItem& item, bool deciding, XPlatform::TStream& disk, TXDRScanSite& site,
                     std::unique_ptr<TXDRScanFormat>& recogniser, const TXDRPieceSearch& pieces = {});

// A live file whose intervals run past the end of the card (an image cut short): keeps what can be
// read and marks it incomplete. False when nothing of it can be read.
bool XKeepReadable(TXDRFileItem& item, int64_t end);

// The content test of a deleted file: its first 4,096 bytes are all 0x00 or all 0xFF (an erased or
// never-written area). unreadable: they lie beyond the end of the card.
constexpr int64_t kContentTestBytes = 4096;
bool XContentLooksBlank(XPlatform::TStream& disk, const XCore::TXBlocks& blocks, bool& unreadable);

// The settings of a scan's candidate stage, kept in one place (TXDRData::ScanSettings) and given
// to the scanner that reads the card.
struct TXDRScanSettings {
  // Replaces the recognisers' step (tests); unset: XRecogniserStep.
  TXDRRecogniserStep Recogniser;
  // Draw thumbnails of the candidates (off: checks and picture sizes only).
  bool Thumbnails = true;
  // After the scanner's passes, sweep the space no found file claims for files without entries
  // (deep_scan.h); on a card whose file system cannot be read, the whole card.
  bool Deep = false;
  // Threads that draw them while the scan goes on (found files still arrive in card order);
  // 0 draws each on the scan thread before it is delivered.
  int PictureThreads = XPictureThreads();
  // Asked before a candidate's recogniser runs (pictures are costly): false drops it, as the
  // caller's filter would (a type not looked for, a deleted file over the clusters of one already
  // found). Unset: every candidate goes on.
  std::function<bool(const TXDRFileItem& item)> Wanted;
  // The OEM code page of FAT short names (437, 850): how their bytes from 0x80 up read, and
  // which first letter a deleted entry's long name gives it.
  int CodePage = 850;
};

// What every scanner does with a candidate once its bytes are known: the recogniser's check, its
// picture (drawn by the pool's threads while the scan goes on), and the delivery in card order.
// The settings it works with are its own; a scan gives it the run's settings (TakeSettings).
class TXDRCandidateStage : public TXDRScanSettings {
public:
  void TakeSettings(const TXDRScanSettings& settings) { static_cast<TXDRScanSettings&>(*this) = settings; }

protected:
  // Set by a scanner that can place a deleted file's pieces.
  TXDRPieceSearch Pieces;
  ~TXDRCandidateStage();
  // The recogniser step alone, on the scan thread.
  bool RunRecogniser(TXDRFileItem& item, bool deciding, XPlatform::TStream& disk, TXDRScanSite& site);
  // Runs the recogniser step and delivers the file, now or (its picture drawn by the pool) in
  // order later; false when the check rejected it.
  bool Conclude(std::unique_ptr<TXDRFileItem> item, bool deciding, XPlatform::TStream& disk, TXDRScanSite& site);
  // Delivers what the pool still holds (drops it when the scan was stopped).
  void FinishPictures(TXDRScanSite& site);
  // Forgets what the pool holds (a new card).
  void DiscardPictures();

private:
  std::unique_ptr<TXDRPicturePool> FPictures;
};

}  // namespace XDR
