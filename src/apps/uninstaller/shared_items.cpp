/*
 * Implements the shared log items that run a program, edit an INI-style profile file, and send
 * named or numbered messages to windows, and registers each item's named properties with their
 * default values. Each item's Expand substitutes context variables into its paths before Execute
 * runs. File work goes through ctx.OpenParent and the descriptor-relative helpers, and programs
 * run under QProcess while the context's ProcessMessages callback is called during waits.
 */
#include "apps/uninstaller/shared_items.h"
#include "apps/uninstaller/refusal_texts.h"

#include <unistd.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include "apps/uninstaller/item_context.h"
#include "platform/message_windows.h"

namespace XInstall {

X_PUBLISHED(TXUIExecuteItem) {
  p.Prop("FileName", &TXUIExecuteItem::FileName);
  p.Prop("Parameters", &TXUIExecuteItem::Parameters);
  p.Prop("WorkingFolder", &TXUIExecuteItem::WorkingFolder);
  p.Prop("RunMinimized", &TXUIExecuteItem::RunMinimized).Default(false);
}
X_PUBLISHED(TXUISysParametersItem) {
  p.Prop("Options", &TXUISysParametersItem::Options).Default(optsNone);
  p.Prop("Action", &TXUISysParametersItem::Action).Default(0);
  p.Prop("uiParam", &TXUISysParametersItem::uiParam).Default(0);
}
X_PUBLISHED(TXUISysProfilesItem) {
  p.Prop("ProfileType", &TXUISysProfilesItem::ProfileType).Default(optProfileString);
  p.Prop("SectionName", &TXUISysProfilesItem::SectionName);
  p.Prop("KeyName", &TXUISysProfilesItem::KeyName);
  p.Prop("Value", &TXUISysProfilesItem::Value);
  p.Prop("FileName", &TXUISysProfilesItem::FileName);
}
X_PUBLISHED(TXUIMessageItem) {
  p.Prop("WndClass", &TXUIMessageItem::WndClass);
  p.Prop("WndTitle", &TXUIMessageItem::WndTitle);
  p.Prop("MsgName", &TXUIMessageItem::MsgName);
  p.Prop("WndMsg", &TXUIMessageItem::WndMsg).Default(0);
  p.Prop("Timeout", &TXUIMessageItem::Timeout).Default(0);
  p.Prop("wParam", &TXUIMessageItem::wParam).Default(0);
  p.Prop("lParam", &TXUIMessageItem::lParam).Default(0);
  p.Prop("Options", &TXUIMessageItem::Options).Default(optmPost);
  p.Prop("Broadcast", &TXUIMessageItem::Broadcast).Default(false);
}

// --- programs ----------------------------------------------------------------------------------------------

void TXUIExecuteItem::Expand(const TXUIContext& ctx) {
  FileName = ctx.Expand(FileName);
  Parameters = ctx.Expand(Parameters);
  WorkingFolder = ctx.Expand(WorkingFolder);
}

bool TXUIExecuteItem::Execute(TXUIContext& ctx) {
  // An empty file name fails at once, before any guard check.
  if (FileName.empty()) return false;
  if (ctx.Guard) {
    // The program itself must be a plain file reached without links inside the product's folder.
    std::string leaf;
    TXFd dir = ctx.OpenParent({TXTargetKind::Program, FileName}, leaf);
    if (!dir.Valid()) return false;
    // A refusal is recorded in ctx.Refused with the file name, besides returning false; a parent
    // that cannot be opened returns false without such an entry.
    if (!IsRegularFileAt(dir.Get(), leaf)) {
      ctx.Refused.push_back(FileName + ": " + XRefusal("ymrnotprogfl"));
      return false;
    }
  }
  QProcess p;
  p.setProgram(QString::fromStdString(FileName));
  p.setArguments(QProcess::splitCommand(QString::fromStdString(Parameters)));
  // Without a working folder, the program's own folder is used: "/opt/app/bin/tool" runs in
  // "/opt/app/bin".
  const std::string folder = WorkingFolder.empty() ? ParentPath(FileName) : WorkingFolder;
  p.setWorkingDirectory(QString::fromStdString(folder));
  p.setProcessChannelMode(QProcess::ForwardedChannels);
  p.start();
  if (!p.waitForStarted(10000)) return false;
  QElapsedTimer t;
  t.start();
  // Polls in 50 ms steps so that ProcessMessages runs between waits; the exit code is not looked
  // at, so any finished program counts as success.
  while (!p.waitForFinished(50)) {
    if (ctx.ProcessMessages) ctx.ProcessMessages();
    if (t.elapsed() > kMaxWaitMs) return false;  // left running; the removal goes on
  }
  return true;
}

// --- profiles --------------------------------------------------------------------------------------------------

std::string SetProfileText(const std::string& text, const std::string& section, const std::string& key,
                           const std::string& value, bool wholeSection) {
  std::vector<std::string> lines = XCore::XTextToLines(text);
  // A last empty line is dropped; each kept line is written back with its own newline, so the text
  // ends with exactly one.
  if (!lines.empty() && lines.back().empty()) lines.pop_back();
  const std::string head = "[" + section + "]";
  // start equal to size marks a missing section, which is then appended at the end under a new
  // header.
  size_t start = lines.size(), end = lines.size();
  for (size_t i = 0; i < lines.size(); ++i)
    if (XCore::XSameText(lines[i], head)) {
      start = i;
      end = i + 1;
      while (end < lines.size() && !(lines[end].size() > 1 && lines[end][0] == '[')) ++end;
      break;
    }
  std::vector<std::string> body;
  if (wholeSection) {
    // In whole-section mode the old body is replaced by the lines of value.
    body = XCore::XTextToLines(value);
  } else {
    bool set = false;
    if (start < lines.size())
      for (size_t i = start + 1; i < end; ++i) {
        const size_t eq = lines[i].find('=');
        // The first matching key line is replaced in place, and later duplicates are dropped:
        // "[S]" with "a=1", "b=2", "a=3", key "a" and value "9" gives "a=9", "b=2".
        if (eq != std::string::npos && XCore::XSameText(lines[i].substr(0, eq), key)) {
          if (!set) body.push_back(key + "=" + value);
          set = true;
        } else {
          body.push_back(lines[i]);
        }
      }
    if (!set) body.push_back(key + "=" + value);
  }
  // Lines before the section are kept, the header is rewritten from section, then come the new
  // body and the lines after the old section.
  std::vector<std::string> out(lines.begin(), lines.begin() + static_cast<long>(start));
  out.push_back(head);
  out.insert(out.end(), body.begin(), body.end());
  if (end < lines.size()) out.insert(out.end(), lines.begin() + static_cast<long>(end), lines.end());
  std::string s;
  for (const std::string& l : out) s += l + "\n";
  return s;
}

void TXUISysProfilesItem::Expand(const TXUIContext& ctx) { FileName = ctx.Expand(FileName); }

void TXUISysProfilesItem::Targets(TXTargets& out) const {
  out.DeclaredBy = StaticClass();
  if (ProfileType == optPrivateProfileSection || ProfileType == optPrivateProfileString)
    out.Write(TXTargetKind::File, FileName);
}

bool TXUISysProfilesItem::Execute(TXUIContext& ctx) {
  const bool whole = ProfileType == optProfileSection || ProfileType == optPrivateProfileSection;
  // Whole-section writes need a non-empty value; a single string may be set to empty.
  if (SectionName.empty() || (whole && Value.empty())) return false;
  // The two non-private profile types succeed without touching any file.
  if (ProfileType == optProfileSection || ProfileType == optProfileString) return true;
  if (FileName.empty()) return false;
  std::string leaf;
  TXFd dir = ctx.OpenParent({TXTargetKind::File, FileName}, leaf);
  if (!dir.Valid()) return false;
  std::string text;
  bool isFolder = false;
  // A missing file starts from empty text; a folder, or a file that cannot be read or is over 1
  // MiB, fails rather than being overwritten.
  if (ExistsAt(dir.Get(), leaf, &isFolder) && (isFolder || !ReadFileAt(dir.Get(), leaf, text, 1 << 20))) return false;
  return WriteFileAt(dir.Get(), leaf, SetProfileText(text, SectionName, KeyName, Value, whole), true);
}

// --- messages ------------------------------------------------------------------------------------------------------

bool TXUIMessageItem::Execute(TXUIContext& ctx) {
  // A message name is registered to get its number; otherwise the numeric WndMsg is used, and 0
  // means no message at all.
  const uint32_t msg = !MsgName.empty() ? XPlatform::RegisterWindowMessage(MsgName) : WndMsg;
  if (msg == 0) return false;
  const int64_t self = getpid();
  for (const XPlatform::TWindowInfo& w : XPlatform::FindWindows({}, {})) {
    // Without Broadcast, this process's own windows and those not matching a non-empty class or
    // title are skipped; with it, every window is sent the message.
    if (!Broadcast) {
      if (w.ProcessId == self) continue;
      if (!WndClass.empty() && w.ClassName != WndClass) continue;
      if (!WndTitle.empty() && w.Text != WndTitle) continue;
    }
    // The wait per window is Timeout for optmSendTimeout, 100 for optmPost and 5000 otherwise.
    const int wait = Options == optmSendTimeout ? static_cast<int>(Timeout) : Options == optmPost ? 100 : 5000;
    XPlatform::SendMessageToWindow(w, msg, static_cast<uintptr_t>(wParam), lParam, nullptr, wait);
    if (Options != optmPost && !Broadcast) QThread::msleep(100);
  }
  // Answers true however many windows were found or reached.
  return true;
}

}  // namespace XInstall
