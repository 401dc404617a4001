// What install items need from the program that runs them: the path macros, the places of the
// desktop, the registry rules, the removal guard and the questions an installer asks.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "apps/uninstaller/install_item.h"
#include "apps/uninstaller/linux_places.h"
#include "apps/uninstaller/removal_guard.h"
#include "apps/uninstaller/safe_files.h"
#include "platform/registry_store.h"

namespace XInstall {

// Registry roots as the install steps number them.
enum : uint32_t {
  rkClassesRoot = 0x80000000u,
  rkCurrentUser = 0x80000001u,
  rkLocalMachine = 0x80000002u,
  rkUsers = 0x80000003u,
  rkCurrentConfig = 0x80000005u,
};

// Answers of AskOverwrite.
enum class TXOverwriteAnswer { Skip, Overwrite, Rename };

class TXUIContext {
public:
  TXUIContext();

  // "<exe>", "<exen>", "<tmp>", "<win>", "<sys>", "<com>", "<data>", and during a removal
  // "<install>", "<group>", "<old>", "<ui>". Replaced case-sensitively, every occurrence.
  std::map<std::string, std::string> Macros;
  std::string Expand(const std::string& text) const;
  void SetStandardMacros();

  TXPlaces Places;
  // Set while removing: every path an item touches must pass it.
  const TXRemovalGuard* Guard = nullptr;
  // Administrator rights (effective user 0 unless a test says otherwise).
  std::function<bool()> IsAdmin;
  // The installer's questions.
  bool WantDesktopIcon = false;
  std::function<TXOverwriteAnswer(const std::string& path, bool offerRename, std::string& newName)> AskOverwrite;
  std::function<bool(const std::string& textName, std::string& text)> InstallerText;
  // Lets the window repaint while an item waits.
  std::function<void()> ProcessMessages;
  // Targets refused by the guard, with the reason ("path: why").
  std::vector<std::string> Refused;

  // A local-machine root without administrator rights is the current user's.
  XPlatform::TRegRoot RegRoot(uint32_t rootID) const;

  // The folder holding the target's last name (leaf). While removing the walk starts at the
  // guard's root and follows no link; installing, create makes missing folders. Invalid when the
  // guard refuses (the refusal is noted) or a folder cannot be opened.
  TXFd OpenParent(const TXTarget& target, std::string& leaf, bool create = false);
  // The target folder itself, the same way.
  TXFd OpenFolder(const TXTarget& target, bool create = false);
  // Whether the guard lets the target pass (always without a guard); a refusal is noted.
  bool Permits(const TXTarget& target);
};

}  // namespace XInstall
