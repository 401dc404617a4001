#include "apps/recover/recover_run.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>

#include "io/block_devices.h"
#include "apps/recover/report.h"
#include "apps/recover/source.h"
#include "core/error_records.h"
#include "io/card_mounts.h"
#include "io/card_sources.h"
#include "io/stream_source.h"
#include "recovery/recognisers.h"
#include "recovery/restore.h"
#include "core/publishing.h"

namespace XRecover {

using namespace XCore;
using namespace XDR;
namespace fs = std::filesystem;

X_REGISTER_CLASS(TXRecoverViewGear)

namespace {

int Fail(int code, const std::string& message) {
  std::cerr << "quorvin-recover: " << message << '\n';
  return code;
}

// Switch indexes of TXDRFileTypes: 0..2 the groups, then one per extension in table order.
int GroupOfName(const std::string& name) {
  const std::string n = XLowerCase(name);
  if (n == "images" || n == "image" || n == "photos" || n == "pictures") return 0;
  if (n == "video" || n == "videos") return 1;
  if (n == "audio" || n == "sound") return 2;
  return -1;
}

int ExtensionIndex(const std::string& name) {
  std::string e = XLowerCase(name);
  if (e.empty()) return -1;
  if (e[0] != '.') e = "." + e;
  e = TXDRFileTypes::TableExtension(e);
  const auto& all = TXDRFileTypes::Extensions();
  auto it = std::find(all.begin(), all.end(), e);
  return it == all.end() ? -1 : static_cast<int>(it - all.begin());
}

int GroupOfExtension(int index) {
  return index < TXDRFileTypes::kImages ? 0 : index < TXDRFileTypes::kImages + TXDRFileTypes::kVideo ? 1 : 2;
}

std::string HowFound(const TXDRFileItem* item, int index, int lostFrom) {
  if (!item->IsDeletedEntry()) return "live";
  return lostFrom >= 0 && index >= lostFrom ? "lost" : "deleted";
}

std::string TypeOf(const TXDRFileItem* item) {
  std::string t = XLowerCase(item->Extension);
  if (!t.empty() && t[0] == '.') t.erase(0, 1);
  return t;
}

// A file whose picture could not be drawn, or did not decode whole.
bool PictureDamaged(const TXDRFileItem* item) {
  if (item->Status.Has(drThnError)) return true;
  TXDRScanFormatClass cls = FormatClassOfExtension(item->Extension);
  return cls && cls->Create()->CanPreview() && !item->Status.Has(drValidated);
}

// Asks on the terminal whether to go on with a card that answers very slowly.
int AskDamagedCard(const TOptions& o, TXDREngineBase* engine, TProgressDisplay& progress) {
  progress.Interrupt();
  std::cerr << '\n';
  for (const std::string& line : engine->DamagedCardMessage) std::cerr << line << '\n';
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
  if (!std::getline(std::cin, answer)) return drStop;
  answer = XLowerCase(answer);
  return !answer.empty() && answer[0] == 'c' ? drContinue : drStop;
}

struct TSession {
  const TOptions& O;
  TProgressDisplay& Progress;
  TXDPRLIni* Settings = nullptr;
  TXRecoverEngine* Engine = nullptr;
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
    poll.start(50);
    View()->Notify(action);
    if (!View()->Ended && Gear()->Thread) loop.exec();
    poll.stop();
    View()->OnEnded = nullptr;
  }
};

}  // namespace

bool ApplyTypeOptions(const TOptions& o, TXDRFileTypes& types, std::string& error) {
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
    for (int i = 0; i < TXDRFileTypes::kCount; ++i) types.Set(i, false);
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
    Ended = true;
    EndedOperation = t->Operation;
    EndedError = t->Error;
    if (OnEnded) OnEnded();
  }
}

int RunScanOrRestore(int argc, char** argv, const TOptions& o, TProgressDisplay& progress) {
  const bool restore = o.Command == TCommand::Restore;

  // The types first: a wrong name is a wrong command line.
  TXDRFileTypes* check = XCreate<TXDRFileTypes>();
  std::string error;
  const bool typesOk = ApplyTypeOptions(o, *check, error);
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
  if (int rc = ProbeSource(o.Source, o.Size, o.Partition, probe, error); rc != 0) return Fail(rc, error);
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
    folder = fs::absolute(o.Target).lexically_normal().string();
    if (XFolderIsOnCard(folder, o.Source))
      return Fail(exTargetProblem, o.Target + " lies on the card being recovered; choose a folder on another drive");
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) return Fail(exTargetProblem, o.Target + " is not a folder");
    createdFolder = ::lstat(folder.c_str(), &st) != 0;
    if (!XForceFolder(folder)) return Fail(exTargetProblem, "cannot create the folder " + o.Target + " (" + std::strerror(errno) + ")");
    if (!XFolderWritable(folder)) return Fail(exTargetProblem, "cannot write into the folder " + o.Target + " (" + std::strerror(errno) + ")");
  }

  std::unique_ptr<QCoreApplication> app;
  if (!QCoreApplication::instance()) app = std::make_unique<QCoreApplication>(argc, argv);
  TSession s(o, progress);
  s.Settings = XCreate<TXDPRLIni>();
  ApplyTypeOptions(o, *s.Settings->GetFileTypes(), error);
  s.Engine = XCreate<TXRecoverEngine>(s.Settings, nullptr);
  s.View()->Progress = &progress;
  s.Engine->DamagedCardMessage = {"It appears that this memory card is physically damaged!",
                                  "You may be able to continue, but the process will be", "slow and results questionable."};
  s.Engine->DamagedCardButtons = "TXCmdQuorvinLearnStopContinue";
  s.Engine->DamagedCardQuestion = [&](TXDREngineBase* e) { return AskDamagedCard(o, e, progress); };
  s.Engine->ShutdownApplication = [&] { s.StoppedAtQuestion = true; };

  // Without pictures a scan costs little more than reading the card; nothing here shows them.
  s.Gear()->Data->Disk()->Thumbnails = o.CheckPictures;
  s.Gear()->RestoreCardTimes = !o.NoDates;

  // The scan.
  {
    auto disk = XCreateNotification<TXDiskAspect>(nullptr, o.Source, o.Size);
    disk->AspectAs<TXDiskAspect>()->WindowStart = probe.WindowStart;
    disk->AspectAs<TXDiskAspect>()->WindowSize = probe.WindowSize;
    s.View()->Notify(disk);
  }
  progress.Start("Scanning", probe.Size);
  s.Run(XCreateNotification<TXDRActionDeepScan>(nullptr));
  const TXErrorData scanError = s.View()->EndedError;
  if (scanError.Code == errCancelled) {
    progress.Finish();
    if (s.StoppedAtQuestion) return Fail(exCardProblem, o.Source + " seems damaged; stopped");
    return Fail(CancelledExitCode(), "stopped");
  }
  if (scanError.Code != errNone) {
    progress.Finish();
    if (scanError.Code == errDriveAbsent)
      return Fail(exCardProblem, o.Source + ": the card went away during the scan (removed, or its reader failed)");
    return Fail(exCardProblem, DescribeCardError(o.Source, scanError.Code, scanError.Value));
  }
  progress.Update(1000);
  progress.Finish();

  TXDRFileCollection* files = s.Files();
  const int lostFrom = s.Gear()->LostFolderStart.load();
  std::vector<TFoundRow> rows;
  for (int i = 0; i < files->Count(); ++i) {
    const TXDRFileItem* it = files->Item(i);
    rows.push_back({i + 1, it->FileName, it->ShortName, HowFound(it, i, lostFrom),
                    it->GetSize(), it->Dimensions.Width, it->Dimensions.Height, TypeOf(it), it->Created,
                    it->DateTaken});
    if (o.CheckPictures) rows.back().Damaged = PictureDamaged(it);
  }

  if (!restore) {
    if (o.Json)
      WriteFoundJson(std::cout, o.Source, rows, o.CheckPictures);
    else if (!rows.empty())
      WriteFoundTable(std::cout, rows, o.CheckPictures);
    if (rows.empty()) {
      std::cerr << "Nothing found: " << o.Source << " holds no photos, videos or sound files of the chosen types.\n";
      return exNothingFound;
    }
    int deleted = 0;
    for (const auto& r : rows) deleted += r.How != "live";
    if (!o.Json)
      std::cerr << "Found " << rows.size() << " file" << (rows.size() == 1 ? "" : "s") << " (" << deleted
                << " deleted or lost) on " << o.Source << ".\n";
    return exFound;
  }

  // The choice: every file found, as the wizard checks them, unless narrowed.
  if (rows.empty()) {
    if (o.Json) WriteRestoreJson(std::cout, o.Source, folder, {});
    std::cerr << "Nothing found: " << o.Source << " holds no photos, videos or sound files of the chosen types.\n";
    return exNothingFound;
  }
  for (int n : o.Only)
    if (n > files->Count())
      return Fail(exUsage, "there is no file number " + std::to_string(n) + ": the scan found " + std::to_string(files->Count()));
  for (int i = 0; i < files->Count(); ++i) {
    TXDRFileItem* it = files->Item(i);
    bool keep = true;
    if (o.DeletedOnly) keep = it->IsDeletedEntry();
    if (!o.Only.empty()) keep = keep && std::binary_search(o.Only.begin(), o.Only.end(), i + 1);
    it->Checked = keep;
  }
  if (!files->AnyChecked()) {
    if (o.Json) WriteRestoreJson(std::cout, o.Source, folder, {});
    std::cerr << "Nothing to restore: no file found matches the choice.\n";
    return exNothingFound;
  }
  const int64_t need = files->CheckedSize();
  struct statvfs vfs {};
  if (::statvfs(folder.c_str(), &vfs) == 0) {
    const int64_t avail = int64_t(vfs.f_bavail) * int64_t(vfs.f_frsize);
    if (avail < need)
      std::cerr << "quorvin-recover: warning: " << o.Target << " has " << FormatSize(avail) << " free, the chosen files need "
                << FormatSize(need) << "; files that do not fit will be missing\n";
  }

  s.Engine->DataGear->RestoreFolder = XIncludeTrailingDelimiter(folder);
  progress.Start("Restoring", need);
  s.Run(XCreateNotification<TXDRActionRestoreFiles>(nullptr));
  const TXErrorData restoreError = s.View()->EndedError;
  if (restoreError.Code == errNone) progress.Update(1000);
  progress.Finish();

  std::vector<TRestoredRow> done;
  int restored = 0, incomplete = 0, failed = 0, lost = 0, sysErr = 0;
  int64_t bytes = 0;
  for (const TXDRRestoreRecord& rec : s.Gear()->RestoreRecords) {
    const TXDRFileItem* it = files->Item(rec.Index);
    TRestoredRow row{rec.Index + 1, it->FileName, rec.Result.Path, it->GetSize(), true, {}};
    switch (rec.Result.Outcome) {
      case TXDRRestoreOutcome::Restored:
        ++restored;
        bytes += it->GetSize();
        break;
      case TXDRRestoreOutcome::Incomplete:
        ++incomplete;
        row.Complete = false;
        row.Error = it->Incomplete ? "the card holds only part of it" : "the card could not give every byte";
        break;
      case TXDRRestoreOutcome::CardLost:
        ++lost;
        row.Complete = false;
        row.Error = "the card went away";
        break;
      case TXDRRestoreOutcome::WriteFailed:
        ++failed;
        row.Complete = false;
        sysErr = rec.Result.SystemError;
        row.Error = sysErr ? std::strerror(sysErr) : "cannot be written";
        break;
    }
    done.push_back(row);
  }
  if (o.Json) {
    WriteRestoreJson(std::cout, o.Source, folder, done);
  } else {
    for (const auto& r : done) {
      if (!r.Path.empty())
        std::cout << PrintableName(r.Name) << " -> " << PrintableName(r.Path) << (r.Complete ? "" : "  (incomplete)") << '\n';
      else
        std::cout << PrintableName(r.Name) << ": not restored (" << r.Error << ")\n";
    }
  }
  std::cerr << "Restored " << restored << " of " << s.Gear()->RestoreRecords.size() << " chosen file"
            << (s.Gear()->RestoreRecords.size() == 1 ? "" : "s") << " (" << FormatSize(bytes) << ") into " << folder << ".\n";
  if (incomplete)
    std::cerr << incomplete << " file" << (incomplete == 1 ? " was" : "s were")
              << " only partly readable and kept with \".incomplete\" in the name.\n";

  remover.Keep = restored + incomplete > 0;
  if (restoreError.Code == errCancelled) return Fail(CancelledExitCode(), "stopped; the files restored so far are complete");
  if (restoreError.Code == errDriveAbsent || lost)
    return Fail(exCardProblem, o.Source + ": the card went away during the restore; the files restored before are complete, "
                                          "nothing partly written was kept");
  if (restoreError.Code != errNone) return Fail(exCardProblem, DescribeCardError(o.Source, restoreError.Code, restoreError.Value));
  if (failed) {
    const std::string why = sysErr == ENOSPC ? "the target file system is full" : std::string(std::strerror(sysErr ? sysErr : EIO));
    return Fail(exTargetProblem, std::to_string(failed) + " file" + (failed == 1 ? "" : "s") + " could not be written into " +
                                     o.Target + " (" + why + "); nothing partly written was kept");
  }
  return restored + incomplete > 0 ? exFound : exNothingFound;
}

}  // namespace XRecover
