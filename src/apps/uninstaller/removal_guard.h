// The folders a removal may touch. An install log is outside input: whatever it names, the
// uninstaller deletes only inside the product's folder and the folders the installation created
// (its folder-removal steps), and only .desktop entries in the menu, desktop and autostart
// folders; programs run only from the product's folder.
#pragma once

#include <string>
#include <vector>

#include "apps/uninstaller/install_item.h"
#include "apps/uninstaller/linux_places.h"

namespace XInstall {

class TXRemovalGuard {
public:
  explicit TXRemovalGuard(const TXPlaces& places) : FPlaces(places) {}

  // The product's folder. False (with the reason) when it is no clean absolute path or one of
  // the protected folders.
  bool SetProductFolder(const std::string& folder, std::string& why);
  // A folder the installation created: accepted inside the product's folder or inside the user's
  // data, settings or cache folders, and never a protected folder.
  bool AddCreatedFolder(const std::string& folder, std::string& why);

  // Whether a target may be touched; root gets the trusted folder the target lies in (the walk to
  // it starts there, never following links below it).
  bool Allows(const TXTarget& target, std::string& root, std::string& why) const;

  const std::string& ProductFolder() const { return FProduct; }
  const std::vector<std::string>& Roots() const { return FRoots; }
  const TXPlaces& Places() const { return FPlaces; }

private:
  TXPlaces FPlaces;
  std::string FProduct;
  std::vector<std::string> FRoots;
};

}  // namespace XInstall
