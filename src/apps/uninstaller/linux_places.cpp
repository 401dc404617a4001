/*
 * Maps the Windows places used by install steps onto a Linux desktop. FromEnvironment builds
 * TXPlaces from HOME, the XDG variables and the xdg-user-dir tool, and the other methods read
 * those fields. IsProtectedFolder and ProductFolderProblem decide which folders a log may claim.
 * The free functions write and read .desktop entries, map the Run key onto the autostart folder,
 * clean autostart entries and run update-desktop-database.
 */
#include "apps/uninstaller/linux_places.h"
#include "apps/uninstaller/refusal_texts.h"

#include <QProcess>
#include <QStandardPaths>

#include <cstdlib>

#include "apps/uninstaller/safe_files.h"
#include "core/components.h"

namespace XInstall {

namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

// An XDG variable counts only when it holds an absolute path.
std::string XdgFolder(const char* name, const std::string& fallback) {
  std::string v = Env(name);
  // A relative or empty value falls back: XDG_DATA_HOME=share gives Home + "/.local/share".
  return !v.empty() && v[0] == '/' ? NormalPath(v) : fallback;
}

std::string UserDir(const char* which, const std::string& fallback) {
  const QString tool = QStandardPaths::findExecutable(QStringLiteral("xdg-user-dir"));
  if (tool.isEmpty()) return fallback;
  QProcess p;
  p.start(tool, {QString::fromLatin1(which)});
  // The tool gets 3 seconds. On timeout it is killed and given 1 more second to exit, and the
  // fallback is answered.
  if (!p.waitForFinished(3000)) {
    p.kill();
    p.waitForFinished(1000);
    return fallback;
  }
  std::string out = p.readAllStandardOutput().trimmed().toStdString();
  // Output must be an absolute path after trimming, otherwise the fallback is used.
  return !out.empty() && out[0] == '/' ? NormalPath(out) : fallback;
}

}  // namespace

TXPlaces TXPlaces::FromEnvironment() {
  TXPlaces p;
  // An unset or empty HOME becomes "/".
  p.Home = NormalPath(Env("HOME").empty() ? std::string("/") : Env("HOME"));
  p.DataHome = XdgFolder("XDG_DATA_HOME", p.Home + "/.local/share");
  p.ConfigHome = XdgFolder("XDG_CONFIG_HOME", p.Home + "/.config");
  p.CacheHome = XdgFolder("XDG_CACHE_HOME", p.Home + "/.cache");
  p.Desktop = UserDir("DESKTOP", p.Home + "/Desktop");
  p.Documents = UserDir("DOCUMENTS", p.Home);
  // A folder the user did not set is the home folder itself, which is protected anyway.
  for (const std::string& f : {p.Desktop, p.Documents})
    if (f != p.Home) p.UserFolders.push_back(f);
  for (const char* w : {"DOWNLOAD", "MUSIC", "PICTURES", "VIDEOS", "TEMPLATES", "PUBLICSHARE"})
    if (std::string f = UserDir(w, p.Home); f != p.Home) p.UserFolders.push_back(f);
  return p;
}

std::string TXPlaces::ShellFolder(int32_t folderID) const {
  switch (folderID) {
    case sfPrograms:
    case sfStartMenu:
    case sfCommonPrograms:
    // Per-user and common numbers map to the same folder, since only the user's own places exist
    // here.
    case sfCommonStartMenu: return Applications();
    case sfDesktop:
    case sfDesktopDirectory:
    case sfCommonDesktopDirectory: return Desktop;
    case sfStartup:
    case sfCommonStartup: return Autostart();
    case sfAppData: return ConfigHome;
    case sfLocalAppData: return DataHome;
    case sfPersonal: return Documents;
    // Any number not listed, such as 0x20, answers an empty path.
    default: return {};
  }
}

std::vector<std::string> TXPlaces::LinkFolders() const { return {Applications(), Desktop, Autostart()}; }

bool TXPlaces::IsProtectedFolder(const std::string& path) const {
  std::string p = NormalPath(path);
  // PathInside(Home, p) holds when p is Home or a folder above it. With Home "/home/ann", both
  // "/home/ann" and "/home" are protected.
  if (p == "/" || PathInside(Home, p)) return true;
  for (const std::string& f : {DataHome, ConfigHome, CacheHome, Applications(), Autostart()})
    if (p == f) return true;
  for (const std::string& f : UserFolders)
    if (p == f) return true;
  // These checks match exactly, so "/usr" is protected here but "/usr/local" is not.
  for (const char* sys : {"/usr", "/etc", "/bin", "/sbin", "/lib", "/lib64", "/var", "/boot", "/opt", "/tmp", "/proc",
                          "/sys", "/dev", "/run", "/srv", "/mnt", "/media", "/root", "/home"})
    if (p == sys) return true;
  return false;
}

std::string TXPlaces::ProductFolderProblem(const std::string& path) const {
  const std::string p = NormalPath(path);
  // near is true when either folder lies in the other, so it covers being, holding and lying
  // inside f.
  const auto near = [&](const std::string& f) { return !f.empty() && (PathInside(p, f) || PathInside(f, p)); };
  // PathInside(f, p) holds only when p is f or above it. "/opt" itself is refused but "/opt/app"
  // passes these checks.
  for (const char* f : {"/", "/opt", "/tmp", "/home", "/mnt", "/media"})
    if (PathInside(f, p)) return XRefusal("ymrsysholder");
  if (PathInside(Home, p)) return XRefusal("ymrhomeholdr");
  if (PathStrictlyInside(p, Home)) {
    // Takes the first name below Home. For Home "/home/ann", "/home/ann/.wine/x" gives ".wine" and
    // is refused. When there is no further slash, find answers npos and the rest of the path is
    // taken.
    const std::string first = p.substr(Home.size() + 1, p.find('/', Home.size() + 1) - Home.size() - 1);
    if (!first.empty() && first[0] == '.') return XRefusal("ymrhiddenhom");
  }
  for (const std::string& f : {DataHome, ConfigHome, CacheHome})
    if (near(f)) return XRefusal("ymrdatafoldr", {f});
  for (const std::string& f : UserFolders)
    if (near(f)) return XRefusal("ymruserfoldr", {f});
  // "/usr/local/app" is refused through near("/usr").
  for (const char* f : {"/usr", "/etc", "/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32", "/var", "/boot",
                        "/proc", "/sys", "/dev", "/run", "/srv", "/root", "/snap"})
    if (near(f)) return XRefusal("ymrsysfolder", {f});
  return {};
}

std::string LinkFileName(const std::string& linkName) {
  std::string n = linkName;
  // "Tool.lnk" gives "Tool.desktop", "Tool.desktop.lnk" gives "Tool.desktop", and "Tool" gives
  // "Tool.desktop".
  if (n.size() >= 4 && XCore::XSameText(n.substr(n.size() - 4), ".lnk")) n.resize(n.size() - 4);
  if (n.size() >= 8 && XCore::XSameText(n.substr(n.size() - 8), ".desktop")) return n;
  return n + ".desktop";
}

namespace {
// Desktop entry values keep to one line.
std::string OneLine(std::string s) {
  for (char& c : s)
    if (c == '\n' || c == '\r') c = ' ';
  return s;
}
std::string ExecQuoted(const std::string& program) {
  std::string q = "\"";
  for (char c : program) {
    // Inside double quotes these four characters are escaped. For example, the program /opt/a
    // b/run becomes "/opt/a b/run" in quotes, with its space kept.
    if (c == '"' || c == '`' || c == '$' || c == '\\') q += '\\';
    q += c;
  }
  return q + "\"";
}
}  // namespace

std::string DesktopEntryText(const std::string& name, const std::string& comment, const std::string& program,
                             const std::string& parameters, const std::string& workingFolder) {
  std::string t = "[Desktop Entry]\nType=Application\nName=" + OneLine(name) + "\n";
  if (!comment.empty()) t += "Comment=" + OneLine(comment) + "\n";
  // Parameters are appended after the quoted program without quoting.
  t += "Exec=" + OneLine(ExecQuoted(program) + (parameters.empty() ? "" : " " + parameters)) + "\n";
  if (!workingFolder.empty()) t += "Path=" + OneLine(workingFolder) + "\n";
  return t;
}

std::vector<std::string> DesktopExecLines(const std::string& text) {
  std::vector<std::string> out;
  for (const std::string& line : XCore::XTextToLines(text))
    if (line.compare(0, 5, "Exec=") == 0) out.push_back(line.substr(5));
  return out;
}

bool IsRunKey(const std::string& keyName) {
  std::string k = keyName;
  while (!k.empty() && k.front() == '\\') k.erase(k.begin());
  while (!k.empty() && k.back() == '\\') k.pop_back();
  return XCore::XSameText(k, "Software\\Microsoft\\Windows\\CurrentVersion\\Run");
}

std::string AutostartEntryName(const std::string& valueName) {
  // std::string may hold NUL characters, so those are checked too. Names over 200 characters are
  // also rejected.
  if (valueName.empty() || valueName == "." || valueName == ".." || valueName.find('/') != std::string::npos ||
      valueName.find('\0') != std::string::npos || valueName.size() > 200)
    return {};
  return valueName + ".desktop";
}

std::vector<std::string> CleanStartupList(const TXPlaces& places, const std::vector<std::string>& paths) {
  std::vector<std::string> deleted;
  std::vector<std::string> wanted;
  for (const std::string& p : paths)
    if (!p.empty()) wanted.push_back(XCore::XLowerCase(p));
  if (wanted.empty()) return deleted;
  // The autostart folder is its own root, so the walk opens the folder itself.
  TXFd dir = OpenFolderBelow(places.Autostart(), places.Autostart());
  if (!dir.Valid()) return deleted;
  // Listed first, deleted after: the folder does not change under the walk.
  std::vector<std::string> names;
  for (auto& [n, isFolder] : ListFolderAt(dir.Get()))
    if (!isFolder && n.size() > 8 && n.substr(n.size() - 8) == ".desktop") names.push_back(n);
  for (const std::string& n : names) {
    std::string text;
    // An entry larger than 64 KiB or unreadable is skipped.
    if (!ReadFileAt(dir.Get(), n, text, 64 * 1024)) continue;
    bool hit = false;
    for (const std::string& exec : DesktopExecLines(text)) {
      // Both sides are lower-cased, so "/opt/App/run" matches an Exec line such as "/OPT/APP/RUN
      // --x".
      const std::string low = XCore::XLowerCase(exec);
      for (const std::string& w : wanted)
        if (low.find(w) != std::string::npos) hit = true;
    }
    if (hit && DeleteFileAt(dir.Get(), n)) deleted.push_back(n);
  }
  return deleted;
}

void NotifyAssociationsChanged(const TXPlaces& places) {
  const QString tool = QStandardPaths::findExecutable(QStringLiteral("update-desktop-database"));
  // The folder is opened only to learn that it exists. The tool gets 10 seconds before it is
  // killed, and its output is not read.
  TXFd apps = OpenFolderBelow(places.Applications(), places.Applications());
  if (tool.isEmpty() || !apps.Valid()) return;
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(tool, {QString::fromStdString(places.Applications())});
  if (!p.waitForFinished(10000)) {
    p.kill();
    p.waitForFinished(1000);
  }
}

}  // namespace XInstall
