/*
 * Runs the scan and restore commands through the recovery engine, with a Qt event loop waiting for
 * each operation. RunScanOrRestore checks the type options, probes the source and prepares the
 * target folder, then builds a TSession that owns the settings and the engine. Scan raises the
 * deep-scan action, and FoundRows and UnresolvedRows turn the engine's file collection into report
 * rows. For a restore, Choose checks the wanted items, SkipExisting unchecks those already in the
 * folder, the restore action runs, and RestoredRows tallies the engine's restore records into the
 * printed and written reports. TXRecoverViewGear::News relays engine notifications to the progress
 * display and records the end of each operation, which TSession::Run waits for.
 */
#include "apps/recover/recover_run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <map>
#include <set>
#include <memory>

#include "io/block_devices.h"
#include "apps/recover/digests.h"
#include "apps/recover/output_folder.h"
#include "apps/recover/report.h"
#include "apps/recover/restore_reports.h"
#include "apps/recover/source.h"
#include "core/error_records.h"
#include "io/card_mounts.h"
#include "io/card_sources.h"
#include "io/stream_source.h"
#include "io/target_folder.h"
#include "recovery/candidate_stage.h"
#include "recovery/recognisers.h"
#include "recovery/restore.h"
#include "recovery/volume_scanner.h"
#include "core/publishing.h"

namespace XRecover {

using namespace XCore;
using namespace XDR;
namespace fs = std::filesystem;

X_REGISTER_CLASS(TXRecoverViewGear)

namespace {

// Switch indexes of TXDRFileTypes: 0..2 the groups, then one per extension in table order.
int GroupOfName(const std::string& name) {
  // Case-insensitive; returns the group switch index 0, 1 or 2 for the accepted synonyms, -1
  // otherwise.
  const std::string n = XLowerCase(name);
  if (n == "images" || n == "image" || n == "photos" || n == "pictures") return 0;
  if (n == "video" || n == "videos") return 1;
  if (n == "audio" || n == "sound") return 2;
  return -1;
}

int ExtensionIndex(const std::string& name) {
  // Normalises before the lookup: "JPG" becomes ".jpg", then TableExtension maps it to the table's
  // spelling. The result is a position in Extensions(), whose switch index is kGroups + that
  // position; -1 when empty or unknown.
  std::string e = XLowerCase(name);
  if (e.empty()) return -1;
  if (e[0] != '.') e = "." + e;
  e = TXDRFileTypes::TableExtension(e);
  const auto& all = TXDRFileTypes::Extensions();
  auto it = std::find(all.begin(), all.end(), e);
  return it == all.end() ? -1 : static_cast<int>(it - all.begin());
}

int GroupOfExtension(int index) {
  return TXDRFileTypes::GroupOf(index);
}

std::string HowFound(const TXDRFileItem* item, int index, int lostFrom) {
  // A carved file counts as "carved" even if it is also a deleted entry. A deleted entry at or
  // after lostFrom is "lost": with lostFrom 40, index 45 is lost and index 12 deleted. A negative
  // lostFrom never yields "lost".
  if (item->Status.Has(drScanValid)) return "carved";
  if (!item->IsDeletedEntry()) return "live";
  return lostFrom >= 0 && index >= lostFrom ? "lost" : "deleted";
}

std::string TypeOf(const TXDRFileItem* item) {
  std::string t = XLowerCase(item->Extension);
  // Only one leading dot is stripped: ".JPG" gives "jpg".
  if (!t.empty() && t[0] == '.') t.erase(0, 1);
  return t;
}

// A file whose picture could not be drawn, or did not decode whole.
bool PictureDamaged(const TXDRFileItem* item) {
  if (item->Status.Has(drThnError)) return true;
  TXDRScanFormatClass cls = FormatClassOfExtension(item->Extension);
  // A previewable format that did not reach drValidated counts as damaged; formats without a
  // preview count only through drThnError.
  return cls && cls->Create()->CanPreview() && !item->Status.Has(drValidated);
}

// Asks on the terminal whether to go on with a card that answers very slowly.
int AskDamagedCard(const TOptions& o, TXDREngineBase* engine, TProgressDisplay& progress) {
  // Clears the bar first so the question starts on a line of its own.
  progress.Interrupt();
  std::cerr << '\n';
  for (const std::string& line : engine->DamagedCardMessage) std::cerr << line << '\n';
  // --yes is checked before --no-prompt, so it wins when both are given.
  if (o.Yes) {
    std::cerr << "Going on (--yes).\n";
    return drContinue;
  }
  if (o.NoPrompt) {
    std::cerr << "Stopping (--no-prompt; use --yes to go on with such a card).\n";
    return drStop;
  }
  std::cerr << "Stop or continue? [s/c] " << std::flush;
  std::string answer;
  // End of input or a read error on stdin counts as stop.
  if (!std::getline(std::cin, answer)) return drStop;
  answer = XLowerCase(answer);
  // Any answer starting with 'c' or 'C' continues; an empty line or anything else stops.
  return !answer.empty() && answer[0] == 'c' ? drContinue : drStop;
}

// Owns Settings and Engine and frees the engine first, so the engine never outlives the settings
// it was created with.
struct TSession {
  const TOptions& O;
  TProgressDisplay& Progress;
  TXDPRLIni* Settings = nullptr;
  TXRecoverEngine* Engine = nullptr;
  // Set through the engine's ShutdownApplication callback; Scan uses it to tell a stop answered at
  // the damaged-card question from a signal.
  bool StoppedAtQuestion = false;

  TSession(const TOptions& o, TProgressDisplay& p) : O(o), Progress(p) {}
  ~TSession() {
    XFree(Engine);
    XFree(Settings);
  }

  TXRecoverViewGear* View() const { return Engine->View(); }
  TXDRWorkerGear* Gear() const { return Engine->Worker(); }
  TXDRFileCollection* Files() const { return Engine->DataGear->Files; }

  // Raises the action on the view gear and runs the event loop until the operation ends; Ctrl-C
  // becomes the cancel action.
  void Run(const XRef<IXNotification>& action) {
    QEventLoop loop;
    // Reset before the action so that a previous operation's end is not taken for this one's.
    View()->Ended = false;
    View()->OnEnded = [&] { loop.quit(); };
    QTimer poll;
    bool cancelled = false;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (Interrupted() && !cancelled) {
        cancelled = true;
        View()->Notify(XCreateNotification<TXActionCancelAspect>(nullptr));
      }
    });
    // Every 50 ms the timer turns a pending signal into one cancel action; cancelled keeps it from
    // being sent twice.
    poll.start(50);
    View()->Notify(action);
    // The action may end synchronously, or run without a worker thread. A quit issued before exec
    // would not end the loop, so it is entered only when the operation is still running.
    if (!View()->Ended && Gear()->Thread) loop.exec();
    poll.stop();
    // OnEnded captures the local loop by reference, so it is cleared before the loop goes out of
    // scope.
    View()->OnEnded = nullptr;
  }
};

}  // namespace

bool ApplyTypeOptions(const TOptions& o, TXDRFileTypes& types, std::string& error) {
  // Every type starts enabled. Both lists are validated before any switch changes, so a bad name
  // returns with the types still all set.
  types.SetAll();
  auto check = [&](const std::vector<std::string>& names) {
    for (const std::string& n : names)
      if (GroupOfName(n) < 0 && ExtensionIndex(n) < 0) {
        error = "unknown file type '" + n + "' (use images, video, audio or an extension such as jpg, mov, wav)";
        return false;
      }
    return true;
  };
  if (!check(o.Types) || !check(o.ExcludeTypes)) return false;
  if (!o.Types.empty()) {
    // With --types, everything is switched off first. A group name turns on its group switch and
    // every extension of that group; an extension turns on its own switch and its group's switch.
    // For example, jpg turns on GroupOfExtension(i) and kGroups + i.
    for (int i = 0; i < TXDRFileTypes::Count(); ++i) types.Set(i, false);
    for (const std::string& n : o.Types) {
      if (int g = GroupOfName(n); g >= 0) {
        types.Set(g, true);
        for (int e = 0; e < static_cast<int>(TXDRFileTypes::Extensions().size()); ++e)
          if (GroupOfExtension(e) == g) types.Set(TXDRFileTypes::kGroups + e, true);
      } else {
        const int e = ExtensionIndex(n);
        types.Set(GroupOfExtension(e), true);
        types.Set(TXDRFileTypes::kGroups + e, true);
      }
    }
  }
  // Exclusions come last, so they win over --types. A group clears only its switch at index g, and
  // an extension clears kGroups + its index.
  for (const std::string& n : o.ExcludeTypes) {
    if (int g = GroupOfName(n); g >= 0)
      types.Set(g, false);
    else
      types.Set(TXDRFileTypes::kGroups + ExtensionIndex(n), false);
  }
  return true;
}

void TXRecoverViewGear::OnAssemble(IXNotification* n) {
  TXDPRViewGear::OnAssemble(n);
  // After the base assembly, the view observes its own notifications through News.
  AddObserver(TXNotificationMethod::Bind(this, [this](IXNotification* m) { News(m); }));
}

void TXRecoverViewGear::News(IXNotification* n) {
  if (auto* p = n->AspectAs<TXProgressChangedAspect>()) {
    // A stopped operation winds its progress up to the end on its way out; that is no progress.
    if (Progress && !Interrupted()) Progress->Update(p->Position);
  } else if (auto* a = n->AspectAs<TXDRAddFileAspect>()) {
    // The recognisers drew a thumbnail while reading the picture's size; a terminal shows none.
    if (a->Item && a->Item->Thumbnail) a->Item->Thumbnail->Clear();
  } else if (auto* t = n->AspectAs<TXOperationThreadTerminatedAspect>()) {
    // Ended, EndedOperation and EndedError are read by TSession::Run and by its callers after the
    // loop returns.
    Ended = true;
    EndedOperation = t->Operation;
    EndedError = t->Error;
    if (OnEnded) OnEnded();
  }
}

namespace {

void ReportNothingFound(const TOptions& o) {
  std::cerr << "Nothing found: " << o.Source << " holds no photos, videos or sound files of the chosen types.\n";
  // A card formatted by mistake lists nothing, though its files' bytes are often still there.
  if (!o.Deep) std::cerr << "A formatted card often still holds its files: --deep searches the whole card for them.\n";
}

// The scan: the card through the engine, as the wizard scans it. 0, or the exit code.
int Scan(TSession& s, const TSourceProbe& probe) {
  const TOptions& o = s.O;
  {
    // The window from the probe confines the engine to the chosen partition, or to the whole
    // source when no partition was chosen.
    auto disk = XCreateNotification<TXDiskAspect>(nullptr, o.Source, o.Size);
    disk->AspectAs<TXDiskAspect>()->WindowStart = probe.WindowStart;
    disk->AspectAs<TXDiskAspect>()->WindowSize = probe.WindowSize;
    s.View()->Notify(disk);
  }
  // Started with the size of the whole source or partition, so throughput is measured against it.
  s.Progress.Start("Scanning", probe.Size);
  s.Run(XCreateNotification<TXDRActionDeepScan>(nullptr));
  const TXErrorData scanError = s.View()->EndedError;
  if (scanError.Code == errCancelled) {
    s.Progress.Finish();
    // A stop answered at the damaged-card question is a card problem; other cancellations exit as
    // the signal or exCancelled.
    if (s.StoppedAtQuestion) return Fail(exCardProblem, o.Source + " seems damaged; stopped");
    return Fail(CancelledExitCode(), "stopped");
  }
  if (scanError.Code != errNone) {
    s.Progress.Finish();
    if (scanError.Code == errDriveAbsent)
      return Fail(exCardProblem, o.Source + ": the card went away during the scan (removed, or its reader failed)");
    return Fail(exCardProblem, DescribeCardError(o.Source, scanError.Code, scanError.Value));
  }
  // Forces a final redraw at 100 % before the line is ended.
  s.Progress.Update(1000);
  s.Progress.Finish();
  return 0;
}

std::vector<TFoundRow> FoundRows(TSession& s, const TSourceProbe& probe) {
  TXDRFileCollection* files = s.Files();
  // Loaded once for all items; HowFound compares each index against it.
  const int lostFrom = s.Gear()->LostFolderStart.load();
  std::vector<TFoundRow> rows;
  for (int i = 0; i < files->Count(); ++i) {
    const TXDRFileItem* it = files->Item(i);
    TFoundRow row;
    // One-based position in the collection; Choose matches --only numbers against the same
    // numbering.
    row.Number = i + 1;
    row.Name = it->FileName;
    row.ShortName = it->ShortName;
    row.How = HowFound(it, i, lostFrom);
    row.Size = it->GetSize();
    row.Width = it->Dimensions.Width;
    row.Height = it->Dimensions.Height;
    row.Type = TypeOf(it);
    row.Created = it->Created;
    // Left at its default unless --check-pictures, since pictures are drawn only then.
    if (s.O.CheckPictures) row.Damaged = PictureDamaged(it);
    row.StartRebuilt = it->StartRebuilt;
    row.PiecesJoined = it->PiecesJoined;
    row.Folder = it->Folder;
    row.DateTaken = it->DateTaken;
    rows.push_back(std::move(row));
    // Offsets on the source: a partition's start comes first.
    for (int32_t k = 0; k < it->Blocks.Count(); ++k)
      rows.back().Runs.emplace_back(probe.WindowStart + it->Blocks[k].Offset, it->Blocks[k].Size);
  }
  return rows;
}

// The deleted files the scan left out because their start could not be told apart.
std::vector<TUnresolvedRow> UnresolvedRows(TSession& s, const TSourceProbe& probe) {
  std::vector<TUnresolvedRow> rows;
  for (const auto& scanner : s.Gear()->Data->Scanners())
    for (const TXDRUnresolvedStart& u : scanner->UnresolvedStarts()) {
      TUnresolvedRow row{u.FileName, u.Folder, u.Size, {}};
      // Candidates and offsets are paired only up to the shorter of the two lists.
      for (size_t k = 0; k < u.Candidates.size() && k < u.Offsets.size(); ++k)
        row.Candidates.emplace_back(u.Candidates[k], probe.WindowStart + u.Offsets[k]);
      rows.push_back(std::move(row));
    }
  return rows;
}

// Checks the files to restore: every file found, as the wizard checks them, unless narrowed. 0,
// or the exit code.
int Choose(TSession& s, int& chosen) {
  const TOptions& o = s.O;
  TXDRFileCollection* files = s.Files();
  // Only numbers above the file count are rejected, and this happens before any item is touched.
  for (int n : o.Only)
    if (n > files->Count())
      return Fail(exUsage, "there is no file number " + std::to_string(n) + ": the scan found " + std::to_string(files->Count()));
  chosen = 0;
  for (int i = 0; i < files->Count(); ++i) {
    TXDRFileItem* it = files->Item(i);
    bool keep = true;
    // --deleted-only and --only combine: with both, item 3 is checked only if --only names 3 and
    // it is a deleted entry.
    if (o.DeletedOnly) keep = it->IsDeletedEntry();
    // binary_search requires o.Only to be sorted ascending.
    if (!o.Only.empty()) keep = keep && std::binary_search(o.Only.begin(), o.Only.end(), i + 1);
    it->Checked = keep;
    // chosen counts the checked items; an item left out is explicitly unchecked.
    chosen += keep;
  }
  return 0;
}

// The hash of a restored file, read back from the folder without following links.
std::string HashOfRestored(const std::string& path, TDigestKind kind) {
  if (kind == TDigestKind::None) return {};
  // O_NOFOLLOW makes a link at the path fail to open, which gives an empty hash, as do an unopened
  // file and kind None.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return {};
  std::string h = DigestOfDescriptor(kind, fd);
  ::close(fd);
  return h;
}

// --skip-existing: the chosen files that the folder holds already, under their name and with the
// same bytes (by hash), are unchecked and answered as skipped rows.
std::vector<TRestoredRow> SkipExisting(TSession& s, const TSourceProbe& probe, const std::string& folder,
                                       const std::vector<TFoundRow>& rows) {
  // Sha256 unless ParseDigestKind sets another kind from --hash.
  TDigestKind kind = TDigestKind::Sha256;
  ParseDigestKind(s.O.Hash, kind);
  std::vector<TRestoredRow> skipped;
  std::unique_ptr<TXCustomDiskIO> io;
  if (probe.IsDevice) io = std::make_unique<TXDiskIO>();
  else io = std::make_unique<TXFileDiskIO>();
  // The reader gets the partition window, so block offsets are used below without adding
  // WindowStart.
  io->WindowStart = probe.WindowStart;
  io->WindowSize = probe.WindowSize;
  TXTargetFolder target, into;
  // If the folder or the card cannot be opened, nothing is skipped and every chosen file stays
  // checked for the restore.
  if (!target.Open(folder) || !io->Open(s.O.Source, ioRead)) {
    XClearError();
    return skipped;
  }
  std::vector<uint8_t> buffer(1 << 20);
  // Keeps one file in the folder from answering for two identical files of the card.
  std::set<std::string> used;  // each file there stands for one file of the card
  TXDRFileCollection* files = s.Files();
  for (int i = 0; i < files->Count(); ++i) {
    TXDRFileItem* it = files->Item(i);
    const std::string& name = it->FileName;
    // Only checked items with a plain single-component name are compared.
    if (!it->Checked || name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) continue;
    // Where the restore would put it; a folder not there yet holds nothing of it.
    if (!into.OpenSubfolder(target, s.O.KeepFolders ? XKeptFolderNames(*it) : std::vector<std::string>{}, false)) continue;
    const int dirFd = into.Fd();
    std::string cardHash;
    // The name itself, then the numbered names an earlier restore gave a namesake (IMG_00011.JPG).
    const size_t dot = name.rfind('.');
    // For "IMG_0001.JPG", base is "IMG_0001" and ext ".JPG", so n = 1 tries "IMG_00011.JPG". A
    // name without a dot, or with one only at the start such as ".hidden", keeps the whole name as
    // base and no ext.
    const std::string base = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    const std::string ext = base.size() == name.size() ? std::string() : name.substr(dot);
    std::string match;
    for (int n = 0; n < 10000 && match.empty(); ++n) {
      const std::string candidate = n ? base + std::to_string(n) + ext : name;
      const int fd = ::openat(dirFd, candidate.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
      // The search ends at the first name that does not exist, so the numbered names after a gap
      // are not tried.
      if (fd < 0 && errno == ENOENT) break;
      // Other open errors, and paths already matched to another card file, move on to the next
      // number.
      if (fd < 0 || used.count(into.PathOf(candidate))) {
        if (fd >= 0) ::close(fd);
        continue;
      }
      struct stat st {};
      std::string there;
      // Only a regular file of the same size is hashed; anything else leaves there empty and is
      // passed over.
      if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == it->GetSize()) there = DigestOfDescriptor(kind, fd);
      ::close(fd);
      if (there.empty()) continue;
      // The card's bytes are hashed at most once per item, and only when a same-sized candidate
      // exists.
      if (cardHash.empty()) {
        TXDigest card(kind);
        for (int32_t k = 0; k < it->Blocks.Count(); ++k)
          for (int64_t done = 0; done < it->Blocks[k].Size;) {
            // Reads in pieces of at most the 1 MiB buffer: a 2.5 MiB block is read as 1 MiB, 1 MiB
            // and 0.5 MiB.
            const int32_t count = int32_t(std::min<int64_t>(int64_t(buffer.size()), it->Blocks[k].Size - done));
            ReadAt(*io->GetStream(), buffer.data(), count, it->Blocks[k].Offset + done);  // unreadable bytes read as zeros
            card.Update(buffer.data(), size_t(count));
            done += count;
          }
        cardHash = card.Hex();
      }
      if (cardHash == there) match = candidate;
    }
    if (match.empty()) continue;
    used.insert(into.PathOf(match));
    // Unchecked so that the restore leaves the file alone; the row carries the existing path and
    // the card's hash.
    it->Checked = false;
    TRestoredRow row{i + 1, name, into.PathOf(match), it->GetSize(), true, {}, rows[size_t(i)], cardHash};
    row.Skipped = true;
    skipped.push_back(row);
  }
  XClearError();
  return skipped;
}

struct TRestoreTally {
  // SysErr holds the errno of the last failed write, which may be 0.
  int Restored = 0, Incomplete = 0, Failed = 0, Lost = 0, SysErr = 0;
  int64_t Bytes = 0;
};

std::vector<TRestoredRow> RestoredRows(TSession& s, const std::vector<TFoundRow>& found, TRestoreTally& t) {
  TDigestKind kind = TDigestKind::Sha256;
  ParseDigestKind(s.O.Hash, kind);
  TXDRFileCollection* files = s.Files();
  std::vector<TRestoredRow> done;
  // One row per engine restore record; rec.Index selects both the item and its found row.
  for (const TXDRRestoreRecord& rec : s.Gear()->RestoreRecords) {
    const TXDRFileItem* it = files->Item(rec.Index);
    TRestoredRow row{rec.Index + 1, it->FileName, rec.Result.Path, it->GetSize(), true, {}, found[size_t(rec.Index)], {}};
    switch (rec.Result.Outcome) {
      case TXDRRestoreOutcome::Restored:
        ++t.Restored;
        t.Bytes += it->GetSize();
        break;
      case TXDRRestoreOutcome::Incomplete:
        ++t.Incomplete;
        row.Complete = false;
        row.Error = it->Incomplete ? "the card holds only part of it" : "the card could not give every byte";
        break;
      case TXDRRestoreOutcome::CardLost:
        ++t.Lost;
        row.Complete = false;
        row.Error = "the card went away";
        break;
      case TXDRRestoreOutcome::WriteFailed:
        ++t.Failed;
        row.Complete = false;
        // Each failed write overwrites SysErr, so the final message names the last failure's
        // cause.
        t.SysErr = rec.Result.SystemError;
        row.Error = t.SysErr ? std::strerror(t.SysErr) : "cannot be written";
        // With --keep-folders, ELOOP or ENOTDIR gets a message about what stands in the folder's
        // place.
        if (s.O.KeepFolders && (t.SysErr == ELOOP || t.SysErr == ENOTDIR))
          row.Error = "a link or a file stands in the place of its folder under the target; not written through it";
        break;
    }
    // Read back for every record with a path, incomplete files included.
    if (!row.Path.empty()) row.Hash = HashOfRestored(row.Path, kind);
    done.push_back(row);
  }
  return done;
}

std::string CommandLineOf(int argc, char** argv) {
  std::string c;
  // Arguments are joined with single spaces and without quoting.
  for (int i = 0; i < argc; ++i) c += (i ? " " : "") + std::string(argv[i]);
  return c;
}

}  // namespace

int RunScanOrRestore(int argc, char** argv, const TOptions& o, TProgressDisplay& progress) {
  const bool restore = o.Command == TCommand::Restore;
  const std::time_t started = std::time(nullptr);

  // The types first: a wrong name is a wrong command line.
  TXDRFileTypes* check = XCreate<TXDRFileTypes>();
  std::string error;
  const bool typesOk = ApplyTypeOptions(o, *check, error);
  // Names can all be valid and still leave no extension enabled, which is also a usage error.
  const bool anyType = typesOk && !check->GetEnabledExtensions().empty();
  XFree(check);
  if (!typesOk) {
    std::cerr << "quorvin-recover: " << error << "\nTry 'quorvin-recover --help'.\n";
    return exUsage;
  }
  if (!anyType) {
    std::cerr << "quorvin-recover: --types and --exclude leave no file type to look for\n";
    return exUsage;
  }

  TSourceProbe probe;
  if (int rc = ProbeSource(o.Source, o.Size, o.Partition, probe, error); rc != 0) {
    // With --deep, a source without a file system is still scanned whole; every other probe
    // failure ends the run with the probe's code.
    if (!(o.Deep && probe.NoFileSystem)) return Fail(rc, error);
    std::cerr << "quorvin-recover: " << error << "\nquorvin-recover: the deep scan searches the whole of " << o.Source << '\n';
  }
  if (probe.Partition != 0 && o.Progress != TProgressMode::None)
    std::cerr << "quorvin-recover: reading partition " << probe.Partition << " (" << FormatSize(probe.WindowSize) << ") of "
              << o.Source << '\n';
  for (const std::string& w : probe.Warnings) std::cerr << "quorvin-recover: warning: " << w << '\n';

  std::string folder;
  bool createdFolder = false;
  // A folder this run made stays only when something was restored into it.
  struct TEmptyFolderRemover {
    const std::string& Folder;
    const bool& Created;
    bool Keep = false;
    ~TEmptyFolderRemover() {
      if (Created && !Keep) ::rmdir(Folder.c_str());
    }
  } remover{folder, createdFolder};
  if (restore) {
    // Made absolute and normalised, with trailing slashes removed: "out/" becomes "/cwd/out",
    // while "/" stays "/".
    folder = fs::absolute(o.Target).lexically_normal().string();
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    if (XFolderIsOnCard(folder, o.Source))
      return Fail(exTargetProblem, o.Target + " lies on the card being recovered; choose a folder on another drive");
    // MakeLastFolder reports through createdFolder whether this run made the folder.
    if (!MakeLastFolder(folder, createdFolder, error)) return Fail(exTargetProblem, error);
    if (!XFolderWritable(folder)) return Fail(exTargetProblem, "cannot write into the folder " + o.Target + " (" + std::strerror(errno) + ")");
  }

  std::unique_ptr<QCoreApplication> app;
  // QEventLoop and QTimer need an application object; one is made only when none exists. Declaring
  // s after it makes the session, and so the engine, go before the application.
  if (!QCoreApplication::instance()) app = std::make_unique<QCoreApplication>(argc, argv);
  TSession s(o, progress);
  s.Settings = XCreate<TXDPRLIni>();
  // The result is ignored because the same options were checked above.
  ApplyTypeOptions(o, *s.Settings->GetFileTypes(), error);
  s.Engine = XCreate<TXRecoverEngine>(s.Settings, nullptr);
  // News sends the engine's progress through this pointer; until now it is unset.
  s.View()->Progress = &progress;
  s.Engine->DamagedCardMessage = {"It appears that this memory card is physically damaged!",
                                  "You may be able to continue, but the process will be", "slow and results questionable."};
  s.Engine->DamagedCardButtons = "TXCmdQuorvinLearnStopContinue";
  // These callbacks capture o, progress and s by reference; the engine that calls them is freed in
  // s's destructor, before any of those goes away.
  s.Engine->DamagedCardQuestion = [&](TXDREngineBase* e) { return AskDamagedCard(o, e, progress); };
  s.Engine->ShutdownApplication = [&] { s.StoppedAtQuestion = true; };

  // Without pictures a scan costs little more than reading the card; nothing here shows them.
  s.Gear()->Data->ScanSettings().Thumbnails = o.CheckPictures;
  s.Gear()->Data->ScanSettings().Deep = o.Deep;
  s.Gear()->RestoreCardTimes = !o.NoDates;
  s.Gear()->RestoreKeepFolders = o.KeepFolders;
  s.Gear()->Data->ScanSettings().CodePage = o.CodePage;

  // A failed scan returns here, and the remover deletes a folder this run made.
  if (int rc = Scan(s, probe); rc != 0) return rc;
  const std::vector<TFoundRow> rows = FoundRows(s, probe);
  const std::vector<TUnresolvedRow> unresolved = UnresolvedRows(s, probe);

  if (!restore) {
    if (o.Json) {
      WriteFoundJson(std::cout, o.Source, rows, o.CheckPictures, unresolved);
    } else {
      if (!rows.empty()) WriteFoundTable(std::cout, rows, o.CheckPictures);
      WriteUnresolvedText(std::cout, unresolved);
    }
    // Scanning returns exNothingFound when no file was listed, even if unresolved starts were
    // printed.
    if (rows.empty()) {
      ReportNothingFound(o);
      return exNothingFound;
    }
    int deleted = 0;
    // Counts every row that is not "live": carved, deleted and lost.
    for (const auto& r : rows) deleted += r.How != "live";
    if (!o.Json)
      std::cerr << "Found " << rows.size() << " file" << (rows.size() == 1 ? "" : "s") << " (" << deleted
                << " deleted or lost) on " << o.Source << ".\n";
    return exFound;
  }

  int chosen = 0;
  if (rows.empty()) {
    // JSON output still reports the folder and the unresolved starts when the scan found nothing.
    if (o.Json) WriteRestoreJson(std::cout, o.Source, folder, {}, o.Hash, 0, false, unresolved);
    else WriteUnresolvedText(std::cout, unresolved);
    ReportNothingFound(o);
    return exNothingFound;
  }
  if (int rc = Choose(s, chosen); rc != 0) return rc;
  if (chosen == 0) {
    if (o.Json) WriteRestoreJson(std::cout, o.Source, folder, {}, o.Hash);
    std::cerr << "Nothing to restore: no file found matches the choice.\n";
    return exNothingFound;
  }
  // Only a warning: the restore still runs, and files that do not fit fail as writes.
  const int64_t need = s.Files()->CheckedSize();
  struct statvfs vfs {};
  if (::statvfs(folder.c_str(), &vfs) == 0) {
    // Space available to unprivileged users, e.g. 1,000,000 blocks × 4096 bytes gives
    // 4,096,000,000.
    const int64_t avail = int64_t(vfs.f_bavail) * int64_t(vfs.f_frsize);
    if (avail < need)
      std::cerr << "quorvin-recover: warning: " << o.Target << " has " << FormatSize(avail) << " free, the chosen files need "
                << FormatSize(need) << "; files that do not fit will be missing\n";
  }

  std::vector<TRestoredRow> skipped;
  if (o.SkipExisting) skipped = SkipExisting(s, probe, folder, rows);

  // The restore.
  TXErrorData restoreError;
  // SkipExisting may have unchecked everything; then no restore runs and restoreError stays
  // errNone.
  if (s.Files()->AnyChecked()) {
    s.Engine->DataGear->RestoreFolder = XIncludeTrailingDelimiter(folder);
    progress.Start("Restoring", s.Files()->CheckedSize());
    s.Run(XCreateNotification<TXDRActionRestoreFiles>(nullptr));
    restoreError = s.View()->EndedError;
    // Filled to 100 % only on success, so a stopped or failed restore does not show a full bar.
    if (restoreError.Code == errNone) progress.Update(1000);
    progress.Finish();
  }

  // The report: stdout, the summary on stderr, and the report files in the folder.
  TRestoreTally t;
  TRestoreReport report;
  report.Rows = RestoredRows(s, rows, t);
  report.Rows.insert(report.Rows.end(), skipped.begin(), skipped.end());
  // Restored and skipped rows are merged into the card's numbering order.
  std::sort(report.Rows.begin(), report.Rows.end(), [](const TRestoredRow& a, const TRestoredRow& b) { return a.Number < b.Number; });
  const bool stopped = restoreError.Code == errCancelled;
  if (o.Json)
    WriteRestoreJson(std::cout, o.Source, folder, report.Rows, o.Hash, chosen, stopped, unresolved);
  else {
    WriteRestoreText(std::cout, report.Rows, o.Hash);
    WriteUnresolvedText(std::cout, unresolved);
  }
  std::cerr << "Restored " << t.Restored << " of " << chosen << " chosen file" << (chosen == 1 ? "" : "s") << " ("
            << FormatSize(t.Bytes) << ") into " << folder << (stopped ? "; stopped" : "") << ".\n";
  if (!skipped.empty())
    std::cerr << skipped.size() << " file" << (skipped.size() == 1 ? " was" : "s were") << " there already with the same "
              << o.Hash << " and skipped.\n";
  if (t.Incomplete)
    std::cerr << t.Incomplete << " file" << (t.Incomplete == 1 ? " was" : "s were")
              << " only partly readable and kept with \".incomplete\" in the name.\n";

  // The folder is kept when anything is in it for this run, skipped files included; only then are
  // the report fields filled.
  remover.Keep = t.Restored + t.Incomplete + int(skipped.size()) > 0;
  if (remover.Keep) {
    report.Source = o.Source;
    report.SourceSize = probe.Size;
    report.Folder = folder;
    report.HashName = o.Hash;
    report.CommandLine = CommandLineOf(argc, argv);
    report.Started = started;
    report.Finished = std::time(nullptr);
    report.Stopped = stopped;
  }
  // No report files are written when nothing was kept, and that counts as success.
  const bool reportsOk = !remover.Keep || WriteRestoreReports(folder, report, error);
  if (!reportsOk) std::cerr << "quorvin-recover: " << error << '\n';
  // The checks go from a stop to a lost card, then other card errors, then failed writes, then
  // failed reports.
  if (stopped) return Fail(CancelledExitCode(), "stopped; the files restored so far are complete");
  if (restoreError.Code == errDriveAbsent || t.Lost)
    return Fail(exCardProblem, o.Source + ": the card went away during the restore; the files restored before are complete, "
                                          "nothing partly written was kept");
  if (restoreError.Code != errNone) return Fail(exCardProblem, DescribeCardError(o.Source, restoreError.Code, restoreError.Value));
  if (t.Failed) {
    // ENOSPC gets its own wording; EIO stands in when no errno was recorded.
    const std::string why = t.SysErr == ENOSPC ? "the target file system is full" : std::string(std::strerror(t.SysErr ? t.SysErr : EIO));
    return Fail(exTargetProblem, std::to_string(t.Failed) + " file" + (t.Failed == 1 ? "" : "s") + " could not be written into " +
                                     o.Target + " (" + why + "); nothing partly written was kept");
  }
  if (!reportsOk) return exTargetProblem;
  // exNothingFound when no record produced a file, for example when the engine left no restore
  // records.
  return t.Restored + t.Incomplete + int(skipped.size()) > 0 ? exFound : exNothingFound;
}

}  // namespace XRecover
