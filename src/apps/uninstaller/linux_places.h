// Where the install steps' Windows places are on a Linux desktop:
//   shell folders      XDG folders (programs menu → $XDG_DATA_HOME/applications, desktop →
//                      `xdg-user-dir DESKTOP`, start-up list → $XDG_CONFIG_HOME/autostart)
//   links (.lnk)       .desktop files
//   the "Run" key      one autostart .desktop file per value, its Exec= line the value's command
//   associations       `update-desktop-database` on the user's applications folder
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace XInstall {

// Shell folder numbers the install steps use.
enum : int32_t {
  sfDesktop = 0x00,
  sfPrograms = 0x02,
  sfPersonal = 0x05,
  sfStartup = 0x07,
  sfStartMenu = 0x0B,
  sfDesktopDirectory = 0x10,
  sfCommonStartMenu = 0x16,
  sfCommonPrograms = 0x17,
  sfCommonStartup = 0x18,
  sfCommonDesktopDirectory = 0x19,
  sfAppData = 0x1A,
  sfLocalAppData = 0x1C,
};

struct TXPlaces {
  std::string Home;
  std::string DataHome;    // $XDG_DATA_HOME or ~/.local/share
  std::string ConfigHome;  // $XDG_CONFIG_HOME or ~/.config
  std::string CacheHome;   // $XDG_CACHE_HOME or ~/.cache
  std::string Desktop;     // xdg-user-dir DESKTOP
  std::string Documents;   // xdg-user-dir DOCUMENTS
  std::vector<std::string> UserFolders;  // every xdg-user-dir folder (Desktop, Documents, ...)

  // Read from the environment (and xdg-user-dir when it is installed).
  static TXPlaces FromEnvironment();

  std::string Applications() const { return DataHome + "/applications"; }
  std::string Autostart() const { return ConfigHome + "/autostart"; }
  // The folder of a shell folder number; empty for one with no place here.
  std::string ShellFolder(int32_t folderID) const;
  // Folders that hold links (.desktop files): the menu, the desktop, the autostart folder.
  std::vector<std::string> LinkFolders() const;
  // Folders no log may name as its own: /, the home folder and the folders above it, the XDG
  // base folders, the shell folders and the user folders.
  bool IsProtectedFolder(const std::string& path) const;
  // Why a folder cannot be a product's folder (empty when it can): it is, holds or lies inside a
  // dot-folder of the home folder, an XDG base folder, a user folder or a system folder, or it
  // is or holds the home folder, /opt, /tmp, /home, /mnt or /media.
  std::string ProductFolderProblem(const std::string& path) const;
};

// A link's file name: "Name.lnk" → "Name.desktop" (".desktop" added to any other name).
std::string LinkFileName(const std::string& linkName);
// The text of a .desktop file that starts a program.
std::string DesktopEntryText(const std::string& name, const std::string& comment, const std::string& program,
                             const std::string& parameters, const std::string& workingFolder);
// The Exec= values of a .desktop file's text.
std::vector<std::string> DesktopExecLines(const std::string& text);

// The start-up list ("Software\Microsoft\Windows\CurrentVersion\Run").
bool IsRunKey(const std::string& keyName);
// The autostart entry that stands for a value name; empty when the name cannot be one (empty,
// with "/", or "." / "..").
std::string AutostartEntryName(const std::string& valueName);

// Deletes every autostart entry of the user whose Exec= line contains one of the paths (letter
// case ignored; empty paths are passed over). Links and unreadable entries are left. Answers the
// names deleted.
std::vector<std::string> CleanStartupList(const TXPlaces& places, const std::vector<std::string>& paths);

// Tells the desktop that file associations may have changed: update-desktop-database on the
// user's applications folder, when both exist. Its absence is no error.
void NotifyAssociationsChanged(const TXPlaces& places);

}  // namespace XInstall
