// Items that act the same way when installing and when uninstalling.
#pragma once

#include "apps/uninstaller/install_item.h"

namespace XInstall {

// Starts a program and waits for it to end while the window keeps repainting. While removing, the
// program must lie in the product's folder.
class TXUIExecuteItem : public TXUICustomItem {
  X_CLASS(TXUIExecuteItem, TXUICustomItem)
  using TXUICustomItem::TXUICustomItem;
  std::string FileName, Parameters, WorkingFolder;
  bool RunMinimized = false;
  // How long a program may run before the removal goes on without it.
  static constexpr int kMaxWaitMs = 10 * 60 * 1000;
  void Expand(const TXUIContext& ctx) override;
  bool Execute(TXUIContext& ctx) override;
  std::string Describe() const override { return FileName; }
  void Targets(TXTargets& out) const override {
    out.DeclaredBy = StaticClass();
    out.Remove(TXTargetKind::Program, FileName);
  }
};

// System parameters have no counterpart on a Linux desktop: always succeeds.
class TXUISysParametersItem : public TXUICustomItem {
  X_CLASS(TXUISysParametersItem, TXUICustomItem)
  using TXUICustomItem::TXUICustomItem;
  TXUISysParametersOptions Options = optsNone;
  uint32_t Action = 0, uiParam = 0;
  // Nothing on this system.
  void Targets(TXTargets& out) const override { out.DeclaredBy = StaticClass(); }
};

// Writes a section or a string of a profile: the private ones are INI files; the system profile
// has no counterpart here, so those succeed when their fields are given.
class TXUISysProfilesItem : public TXUICustomItem {
  X_CLASS(TXUISysProfilesItem, TXUICustomItem)
  using TXUICustomItem::TXUICustomItem;
  TXUISysProfileType ProfileType = optProfileString;
  std::string SectionName, KeyName, Value, FileName;
  void Expand(const TXUIContext& ctx) override;
  bool Execute(TXUIContext& ctx) override;
  void Targets(TXTargets& out) const override;
};

// Sends a message to the published windows of a class and title (or to all of them).
class TXUIMessageItem : public TXUICustomItem {
  X_CLASS(TXUIMessageItem, TXUICustomItem)
  using TXUICustomItem::TXUICustomItem;
  std::string WndClass, WndTitle, MsgName;
  uint32_t WndMsg = 0;
  uint32_t Timeout = 0;
  int32_t wParam = 0, lParam = 0;
  TXUIMessageOptions Options = optmPost;
  bool Broadcast = false;
  bool Execute(TXUIContext& ctx) override;
  // Only windows, no file.
  void Targets(TXTargets& out) const override { out.DeclaredBy = StaticClass(); }
};

// An INI text with one string set (or, with an empty key, the section's lines replaced by value).
std::string SetProfileText(const std::string& text, const std::string& section, const std::string& key,
                           const std::string& value, bool wholeSection);

}  // namespace XInstall
